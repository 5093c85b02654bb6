/*
 * Ties an onboarding flow to the overlay panel. Presenting hands the flow's view to the overlay
 * view with a size callback that follows the current step, and every change signal submits both
 * again. A subscription to the overlay's phase suspends the flow while something covers it and
 * resumes it afterwards.
 */
#include "VizelFaceID/unlock/OverlayOnboardingPresenter.h"

#include "VizelFaceID/onboarding/OnboardingMetrics.h"
#include "VizelFaceID/onboarding/OnboardingNotchView.h"

namespace vizel {

OverlayOnboardingPresenter::OverlayOnboardingPresenter(
    NotchOverlayController& overlay, NotchOverlayView* view,
    std::function<std::optional<zazur::platform::Screen>()> preferredScreen)
    : overlay_(overlay), view_(view), preferredScreen_(std::move(preferredScreen)) {
  phases_ = overlay_.phase().subscribe([this](NotchOverlayController::Phase phase) {
    if (!controller_) return;
    if (phase == NotchOverlayController::Phase::onboarding)
      controller_->resume();
    else if (overlay_.hasOnboardingUnderneath())
      controller_->suspend();
  });
}

void OverlayOnboardingPresenter::presentOnboarding(std::shared_ptr<OnboardingController> controller) {
  // Set before the overlay is told, so a phase change raised by that call already reaches the new
  // flow.
  controller_ = std::move(controller);
  overlay_.presentOnboarding();
  if (!view_ || !controller_) return;
  // The panel's style follows the preferred screen: a housing, or none found.
  const auto screen = preferredScreen_ ? preferredScreen_() : std::nullopt;
  // With no screen or an inset of 32 the style is notch; with an inset of 0 it is pill.
  const auto style = !screen || screen->safeAreaTopInset > 0 ? OnboardingMetrics::PanelStyle::notch
                                                              : OnboardingMetrics::PanelStyle::pill;
  // The callbacks hold the flow weakly, so the view's copies don't keep it alive after dismissal.
  std::weak_ptr<OnboardingController> weak = controller_;
  auto* content = new OnboardingNotchView(controller_, view_);
  auto size = [weak, style] {
    auto c = weak.lock();
    return c ? OnboardingMetrics::panelSize(c->step(), style) : QSize(320, 200);
  };
  view_->setOnboardingContent(content, size, controller_->step() == OnboardingStep::enroll);
  QPointer<NotchOverlayView> view = view_;
  // With `content` as context, the connection ends when that widget is destroyed.
  QObject::connect(controller_.get(), &OnboardingController::changed, content, [view, weak, size, content] {
    auto c = weak.lock();
    if (view && c) view->setOnboardingContent(content, size, c->step() == OnboardingStep::enroll);
  });
}

void OverlayOnboardingPresenter::dismissOnboarding() {
  overlay_.dismissOnboarding();
  if (view_) view_->setOnboardingContent(nullptr, {}, false);
  controller_.reset();
}

}  // namespace vizel
