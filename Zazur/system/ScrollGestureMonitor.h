#pragma once
// Hands every scroll-wheel event, from other applications (global monitor)
// and from our own windows (local monitor, which passes the event on
// unchanged), to one handler.

#include "core/overlay/ScrollPhase.h"
#include "platform/EventMonitors.h"

#include <functional>
#include <memory>

namespace zazur {

// The phase of one scroll event for the swipe recogniser.
inline ScrollPhase scrollPhase(const platform::InputEvent& event) {
  return scrollPhase(event.phase, event.momentumPhase);
}

class ScrollGestureMonitor {
 public:
  explicit ScrollGestureMonitor(std::shared_ptr<platform::EventMonitors> monitors) : platform_(std::move(monitors)) {}
  ~ScrollGestureMonitor() { stop(); }

  // Replaces any earlier monitors.
  void start(std::function<void(const platform::InputEvent&)> handler) {
    stop();
    auto shared = std::make_shared<std::function<void(const platform::InputEvent&)>>(std::move(handler));
    globalMonitor_ = platform_->addGlobalMonitor(platform::EventMask::scrollWheel,
                                                 [shared](const platform::InputEvent& e) { (*shared)(e); });
    localMonitor_ = platform_->addLocalMonitor(platform::EventMask::scrollWheel,
                                               [shared](const platform::InputEvent& e) -> std::optional<platform::InputEvent> {
                                                 (*shared)(e);
                                                 return e;
                                               });
  }
  void stop() {
    globalMonitor_.cancel();
    localMonitor_.cancel();
  }
  bool isRunning() const { return globalMonitor_.isActive() || localMonitor_.isActive(); }

 private:
  std::shared_ptr<platform::EventMonitors> platform_;
  Subscription globalMonitor_;
  Subscription localMonitor_;
};

}  // namespace zazur
