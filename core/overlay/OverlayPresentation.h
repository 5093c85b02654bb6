#pragma once
// What an overlay event looks like: symbol, optional level fraction, short
// text and spoken label. The notch and the edge HUD both draw from it.

#include "core/overlay/OverlayEvent.h"

#include <QString>

#include <optional>

namespace zazur {

struct OverlayPresentation {
  QString symbolName;
  std::optional<double> fraction;  // volume and brightness only
  QString text;
  QString accessibilityLabel;

  explicit OverlayPresentation(const OverlayEvent& event);
  OverlayPresentation(QString symbol, std::optional<double> fraction, QString text, QString label)
      : symbolName(std::move(symbol)), fraction(fraction), text(std::move(text)), accessibilityLabel(std::move(label)) {}

  bool operator==(const OverlayPresentation&) const = default;
};

}  // namespace zazur
