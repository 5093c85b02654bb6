// The onboarding: step machine of the four flows, the pose capture on a
// scripted camera, and the finish that stores the face and seals the
// password.

#include "OnboardingTestSupport.h"
#include "UnlockTestRig.h"

#include "VizelFaceID/unlock/OverlayOnboardingPresenter.h"

#include "VizelFaceID/credentials/KeychainManager.h"
#include "VizelFaceID/host/OnboardingFlows.h"

#include <gtest/gtest.h>

using namespace vizel;
using vizel::test::capturePose;
using vizel::test::faceFor;
using vizel::test::OnboardingRig;
using vizel::test::ScriptedFace;
using zazur::test::waitUntil;
using Kind = EnrollFrameOutcome::Kind;

namespace {

std::shared_ptr<OnboardingController> enrolling(OnboardingRig& rig) {
  auto c = OnboardingController::startFlow(rig.environment(), OnboardingStep::selectCamera, {});
  c->advance();
  EXPECT_EQ(c->step(), OnboardingStep::enroll);
  EXPECT_TRUE(waitUntil([&] { return c->camera().isRunning().value(); }));
  return c;
}

void runToNameStep(OnboardingRig& rig, OnboardingController& c) {
  for (auto pose : allEnrollmentPoses) ASSERT_TRUE(capturePose(rig, c, pose)) << storageKey(pose).toStdString();
  ASSERT_TRUE(c.enrollmentComplete());
  EXPECT_EQ(c.enrollmentInstruction(), QStringLiteral("Rosto cadastrado"));
  rig.clock.advance(0.35);
  EXPECT_FALSE(c.cameraPreviewVisible());
  rig.clock.advance(0.6);
  EXPECT_TRUE(c.showCheckmark());
  rig.clock.advance(2.0);
  EXPECT_EQ(c.step(), OnboardingStep::enroll);
  rig.clock.advance(0.05);
  ASSERT_EQ(c.step(), OnboardingStep::name);
}

bool finishWith(OnboardingController& c, const QString& password) {
  std::optional<bool> result;
  c.finish(password, [&](bool ok) { result = ok; });
  waitUntil([&] { return result.has_value(); });
  return result.value_or(false);
}

// A first run with the face taken and named "Ana", at the password step.
std::shared_ptr<OnboardingController> atPasswordStep(OnboardingRig& rig) {
  auto c = enrolling(rig);
  c->setPendingName(QStringLiteral("Ana"));
  runToNameStep(rig, *c);
  c->confirmName();
  return c;
}

// `password` fails the password step with `error`: nothing is asked of the
// owner, nothing stored, and the step stays.
void expectPasswordNotStored(OnboardingRig& rig, OnboardingController& c, const QString& password,
                             const QString& error) {
  const int asked = rig.owner->callCount();
  EXPECT_FALSE(finishWith(c, password));
  EXPECT_EQ(c.passwordError(), error);
  EXPECT_FALSE(c.isSavingPassword());
  EXPECT_EQ(c.step(), OnboardingStep::password);
  EXPECT_EQ(rig.owner->callCount(), asked);  // nothing to approve
  EXPECT_FALSE(QFileInfo::exists(rig.facesPath()));
  EXPECT_FALSE(rig.credentials.keychain().exists(KeychainManager::encryptedPasswordAccount));
}

}  // namespace

