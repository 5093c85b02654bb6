/*
 * Keeps drawings as images and copies them to the painter while its transform lands them on whole
 * device pixels; otherwise the paint function runs on the painter itself. draw() holds one picture
 * in the object, drawShared() takes it from a process-wide QCache, and drawFromShared() keeps a
 * copy from that cache so that an unchanged frame skips the lookup. Both shared ways go through
 * sharedPicture(), and picture() renders for all three. The caller of draw() must call
 * invalidate() when the content changes, since size and ratio are all it compares.
 */
#include "Zazur/notch/design/PaintCache.h"

#include "Zazur/notch/design/TextCache.h"

#include <QCache>
#include <QColor>
#include <QPainter>
#include <QPalette>
#include <QWidget>

#include <algorithm>
#include <cmath>

namespace zazur {

// Mirrored, uneven, rotated or sheared transforms give 0. At a plain scale of 1.5, `at` (10, 4)
// maps to (15, 6) and gives 1.5, while (11, 4) maps to x = 16.5 and gives 0.
qreal PaintCache::alignedRatio(const QPainter& p, QPointF at) {
  const QTransform t = p.deviceTransform();
  if (t.type() > QTransform::TxScale || t.m11() <= 0 || !qFuzzyCompare(t.m11(), t.m22())) return 0;
  const QPointF device = t.map(at);
  if (std::abs(device.x() - std::round(device.x())) > 1e-6 || std::abs(device.y() - std::round(device.y())) > 1e-6)
    return 0;
  return t.m11();
}

qreal PaintCache::ratioFor(const QPainter& p, const QWidget& widget) {
  const qreal ratio = alignedRatio(p);
  return ratio > 0 ? ratio : widget.devicePixelRatioF();
}

namespace {

QImage picture(const QPainter& p, QSizeF size, qreal ratio, const PaintCache::Paint& paint, const QColor& behind = {}) {
  const bool opaque = behind.isValid() && behind.alpha() == 255;
  // Rounded up so that a part pixel at the right or bottom is kept: 20.5 × 10 points at ratio 1.5
  // make 31 × 15 pixels.
  QImage image(QSize(int(std::ceil(size.width() * ratio)), int(std::ceil(size.height() * ratio))),
               opaque ? QImage::Format_RGB32 : QImage::Format_ARGB32_Premultiplied);
  image.setDevicePixelRatio(ratio);
  if (opaque) image.fill(behind);
  else image.fill(Qt::transparent);
  QPainter painter(&image);
  // A new painter starts with default state; copying the caller's lets `paint` draw here as it
  // would directly.
  painter.setRenderHints(p.renderHints());
  painter.setFont(p.font());
  painter.setPen(p.pen());
  painter.setBrush(p.brush());
  paint(painter);
  return image;
}

void paintDirectly(QPainter& p, QPointF at, const PaintCache::Paint& paint) {
  p.save();
  p.translate(at);
  paint(p);
  p.restore();
}

// The shared pictures, by bytes: the settings window's parts as it opens, at
// two pixel ratios, fit.
QCache<QString, QImage>& sharedPictures() {
  static auto& pictures = *new QCache<QString, QImage>(8 * 1024 * 1024);  // kept to the end, past the application
  return pictures;
}

}  // namespace

void PaintCache::draw(QPainter& p, QPointF at, QSizeF size, const Paint& paint) {
  if (size.isEmpty()) return;
  const qreal ratio = alignedRatio(p, at);
  if (ratio <= 0) {
    paintDirectly(p, at, paint);
    return;
  }
  if (image_.isNull() || image_.devicePixelRatio() != ratio || size_ != size) {
    size_ = size;
    image_ = picture(p, size, ratio, paint);
  }
  p.drawImage(at, image_);
}

void PaintCache::drawShared(QPainter& p, QPointF at, QSizeF size, const QString& key, const Paint& paint,
                            const QColor& behind) {
  if (size.isEmpty()) return;
  const qreal ratio = alignedRatio(p, at);
  if (ratio <= 0 || !TextCache::isUsable()) {  // the pictures serve the GUI thread
    paintDirectly(p, at, paint);
    return;
  }
  p.drawImage(at, sharedPicture(p, size, ratio, key, paint, behind));
}

void PaintCache::drawFromShared(QPainter& p, QPointF at, QSizeF size, const QString& key, const Paint& paint,
                                const QColor& behind) {
  if (size.isEmpty()) return;
  const qreal ratio = alignedRatio(p, at);
  if (ratio <= 0 || !TextCache::isUsable()) {
    paintDirectly(p, at, paint);
    return;
  }
  // The copy held here shares the cached pixels and outlives their eviction, so clearShared() and
  // trimShared() do not take it away.
  if (image_.isNull() || image_.devicePixelRatio() != ratio || size_ != size || key_ != key || behind_ != behind) {
    image_ = sharedPicture(p, size, ratio, key, paint, behind);
    size_ = size;
    key_ = key;
    behind_ = behind;
  }
  p.drawImage(at, image_);
}

QImage PaintCache::sharedPicture(const QPainter& p, QSizeF size, qreal ratio, const QString& key, const Paint& paint,
                                 const QColor& behind) {
  auto& pictures = sharedPictures();
  // By device pixels (a key is made in every frame: whole numbers format fast).
  QString full;
  full.reserve(key.size() + 40);
  // Sizes count in 64ths of a device pixel: 20.5 points at ratio 1.5 are 30.75 pixels, written
  // 1968, and the ratio is written 96.
  full += QString::number(qint64(std::llround(size.width() * ratio * 64))) + QLatin1Char('x') +
          QString::number(qint64(std::llround(size.height() * ratio * 64))) + QLatin1Char('@') +
          QString::number(qint64(std::llround(ratio * 64))) + QLatin1Char('/') + key;
  const bool opaque = behind.isValid() && behind.alpha() == 255;
  if (opaque) full += QStringLiteral("/on") + QString::number(behind.rgba(), 36);
  if (const QImage* image = pictures.object(full)) return *image;
  auto* image = new QImage(picture(p, size, ratio, paint, behind));
  // Copied before insert(), which takes ownership of `image` and may delete it. The copy shares
  // the pixels.
  const QImage drawn = *image;
  // QCache refuses an entry costing more than its limit, so the cost is capped: a picture larger
  // than the budget is still kept, pushing out the others.
  pictures.insert(full, image, int(std::min<qsizetype>(image->sizeInBytes(), pictures.maxCost())));
  return drawn;
}

void PaintCache::clearShared() { sharedPictures().clear(); }

void PaintCache::trimShared(qsizetype bytes) {
  auto& pictures = sharedPictures();
  const qsizetype budget = pictures.maxCost();
  // Lowering the limit evicts at once; the next line restores it for later pictures. A negative
  // `bytes` counts as 0.
  pictures.setMaxCost(std::max<qsizetype>(0, bytes));
  pictures.setMaxCost(budget);
}

qsizetype PaintCache::sharedBytes() { return sharedPictures().totalCost(); }

QString PaintCache::colourKey(const QPalette& palette) {
  const QPalette::ColorGroup group = palette.currentColorGroup();
  QString key = QString::number(int(group));
  key.reserve(8 * QPalette::NColorRoles);
  for (int role = 0; role < QPalette::NColorRoles; ++role)
    key += QLatin1Char(',') + QString::number(palette.color(group, QPalette::ColorRole(role)).rgba(), 36);
  return key;
}

}  // namespace zazur
