#pragma once
// Panel size and content margins of each onboarding step.

#include "VizelFaceID/preferences/OnboardingStep.h"

#include <QMargins>
#include <QSize>

namespace vizel::OnboardingMetrics {

enum class PanelStyle { notch, pill };

inline QSize panelSize(OnboardingStep step, PanelStyle style) {
  switch (step) {
    case OnboardingStep::intro: return {380, 175};
    case OnboardingStep::permissions: return {380, 245};
    case OnboardingStep::securityNotice: return {380, 260};
    case OnboardingStep::preSetup: return {380, 220};
    case OnboardingStep::selectCamera: return {380, 228};
    case OnboardingStep::enroll: return {320, style == PanelStyle::notch ? 344 : 350};
    case OnboardingStep::name: return {380, 230};
    case OnboardingStep::password: return {380, 260};
    case OnboardingStep::complete: return {380, 95};
  }
  return {380, 175};
}

inline int horizontalPadding(PanelStyle style) { return style == PanelStyle::notch ? 28 : 30; }
// left, top, right, bottom
inline QMargins contentPadding(PanelStyle style) {
  const int h = horizontalPadding(style);
  return style == PanelStyle::notch ? QMargins(h, 50, h, 40) : QMargins(h, 32, h, 36);
}

// Spring of the step change (response, damping); the panel slides by one
// panel height with a blur of this radius.
inline constexpr double stepSpringResponse = 0.42;
inline constexpr double stepSpringDamping = 0.8;
inline constexpr double stepTransitionBlur = 12;

}  // namespace vizel::OnboardingMetrics
