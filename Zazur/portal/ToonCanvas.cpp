#include "Zazur/portal/ToonCanvas.h"

#include "Zazur/notch/design/Shapes.h"
#include "core/portal/Toon.h"

#include <algorithm>
#include <cmath>

namespace zazur::ToonCanvas {

QColor color(std::uint32_t c, double alpha) {
  return QColor::fromRgbF(float(((c >> 16) & 0xFF) / 255.0), float(((c >> 8) & 0xFF) / 255.0),
                          float((c & 0xFF) / 255.0), float(std::clamp(alpha, 0.0, 1.0)));
}

QColor rgb(int r, int g, int b, double alpha) {
  return QColor::fromRgbF(float(r / 255.0), float(g / 255.0), float(b / 255.0), float(std::clamp(alpha, 0.0, 1.0)));
}

bool beginFrame(QPainter& painter, QSizeF canvas, const PortalStageInput& input) {
  const double W = input.screen.width(), H = input.screen.height();
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  painter.scale(canvas.width() / std::max(W, 1.0), canvas.height() / std::max(H, 1.0));
  const double top = ToonSafeArea::top(input.screen, input.topInset);
  const double bottom = ToonSafeArea::bottom(input.screen, input.bottomInset);
  const double height = bottom - top - 1;
  if (!(height > 0)) {
    painter.setClipRect(QRectF(0, 0, 0, 0));
    return false;
  }
  painter.setClipRect(QRectF(-W, top, 3 * W, height), Qt::IntersectClip);
  return true;
}

void drawAspectFill(QPainter& painter, const QImage& image, const QRectF& rect) {
  const double a = double(image.width()) / std::max(image.height(), 1);
  QRectF target;
  if (a > rect.width() / rect.height()) {
    const double w = rect.height() * a;
    target = QRectF(rect.center().x() - w / 2, rect.top(), w, rect.height());
  } else {
    const double h = rect.width() / a;
    target = QRectF(rect.left(), rect.center().y() - h / 2, rect.width(), h);
  }
  painter.drawImage(target, image);
}

void fillWithShadow(QPainter& painter, const QPainterPath& path, const QBrush& fill, const QColor& shadow,
                    double radius, QPointF offset) {
  painter.save();
  painter.translate(offset);
  constexpr int passes = 4;
  QColor c = shadow;
  c.setAlphaF(float(shadow.alphaF() / passes));
  painter.setBrush(Qt::NoBrush);
  for (int i = passes; i >= 1; --i) {
    QPen pen(c, 2 * radius * i / passes);
    pen.setJoinStyle(Qt::RoundJoin);
    painter.setPen(pen);
    painter.drawPath(path);
  }
  painter.fillPath(path, c);
  painter.restore();
  painter.fillPath(path, fill);
}

void drawHeroCard(QPainter& painter, const PortalCardPlacement& placement, const QImage* photo, double fade,
                  double angle) {
  const double opacity = placement.opacity * fade;
  if (!(placement.scale > 0.02) || !(opacity > 0.01)) return;
  painter.save();
  painter.setOpacity(painter.opacity() * opacity);
  painter.translate(placement.center);
  painter.rotate(angle * 180 / M_PI);
  painter.scale(placement.scale, placement.scale);
  const double w = placement.size.width(), h = placement.size.height();
  const QRectF outer(-w / 2, -h / 2, w, h);
  const double r = std::min(0.09 * h, 18.0);
  fillWithShadow(painter, continuousRoundedRect(outer, r), rgb(245, 245, 247), QColor(0, 0, 0, 102), 16,
                 QPointF(0, 8));
  const QRectF inner = outer.adjusted(4, 4, -4, -4);
  const QPainterPath innerShape = continuousRoundedRect(inner, std::max(r - 4, 2.0));
  painter.setClipPath(innerShape, Qt::IntersectClip);
  if (photo && !photo->isNull())
    drawAspectFill(painter, *photo, inner);
  else
    painter.fillPath(innerShape, QColor::fromRgbF(0.3f, 0.3f, 0.3f));
  painter.restore();
}

void fourPointStar(QPainter& painter, QPointF c, double r, const QColor& fill) {
  const double x = c.x(), y = c.y(), k = 0.18 * r;
  QPainterPath path(QPointF(x, y - r));
  path.quadTo(QPointF(x + k, y - k), QPointF(x + r, y));
  path.quadTo(QPointF(x + k, y + k), QPointF(x, y + r));
  path.quadTo(QPointF(x - k, y + k), QPointF(x - r, y));
  path.quadTo(QPointF(x - k, y - k), QPointF(x, y - r));
  painter.fillPath(path, fill);
}

void capsule(QPainter& painter, const QRectF& rect, double angle, const QColor& fill) {
  painter.save();
  painter.translate(rect.center());
  painter.rotate(angle * 180 / M_PI);
  const QRectF centred(-rect.width() / 2, -rect.height() / 2, rect.width(), rect.height());
  painter.fillPath(continuousRoundedRect(centred, std::min(rect.width(), rect.height()) / 2), fill);
  painter.restore();
}

void drawLayer(QPainter& painter, const QRectF& bounds, double opacity, const std::function<void(QPainter&)>& content) {
  if (!(opacity > 0)) return;
  const QTransform world = painter.worldTransform();
  QRect area = world.mapRect(bounds).toAlignedRect();
  double dpr = 1;
  if (QPaintDevice* device = painter.device()) {
    area &= QRect(0, 0, device->width(), device->height());
    dpr = device->devicePixelRatioF();
  }
  if (painter.hasClipping()) area &= world.mapRect(painter.clipBoundingRect()).toAlignedRect();
  if (area.isEmpty()) return;
  QImage layer((QSizeF(area.size()) * dpr).toSize(), QImage::Format_ARGB32_Premultiplied);
  layer.setDevicePixelRatio(dpr);
  layer.fill(Qt::transparent);
  {
    QPainter p(&layer);
    p.setRenderHints(painter.renderHints());
    p.setWorldTransform(world * QTransform::fromTranslate(-area.left(), -area.top()));
    content(p);
  }
  painter.save();
  painter.setWorldTransform(QTransform());
  painter.setOpacity(painter.opacity() * std::min(opacity, 1.0));
  painter.drawImage(area.topLeft(), layer);
  painter.restore();
}

}  // namespace zazur::ToonCanvas
