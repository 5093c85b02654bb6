#include "Zazur/notch/design/WidgetOpacity.h"

#include <QGraphicsEffect>
#include <QGraphicsOpacityEffect>
#include <QPainter>
#include <QWidget>

#include <algorithm>

namespace zazur {

namespace {

// Draws the widget's pixels once more, scaled about `pivot` (in the widget's
// own coordinates) and at `opacity`, like a layer's transform and opacity.
class PresentationEffect final : public QGraphicsEffect {
 public:
  using QGraphicsEffect::QGraphicsEffect;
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
  QTransform transform() const {
    return QTransform::fromTranslate(pivot_.x(), pivot_.y()).scale(scale_, scale_).translate(-pivot_.x(), -pivot_.y());
  }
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
