/*
 * Derives the slider's texts and level from an overlay presentation, with the drawn number and the
 * spoken value both built from one rounded percent.
 */
#include "Zazur/notch/SliderHUDLayout.h"

#include "Zazur/notch/design/Formatters.h"

namespace zazur {

SliderHUDLayout layoutSliderHUD(const OverlayPresentation& p, HUDLabel label) {
  SliderHUDLayout l;
  l.showsName = label == HUDLabel::name;
  l.name = p.accessibilityLabel;
  l.symbolName = p.symbolName;
  l.fraction = p.fraction.value_or(0);
  // A fraction of 0.5 gives 50, spoken as "50 por cento".
  l.percent = Formatters::roundedInteger(l.fraction * 100);
  l.number = QString::number(l.percent);
  l.spokenValue = QString::number(l.percent) + QStringLiteral(" por cento");
  l.accessibilityLabel = p.accessibilityLabel;
  return l;
}

}  // namespace zazur