TEST(OnboardingCapture, FirstRunCapturesNinePosesStoresTheFaceSealsThePasswordAndCloses) {
  OnboardingRig rig;
  bool firstRunDone = false;
  auto c = OnboardingController::startFlow(rig.environment(), OnboardingStep::selectCamera, [&] { firstRunDone = true; });
  ASSERT_EQ(rig.presenter.presented, c);
  EXPECT_EQ(c->pendingName(), OnboardingController::defaultName());
  c->setPendingName(QStringLiteral("  Ana "));
  c->advance();
  ASSERT_TRUE(waitUntil([&] { return c->camera().isRunning().value(); }));
  EXPECT_TRUE(c->guideVisible());

  // Nothing counts in the first 1.5 s, however well the pose is held.
  for (int i = 0; i < 7; ++i) ASSERT_TRUE(rig.show(*c, faceFor(EnrollmentPose::center)));
  EXPECT_TRUE(c->collectedSamples().empty());

  runToNameStep(rig, *c);
  ASSERT_EQ(c->collectedSamples().size(), 18u);
  EXPECT_EQ(c->centerPulseTick(), 1);
  EXPECT_EQ(c->capturedPoses().size(), 8u);
  EXPECT_EQ(rig.settings.onboardingResumeStep().value(), OnboardingStep::preSetup);
  EXPECT_EQ(rig.settingsAfterRestart()->onboardingResumeStep().value(), OnboardingStep::preSetup);

  c->confirmName();
  ASSERT_EQ(c->step(), OnboardingStep::password);
  EXPECT_FALSE(QFileInfo::exists(rig.facesPath()));  // nothing stored before the password

  rig.approveOwner();
  ASSERT_TRUE(finishWith(*c, QStringLiteral("senha secreta")));
  EXPECT_EQ(c->step(), OnboardingStep::complete);
  EXPECT_TRUE(rig.settings.hasCompletedOnboarding().value());
  EXPECT_FALSE(rig.settings.onboardingResumeStep().value());
  {
    // A restart reads the same: set up, nothing to resume.
    const auto restarted = rig.settingsAfterRestart();
    EXPECT_TRUE(restarted->hasCompletedOnboarding().value());
    EXPECT_TRUE(restarted->hasAcknowledgedSecurityNotice().value());
    EXPECT_FALSE(restarted->onboardingResumeStep().value());
  }

  // A second store reads the sealed file back: one identity, 18 samples with
  // the pose keys in capture order.
  FaceEnrollmentStore reader(rig.file, rig.clock);
  ASSERT_EQ(reader.identities()->size(), 1u);
  const FaceIdentity& ana = reader.identities()->front();
  EXPECT_EQ(ana.name, QStringLiteral("Ana"));
  ASSERT_EQ(ana.samples.size(), 18u);
  for (std::size_t i = 0; i < 18; ++i)
    EXPECT_EQ(ana.samples[i].pose, storageKey(allEnrollmentPoses[i / 2])) << i;
  auto password = rig.credentials.readPassword();
  ASSERT_TRUE(password);
  EXPECT_EQ(password->bytes(), QByteArray("senha secreta"));

  // The panel closes 3 s after the completion and the host hears of it.
  rig.clock.advance(2.9);
  EXPECT_EQ(rig.presenter.dismissals, 0);
  rig.clock.advance(0.1);
  EXPECT_EQ(rig.presenter.dismissals, 1);
  EXPECT_TRUE(firstRunDone);
  EXPECT_FALSE(c->camera().isRunning().value());
}

TEST(OnboardingCapture, HoldStreakAndResets) {
  OnboardingRig rig;
  auto c = enrolling(rig);
  rig.clock.advance(1.5);
  const auto centre = faceFor(EnrollmentPose::center);
  // First qualifying frame starts the hold; frames until 0.5 s later do not
  // count; then three counted frames give a sample.
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(rig.show(*c, centre, 0.2));  // 0, 0.2, 0.4
  ASSERT_TRUE(rig.show(*c, centre, 0.2));                              // 0.6: 1
  ASSERT_TRUE(rig.show(*c, centre, 0.1));                              // 2
  // A lost face resets the streak but not the hold.
  ASSERT_TRUE(rig.show(*c, {.kind = Kind::noFace}, 0.1));
  EXPECT_FALSE(c->faceDetected());
  for (int i = 0; i < 2; ++i) ASSERT_TRUE(rig.show(*c, centre, 0.1));
  EXPECT_TRUE(c->collectedSamples().empty());
  ASSERT_TRUE(rig.show(*c, centre, 0.1));
  ASSERT_EQ(c->collectedSamples().size(), 1u);
  EXPECT_EQ(c->collectedSamples()[0].quality, 0.9f);

  // A face that does not qualify (two-point alignment) resets hold and
  // streak: the next qualifying frame has to hold again.
  ASSERT_TRUE(rig.show(*c, {.tier = AlignmentTier::twoPoint}, 0.1));
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(rig.show(*c, centre, 0.1));
  EXPECT_EQ(c->collectedSamples().size(), 1u);

  // Too far: the message, no streak; a quality of exactly 0.2 and a missing
  // quality both count.
  ASSERT_TRUE(rig.show(*c, {.kind = Kind::tooFar}, 0.1));
  EXPECT_TRUE(c->isTooFar());
  EXPECT_EQ(c->enrollmentInstruction(), QStringLiteral("Aproxime o rosto da câmera"));
  ASSERT_TRUE(rig.show(*c, {.quality = 0.2f}, 0.5));
  ASSERT_TRUE(rig.show(*c, {.quality = std::nullopt}, 0.1));
  ASSERT_TRUE(rig.show(*c, {.quality = 0.2f}, 0.1));
  EXPECT_EQ(c->collectedSamples().size(), 2u);
  EXPECT_EQ(c->currentPoseIndex(), 1);
  EXPECT_EQ(c->centerPulseTick(), 1);
  EXPECT_TRUE(c->capturedPoses().empty());

  // Over-turned: the warning, and the pose's own text once back in range.
  ASSERT_TRUE(rig.show(*c, {.yaw = 0.6f, .pitch = 0.3f}, 0.1));
  EXPECT_EQ(c->enrollmentInstruction(), QStringLiteral("Virou demais para a esquerda"));
  EXPECT_FALSE(c->headTurn());
  ASSERT_TRUE(rig.show(*c, {.yaw = 0.12f, .pitch = 0.f}, 0.1));
  EXPECT_EQ(c->enrollmentInstruction(), QStringLiteral("Vire a cabeça um pouco para a esquerda"));
  ASSERT_TRUE(c->headTurn());
  EXPECT_DOUBLE_EQ(c->headTurn()->angle, 270);
  EXPECT_NEAR(c->headTurn()->progress, 0.5, 1e-6);

  // Back to the camera choice discards the capture and stops the camera.
  c->back();
  EXPECT_EQ(c->step(), OnboardingStep::selectCamera);
  EXPECT_EQ(c->currentPoseIndex(), 0);
  EXPECT_TRUE(c->collectedSamples().empty());
  EXPECT_FALSE(c->camera().isRunning().value());
}

