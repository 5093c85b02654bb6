#pragma once
// Shows onboarding flows in the overlay panel at the notch: the flow's view
// goes into the overlay view, sized by its step. While a scan of the locked
// session has the panel, the flow is suspended (no camera); it resumes when
// its panel is back.

#include "VizelFaceID/onboarding/OnboardingController.h"
#include "VizelFaceID/unlock/NotchOverlayController.h"
#include "VizelFaceID/unlock/NotchOverlayView.h"

#include "platform/Screens.h"

#include <QPointer>

#include <functional>
#include <memory>

namespace vizel {

class OverlayOnboardingPresenter final : public OnboardingPresenter {
 public:
  OverlayOnboardingPresenter(NotchOverlayController& overlay, NotchOverlayView* view,
                             std::function<std::optional<zazur::platform::Screen>()> preferredScreen);
  void presentOnboarding(std::shared_ptr<OnboardingController> controller) override;
  void dismissOnboarding() override;
  std::optional<zazur::platform::Screen> preferredScreen() const override { return preferredScreen_(); }
  const std::shared_ptr<OnboardingController>& current() const { return controller_; }

 private:
  NotchOverlayController& overlay_;
  QPointer<NotchOverlayView> view_;
  std::function<std::optional<zazur::platform::Screen>()> preferredScreen_;
  std::shared_ptr<OnboardingController> controller_;
  zazur::Subscription phases_;
};

}  // namespace vizel
