#include "VizelFaceID/onboarding/EnrollmentRing.h"

#include "VizelFaceID/onboarding/OnboardingController.h"
#include "VizelFaceID/onboarding/VizelTheme.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace vizel {

namespace EnrollmentRing {

namespace {
double sectorDirection(EnrollmentPose pose) {
  switch (pose) {
    case EnrollmentPose::top: return 0;
    case EnrollmentPose::topRight: return 45;
    case EnrollmentPose::right: return 90;
    case EnrollmentPose::bottomRight: return 135;
    case EnrollmentPose::bottom: return 180;
    case EnrollmentPose::bottomLeft: return 225;
    case EnrollmentPose::left: return 270;
    case EnrollmentPose::topLeft: return 315;
    case EnrollmentPose::center: return -1;
  }
  return -1;
}
}  // namespace

EnrollmentPose sectorPose(int tick) {
  const int s = int(std::lround(tickStep * tick / 45.0)) % 8;
  for (auto pose : allEnrollmentPoses)
    if (sectorDirection(pose) == 45.0 * s) return pose;
  return EnrollmentPose::top;
}

double turnIntensity(int tick, const std::optional<HeadTurn>& turn, bool filled) {
  if (!turn || filled) return 0;
  double d = std::fabs(tickStep * tick - turn->angle);
  if (d > 180) d = 360 - d;
  return std::max(0.0, 1 - d / 13.5) * turn->progress;
}

double length(bool filled, bool pulseActive, double intensity) {
  if (filled || pulseActive) return 20;
  return 12 + 5 * intensity;
}

QColor color(bool filled, double intensity) {
  if (filled) return VizelTheme::accent();
  const double f = std::clamp(intensity, 0.0, 1.0);
  return QColor::fromRgbF(float(1 - (203.0 / 255) * f), float(1 - 0.4 * f), 1.0f);
}

}  // namespace EnrollmentRing

namespace {
using zazur::Motion;
QColor blend(const QColor& a, const QColor& b, double t) {
  t = std::clamp(t, 0.0, 1.0);
  return QColor::fromRgbF(float(a.redF() + (b.redF() - a.redF()) * t), float(a.greenF() + (b.greenF() - a.greenF()) * t),
                          float(a.blueF() + (b.blueF() - a.blueF()) * t));
}
}  // namespace

EnrollmentRingView::EnrollmentRingView(OnboardingController& controller, QWidget* parent)
    : QWidget(parent),
      controller_(controller),
      clock_(controller.clock()),
      ticker_(this, controller.clock(), [this](double now) {
        update();
        return animating(now);
      }),
      lastPulseTick_(controller.centerPulseTick()) {
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setFixedSize(240, 240);  // 200-point ring; the circle and the ticks reach beyond it
  follow(false);
  connect(&controller_, &OnboardingController::changed, this, [this] {
    if (controller_.centerPulseTick() != lastPulseTick_) {
      // Each capture of the centre pulses the ring on its own task.
      lastPulseTick_ = controller_.centerPulseTick();
      pulseActive_ = true;
      pulses_.push_back(clock_.schedule(EnrollmentRing::pulseDuration, [this] {
        pulseActive_ = false;
        follow(true);
      }));
    }
    follow(true);
  });
}

// Moves every animated value towards what the controller shows now.
void EnrollmentRingView::follow(bool animated) {
  using namespace EnrollmentRing;
  const double now = clock_.uptime();
  const bool complete = controller_.enrollmentComplete();
  const auto turn = controller_.headTurn();
  auto to = [&](zazur::AnimatedScalar& a, double target, const Motion& m) {
    if (a.target() == target) return;
    if (animated)
      a.animateTo(target, m, now);
    else
      a.jumpTo(target);
  };
  for (int i = 0; i < tickCount; ++i) {
    const bool filled = complete || controller_.capturedPoses().contains(sectorPose(i));
    auto& t = ticks_[std::size_t(i)];
    to(t.fill, filled ? 1 : 0, Motion::easeOut(0.3).delayed((i % 10) * 0.008));
    to(t.intensity, turnIntensity(i, turn, filled), Motion::easeOut(0.15));
    to(t.complete, complete ? 1 : 0, Motion::easeInOut(0.45).delayed(i * 0.004));
  }
  to(pulse_, pulseActive_ ? 1 : 0, Motion::easeOut(0.22));
  to(circle_, complete ? 1 : 0, Motion::easeInOut(0.45));
  if (animating(now)) ticker_.kick();
  update();
}

bool EnrollmentRingView::animating(double now) const {
  if (pulse_.isAnimating(now) || circle_.isAnimating(now)) return true;
  for (const auto& t : ticks_)
    if (t.fill.isAnimating(now) || t.intensity.isAnimating(now) || t.complete.isAnimating(now)) return true;
  return false;
}