TEST(OnboardingCapture, StalledPoseWidensItsBands) {
  OnboardingRig rig;
  auto c = enrolling(rig);
  for (auto pose : {EnrollmentPose::center, EnrollmentPose::left, EnrollmentPose::topLeft, EnrollmentPose::top,
                    EnrollmentPose::topRight, EnrollmentPose::right, EnrollmentPose::bottomRight,
                    EnrollmentPose::bottom})
    ASSERT_TRUE(capturePose(rig, *c, pose));
  ASSERT_EQ(c->currentPoseIndex(), 8);  // bottom left
  const ScriptedFace shallow{.yaw = 0.35f, .pitch = 0.1f};
  for (int i = 0; i < 10; ++i) ASSERT_TRUE(rig.show(*c, shallow, 1.0));  // up to 10 s
  EXPECT_EQ(c->collectedSamples().size(), 16u);
  rig.clock.advance(2.5);  // past 12 s on the pose
  for (int i = 0; i < 10 && c->collectedSamples().size() < 18; ++i) ASSERT_TRUE(rig.show(*c, shallow, 0.2));
  EXPECT_EQ(c->collectedSamples().size(), 18u);
}

TEST(OnboardingFinish, NameAndPasswordRules) {
  OnboardingRig rig;
  ASSERT_TRUE(rig.openSession());
  ASSERT_TRUE(rig.store.commitEnrollment(std::nullopt, QStringLiteral("Mae"), {FaceSample{{1, 0, 0}, QStringLiteral("center"), {}, {}}},
                                         vizel::test::TinyEmbedder()));
  const QUuid maeID = rig.store.identities()->front().id;

  auto c = std::make_shared<OnboardingController>(rig.environment(), true, false, false,
                                                  OnboardingController::EnrollmentTarget::newIdentity());
  runToNameStep(rig, *c);
  struct Case {
    const char* name;
    std::optional<QString> error;
  };
  for (const Case& k : {Case{" \n ", QStringLiteral("Digite um nome.")},
                        Case{"mãe", QStringLiteral("Já existe um rosto cadastrado com o nome \"mãe\".")}}) {
    c->setPendingName(QString::fromUtf8(k.name));
    c->confirmName();
    EXPECT_EQ(c->nameError(), k.error) << k.name;
    EXPECT_EQ(c->step(), OnboardingStep::name);
  }
  c->setPendingName(QStringLiteral("Bia"));
  c->confirmName();
  EXPECT_EQ(c->step(), OnboardingStep::complete);
  EXPECT_EQ(rig.store.identities()->size(), 2u);

  // Re-enrolling under its own name is accepted.
  auto again = std::make_shared<OnboardingController>(rig.environment(), true, false, false,
                                                      OnboardingController::EnrollmentTarget::replacingIdentity(maeID));
  runToNameStep(rig, *again);
  again->setPendingName(QStringLiteral("MAE"));
  again->confirmName();
  EXPECT_EQ(again->step(), OnboardingStep::complete);
  EXPECT_EQ(rig.store.identities()->front().samples.size(), 18u);

  // Password only: an empty password is refused, one space is a password;
  // the faces stay as they were. Replacing the stored password asks the
  // owner even though the session is open.
  auto pw = std::make_shared<OnboardingController>(rig.environment(), false, true, false,
                                                   OnboardingController::EnrollmentTarget::newIdentity());
  EXPECT_FALSE(finishWith(*pw, QString()));
  EXPECT_EQ(pw->passwordError(), QStringLiteral("Digite uma senha."));
  const int asked = rig.owner->callCount();
  ASSERT_TRUE(finishWith(*pw, QStringLiteral(" ")));
  EXPECT_EQ(rig.credentials.readPassword()->bytes(), QByteArray(" "));
  EXPECT_EQ(rig.owner->callCount(), asked);  // no password stored yet: the open session is enough

  auto replace = std::make_shared<OnboardingController>(rig.environment(), false, true, false,
                                                        OnboardingController::EnrollmentTarget::newIdentity());
  rig.owner->push(zazur::platform::OwnerAuthenticationOutcome::cancelled);
  EXPECT_FALSE(finishWith(*replace, QStringLiteral("outra")));
  EXPECT_EQ(rig.owner->callCount(), asked + 1);
  EXPECT_TRUE(replace->passwordError().has_value());
  EXPECT_FALSE(replace->isSavingPassword());
  EXPECT_EQ(replace->step(), OnboardingStep::password);
  EXPECT_EQ(rig.credentials.readPassword()->bytes(), QByteArray(" "));
  EXPECT_EQ(rig.store.identities()->size(), 2u);
}

