/*
 * Defines the sets of choices behind the settings, registers their enumerator names through a
 * macro, and converts a keep-awake limit to seconds. The names are listed apart from the enums, so
 * an enumerator added to one has to be added to the other, and a new limit to the switch in
 * seconds() as well.
 */
#pragma once
// Enumerations of the shell's own settings.

#include "core/shell/Enum.h"

namespace zazur {

enum class PlayerStyle { classic, fullArt, glass };
enum class PlayerLeftButton { favorite, shuffle, openApp };
enum class HUDStyle { notch, edge };
enum class HUDLabel { icon, name };
enum class BatteryIconStyle { color, white };
enum class KeepAwakeLimit { never, minutes30, hour1, hours2 };
enum class SettingsAppearance { system, light, dark };

// Seconds of a keep-awake limit; nullopt for never.
inline std::optional<double> seconds(KeepAwakeLimit limit) {
  switch (limit) {
    case KeepAwakeLimit::never: return std::nullopt;
    case KeepAwakeLimit::minutes30: return 1800.0;
    case KeepAwakeLimit::hour1: return 3600.0;
    case KeepAwakeLimit::hours2: return 7200.0;
  }
  // Reached by a value outside the enumerators, such as a cast integer, which then counts as no
  // limit.
  return std::nullopt;
}

}  // namespace zazur

ZAZUR_RAW_ENUM_NAMES(zazur::PlayerStyle, classic, fullArt, glass);
ZAZUR_RAW_ENUM_NAMES(zazur::PlayerLeftButton, favorite, shuffle, openApp);
ZAZUR_RAW_ENUM_NAMES(zazur::HUDStyle, notch, edge);
ZAZUR_RAW_ENUM_NAMES(zazur::HUDLabel, icon, name);
ZAZUR_RAW_ENUM_NAMES(zazur::BatteryIconStyle, color, white);
ZAZUR_RAW_ENUM_NAMES(zazur::KeepAwakeLimit, never, minutes30, hour1, hours2);
ZAZUR_RAW_ENUM_NAMES(zazur::SettingsAppearance, system, light, dark);
