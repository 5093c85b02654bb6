#pragma once

#include "core/overlay/AccessoryReadings.h"
#include "core/overlay/PowerStatus.h"

#include <QString>

#include <optional>

namespace zazur {

// What the lock-screen status row shows. Equal field by field, the optional
// readings included.
struct LockScreenStatus {
  std::optional<PowerStatus> power;      // none without a battery reading
  std::optional<AirPodsBattery> airPods;  // none while no headphones are connected
  bool isFocusActive = false;
  std::optional<QString> focusName;

  bool operator==(const LockScreenStatus&) const = default;
};

}  // namespace zazur