TEST(OnboardingFinish, APasswordThatDoesNotOpenTheAccountIsNeverStored) {
  OnboardingRig rig;
  rig.accountPassword = [](const QString& p) { return p == QStringLiteral("a certa"); };
  auto c = atPasswordStep(rig);
  ASSERT_EQ(c->step(), OnboardingStep::password);
  expectPasswordNotStored(rig, *c, QStringLiteral("a errada"), OnboardingController::wrongAccountPasswordText());

  rig.approveOwner();
  ASSERT_TRUE(finishWith(*c, QStringLiteral("a certa")));
  EXPECT_EQ(rig.accountChecks, (std::vector<QString>{QStringLiteral("a errada"), QStringLiteral("a certa")}));
  EXPECT_EQ(rig.credentials.readPassword()->bytes(), QByteArray("a certa"));
  EXPECT_EQ(c->step(), OnboardingStep::complete);
}

// PAM failing to run is not the user's mistake: the step says the check
// could not be made (not that the password is wrong) and stores nothing.
TEST(OnboardingFinish, AnAccountCheckThatCannotRunStoresNothingAndSaysSo) {
  OnboardingRig rig;
  rig.accountCheckRuns = false;
  auto c = atPasswordStep(rig);
  ASSERT_EQ(c->step(), OnboardingStep::password);
  expectPasswordNotStored(rig, *c, QStringLiteral("a certa"), OnboardingController::accountPasswordNotCheckedText());
  EXPECT_NE(c->passwordError(), OnboardingController::wrongAccountPasswordText());

  // Once the check runs again, the same password goes through.
  rig.accountCheckRuns = true;
  rig.approveOwner();
  ASSERT_TRUE(finishWith(*c, QStringLiteral("a certa")));
  EXPECT_EQ(rig.credentials.readPassword()->bytes(), QByteArray("a certa"));
  EXPECT_EQ(c->step(), OnboardingStep::complete);
}

TEST(OnboardingFinish, ThePasswordStepSaysWhetherThePasswordIsKept) {
  OnboardingRig rig;
  auto c = std::make_shared<OnboardingController>(rig.environment(), false, true, false,
                                                  OnboardingController::EnrollmentTarget::newIdentity());
  EXPECT_EQ(c->passwordStorageText(), OnboardingController::passwordNotKeptText());  // no keyring
  rig.keychain->setPersistent(true);
  EXPECT_NE(c->passwordStorageText(), OnboardingController::passwordNotKeptText());
}

