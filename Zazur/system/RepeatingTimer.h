#pragma once
// A repeating timer on an injected clock: first due after `firstDelay`, then
// every `interval` seconds, until stopped (also from inside its handler).

#include "core/shell/Clock.h"

#include <functional>
#include <memory>

namespace zazur {

class RepeatingTimer {
 public:
  explicit RepeatingTimer(Clock& clock) : clock_(&clock) {}
  ~RepeatingTimer() { stop(); }
  RepeatingTimer(const RepeatingTimer&) = delete;
  RepeatingTimer& operator=(const RepeatingTimer&) = delete;

  void start(double firstDelay, double interval, std::function<void()> fn) {
    stop();
    auto state = std::make_shared<State>();
    state->clock = clock_;
    state->interval = interval;
    state->fn = std::move(fn);
    state_ = state;
    arm(state, firstDelay);
  }
  void stop() {
    if (state_) {
      state_->stopped = true;
      state_->token.cancel();
      state_.reset();
    }
  }
  bool isActive() const { return state_ != nullptr; }

 private:
  struct State {
    Clock* clock = nullptr;
    double interval = 1;
    std::function<void()> fn;
    Subscription token;
    bool stopped = false;
  };
  static void arm(const std::shared_ptr<State>& state, double delay) {
    std::weak_ptr<State> weak = state;
    state->token = state->clock->schedule(delay, [weak] {
      auto s = weak.lock();
      if (!s || s->stopped) return;
      arm(s, s->interval);
      auto fn = s->fn;  // the handler may stop (and free) the timer
      fn();
    });
  }
  Clock* clock_;
  std::shared_ptr<State> state_;
};

}  // namespace zazur
