#include "Zazur/notch/design/ImageEffects.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace zazur::ImageEffects {

// Three box passes approximate a Gaussian; done on a reduced copy.
void boxBlur(QImage& image, int radius) {
  if (radius < 1) return;
  const int w = image.width(), h = image.height();
  std::vector<QRgb> line(std::size_t(std::max(w, h)));
  auto pass = [&](bool horizontal) {
    const int n = horizontal ? w : h, m = horizontal ? h : w;
    for (int j = 0; j < m; ++j) {
      auto at = [&](int i) -> QRgb& {
        return horizontal ? reinterpret_cast<QRgb*>(image.scanLine(j))[i] : reinterpret_cast<QRgb*>(image.scanLine(i))[j];
      };
      for (int i = 0; i < n; ++i) line[std::size_t(i)] = at(i);
      int r = 0, g = 0, b = 0;
      const int span = 2 * radius + 1;
      for (int k = -radius; k <= radius; ++k) {
        const QRgb c = line[std::size_t(std::clamp(k, 0, n - 1))];
        r += qRed(c), g += qGreen(c), b += qBlue(c);
      }
      for (int i = 0; i < n; ++i) {
        at(i) = qRgb(r / span, g / span, b / span);
        const QRgb out = line[std::size_t(std::clamp(i - radius, 0, n - 1))];
        const QRgb in = line[std::size_t(std::clamp(i + radius + 1, 0, n - 1))];
        r += qRed(in) - qRed(out), g += qGreen(in) - qGreen(out), b += qBlue(in) - qBlue(out);
      }
    }
  };
  for (int k = 0; k < 3; ++k) {
    pass(true);
    pass(false);
  }
}

void saturate(QImage& image, double amount) {
  for (int y = 0; y < image.height(); ++y) {
    auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < image.width(); ++x) {
      const QRgb c = row[x];
      const double l = 0.2126 * qRed(c) + 0.7152 * qGreen(c) + 0.0722 * qBlue(c);
      auto ch = [&](int v) { return std::clamp(int(std::lround(l + (v - l) * amount)), 0, 255); };
      row[x] = qRgb(ch(qRed(c)), ch(qGreen(c)), ch(qBlue(c)));
    }
  }
}

}  // namespace zazur::ImageEffects