TEST(OnboardingFinish, AFaceStoredBeforeAFailedPasswordSaveStaysAndIsNotStoredTwice) {
  OnboardingRig rig;
  auto c = enrolling(rig);
  c->setPendingName(QStringLiteral("Ana"));
  runToNameStep(rig, *c);
  c->confirmName();
  ASSERT_EQ(c->step(), OnboardingStep::password);

  // The keychain refuses the password item: the face is stored, the user is
  // told the password was not.
  ASSERT_TRUE(rig.openSession());
  rig.approveOwner();  // an unreadable keychain may hold a password: the owner is asked
  rig.keychain->setFailure(zazur::platform::KeychainError::make(zazur::platform::KeychainError::Code::unavailable));
  EXPECT_FALSE(finishWith(*c, QStringLiteral("x")));
  ASSERT_TRUE(c->passwordError());
  EXPECT_TRUE(c->passwordError()->startsWith(QStringLiteral("O rosto foi guardado, mas a senha não: ")));
  EXPECT_EQ(c->step(), OnboardingStep::password);
  ASSERT_EQ(rig.store.identities()->size(), 1u);

  // The retry saves the password without a second copy of the face (and
  // without "name taken").
  rig.keychain->setFailure(std::nullopt);
  ASSERT_TRUE(finishWith(*c, QStringLiteral("x")));
  EXPECT_EQ(rig.store.identities()->size(), 1u);
  EXPECT_EQ(c->step(), OnboardingStep::complete);
}

TEST(OnboardingSteps, FirstRunRecordsWhereToResume) {
  OnboardingRig rig;
  auto c = OnboardingController::startFlow(rig.environment(), std::nullopt, {});
  EXPECT_EQ(c->step(), OnboardingStep::intro);
  EXPECT_TRUE(c->cameraPreviewVisible());
  EXPECT_FALSE(c->isPollingPermissions());
  c->back();  // nothing before the intro
  EXPECT_EQ(c->step(), OnboardingStep::intro);
  EXPECT_EQ(c->navDirection(), OnboardingController::NavDirection::backward);

  c->advance();
  EXPECT_EQ(rig.settings.onboardingResumeStep().value(), OnboardingStep::permissions);
  EXPECT_TRUE(c->isPollingPermissions());
  // The poll reads the access once a second.
  rig.accessibility->trusted = true;
  rig.clock.advance(1.0);
  EXPECT_TRUE(c->accessibilityGranted());
  c->advance();
  EXPECT_FALSE(c->isPollingPermissions());
  c->back();  // from the notice back to the permissions: polling again
  EXPECT_EQ(c->step(), OnboardingStep::permissions);
  EXPECT_TRUE(c->isPollingPermissions());
}

TEST(OnboardingSteps, OtherFlowsLeaveTheFirstRunRecordAlone) {
  using Target = OnboardingController::EnrollmentTarget;
  struct Case {
    bool enrollOnly, passwordOnly, notice;
    OnboardingStep first;
  };
  for (const Case& k : {Case{true, true, false, OnboardingStep::enroll}, Case{false, true, true, OnboardingStep::password},
                        Case{false, false, true, OnboardingStep::securityNotice}}) {
    OnboardingRig rig;
    bool called = false;
    auto c = std::make_shared<OnboardingController>(rig.environment(), k.enrollOnly, k.passwordOnly, k.notice,
                                                    Target::newIdentity());
    c->setOnFirstRunComplete([&] { called = true; });
    EXPECT_EQ(c->step(), k.first);
    c->advance();
    if (k.notice && !k.enrollOnly && !k.passwordOnly) {
      EXPECT_EQ(c->step(), OnboardingStep::complete);
      EXPECT_TRUE(rig.settings.hasAcknowledgedSecurityNotice().value());
      rig.clock.advance(3.0);
      EXPECT_EQ(rig.presenter.dismissals, 1);
      EXPECT_TRUE(called);
    } else {
      c->back();  // enrolment only on enroll, password only anywhere: closes at once, no callback
      EXPECT_EQ(rig.presenter.dismissals, 1);
      EXPECT_FALSE(called);
      EXPECT_FALSE(rig.settings.hasAcknowledgedSecurityNotice().value());
    }
    EXPECT_FALSE(rig.settings.hasCompletedOnboarding().value());
    EXPECT_FALSE(rig.settings.onboardingResumeStep().value());
  }
}

