#pragma once
// The Mac's own power state: a battery event when the power adapter is
// connected or disconnected, and a low-power event when low-power mode is
// switched on or off. Neither raises an event for the state found at start.

#include "Zazur/system/OverlayEventSource.h"
#include "core/overlay/PowerStatus.h"
#include "core/shell/Subscription.h"
#include "platform/PowerManagement.h"

#include <memory>
#include <optional>

namespace zazur {

class PowerSourceMonitor final : public OverlayEventSource {
 public:
  explicit PowerSourceMonitor(std::shared_ptr<platform::PowerManagement> power);
  // The internal battery's status: the first source of type
  // "InternalBattery" with an integer "Current Capacity" and an integer
  // "Max Capacity" above 0; nothing without one.
  static std::optional<PowerStatus> readStatus(platform::PowerManagement& power);

  void start(Callback onEvent) override;
  void stop() override;

 private:
  void sourcesChanged();
  std::shared_ptr<platform::PowerManagement> power_;
  Subscription runLoopSource_;
  Callback onEvent_;
  std::optional<bool> lastPluggedIn_;
};

class LowPowerModeMonitor final : public OverlayEventSource {
 public:
  explicit LowPowerModeMonitor(std::shared_ptr<platform::PowerManagement> power);
  void start(Callback onEvent) override;
  void stop() override;
  bool isEnabled() const { return isEnabled_; }

 private:
  std::shared_ptr<platform::PowerManagement> power_;
  Subscription token_;
  bool isEnabled_ = false;
};

}  // namespace zazur
