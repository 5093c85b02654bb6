#pragma once
// What the collapsed pill shows on either side of the camera housing, by a
// fixed precedence: a heads-up event, then the music, then the idle content
// (weather or AI usage), else nothing; and the pill's spoken label.

#include "Zazur/notch/NotchViewState.h"

#include <QColor>
#include <QString>

#include <optional>

namespace zazur {

struct CollapsedSide {
  enum class Kind {
    nothing,
    headphoneGlyph,  // symbolName, size
    modeBadge,       // mode, size (diameter)
    symbol,          // symbolName, fraction, color, fontSize, multicolor
    artwork,         // size, cornerRadius
    aiRing,          // AI ring: size, lineWidth, fraction, color, dimmed
    batteryRow,      // level
    text,            // text, fontSize
    capsule,         // fraction, color, height
    waveform,        // color, size
  };
  Kind kind = Kind::nothing;
  QString symbolName;
  QString text;
  double size = 0;
  double fontSize = 0;
  double lineWidth = 0;
  double cornerRadius = 0;
  double height = 0;
  double trailingPadding = 0;
  std::optional<double> fraction;
  QColor color = Qt::white;
  bool multicolor = false;
  bool dimmed = false;
  int level = 0;
  ListeningMode mode = ListeningMode::off;

  bool operator==(const CollapsedSide&) const = default;
};

struct CollapsedLayout {
  CollapsedSide leading;
  CollapsedSide trailing;
  QString accessibilityLabel;
  // Changes of this key cross-fade the sides.
  QString transitionKey;

  bool operator==(const CollapsedLayout&) const = default;
};

CollapsedLayout layoutCollapsedNotch(const NotchViewState& state, QSizeF notchSize);

// The spoken name of a weather condition.
QString spokenName(WeatherCondition condition);
// The glyph of a headphone model in the collapsed pill.
QString collapsedHeadphoneSymbol(HeadphoneModel model);

}  // namespace zazur