TEST(OnboardingSteps, ReenrollingAsksTheOwnerEvenWithAnOpenSession) {
  OnboardingRig rig;
  ASSERT_TRUE(rig.openSession());
  const int before = rig.owner->callCount();
  rig.owner->push(zazur::platform::OwnerAuthenticationOutcome::denied);
  OnboardingController::startEnrollmentOnly(rig.environment());
  ASSERT_TRUE(waitUntil([&] { return rig.owner->callCount() == before + 1; }));
  QCoreApplication::processEvents();
  EXPECT_FALSE(rig.presenter.presented);
  EXPECT_EQ(rig.owner->reasons().back(), QStringLiteral("cadastrar o seu rosto de novo"));

  rig.approveOwner();
  OnboardingController::startEnrollmentOnly(rig.environment());
  ASSERT_TRUE(waitUntil([&] { return rig.presenter.presented != nullptr; }));
  EXPECT_EQ(rig.presenter.presented->step(), OnboardingStep::enroll);
  EXPECT_EQ(rig.presenter.presented->pendingName(), OnboardingController::defaultName());
  EXPECT_FALSE(rig.presenter.presented->enrollmentTarget().replacing);

  // The password-only flow opens at once.
  rig.presenter.presented.reset();
  OnboardingController::startPasswordOnly(rig.environment());
  EXPECT_EQ(rig.owner->callCount(), before + 2);
  ASSERT_TRUE(rig.presenter.presented);
  EXPECT_EQ(rig.presenter.presented->step(), OnboardingStep::password);
}

TEST(OnboardingSteps, GrantsAndCameraChoice) {
  OnboardingRig rig;
  auto c = OnboardingController::startFlow(rig.environment(), OnboardingStep::permissions, {});
  EXPECT_TRUE(c->isPollingPermissions());
  c->grantAccessibility();
  EXPECT_EQ(rig.accessibility->prompts, 1);
  EXPECT_TRUE(rig.opened.empty());
  c->grantAccessibility();
  EXPECT_EQ(rig.accessibility->prompts, 1);
  ASSERT_EQ(rig.opened.size(), 1u);
  EXPECT_EQ(rig.opened[0], QStringLiteral("x-apple.systempreferences:com.apple.preference.security?Privacy_Accessibility"));
  rig.camera->setAuthorizationStatus(zazur::platform::CameraAuthorizationStatus::notDetermined);
  c->grantCamera();
  ASSERT_TRUE(waitUntil([&] { return c->cameraPermission() == CameraPermissionState::granted; }));
  c->grantCamera();
  EXPECT_EQ(rig.opened.back(), QStringLiteral("x-apple.systempreferences:com.apple.preference.security?Privacy_Camera"));

  using zazur::platform::CameraDescriptor;
  using Device = zazur::platform::SyntheticCameraSystem::Device;
  rig.camera->setDevices({Device{CameraDescriptor{"int", "Câmera integrada", true, true}},
                          Device{CameraDescriptor{"usb", "Webcam USB", false, false}}});
  c->refreshCameraDevices();
  rig.settings.setDefaultCameraID(QStringLiteral("gone"));
  EXPECT_EQ(c->cameraSelectionLabel(), QStringLiteral("Câmera integrada (padrão)"));

  // One screen: the choice pins nothing. Two: the built-in camera pins the
  // built-in display, another camera clears the pin.
  const auto builtIn = zazur::platform::Screen::builtInNotchDisplay(3);
  const auto external = zazur::platform::Screen::externalDisplay(7, QRectF(0, 0, 1920, 1080));
  rig.screens.setScreens({external});
  c->selectCamera(QStringLiteral("int"));
  EXPECT_FALSE(rig.settings.preferredDisplayID().value());
  rig.screens.setScreens({external, builtIn});
  c->selectCamera(QStringLiteral("int"));
  EXPECT_EQ(rig.settings.preferredDisplayID().value(), QString::number(*builtIn.displayID));
  EXPECT_EQ(rig.settings.preferredDisplayName().value(), builtIn.name);
  EXPECT_EQ(c->cameraSelectionLabel(), QStringLiteral("Câmera integrada"));
  {
    const auto restarted = rig.settingsAfterRestart();
    EXPECT_EQ(restarted->defaultCameraID().value(), QStringLiteral("int"));
    EXPECT_EQ(restarted->preferredDisplayID().value(), QString::number(*builtIn.displayID));
  }
  c->selectCamera(QStringLiteral("usb"));
  EXPECT_FALSE(rig.settings.preferredDisplayID().value());
  EXPECT_FALSE(rig.settings.preferredDisplayName().value());
  EXPECT_FALSE(rig.settingsAfterRestart()->preferredDisplayID().value());
}

