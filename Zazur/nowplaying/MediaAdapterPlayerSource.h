#pragma once
// The universal source while the media-adapter helper can run: keeps the last
// reading of the adapter's stream and turns it into a NowPlaying on request,
// signals every arrival, runs commands as one-shot adapter processes (one at
// a time, on "app.zazur.mediaadapter.commands"), shows a play/pause toggle at
// once and takes it back after 1.5 s without confirmation, names the playing
// application and uses its icon as artwork. Once the stream is given up every
// request goes, for good, to the private-framework source it holds.

#include "Zazur/nowplaying/LikedTracksStore.h"
#include "Zazur/nowplaying/MediaAdapterProcess.h"
#include "Zazur/nowplaying/MediaRemotePlayerSource.h"
#include "Zazur/nowplaying/NowPlayingSource.h"
#include "core/shell/SerialQueue.h"
#include "platform/Applications.h"

#include <QHash>

#include <memory>
#include <mutex>

namespace zazur {

class MediaAdapterPlayerSource final : public ObservableNowPlayingSource {
 public:
  static constexpr double optimisticToggleWindow = 1.5;
  static constexpr int iconSize = 256;

  MediaAdapterPlayerSource(std::unique_ptr<MediaAdapterProcess> adapter, std::shared_ptr<MediaRemotePlayerSource> fallback,
                           std::shared_ptr<LikedTracksStore> likedTracks,
                           std::shared_ptr<platform::Applications> applications, Clock& clock = Clock::system());
  ~MediaAdapterPlayerSource() override;

  MediaPlayer player() const override { return MediaPlayer::music; }
  std::optional<NowPlaying> fetch(const std::optional<NowPlaying>& previous) override;
  void send(const PlayerCommand& command) override;
  void startObserving(std::function<void()> onChange) override;
  void stopObserving() override;

  bool hasGivenUp() const;
  MediaAdapterProcess& adapter() { return *adapter_; }
  // Waits until the queued command processes have run (tests, shutdown).
  void drainCommands() { commandQueue_.sync([] {}); }

  // The adapter's callbacks (on its queue).
  void update(std::optional<MediaAdapterReading> reading);
  void giveUp();

 private:
  void showToggledAtOnce();
  void undoUnconfirmedToggle();
  void runCommand(const PlayerCommand& command);
  std::optional<QByteArray> appIcon(const QString& bundleIdentifier);
  QString appName(const QString& bundleIdentifier) const;

  std::unique_ptr<MediaAdapterProcess> adapter_;
  std::shared_ptr<MediaRemotePlayerSource> fallback_;
  std::shared_ptr<LikedTracksStore> likedTracks_;
  std::shared_ptr<platform::Applications> applications_;
  Clock& clock_;

  mutable std::mutex lock_;
  std::optional<MediaAdapterReading> reading_;
  QDateTime receivedAt_;
  bool hasGivenUp_ = false;
  std::function<void()> onChange_;
  QHash<QString, QByteArray> appIcons_;
  std::optional<MediaAdapterReading> beforeOptimisticToggle_;

  std::vector<Subscription> undoTimers_;  // GUI thread only
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  SerialQueue commandQueue_{QStringLiteral("app.zazur.mediaadapter.commands")};
};

}  // namespace zazur
