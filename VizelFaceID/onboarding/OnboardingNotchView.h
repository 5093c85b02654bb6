#pragma once
// The onboarding inside the notch panel: the view of the current step at the
// step's panel size, made anew on every step change, and the step views.

#include "VizelFaceID/onboarding/OnboardingMetrics.h"

#include "core/shell/FrameTicker.h"
#include "core/shell/Motion.h"

#include <QImage>

#include <QPointer>
#include <QWidget>

#include <memory>
#include <optional>
#include <utility>

namespace vizel {

class OnboardingController;

// How a step is drawn while steps change: moved vertically by `offset`
// (positive downwards), blurred by `blur` points, at `opacity`.
struct StepTransitionFrame {
  double offset = 0, blur = 0, opacity = 1;
};

class OnboardingNotchView : public QWidget {
 public:
  explicit OnboardingNotchView(std::shared_ptr<OnboardingController> controller, QWidget* parent = nullptr);
  OnboardingMetrics::PanelStyle style() const;
  QWidget* stepView() const { return stepView_; }

  // A step change: the new step comes in from one panel height below (going
  // forward; above going back), the old one leaves the other way, each
  // blurred by 12 points and faded, on a spring of response 0.42 s and
  // damping 0.8. `progress` runs from 0 to 1.
  static StepTransitionFrame entering(double progress, bool forward, double height);
  static StepTransitionFrame leaving(double progress, bool forward, double height);
  // The frames at the clock's present; none when no step is changing.
  std::optional<std::pair<StepTransitionFrame, StepTransitionFrame>> transition() const;
  bool isTicking() const { return ticker_.isTicking(); }
  // Runs the frame of the clock's present at once, as the next tick would.
  void refreshFrame();

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void rebuild();
  void captureEntering();
  bool tick(double now);

  std::shared_ptr<OnboardingController> controller_;
  QPointer<QWidget> stepView_;
  int shownStep_ = -1;
  bool building_ = false;
  zazur::FrameTicker ticker_;
  zazur::AnimatedScalar progress_{1};
  QImage leavingPicture_, enteringPicture_;
  bool forward_ = true;
  double leavingHeight_ = 0;
};

// One step's view (tests and snapshots build them alone as well).
QWidget* makeStepView(OnboardingController& controller, OnboardingMetrics::PanelStyle style, QWidget* parent);

}  // namespace vizel