// The session locks while the enrolment shows in the overlay: the scan takes
// the panel and the flow's camera stops; after the unlock the panel comes
// back, its camera runs again and the flow can be finished.
TEST(OnboardingSteps, ALockDuringTheEnrolmentSuspendsItUntilItsPanelIsBack) {
  using Phase = NotchOverlayController::Phase;
  OnboardingRig rig;
  auto window = std::make_shared<vizel::test::RecordingOverlayWindow>();
  NotchOverlayController overlay(rig.settings, rig.clock, window);
  OverlayOnboardingPresenter presenter(overlay, nullptr, [] { return std::nullopt; });
  auto env = rig.environment();
  env.presenter = &presenter;
  auto c = OnboardingController::startFlow(env, OnboardingStep::selectCamera, {});
  ASSERT_EQ(presenter.current(), c);
  c->advance();
  ASSERT_TRUE(waitUntil([&] { return c->camera().isRunning().value(); }));
  ASSERT_TRUE(capturePose(rig, *c, EnrollmentPose::center));

  struct Ending {
    const char* name;
    std::function<void()> unlock;
  };
  const std::vector<Ending> endings{
      {"unlocked by the face", [&] {
         overlay.finish(true);
         overlay.disarm();
         rig.clock.advance(NotchOverlayController::successHoldDuration + NotchOverlayController::collapseAnimationDuration);
       }},
      {"unlocked by the typed password", [&] { overlay.disarm(); }},
  };
  for (const auto& e : endings) {
    SCOPED_TRACE(e.name);
    overlay.arm([] {});
    overlay.beginScanning();
    EXPECT_EQ(overlay.phase().value(), Phase::scanning);
    EXPECT_TRUE(c->isSuspended());
    EXPECT_FALSE(c->camera().isRunning().value());
    QImage picture(32, 24, QImage::Format_RGB32);
    picture.fill(Qt::black);
    // The capture closes (its own thread stops it a moment later).
    EXPECT_TRUE(waitUntil([&] { return !rig.camera->deliver(picture); }));
    EXPECT_EQ(c->currentPoseIndex(), 1);

    e.unlock();
    EXPECT_EQ(overlay.phase().value(), Phase::onboarding);
    EXPECT_TRUE(window->visible);
    EXPECT_FALSE(c->isSuspended());
    ASSERT_TRUE(waitUntil([&] { return c->camera().isRunning().value(); }));
  }

  for (auto pose : allEnrollmentPoses) {
    if (pose != EnrollmentPose::center) {
      ASSERT_TRUE(capturePose(rig, *c, pose)) << storageKey(pose).toStdString();
    }
  }
  EXPECT_TRUE(c->enrollmentComplete());
}

TEST(EnrollmentPoseRules, TurnsBandsAndIndicator) {
  using T = ExcessiveTurn;
  struct TurnCase {
    float yaw, pitch;
    std::optional<T> turn;
  };
  for (const auto& k : {TurnCase{0.51f, 0, T::left}, TurnCase{0.5f, 0, std::nullopt}, TurnCase{0, 0.37f, T::down},
                        TurnCase{0.6f, -0.4f, T::topLeft}, TurnCase{-0.6f, 0.4f, T::bottomRight},
                        TurnCase{0.6f, 0.3f, T::left}, TurnCase{-0.6f, 0.3f, T::right}, TurnCase{0, -0.4f, T::up}})
    EXPECT_EQ(excessiveTurnDirection(k.yaw, k.pitch), k.turn) << k.yaw << " " << k.pitch;

  // bottom left: pitch 0.1 only after the stall (0.17/1.875 < 0.1 < 0.17/1.5).
  EXPECT_FALSE(poseBandsMatch(EnrollmentPose::bottomLeft, 0.35f, 0.1f, false));
  EXPECT_TRUE(poseBandsMatch(EnrollmentPose::bottomLeft, 0.35f, 0.1f, true));
  // bottom after a stall: |yaw| < 0.27, pitch above 0.1133.
  EXPECT_TRUE(poseBandsMatch(EnrollmentPose::bottom, 0.26f, 0.115f, true));
  EXPECT_FALSE(poseBandsMatch(EnrollmentPose::bottom, 0.28f, 0.2f, true));
  EXPECT_FALSE(poseBandsMatch(EnrollmentPose::left, 0.51f, 0, true));  // caps never widen

  const auto down = headTurnFor(EnrollmentPose::bottom, 0, 0.2f);
  ASSERT_TRUE(down);
  EXPECT_DOUBLE_EQ(down->angle, 180);
  EXPECT_DOUBLE_EQ(down->progress, 1);
  EXPECT_FALSE(headTurnFor(EnrollmentPose::left, 0.03f, 0));  // inside the dead zone
  EXPECT_FALSE(enrollmentPoseFromRaw(9));
}

