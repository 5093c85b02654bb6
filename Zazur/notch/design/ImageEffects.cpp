/*
 * Blurs and resaturates images in place, reading and writing pixels as 32-bit QRgb values, so
 * callers must pass an image in such a format. The blur slides a running sum along rows and then
 * columns, three times over, so its cost per pixel does not grow with the radius. Both effects
 * write alpha as 255.
 */
#include "Zazur/notch/design/ImageEffects.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace zazur::ImageEffects {

// Three box passes approximate a Gaussian; done on a reduced copy. Each
// pass copies a row or column out, then writes the running means back.
void boxBlur(QImage& image, int radius) {
  if (radius < 1) return;
  const int w = image.width(), h = image.height();
  if (w <= 0 || h <= 0) return;
  auto* pixels = reinterpret_cast<QRgb*>(image.bits());
  const qsizetype stride = image.bytesPerLine() / 4;
  std::vector<QRgb> line(std::size_t(std::max(w, h)));
  const int span = 2 * radius + 1;
  auto pass = [&](bool horizontal) {
    const int n = horizontal ? w : h, m = horizontal ? h : w;
    // Pixel i of row or column j.
    const qsizetype step = horizontal ? 1 : stride;
    for (int j = 0; j < m; ++j) {
      QRgb* first = horizontal ? pixels + j * stride : pixels + j;
      for (int i = 0; i < n; ++i) line[std::size_t(i)] = first[i * step];
      int r = 0, g = 0, b = 0;
      // Positions beyond an end repeat the edge pixel, so the sum has exactly span samples. With
      // radius 2, the first window reads pixel 0 three times.
      for (int k = -radius; k <= radius; ++k) {
        const QRgb c = line[std::size_t(std::clamp(k, 0, n - 1))];
        r += qRed(c), g += qGreen(c), b += qBlue(c);
      }
      for (int i = 0; i < n; ++i) {
        first[i * step] = qRgb(r / span, g / span, b / span);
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
      // Amount 1 keeps the colour and 0 gives grey. Pure red has luma 54.2, so 0.5 turns it into
      // (155, 27, 27).
      auto ch = [&](int v) { return std::clamp(int(std::lround(l + (v - l) * amount)), 0, 255); };
      row[x] = qRgb(ch(qRed(c)), ch(qGreen(c)), ch(qBlue(c)));
    }
  }
}

}  // namespace zazur::ImageEffects
