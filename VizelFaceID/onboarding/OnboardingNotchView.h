#pragma once
// The onboarding inside the notch panel: the view of the current step at the
// step's panel size, made anew on every step change, and the step views.

#include "VizelFaceID/onboarding/OnboardingMetrics.h"

#include <QPointer>
#include <QWidget>

#include <memory>

namespace vizel {

class OnboardingController;

class OnboardingNotchView : public QWidget {
 public:
  explicit OnboardingNotchView(std::shared_ptr<OnboardingController> controller, QWidget* parent = nullptr);
  OnboardingMetrics::PanelStyle style() const;
  QWidget* stepView() const { return stepView_; }

 private:
  void rebuild();

  std::shared_ptr<OnboardingController> controller_;
  QPointer<QWidget> stepView_;
  int shownStep_ = -1;
};

// One step's view (tests and snapshots build them alone as well).
QWidget* makeStepView(OnboardingController& controller, OnboardingMetrics::PanelStyle style, QWidget* parent);

}  // namespace vizel
