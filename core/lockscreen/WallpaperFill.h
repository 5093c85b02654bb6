#pragma once
// Where a desktop picture drawn to fill the screen lies on it.

#include <QRectF>
#include <QSizeF>

#include <algorithm>

namespace zazur::WallpaperFill {

// The aspect fill of an image of `imageSize` on a screen of `screenSize`,
// centred, relative to the screen; the whole screen when the image has no
// positive size.
inline QRectF drawnRect(QSizeF imageSize, QSizeF screenSize) {
  const double w = imageSize.width(), h = imageSize.height();
  if (!(w > 0) || !(h > 0)) return QRectF(QPointF(0, 0), screenSize);
  const double s = std::max(screenSize.width() / w, screenSize.height() / h);
  return QRectF((screenSize.width() - w * s) / 2, (screenSize.height() - h * s) / 2, w * s, h * s);
}

}  // namespace zazur::WallpaperFill
