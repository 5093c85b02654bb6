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

void EnrollmentRingView::paintEvent(QPaintEvent*) {
  using namespace EnrollmentRing;
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.translate(width() / 2.0, height() / 2.0);
  for (int i = 0; i < tickCount; ++i) {
    const RingTick t = tick(i);
    if (t.opacity <= 0.001) continue;
    p.save();
    p.rotate(tickStep * i);
    p.setOpacity(t.opacity);
    QPainterPath capsule;
    capsule.addRoundedRect(QRectF(-t.width / 2, -(innerRadius + t.length), t.width, t.length), t.width / 2, t.width / 2);
    p.fillPath(capsule, t.color);
    p.restore();
  }
  const double opacity = circleOpacity();
  if (opacity > 0.001) {
    p.setOpacity(opacity);
    p.scale(circleScale(), circleScale());
    p.setPen(QPen(VizelTheme::accent(), circleStroke, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QPointF(0, 0), circleRadius, circleRadius);
  }
}

}  // namespace vizel