RingTick EnrollmentRingView::tick(int index) const {
  using namespace EnrollmentRing;
  const double now = clock_.uptime();
  const auto& t = ticks_[std::size_t(index)];
  const double fill = std::clamp(t.fill.value(now), 0.0, 1.0);
  const double intensity = t.intensity.value(now);
  const double complete = std::clamp(t.complete.value(now), 0.0, 1.0);
  // Pending ticks follow the head turn; filling or pulsing draws them long.
  const double pendingLength = 12 + 5 * intensity;
  const double longer = std::max(fill, std::clamp(pulse_.value(now), 0.0, 1.0));
  RingTick out;
  out.length = pendingLength + (20 - pendingLength) * longer;
  out.color = blend(color(false, intensity), color(true, 0), fill);
  out.width = tickWidth + (completeTickWidth - tickWidth) * complete;
  out.opacity = 1 - complete;
  return out;
}

double EnrollmentRingView::circleOpacity() const { return std::clamp(circle_.value(clock_.uptime()), 0.0, 1.0); }
double EnrollmentRingView::circleScale() const { return 0.92 + 0.08 * circle_.value(clock_.uptime()); }

namespace {

// Lays opaque shapes on at an opacity of their own. The raster engine hands
// a translucent fill's spans to its thread pool, batch by batch, while it
// fills an opaque one and lays a picture on directly; the completion fades
// all 80 ticks at once. So a fading shape is filled opaque into a layer in
// the target's pixels and the layer's piece is laid on at the opacity,
// which gives the same pixels. A target that is not drawn upright at a
// plain scale gets the shapes directly.
class FadingShapes {
 public:
  // Made before `p` moves its coordinates.
  FadingShapes(QPainter& p, QImage& layer, QSizeF size) : p_(p), layer_(layer) {
    const QTransform device = p.deviceTransform();
    scale_ = device.m11();
    upright_ = device.type() <= QTransform::TxScale && scale_ > 0 && device.m22() == scale_;
    if (!upright_) return;
    const QSize pixels = (size * scale_).toSize() + QSize(1, 1);
    if (layer_.size() != pixels) {
      layer_ = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
      layer_.fill(Qt::transparent);
    }
  }
  ~FadingShapes() {
    if (lp_.isActive()) lp_.end();
  }

  // Fills `path` (in the painter's coordinates now) with the opaque
  // `color` at `opacity`.
  void fill(const QPainterPath& path, const QColor& color, double opacity) {
    paint(path.boundingRect(), opacity, [&](QPainter& q) { q.fillPath(path, color); });
  }
  // Strokes `path` with `pen` (of an opaque colour) at `opacity`.
  void stroke(const QPainterPath& path, const QPen& pen, double opacity) {
    const double m = pen.widthF() / 2 + 1;
    paint(path.boundingRect().adjusted(-m, -m, m, m), opacity, [&](QPainter& q) { q.strokePath(path, pen); });
  }

 private:
  template <class Draw>
  void paint(const QRectF& bounds, double opacity, Draw draw) {
    if (!upright_ || opacity >= 1) {
      p_.save();
      p_.setOpacity(p_.opacity() * opacity);
      draw(p_);
      p_.restore();
      return;
    }
    if (!lp_.isActive()) {
      lp_.begin(&layer_);
      lp_.setRenderHint(QPainter::Antialiasing);
    }
    // The painter's coordinates in the layer: its world transform at the
    // layer's scale.
    const QTransform toLayer = p_.transform() * QTransform::fromScale(scale_, scale_);
    const QRect piece = toLayer.mapRect(bounds).toAlignedRect().adjusted(-1, -1, 1, 1) & layer_.rect();
    if (piece.isEmpty()) return;
    lp_.setTransform(toLayer);
    draw(lp_);
    p_.save();
    p_.resetTransform();
    p_.setOpacity(p_.opacity() * opacity);
    p_.drawImage(QRectF(piece.x() / scale_, piece.y() / scale_, piece.width() / scale_, piece.height() / scale_),
                 layer_, QRectF(piece));
    p_.restore();
    // Cleared for the next shape.
    lp_.resetTransform();
    lp_.setCompositionMode(QPainter::CompositionMode_Source);
    lp_.fillRect(piece, Qt::transparent);
    lp_.setCompositionMode(QPainter::CompositionMode_SourceOver);
  }

  QPainter& p_;
  QImage& layer_;
  QPainter lp_;
  double scale_ = 1;
  bool upright_ = false;
};

}  // namespace

void EnrollmentRingView::paintEvent(QPaintEvent*) {
  using namespace EnrollmentRing;
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  FadingShapes shapes(p, fadeLayer_, size());
  p.translate(width() / 2.0, height() / 2.0);
  for (int i = 0; i < tickCount; ++i) {
    const RingTick t = tick(i);
    if (t.opacity <= 0.001) continue;
    p.save();
    p.rotate(tickStep * i);
    QPainterPath capsule;
    capsule.addRoundedRect(QRectF(-t.width / 2, -(innerRadius + t.length), t.width, t.length), t.width / 2, t.width / 2);
    shapes.fill(capsule, t.color, t.opacity);
    p.restore();
  }
  const double opacity = circleOpacity();
  if (opacity > 0.001) {
    p.scale(circleScale(), circleScale());
    QPainterPath circle;
    circle.addEllipse(QPointF(0, 0), circleRadius, circleRadius);
    shapes.stroke(circle, QPen(VizelTheme::accent(), circleStroke, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin), opacity);
  }
}

}  // namespace vizel
