#pragma once

namespace zazur {

enum class BatteryTone { charging, low, medium, normal };

// The Mac's internal battery.
struct PowerStatus {
  int percentage = 0;
  bool isCharging = false;
  bool isPluggedIn = false;

  // Follows the adapter, not isCharging: a full battery on the adapter still
  // reads charging. Below 11 % low, 21 % and above normal, medium between.
  BatteryTone tone() const {
    if (isPluggedIn) return BatteryTone::charging;
    if (percentage < 11) return BatteryTone::low;
    if (percentage >= 21) return BatteryTone::normal;
    return BatteryTone::medium;
  }

  bool operator==(const PowerStatus&) const = default;
};

}  // namespace zazur
