#pragma once
// The kinds of heads-up events the user enables and allows during Focus, and
// the preferences gathered from the settings.

#include "core/shell/Enum.h"

#include <QString>

#include <optional>
#include <set>

namespace zazur {

enum class OverlayKind {
  volume,
  brightness,
  battery,
  focus,
  airPods,
  catchTransfer,
  audioOutput,
  lowPower,
  unlock,
  update,
  listeningMode,
  peripheral
};

// The name the settings panes show beside each overlay switch.
QString label(OverlayKind kind);

using OverlayKindSet = std::set<OverlayKind>;

struct OverlayDurations {
  double sensory = 1.6;
  double battery = 3.0;
  double accessory = 3.0;
  static OverlayDurations defaults() { return {}; }
  bool operator==(const OverlayDurations&) const = default;
};

struct OverlayPreferences {
  OverlayKindSet enabledKinds;
  OverlayKindSet allowedDuringFocus;
  OverlayDurations durations;

  // All twelve kinds enabled; volume, brightness and focus allowed during Focus.
  static OverlayPreferences defaults();
  // The six kinds of the first version.
  static OverlayKindSet originalKinds();
  // `kinds` plus every kind the default enables that was not yet seen.
  static OverlayKindSet addingNewKinds(const OverlayKindSet& kinds, const OverlayKindSet& seen);
  bool operator==(const OverlayPreferences&) const = default;
};

struct AccessoryFocus {
  // airPods, audioOutput, listeningMode, peripheral.
  static OverlayKindSet kinds();
  // When at least one accessory kind was already seen and every seen one is
  // allowed, the accessory kinds not yet seen are allowed too.
  static OverlayKindSet addingNewKinds(const OverlayKindSet& allowed, const OverlayKindSet& seen);
  // Every accessory kind is allowed.
  static bool isOn(const OverlayKindSet& allowed);
  // `allowed` with all four accessory kinds added (on) or removed (off).
  static OverlayKindSet setting(bool on, const OverlayKindSet& allowed);
};

enum class AccessoryAlertStyle { beside, spotlight, compact };

// "Ao lado", "Destaque", "Compacto".
QString label(AccessoryAlertStyle style);

// Reads the stored style: the stored raw value, else the legacy setting
// ("summary" → compact, "detailed" → beside), else compact for an existing
// install and beside for a new one.
AccessoryAlertStyle storedAccessoryAlertStyle(const std::optional<QString>& stored,
                                              const std::optional<QString>& legacy, bool existingInstall);

}  // namespace zazur

ZAZUR_RAW_ENUM_NAMES(zazur::OverlayKind, volume, brightness, battery, focus, airPods, catchTransfer, audioOutput,
                     lowPower, unlock, update, listeningMode, peripheral);
ZAZUR_RAW_ENUM_NAMES(zazur::AccessoryAlertStyle, beside, spotlight, compact);
