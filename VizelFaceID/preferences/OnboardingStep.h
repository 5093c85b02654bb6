/*
 * Defines the setup steps and converts them to and from the text that VizelSettings stores as its
 * resume step. Reading text back tries the steps in the array one by one against their names, so
 * the enum, the array and the switch must be changed together.
 */
#pragma once
// The steps of the first-run setup, in order, with their stored names.

#include <QString>

#include <array>
#include <optional>

namespace vizel {

enum class OnboardingStep { intro, permissions, securityNotice, preSetup, selectCamera, enroll, name, password, complete };

// A step left out of this array could still be written by name, but onboardingStepFromRaw would
// not find it again.
inline constexpr std::array<OnboardingStep, 9> allOnboardingSteps{
    OnboardingStep::intro,  OnboardingStep::permissions, OnboardingStep::securityNotice,
    OnboardingStep::preSetup, OnboardingStep::selectCamera, OnboardingStep::enroll,
    OnboardingStep::name,   OnboardingStep::password,    OnboardingStep::complete};

// Renaming a string here makes a previously stored step read back as no step.
inline QString rawValue(OnboardingStep step) {
  switch (step) {
    case OnboardingStep::intro: return QStringLiteral("intro");
    case OnboardingStep::permissions: return QStringLiteral("permissions");
    case OnboardingStep::securityNotice: return QStringLiteral("securityNotice");
    case OnboardingStep::preSetup: return QStringLiteral("preSetup");
    case OnboardingStep::selectCamera: return QStringLiteral("selectCamera");
    case OnboardingStep::enroll: return QStringLiteral("enroll");
    case OnboardingStep::name: return QStringLiteral("name");
    case OnboardingStep::password: return QStringLiteral("password");
    case OnboardingStep::complete: return QStringLiteral("complete");
  }
  return {};
}

// Matches exactly, case included: "enroll" gives the step, "Enroll" or an empty string gives
// nullopt.
inline std::optional<OnboardingStep> onboardingStepFromRaw(const QString& raw) {
  for (auto s : allOnboardingSteps)
    if (rawValue(s) == raw) return s;
  return std::nullopt;
}

}  // namespace vizel
