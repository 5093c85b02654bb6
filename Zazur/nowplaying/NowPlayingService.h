#pragma once
// What is playing: asks the per-player sources (and, with the automatic
// preference and nothing scriptable playing, the universal source) for
// readings every 2 seconds and whenever a player announces a change, picks
// one with NowPlayingSelector and publishes it on the GUI thread. Commands go
// back to the source that produced the shown reading, followed at once by a
// fresh pass. Everything but publishing runs on the serial queue
// "app.zazur.nowplaying".

#include "Zazur/nowplaying/NowPlayingSource.h"
#include "core/shell/Clock.h"
#include "core/shell/Published.h"
#include "core/shell/SerialQueue.h"

#include <QObject>
#include <QStringList>

#include <memory>
#include <vector>

namespace zazur {

class NowPlayingService final : public QObject {
  Q_OBJECT
 public:
  // The distributed notifications the players post on every change.
  static const QStringList& playerNotifications();
  static constexpr double pollInterval = 2.0;

  NowPlayingService(std::vector<std::shared_ptr<NowPlayingSource>> sources,
                    std::shared_ptr<NowPlayingSource> fallbackSource, Clock& clock = Clock::system());
  ~NowPlayingService() override;

  // The reading shown to the user; written on the GUI thread only.
  Published<std::optional<NowPlaying>> nowPlaying;

  // Once, on the GUI thread: stores the preference, listens to the players'
  // notifications and the fallback's push channel, and starts the poll (its
  // first pass runs at once).
  void start(PlayerPreference preference);
  // A later change of the stored preference; refreshes at once.
  void updatePreference(PlayerPreference preference);
  // Routes a command to the source of the shown reading, then refreshes.
  void send(const PlayerCommand& command);
  // Any thread: schedules a pass.
  void playerDidAnnounceChange();

  const std::vector<std::shared_ptr<NowPlayingSource>>& sources() const { return sources_; }
  const std::shared_ptr<NowPlayingSource>& fallbackSource() const { return fallback_; }
  std::shared_ptr<ObservableNowPlayingSource> observableFallback() const {
    return std::dynamic_pointer_cast<ObservableNowPlayingSource>(fallback_);
  }

 private:
  void refresh();  // on queue_ only
  void scheduleTick();

  const std::vector<std::shared_ptr<NowPlayingSource>> sources_;
  const std::shared_ptr<NowPlayingSource> fallback_;
  Clock& clock_;

  // Queue state.
  PlayerPreference preference_ = PlayerPreference::automatic;
  std::optional<NowPlaying> lastValue_;
  NowPlayingSource* lastSource_ = nullptr;

  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  SubscriptionBag notifications_;
  Subscription timer_;
  std::unique_ptr<SerialQueue> queue_;
};

}  // namespace zazur
