#pragma once
// Music or Spotify read and driven through their AppleScript dictionaries.
// A source never starts its player: it checks that the application already
// runs before any script, and every script repeats that test itself.

#include "Zazur/nowplaying/AppleScriptRunner.h"
#include "Zazur/nowplaying/LikedTracksStore.h"
#include "Zazur/nowplaying/NowPlayingSource.h"
#include "core/shell/Clock.h"
#include "platform/Applications.h"

#include <memory>
#include <mutex>

namespace zazur {

class AppleScriptPlayerSource final : public NowPlayingSource {
 public:
  struct Configuration {
    MediaPlayer player = MediaPlayer::music;
    double secondsPerDurationUnit = 1.0;
    std::optional<QString> artworkReferenceExpression;
    std::shared_ptr<ArtworkProvider> artworkProvider;
    std::shared_ptr<LyricsProvider> lyricsProvider;  // none for players without lyrics
    std::optional<QString> favoriteExpression;       // given: the player has its own flag
  };

  AppleScriptPlayerSource(Configuration configuration, std::shared_ptr<AppleScriptRunner> runner,
                          std::shared_ptr<LikedTracksStore> likedTracks,
                          std::shared_ptr<platform::Applications> applications, Clock& clock = Clock::system());

  MediaPlayer player() const override { return config_.player; }
  std::optional<NowPlaying> fetch(const std::optional<NowPlaying>& previous) override;
  void send(const PlayerCommand& command) override;

  bool supportsFavorite() const { return config_.favoriteExpression.has_value(); }
  const QString& stateScript() const { return stateScript_; }

 private:
  bool isRunning() const;

  Configuration config_;
  std::shared_ptr<AppleScriptRunner> runner_;
  std::shared_ptr<LikedTracksStore> likedTracks_;
  std::shared_ptr<platform::Applications> applications_;
  Clock& clock_;
  QString stateScript_;
  mutable std::mutex trackLock_;
  std::optional<Track> lastTrack_;
};

// Music's artwork of the current track, by script.
class MusicArtworkProvider final : public ArtworkProvider {
 public:
  explicit MusicArtworkProvider(std::shared_ptr<AppleScriptRunner> runner) : runner_(std::move(runner)) {}
  std::optional<QByteArray> artwork(const std::optional<QString>& artworkReference) override;

 private:
  std::shared_ptr<AppleScriptRunner> runner_;
};

// Music's plain lyrics of the current track, by script.
class MusicLyricsProvider final : public LyricsProvider {
 public:
  explicit MusicLyricsProvider(std::shared_ptr<AppleScriptRunner> runner) : runner_(std::move(runner)) {}
  std::optional<QString> lyrics() override;

 private:
  std::shared_ptr<AppleScriptRunner> runner_;
};

}  // namespace zazur
