#pragma once
// Connects the face settings window's flow buttons to the onboarding: the
// host calls this with the environment its flows are presented in.

#include "VizelFaceID/onboarding/OnboardingController.h"
#include "VizelFaceID/settings/FaceSettingsEnvironment.h"

namespace vizel {

inline void connectOnboardingFlows(FaceUnlockHost& host, const OnboardingEnvironment& env) {
  host.startPasswordOnly = [env] { OnboardingController::startPasswordOnly(env); };
  host.startEnrollmentOnly = [env] { OnboardingController::startEnrollmentOnly(env); };
  host.startAddIdentity = [env] { OnboardingController::startAddIdentity(env); };
  host.startRecapture = [env](const FaceIdentity& identity) { OnboardingController::startRecapture(env, identity); };
}

}  // namespace vizel
