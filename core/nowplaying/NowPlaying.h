#pragma once
// One reading of what one player is doing at one instant, including the
// instant, so that consumers can extrapolate the position without asking the
// player again.

#include "core/lyrics/SyncedLyrics.h"
#include "core/nowplaying/PlayerTypes.h"
#include "core/nowplaying/Track.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <optional>

namespace zazur {

struct NowPlaying {
  MediaPlayer player = MediaPlayer::music;
  Track track;
  PlaybackState state = PlaybackState::stopped;
  double position = 0;  // seconds at observedAt
  std::optional<QByteArray> artworkData;
  std::optional<QString> lyrics;  // plain, untimed text
  std::optional<bool> isFavorite;
  QDateTime observedAt;
  std::optional<SyncedLyrics> syncedLyrics;  // attached by the delegate, never by a source
  std::optional<QString> sourceName;         // the playing app when it is neither player
  bool desktopPlayer = false;                // that app is one of the desktop's media players

  bool operator==(const NowPlaying&) const = default;

  // The reading came from Music or Spotify itself.
  bool usesNativePlayerApp() const { return !sourceName.has_value(); }
  // The source's name when known, else the player's name.
  QString sourceDisplayName() const;
  // The artist, or the source's name when the track has none.
  QString subtitle() const;

  // The lines of the synced lyrics, else the non-empty trimmed lines of the
  // plain lyrics.
  QStringList lyricLines() const;
  // The position at `date`: a playing reading advances (never backwards,
  // capped at a known duration); paused and stopped ones stay put.
  double estimatedPosition(const QDateTime& date) const;
  // The lyric line to show at `date`, `offset` seconds ahead (or behind).
  std::optional<std::size_t> estimatedLyricLine(const QDateTime& date, double offset) const;

  // This reading says nothing new over `earlier`: every field the same,
  // and the position where `earlier` would have run to by now (within
  // `tolerance` seconds; a scrub moves it further).
  bool continues(const NowPlaying& earlier, double tolerance = 1.0) const;

  // A copy with only the synced lyrics replaced.
  NowPlaying with(std::optional<SyncedLyrics> lyrics) const {
    NowPlaying copy = *this;
    copy.syncedLyrics = std::move(lyrics);
    return copy;
  }
};

}  // namespace zazur
