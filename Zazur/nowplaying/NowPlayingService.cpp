/*
 * Gathers readings on a serial queue, lets the selector choose one and hands the choice to the GUI
 * thread. The poll timer, the players' notifications and the fallback's push callback all end in
 * playerDidAnnounceChange, which queues a pass. Preference changes and commands go through the
 * same queue, so the preference, last value and last source need no lock.
 */
#include "Zazur/nowplaying/NowPlayingService.h"

#include "core/nowplaying/NowPlayingSelector.h"
#include "core/shell/MainThread.h"
#include "platform/DistributedNotificationCenter.h"

#include <QPointer>

namespace zazur {

const QStringList& NowPlayingService::playerNotifications() {
  static const QStringList names{QStringLiteral("com.apple.Music.playerInfo"),
                                 QStringLiteral("com.spotify.client.PlaybackStateChanged")};
  return names;
}

NowPlayingService::NowPlayingService(std::vector<std::shared_ptr<NowPlayingSource>> sources,
                                     std::shared_ptr<NowPlayingSource> fallbackSource, Clock& clock)
    : sources_(std::move(sources)),
      fallback_(std::move(fallbackSource)),
      clock_(clock),
      queue_(std::make_unique<SerialQueue>(QStringLiteral("app.zazur.nowplaying"))) {}

// The token falls first, so passes still waiting in the queue do nothing. Queued commands and
// preference changes use the service without checking the token, so the queue has to go before the
// members they touch.
NowPlayingService::~NowPlayingService() {
  *alive_ = false;
  timer_.cancel();
  notifications_.clear();
  // Finish what is queued while the sources and state still exist.
  queue_.reset();
}

void NowPlayingService::start(PlayerPreference preference) {
  // Queued ahead of the first pass below, so that pass already sees the stored preference.
  queue_->async([this, preference] { preference_ = preference; });

  std::weak_ptr<bool> alive = alive_;
  for (const QString& name : playerNotifications())
    notifications_ += platform::DistributedNotificationCenter::defaultCenter().observe(
        name, [this, alive](const Notification&) {
          if (alive.lock()) playerDidAnnounceChange();
        });

  if (auto observable = observableFallback()) {
    // The push callback may outlive the service: it checks the token first.
    auto token = alive_;
    std::weak_ptr<bool> weak = token;
    observable->startObserving([this, weak] {
      if (auto a = weak.lock(); a && *a) playerDidAnnounceChange();
    });
  }

  playerDidAnnounceChange();  // the first pass runs at once
  scheduleTick();
}

void NowPlayingService::scheduleTick() {
  timer_ = clock_.scheduleRepeating(pollInterval, pollInterval, [this] { playerDidAnnounceChange(); });
}

void NowPlayingService::updatePreference(PlayerPreference preference) {
  queue_->async([this, preference] {
    preference_ = preference;
    refresh();
  });
}

void NowPlayingService::send(const PlayerCommand& command) {
  queue_->async([this, command] {
    NowPlayingSource* target = lastSource_;
    // A value without a source means the last choice equalled none of that pass's readings. The
    // first source for the same player then takes the command, else the fallback; with neither,
    // only the refresh happens.
    if (!target && lastValue_) {
      for (const auto& s : sources_)
        if (s->player() == lastValue_->player) {
          target = s.get();
          break;
        }
      if (!target) target = fallback_.get();
    }
    if (target) target->send(command);
    refresh();
  });
}

void NowPlayingService::playerDidAnnounceChange() {
  std::weak_ptr<bool> alive = alive_;
  if (!*alive_ || !queue_) return;
  queue_->async([this, alive] {
    if (auto a = alive.lock(); a && *a) refresh();
  });
}

void NowPlayingService::refresh() {
  struct Pair {
    NowPlayingSource* source;
    NowPlaying reading;
  };
  std::vector<Pair> pairs;
  for (const auto& s : sources_) {
    if (!allows(preference_, s->player())) continue;
    // Only the source behind the last choice gets its reading back; the others receive nothing.
    const std::optional<NowPlaying> previous = lastSource_ == s.get() ? lastValue_ : std::nullopt;
    if (auto reading = s->fetch(previous)) pairs.push_back({s.get(), std::move(*reading)});
  }
  const bool anyPlaying =
      std::any_of(pairs.begin(), pairs.end(), [](const Pair& p) { return p.reading.state == PlaybackState::playing; });
  if (preference_ == PlayerPreference::automatic && !anyPlaying && fallback_) {
    const std::optional<NowPlaying> previous = lastSource_ == fallback_.get() ? lastValue_ : std::nullopt;
    if (auto reading = fallback_->fetch(previous)) {
      // If a paused Music reading is already in pairs, a fallback reading for music without a
      // source name is dropped as a repeat, while one that names its application is kept.
      const bool duplicate = !reading->sourceName &&
                             std::any_of(pairs.begin(), pairs.end(),
                                         [&](const Pair& p) { return p.reading.player == reading->player; });
      if (!duplicate) pairs.push_back({fallback_.get(), std::move(*reading)});
    }
  }

  std::vector<NowPlaying> readings;
  readings.reserve(pairs.size());
  for (const auto& p : pairs) readings.push_back(p.reading);
  const auto choice = NowPlayingSelector::select(readings, preference_, lastValue_);

  lastValue_ = choice;
  // Cleared first, so a choice that matches no reading leaves no source. Among equal readings the
  // earliest pair wins, which puts the player sources before the fallback.
  lastSource_ = nullptr;
  if (choice)
    for (const auto& p : pairs)
      if (p.reading == *choice) {
        lastSource_ = p.source;
        break;
      }

  QPointer<NowPlayingService> self = this;
  postToMain(this, [self, choice] {
    if (self) self->nowPlaying = choice;
  });
}

}  // namespace zazur
