#include "Zazur/notch/design/PaintCache.h"

#include <QPainter>
#include <QWidget>

#include <cmath>

namespace zazur {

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

void PaintCache::draw(QPainter& p, QPointF at, QSizeF size, const Paint& paint) {
  if (size.isEmpty()) return;
  const qreal ratio = alignedRatio(p, at);
  if (ratio <= 0) {
    p.save();
    p.translate(at);
    paint(p);
    p.restore();
    return;
  }
  if (image_.isNull() || image_.devicePixelRatio() != ratio || size_ != size) {
    size_ = size;
    image_ = QImage(QSize(int(std::ceil(size.width() * ratio)), int(std::ceil(size.height() * ratio))),
                    QImage::Format_ARGB32_Premultiplied);
    image_.setDevicePixelRatio(ratio);
    image_.fill(Qt::transparent);
    QPainter picture(&image_);
    picture.setRenderHints(p.renderHints());
    picture.setFont(p.font());
    picture.setPen(p.pen());
    picture.setBrush(p.brush());
    paint(picture);
  }
  p.drawImage(at, image_);
}

}  // namespace zazur
