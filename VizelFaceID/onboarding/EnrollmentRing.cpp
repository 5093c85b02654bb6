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

EnrollmentRingView::EnrollmentRingView(OnboardingController& controller, QWidget* parent)
    : QWidget(parent), controller_(controller), lastPulseTick_(controller.centerPulseTick()) {
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setFixedSize(240, 240);  // 200-point ring; the circle and the ticks reach beyond it
  connect(&controller_, &OnboardingController::changed, this, [this] {
    if (controller_.centerPulseTick() != lastPulseTick_) {
      lastPulseTick_ = controller_.centerPulseTick();
      pulseActive_ = true;
      pulses_.push_back(zazur::Clock::system().schedule(EnrollmentRing::pulseDuration, [this] {
        pulseActive_ = false;
        update();
      }));
    }
    update();
  });
}

void EnrollmentRingView::paintEvent(QPaintEvent*) {
  using namespace EnrollmentRing;
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.translate(width() / 2.0, height() / 2.0);
  const bool complete = controller_.enrollmentComplete();
  const auto turn = controller_.headTurn();
  if (complete) {
    p.setPen(QPen(VizelTheme::accent(), 14, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QPointF(0, 0), 105 - 7, 105 - 7);
    return;
  }
  for (int i = 0; i < tickCount; ++i) {
    const bool filled = controller_.capturedPoses().contains(sectorPose(i));
    const double intensity = turnIntensity(i, turn, filled);
    const double len = length(filled, pulseActive_, intensity);
    p.save();
    p.rotate(tickStep * i);
    QPainterPath capsule;
    capsule.addRoundedRect(QRectF(-tickWidth / 2, -(innerRadius + len), tickWidth, len), tickWidth / 2,
                           tickWidth / 2);
    p.fillPath(capsule, color(filled, intensity));
    p.restore();
  }
}

}  // namespace vizel