TEST(OnboardingSteps, SettingsWindowButtonsStartTheFlows) {
  OnboardingRig rig;
  FaceUnlockHost host;
  connectOnboardingFlows(host, rig.environment());
  host.startPasswordOnly();
  ASSERT_TRUE(rig.presenter.presented);
  EXPECT_TRUE(rig.presenter.presented->isPasswordOnly());
  rig.presenter.presented.reset();
  rig.approveOwner();
  FaceIdentity ana;
  ana.id = QUuid::createUuid();
  ana.name = QStringLiteral("Ana");
  host.startRecapture(ana);
  ASSERT_TRUE(waitUntil([&] { return rig.presenter.presented != nullptr; }));
  EXPECT_EQ(rig.presenter.presented->enrollmentTarget().replacing, ana.id);
  EXPECT_EQ(rig.presenter.presented->pendingName(), QStringLiteral("Ana"));
  EXPECT_EQ(rig.owner->reasons().back(), QStringLiteral("cadastrar este rosto de novo"));
}

namespace {

// The tiny pipeline as the capture's parts build it, with no detector.
std::shared_ptr<FaceRecognitionParts> tinyPartsWithoutDetector() {
  return std::make_shared<FaceRecognitionParts>(
      [] {
        return FaceVisionAdapters::recognizer(
            std::make_shared<const FaceRecognitionPipeline>(std::make_shared<vizel::test::TinyEmbedder>(), std::nullopt));
      },
      [] { return std::shared_ptr<const FaceFinder>(); });
}

}  // namespace

// The capture loads face recognition when it starts, off the GUI thread,
// saying so meanwhile; without it (the library or the models missing) the
// step says recognition is unavailable, the camera stays off and the close
// button leads back.
TEST(OnboardingCapture, TheCaptureLoadsRecognitionAndSaysWhenItIsUnavailable) {
  struct Case {
    const char* name;
    std::function<void(OnboardingEnvironment&)> adjust;
    OnboardingController::Recognition expected;
  };
  const std::vector<Case> cases = {
      {"the library missing",
       [](OnboardingEnvironment& env) {
         env.pipeline = FaceVisionLibrary::unavailableRecognizer(QStringLiteral("libvizel-vision.so ausente"));
         env.analyzer = nullptr;
       },
       OnboardingController::Recognition::unavailable},
      {"the detector missing",
       [](OnboardingEnvironment& env) {
         env.pipeline = nullptr;
         env.analyzer = nullptr;
         env.recognition = tinyPartsWithoutDetector();
       },
       OnboardingController::Recognition::unavailable},
      {"the pipeline built by the capture",
       [](OnboardingEnvironment& env) {
         env.pipeline = nullptr;
         env.recognition = tinyPartsWithoutDetector();
       },
       OnboardingController::Recognition::ready},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    OnboardingRig rig;
    auto env = rig.environment();
    row.adjust(env);
    auto c = OnboardingController::startFlow(env, OnboardingStep::selectCamera, {});
    EXPECT_EQ(c->recognition(), OnboardingController::Recognition::notLoaded);
    EXPECT_EQ(c->pipeline(), nullptr);
    c->advance();
    ASSERT_EQ(c->step(), OnboardingStep::enroll);
    ASSERT_TRUE(waitUntil([&] { return c->recognition() != OnboardingController::Recognition::notLoaded; }));
    if (c->recognition() == OnboardingController::Recognition::loading) {
      EXPECT_EQ(c->enrollmentInstruction(), QStringLiteral("Carregando o reconhecimento facial…"));
    }
    ASSERT_TRUE(waitUntil([&] { return c->recognition() == row.expected; }));
    if (row.expected == OnboardingController::Recognition::ready) {
      EXPECT_TRUE(waitUntil([&] { return c->camera().isRunning().value(); }));
      EXPECT_NE(c->pipeline(), nullptr);
      continue;
    }
    EXPECT_EQ(c->enrollmentInstruction(), QStringLiteral("Reconhecimento facial indisponível. Feche e use a sua senha."));
    EXPECT_TRUE(c->guideVisible());
    QCoreApplication::processEvents();
    EXPECT_FALSE(c->camera().isRunning().value());
    c->back();
    EXPECT_EQ(c->step(), OnboardingStep::selectCamera);
  }
}
