#pragma once
// A repeating timer on an injected clock: first due after `firstDelay`, then
// every `interval` seconds, until stopped (also from inside its handler).

#include "core/shell/Clock.h"

#include <functional>

namespace zazur {

class RepeatingTimer {
 public:
  explicit RepeatingTimer(Clock& clock) : clock_(&clock) {}
  ~RepeatingTimer() { stop(); }
  RepeatingTimer(const RepeatingTimer&) = delete;
  RepeatingTimer& operator=(const RepeatingTimer&) = delete;

  void start(double firstDelay, double interval, std::function<void()> fn) {
    stop();
    token_ = clock_->scheduleRepeating(firstDelay, interval, std::move(fn));
  }
  void stop() { token_.cancel(); }
  bool isActive() const { return token_.isActive(); }

 private:
  Clock* clock_;
  Subscription token_;
};

}  // namespace zazur
