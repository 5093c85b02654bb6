#pragma once
// Finds time-synced lyrics for the track that plays: the exact lookup first,
// then the closest search hit. Results, misses included, are kept per track
// for the life of the process; a lookup that became stale is cancelled and
// never published. Failures are silent and count as no lyrics.

#include "Zazur/lyrics/LRCLibClient.h"
#include "core/lyrics/SyncedLyrics.h"
#include "core/nowplaying/Track.h"
#include "core/shell/Published.h"

#include <QObject>

#include <map>
#include <memory>
#include <optional>

namespace zazur {

class SyncedLyricsService : public QObject {
 public:
  struct Entry {
    Track track;  // the track the lookup was made for
    SyncedLyrics lyrics;
    bool operator==(const Entry&) const = default;
  };

  explicit SyncedLyricsService(LRCLibClient client, QObject* parent = nullptr);
  ~SyncedLyricsService() override;

  Published<std::optional<Entry>> current;
  // The track last found to have no synced lyrics.
  Published<std::optional<Track>> missingTrack;

  // Called on the main thread with every change of the track or the setting.
  void update(const std::optional<Track>& track, bool enabled);

  // "artist|title|album|seconds", the duration rounded to a whole second.
  static QString key(const Track& track);

 private:
  void publish(const std::optional<SyncedLyrics>& lyrics, const Track& track);
  void finish(const std::shared_ptr<LookupHandle>& handle, const QString& key, const Track& track,
              const std::optional<SyncedLyrics>& lyrics);

  LRCLibClient client_;
  std::map<QString, std::optional<SyncedLyrics>> cache_;
  std::optional<QString> requestedKey_;
  std::shared_ptr<LookupHandle> inFlight_;
};

}  // namespace zazur
