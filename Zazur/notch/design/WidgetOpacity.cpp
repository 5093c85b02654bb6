#include "Zazur/notch/design/WidgetOpacity.h"

#include "Zazur/notch/design/LayerBlend.h"

#include <QGraphicsEffect>
#include <QGraphicsOpacityEffect>
#include <QPainter>
#include <QPointer>
#include <QWidget>

#include <algorithm>
#include <cmath>

namespace zazur {

namespace {

// Draws the widget's pixels once more, scaled about `pivot` (in the widget's
// own coordinates) and at `opacity`, like a layer's transform and opacity.
class PresentationEffect final : public QGraphicsEffect {
 public:
  explicit PresentationEffect(QWidget* widget) : QGraphicsEffect(widget), widget_(widget) {}
  void set(double scale, QPointF pivot, double opacity) {
    if (scale == scale_ && pivot == pivot_ && opacity == opacity_) return;
    const bool moved = scale != scale_ || pivot != pivot_;
    scale_ = scale;
    pivot_ = pivot;
    opacity_ = opacity;
    if (moved) updateBoundingRect();
    update();
  }

 protected:
  QRectF boundingRectFor(const QRectF& rect) const override { return rect.united(transform().mapRect(rect)); }

  void draw(QPainter* painter) override {
    if (opacity_ <= 0) return;
    if (drawLayer(*painter)) return;
    QPoint offset;
    const QPixmap pixmap = sourcePixmap(Qt::DeviceCoordinates, &offset, QGraphicsEffect::NoPad);
    if (pixmap.isNull()) return;
    // The pivot in device pixels, where the pixmap lives.
    const QPointF pivot = painter->worldTransform().map(pivot_);
    painter->save();
    painter->setWorldTransform(QTransform::fromTranslate(pivot.x(), pivot.y())
                                   .scale(scale_, scale_)
                                   .translate(-pivot.x(), -pivot.y()));
    painter->setOpacity(painter->opacity() * opacity_);
    if (scale_ != 1) painter->setRenderHint(QPainter::SmoothPixmapTransform);
    painter->drawPixmap(offset, pixmap);
    painter->restore();
  }

 private:
  // The widget drawn into a layer kept from frame to frame (no new buffer
  // each time) and blended straight into a raster image, as the pixmap path
  // would draw it. False when the painter is not one the blend can write
  // through.
  bool drawLayer(QPainter& painter) {
    const QTransform world = painter.worldTransform();
    if (!widget_ || world.type() > QTransform::TxTranslate || world.dx() != std::round(world.dx()) ||
        world.dy() != std::round(world.dy()))
      return false;
    const QTransform device = painter.deviceTransform();
    const qreal ratio = device.m11();
    if (device.type() > QTransform::TxScale || ratio <= 0 || device.m22() != ratio ||
        !LayerBlend::target(painter).image)
      return false;
    // Where the widget lies in the painter's own (unscaled) coordinates.
    const QPoint at = world.map(QPoint());
    const QRect placed = QRect(at, widget_->size());
    const QSize pixels = placed.size() * ratio;
    if (pixels.isEmpty()) return true;
    if (layer_.size() != pixels) layer_ = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
    layer_.setDevicePixelRatio(ratio);
    layer_.fill(Qt::transparent);
    widget_->render(&layer_, QPoint(), QRegion(), QWidget::DrawChildren);
    const QPointF pivot = world.map(pivot_);
    const QPointF origin = (pivot + (QPointF(placed.topLeft()) - pivot) * scale_) * ratio;
    return LayerBlend::draw(painter, layer_, origin, scale_, opacity_);
  }
  QTransform transform() const {
    return QTransform::fromTranslate(pivot_.x(), pivot_.y()).scale(scale_, scale_).translate(-pivot_.x(), -pivot_.y());
  }
  QPointer<QWidget> widget_;
  QImage layer_;
  double scale_ = 1;
  QPointF pivot_;
  double opacity_ = 1;
};

}  // namespace

void setWidgetOpacity(QWidget* widget, double opacity) {
  if (!widget) return;
  auto* effect = qobject_cast<QGraphicsOpacityEffect*>(widget->graphicsEffect());
  if (opacity >= 1) {
    if (effect) widget->setGraphicsEffect(nullptr);
    return;
  }
  if (!effect) {
    effect = new QGraphicsOpacityEffect(widget);
    widget->setGraphicsEffect(effect);
  }
  effect->setOpacity(std::clamp(opacity, 0.0, 1.0));
}

void setWidgetPresentation(QWidget* widget, double scale, QPointF pivotInParent, double opacity) {
  if (!widget) return;
  auto* effect = dynamic_cast<PresentationEffect*>(widget->graphicsEffect());
  if (scale == 1 && opacity >= 1) {
    if (effect) widget->setGraphicsEffect(nullptr);
    return;
  }
  if (!effect) {
    effect = new PresentationEffect(widget);
    widget->setGraphicsEffect(effect);
  }
  effect->set(scale, pivotInParent - QPointF(widget->pos()), std::clamp(opacity, 0.0, 1.0));
}

}  // namespace zazur
