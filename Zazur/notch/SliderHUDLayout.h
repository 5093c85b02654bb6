#pragma once
// The in-notch volume and brightness slider: an icon or a name, a level bar
// and the level as a number, under the camera housing.

#include "core/overlay/OverlayPresentation.h"
#include "core/shell/SettingsEnums.h"

#include <QString>

namespace zazur {

struct SliderHUDLayout {
  static constexpr double spacing = 12;
  static constexpr double horizontalPadding = 18;
  static constexpr double iconWidth = 22;
  static constexpr double numberWidth = 28;
  static constexpr double barHeight = 6;

  bool showsName = false;  // the spoken name instead of the symbol
  QString name;
  QString symbolName;
  double fraction = 0;  // 0 when the presentation has none
  long long percent = 0;
  QString number;         // "%lld"
  QString spokenValue;    // "N por cento"
  QString accessibilityLabel;
};

SliderHUDLayout layoutSliderHUD(const OverlayPresentation& presentation, HUDLabel label);

}  // namespace zazur
