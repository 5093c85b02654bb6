#pragma once
// The ring of 80 ticks around the enrolment preview: eight sectors, one per
// outer pose, that fill as the poses are captured; pending ticks near the
// head turn grow and turn blue; the centre pose makes the whole ring pulse;
// completion fades the ticks out clockwise behind a solid circle.

#include "VizelFaceID/onboarding/EnrollmentPose.h"

#include "core/shell/Subscription.h"

#include <QColor>
#include <QWidget>

#include <optional>
#include <set>

namespace vizel {

class OnboardingController;

namespace EnrollmentRing {

inline constexpr int tickCount = 80;
inline constexpr double tickStep = 4.5;  // degrees
inline constexpr double innerRadius = 100;
inline constexpr double tickWidth = 2.4;
inline constexpr double completeTickWidth = 3 * 3.14159265358979323846;
inline constexpr double pulseDuration = 0.22;

EnrollmentPose sectorPose(int tick);
// 0…1; 0 for a filled tick or no turn.
double turnIntensity(int tick, const std::optional<HeadTurn>& turn, bool filled);
double length(bool filled, bool pulseActive, double intensity);
QColor color(bool filled, double intensity);

}  // namespace EnrollmentRing

class EnrollmentRingView : public QWidget {
 public:
  explicit EnrollmentRingView(OnboardingController& controller, QWidget* parent = nullptr);
  bool pulseActive() const { return pulseActive_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  OnboardingController& controller_;
  bool pulseActive_ = false;
  int lastPulseTick_ = 0;
  std::vector<zazur::Subscription> pulses_;
};

}  // namespace vizel
