#pragma once

#include <QRectF>
#include <QSizeF>

namespace zazur {

// Where a desktop picture drawn to fill a screen lies, in screen points.
struct WallpaperFill {
  // Scaled by the larger of the two axis ratios and centred (negative origin
  // where it overflows); the whole screen for an empty image.
  static QRectF drawnRect(QSizeF imageSize, QSizeF screenSize);
};

}  // namespace zazur
