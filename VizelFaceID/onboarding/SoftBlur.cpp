#include "VizelFaceID/onboarding/SoftBlur.h"

#include <algorithm>

namespace vizel {

QImage softBlur(const QImage& image, double radius) {
  if (radius < 0.5 || image.isNull()) return image;
  // Scaled down and back up smoothly, twice: each pass spreads a pixel over
  // about the scale factor, two passes round the spread into a bell.
  const double factor = std::clamp(radius / 2.0, 1.0, 24.0);
  const QSize small(std::max(1, int(image.width() / factor)), std::max(1, int(image.height() / factor)));
  QImage out = image;
  for (int pass = 0; pass < 2; ++pass)
    out = out.scaled(small, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
              .scaled(image.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  out.setDevicePixelRatio(image.devicePixelRatio());
  return out;
}

}  // namespace vizel
