#pragma once
// How text stands out from what is behind it, as the usual contrast ratio
// (1 to 21) of relative luminances.

#include <QRgb>

#include <algorithm>
#include <cmath>

namespace zazur::test {

inline double luminance(QRgb c) {
  auto channel = [](int v) {
    const double s = v / 255.0;
    return s <= 0.03928 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
  };
  return 0.2126 * channel(qRed(c)) + 0.7152 * channel(qGreen(c)) + 0.0722 * channel(qBlue(c));
}

inline double contrastOfLuminances(double a, double b) { return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05); }
inline double contrast(QRgb a, QRgb b) { return contrastOfLuminances(luminance(a), luminance(b)); }

}  // namespace zazur::test
