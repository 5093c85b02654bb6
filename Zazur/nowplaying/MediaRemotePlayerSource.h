#pragma once
// What any media application plays, read from the system's private
// now-playing framework: four queries answered on "app.zazur.mediaremote"
// and waited for at most 0.5 s, commands forwarded to the framework,
// favourites in the liked-tracks store, and a change signal whenever the
// framework announces one. A framework that cannot be loaded switches the
// source off quietly.

#include "Zazur/nowplaying/LikedTracksStore.h"
#include "Zazur/nowplaying/NowPlayingSource.h"
#include "core/shell/Clock.h"
#include "core/shell/Log.h"
#include "core/shell/SerialQueue.h"
#include "platform/Applications.h"
#include "platform/NowPlayingFramework.h"

#include <memory>
#include <mutex>

namespace zazur {

class MediaRemotePlayerSource final : public ObservableNowPlayingSource {
 public:
  MediaRemotePlayerSource(std::shared_ptr<platform::NowPlayingFramework> framework,
                          std::shared_ptr<LikedTracksStore> likedTracks,
                          std::shared_ptr<platform::Applications> applications, Clock& clock = Clock::system());
  ~MediaRemotePlayerSource() override;

  MediaPlayer player() const override { return MediaPlayer::music; }
  std::optional<NowPlaying> fetch(const std::optional<NowPlaying>& previous) override;
  void send(const PlayerCommand& command) override;
  void startObserving(std::function<void()> onChange) override;
  void stopObserving() override;

  // How long a fetch waits for the framework's answers (0.5 s).
  void setQueryTimeout(int ms) { queryTimeoutMs_ = ms; }
  // The three notification names observed, as the framework spells them.
  QStringList notificationNames() const {
    return {infoChangedNotification_, isPlayingChangedNotification_, applicationChangedNotification_};
  }
  bool isObserving() const;

 private:
  std::optional<QString> extractBundleIdentifier(const platform::NowPlayingClient& client) const;
  std::optional<QString> extractDisplayName(const platform::NowPlayingClient& client) const;
  QString name(const char* constant) const;

  Logger log_{"MediaRemote"};
  std::shared_ptr<platform::NowPlayingFramework> framework_;
  std::shared_ptr<LikedTracksStore> likedTracks_;
  std::shared_ptr<platform::Applications> applications_;
  Clock& clock_;
  int queryTimeoutMs_ = 500;
  SerialQueue mrQueue_{QStringLiteral("app.zazur.mediaremote")};

  QString infoChangedNotification_, isPlayingChangedNotification_, applicationChangedNotification_;
  QString titleKey_, artistKey_, albumKey_, durationKey_, elapsedTimeKey_, timestampKey_, playbackRateKey_,
      artworkDataKey_;

  mutable std::mutex stateLock_;
  std::vector<Subscription> observers_;
  std::function<void()> onChange_;
  std::optional<QString> lastBundleIdentifier_;
  std::optional<Track> lastTrack_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace zazur
