#include "UnlockTestRig.h"

#include <gtest/gtest.h>

using namespace vizel;
using vizel::test::Subject;
using vizel::test::UnlockRig;
using Phase = NotchOverlayController::Phase;
using Outcome = FaceUnlockCoordinator::ScanOutcome;

TEST(FaceUnlockScenario, LockArmsScansTypesThePasswordAndDisarmsOnUnlock) {
  UnlockRig rig;
  rig.lock();
  rig.clock.advance(0.54);
  EXPECT_FALSE(rig.overlay->isArmed().value());
  EXPECT_EQ(rig.camera.starts, 0);
  rig.clock.advance(0.02);  // 300 ms + 250 ms after the lock
  EXPECT_TRUE(rig.overlay->isArmed().value());
  EXPECT_EQ(rig.overlay->phase().value(), Phase::scanning);
  EXPECT_TRUE(rig.camera.running);

  // Three frames of the live owner confirm liveness; the password and Return
  // go into the lock screen's field, which checks it for a while and then
  // unlocks the session. The Return release the field refuses meanwhile is
  // no failure.
  bool showedFailure = false;
  auto phases = rig.overlay->phase().subscribe([&](Phase p) { showedFailure = showedFailure || p == Phase::failure; });
  ASSERT_TRUE(rig.runUntil([&] { return rig.lockScreen->isChecking(); }, 2));
  ASSERT_TRUE(rig.runUntil([&] { return rig.isUnlocked(); }, 2));
  EXPECT_FALSE(showedFailure);
  ASSERT_EQ(rig.checkedPasswords.size(), 1u);
  EXPECT_EQ(rig.checkedPasswords[0], QString::fromUtf8(UnlockRig::password));
  EXPECT_EQ(rig.coordinator->lastOutcome(), Outcome::matched);
  EXPECT_EQ(rig.overlay->phase().value(), Phase::success);
  EXPECT_FALSE(rig.camera.running);

  // The unlock disarms 300 ms later; the success still holds, then collapses
  // and the window goes away.
  rig.clock.advance(0.31);
  EXPECT_FALSE(rig.overlay->isArmed().value());
  EXPECT_EQ(rig.overlay->phase().value(), Phase::success);
  rig.clock.advance(NotchOverlayController::successHoldDuration + NotchOverlayController::collapseAnimationDuration);
  EXPECT_EQ(rig.overlay->phase().value(), Phase::closed);
  EXPECT_FALSE(rig.window->visible);
}

TEST(FaceUnlockScenario, OutcomesOfOneScanWindow) {
  struct Row {
    const char* name;
    std::function<Subject(double)> subject;
    bool liveness;
    Outcome outcome;
    double endsWithin;  // seconds after the scan started
  };
  const std::vector<Row> rows = {
      {"owner, liveness off: one frame suffices", [](double) { return Subject::owner; }, false, Outcome::matched, 0.1},
      {"stranger for 2 s", [](double) { return Subject::stranger; }, true, Outcome::notRecognized, 2.2},
      {"a photo of the owner is denied at once", [](double) { return Subject::photo; }, true, Outcome::livenessFailed,
       0.1},
      {"nobody until the deadline", [](double) { return Subject::nobody; }, true, Outcome::noFace, 5.1},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    UnlockRig rig;
    rig.settings.setLivenessChecksEnabled(row.liveness);
    rig.camera.subject = row.subject;
    rig.lock();
    rig.clock.advance(0.56);
    ASSERT_EQ(rig.camera.starts, 1);
    ASSERT_TRUE(rig.runUntil([&] { return rig.coordinator->lastOutcome().has_value(); }, row.endsWithin));
    EXPECT_EQ(rig.coordinator->lastOutcome(), row.outcome);
    const bool typed = row.outcome == Outcome::matched;
    EXPECT_EQ(rig.checkedPasswords.size(), typed ? 1u : 0u);
    EXPECT_EQ(rig.lockScreen->enteredLength(), 0);
    if (row.outcome == Outcome::noFace) {
      // The overlay's own timeout collapses it.
      EXPECT_NE(rig.overlay->phase().value(), Phase::failure);
    } else {
      EXPECT_EQ(rig.overlay->phase().value(), typed ? Phase::success : Phase::failure);
    }
  }
}

TEST(FaceUnlockScenario, AStrangerWhoLeavesThePictureRestartsTheGrace) {
  UnlockRig rig;
  // A stranger, gone for one frame at 1.5 s into the scan, then back.
  double scanStart = 0;
  rig.camera.subject = [&](double t) {
    const double s = t - scanStart;
    return s > 1.5 && s < 1.55 ? Subject::nobody : Subject::stranger;
  };
  rig.lock();
  rig.clock.advance(0.56);
  scanStart = rig.clock.uptime() - 0.01;
  rig.clock.advance(2.5);
  EXPECT_FALSE(rig.coordinator->lastOutcome().has_value());
  ASSERT_TRUE(rig.runUntil([&] { return rig.coordinator->lastOutcome().has_value(); }, 1.5));
  EXPECT_EQ(rig.coordinator->lastOutcome(), Outcome::notRecognized);
}

// A face is embedded and matched only once it proved live: the frame that
// confirms liveness is embedded and unlocks; none before it is embedded.
// Without the liveness check every frame is embedded in its own pass, and no
// liveness features are read.
TEST(FaceUnlockScenario, NothingIsEmbeddedBeforeLivenessPasses) {
  for (const bool liveness : {true, false}) {
    SCOPED_TRACE(liveness ? "liveness on" : "liveness off");
    UnlockRig rig;
    rig.settings.setLivenessChecksEnabled(liveness);
    rig.livenessFramesToConfirm = 5;
    rig.lock();
    rig.clock.advance(0.56);
    if (liveness) {
      ASSERT_TRUE(rig.runUntil([&] { return rig.analyzer.frames >= 4; }, 1));
      EXPECT_EQ(rig.analyzer.embeddings, 0);
    }
    ASSERT_TRUE(rig.runUntil([&] { return rig.isUnlocked(); }, 1));
    EXPECT_EQ(rig.coordinator->lastOutcome(), Outcome::matched);
    EXPECT_EQ(rig.analyzer.frames, liveness ? 5 : 1);
    EXPECT_EQ(rig.analyzer.embeddings, 1);
    EXPECT_EQ(rig.analyzer.livenessReads, liveness ? 5 : 0);
  }
}

TEST(FaceUnlockScenario, LivenessBelongsToTheMatchedFace) {
  // A live stranger confirms liveness first; then the owner appears elsewhere
  // in the picture. The owner's liveness starts over: no unlock on the first
  // frames of the new face.
  UnlockRig rig;
  rig.livenessFramesToConfirm = 3;
  double switchAt = 0;
  rig.camera.subject = [&](double t) { return t < switchAt ? Subject::stranger : Subject::ownerElsewhere; };
  rig.lock();
  rig.clock.advance(0.56);
  switchAt = rig.clock.uptime() + 0.5;
  rig.clock.advance(0.5);
  const int judgesBefore = rig.judgesMade;
  rig.clock.advance(0.06);  // first frames of the new face: not yet live
  EXPECT_GT(rig.judgesMade, judgesBefore);
  EXPECT_TRUE(rig.checkedPasswords.empty());
  ASSERT_TRUE(rig.runUntil([&] { return rig.isUnlocked(); }, 1));
  EXPECT_EQ(rig.coordinator->lastOutcome(), Outcome::matched);
}

TEST(FaceUnlockScenario, UnlockDuringTypingStopsBeforeTheNextKeyAndReportsFailure) {
  UnlockRig rig;
  rig.lock();
  // The session unlocks by other means as soon as text is in the field.
  struct Watching final : zazur::platform::KeystrokePoster {
    UnlockRig& rig;
    explicit Watching(UnlockRig& r) : rig(r) {}
    bool createSource() override { return rig.poster->createSource(); }
    bool post(const zazur::platform::KeyboardEvent& e) override {
      ++posted;
      const bool ok = rig.poster->post(e);
      if (rig.lockScreen->enteredLength() > 0) rig.session->setDictionaryLocked(false);
      return ok;
    }
    int posted = 0;
  };
  auto watching = std::make_shared<Watching>(rig);
  auto trust = std::make_shared<zazur::platform::SimulatedAccessibilityTrust>();
  trust->trusted = true;
  POCController poc({rig.credentials, trust, watching, rig.worker,
                     [&] { return rig.lockMonitor->isScreenActuallyLocked(); }, [](int) {}});
  std::optional<bool> typed;
  poc.injectStoredPassword(true, [&](bool t) { typed = t; });
  rig.clock.advance(0.01);
  ASSERT_TRUE(typed.has_value());
  EXPECT_FALSE(*typed);
  EXPECT_EQ(watching->posted, 9);  // the two shortcuts and the chunk's key-down only
  EXPECT_TRUE(rig.checkedPasswords.empty());  // Return was never pressed

  // With the screen not locked, nothing is typed at all.
  std::optional<bool> again;
  poc.injectStoredPassword(true, [&](bool t) { again = t; });
  rig.clock.advance(0.01);
  EXPECT_EQ(again, false);
  EXPECT_EQ(watching->posted, 9);
}

TEST(FaceUnlockScenario, ATypingFailureShowsFailureNotSuccess) {
  UnlockRig rig(/*withPassword=*/true);
  rig.settings.setLivenessChecksEnabled(false);
  // The stored password cannot be unsealed: nothing can be typed.
  ASSERT_TRUE(rig.credentials.keychain().save(KeychainManager::encryptedPasswordAccount, "not a sealed box"));
  rig.lock();
  ASSERT_TRUE(rig.runUntil([&] { return rig.coordinator->lastOutcome().has_value(); }, 1));
  EXPECT_EQ(rig.coordinator->lastOutcome(), Outcome::typingFailed);
  EXPECT_EQ(rig.overlay->phase().value(), Phase::failure);
  EXPECT_TRUE(rig.lockScreen->isLocked());
}

// The face matched and the stored password went into the field, but the
// system's check refuses it (a changed password) or cannot run at all (PAM
// failing): the screen stays locked either way, and only a refusal is called
// a wrong password.
TEST(FaceUnlockScenario, APasswordTheCheckDoesNotAcceptKeepsTheScreenLocked) {
  using zazur::platform::PasswordCheckResult;
  using zazur::platform::SimulatedLockScreen;
  for (const auto& [answer, message] : {std::pair{PasswordCheckResult::refused, SimulatedLockScreen::refusedMessage},
                                        std::pair{PasswordCheckResult::unavailable,
                                                  SimulatedLockScreen::notCheckedMessage}}) {
    SCOPED_TRACE(message.toStdString());
    UnlockRig rig;
    rig.settings.setLivenessChecksEnabled(false);
    rig.passwordCheckAnswer = answer;
    rig.lock();
    ASSERT_TRUE(rig.runUntil([&] { return rig.checkedPasswords.size() == 1 && !rig.lockScreen->isChecking(); }, 2));
    EXPECT_EQ(rig.checkedPasswords[0], QString::fromUtf8(UnlockRig::password));
    EXPECT_TRUE(rig.lockScreen->isLocked());
    EXPECT_FALSE(rig.isUnlocked());
    EXPECT_EQ(rig.lockScreen->message(), message);
  }
}

TEST(FaceUnlockScenario, WhatALockLeadsTo) {
  struct Row {
    const char* name;
    std::function<void(UnlockRig&)> setup;
    bool armed;
    bool scans;
  };
  const std::vector<Row> rows = {
      {"defaults", [](UnlockRig&) {}, true, true},
      {"onLock off: armed, waiting for a hover",
       [](UnlockRig& r) { r.settings.setUnlockTriggers({UnlockTrigger::onWake}); }, true, false},
      {"animation and onLock off: nothing",
       [](UnlockRig& r) {
         r.settings.setUnlockTriggers({UnlockTrigger::onWake});
         r.settings.setShowUnlockAnimation(false);
       },
       false, false},
      {"animation off, onLock on: a scan without overlay",
       [](UnlockRig& r) { r.settings.setShowUnlockAnimation(false); }, false, true},
      {"no cached key", [](UnlockRig& r) { r.credentials.setCachedKey(std::nullopt); }, false, false},
      {"no stored password",
       [](UnlockRig& r) {
         bool gone = false;
         r.credentials.removeItemAsync(KeychainManager::encryptedPasswordAccount, [&](auto) { gone = true; });
         ASSERT_TRUE(zazur::test::waitUntil([&] { return gone; }));
       },
       false, false},
      {"pinned display absent", [](UnlockRig& r) { r.preferredScreen = false; }, false, false},
      {"face unlock off", [](UnlockRig& r) { r.coordinator->setEnabled(false); }, false, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    UnlockRig rig;
    rig.camera.subject = [](double) { return Subject::nobody; };
    row.setup(rig);
    rig.lock();
    rig.clock.advance(0.6);
    EXPECT_EQ(rig.overlay->isArmed().value(), row.armed);
    EXPECT_EQ(rig.camera.starts > 0, row.scans);
  }
}

TEST(FaceUnlockScenario, HoverStartsAScanOnTheArmedOverlay) {
  UnlockRig rig;
  rig.settings.setUnlockTriggers({UnlockTrigger::onWake});
  rig.lock();
  rig.clock.advance(0.6);
  ASSERT_TRUE(rig.overlay->isArmed().value());
  EXPECT_EQ(rig.camera.starts, 0);
  rig.overlay->activate();
  EXPECT_EQ(rig.camera.starts, 1);
  EXPECT_EQ(rig.overlay->phase().value(), Phase::scanning);
}

TEST(FaceUnlockScenario, WakeRearmsOnlyAfterTheDebounce) {
  UnlockRig rig;
  rig.camera.subject = [](double) { return Subject::nobody; };
  rig.settings.setFaceDetectionSeconds(3);
  rig.lock();
  rig.clock.advance(0.6);
  EXPECT_EQ(rig.camera.starts, 1);
  rig.lockMonitor->recordWake();  // 0.6 s after arming
  rig.clock.advance(0.6);
  EXPECT_EQ(rig.camera.starts, 1);
  rig.clock.advance(4);
  rig.lockMonitor->recordWake();
  rig.clock.advance(0.6);
  EXPECT_EQ(rig.camera.starts, 2);

  // Events while asleep are ignored.
  rig.lockMonitor->recordWillSleep();
  rig.clock.advance(5);
  EXPECT_EQ(rig.camera.starts, 2);
}

TEST(FaceUnlockScenario, SpaceKeyAtTheLockScreen) {
  UnlockRig rig;
  rig.settings.setUnlockTriggers({UnlockTrigger::onSpace});
  rig.camera.subject = [](double) { return Subject::nobody; };
  rig.lock();
  rig.clock.advance(0.6);
  ASSERT_TRUE(rig.keyboard->isOpen());
  EXPECT_TRUE(rig.overlay->isArmed().value());
  EXPECT_EQ(rig.camera.starts, 0);

  // Only a press counts; other keys and releases do nothing.
  rig.keyboard->send(7, 0x2C, 0);
  rig.keyboard->send(7, 0x04, 1);
  QCoreApplication::processEvents();
  EXPECT_EQ(rig.camera.starts, 0);
  rig.keyboard->pressSpace();
  QCoreApplication::processEvents();
  EXPECT_EQ(rig.camera.starts, 1);
  EXPECT_EQ(rig.overlay->phase().value(), Phase::scanning);
  // Ignored while scanning.
  rig.keyboard->pressSpace();
  QCoreApplication::processEvents();
  EXPECT_EQ(rig.camera.starts, 1);

  // Without the permission the keyboards are not opened.
  UnlockRig denied;
  denied.settings.setUnlockTriggers({UnlockTrigger::onSpace});
  denied.keyboard->accessState = zazur::platform::InputMonitoringAccess::denied;
  denied.lock();
  denied.clock.advance(0.6);
  EXPECT_FALSE(denied.keyboard->isOpen());

  // Unlocking stops listening.
  rig.session->unlock();
  rig.clock.advance(0.31);
  EXPECT_FALSE(rig.keyboard->isOpen());
}

TEST(FaceUnlockScenario, ANewerCycleSupersedesTheOlder) {
  UnlockRig rig;
  rig.settings.setShowUnlockAnimation(false);
  rig.settings.setUnlockTriggers({UnlockTrigger::onSpace});
  rig.camera.subject = [](double) { return Subject::nobody; };
  rig.lock();
  rig.clock.advance(0.31);
  rig.coordinator->startScanCycle();
  rig.clock.advance(0.1);
  rig.coordinator->startScanCycle();
  const int stopsBefore = rig.camera.stops;
  rig.clock.advance(5.2);
  // Only the second cycle reports, and stops the camera once.
  EXPECT_EQ(rig.camera.stops, stopsBefore + 1);
  EXPECT_EQ(rig.coordinator->lastOutcome(), Outcome::noFace);
}

TEST(FaceUnlockScenario, AutoRetryOncePerLock) {
  UnlockRig rig;
  rig.settings.setAutoRetryOnce(true);
  rig.settings.setShowUnlockAnimation(false);
  rig.settings.setFaceDetectionSeconds(3);
  rig.camera.subject = [](double) { return Subject::nobody; };
  rig.lock();
  rig.clock.advance(0.6);
  EXPECT_EQ(rig.camera.starts, 1);
  rig.clock.advance(3 + 1.1);  // window, then the 1 s headless retry
  EXPECT_EQ(rig.camera.starts, 2);
  rig.clock.advance(3 + 1.1);
  EXPECT_EQ(rig.camera.starts, 2);
  // After an unlock and a new lock one retry is available again.
  rig.session->unlock();
  rig.clock.advance(0.4);
  rig.lock();
  rig.clock.advance(0.6 + 3 + 1.1);
  EXPECT_EQ(rig.camera.starts, 4);
}

TEST(FaceUnlockScenario, SwitchingOffDuringAScanDisarmsAndStoresTheSetting) {
  UnlockRig rig;
  rig.camera.subject = [](double) { return Subject::nobody; };
  rig.lock();
  rig.clock.advance(0.6);
  ASSERT_TRUE(rig.coordinator->isScanning());
  rig.coordinator->setEnabled(false);
  EXPECT_FALSE(rig.coordinator->isScanning());
  EXPECT_FALSE(rig.camera.running);
  EXPECT_FALSE(rig.overlay->isArmed().value());
  EXPECT_EQ(rig.defaults.object(VizelSettings::key("isFaceUnlockEnabled")), QVariant(false));
}

TEST(FaceUnlockScenario, ALockEventWhileUnlockedLeavesAnOnboardingAlone) {
  UnlockRig rig;
  rig.overlay->presentOnboarding();
  rig.lockMonitor->recordWake();  // an event while the screen is not locked
  rig.clock.advance(0.4);
  EXPECT_EQ(rig.overlay->phase().value(), Phase::onboarding);
  EXPECT_TRUE(rig.window->visible);
}

TEST(FaceUnlockScenario, CameraFailureEndsTheCycleQuietly) {
  UnlockRig rig;
  rig.camera.failWith = QStringLiteral("Sem câmera");
  rig.lock();
  rig.clock.advance(0.6);
  EXPECT_FALSE(rig.coordinator->isScanning());
  EXPECT_FALSE(rig.camera.running);
  EXPECT_FALSE(rig.coordinator->lastOutcome().has_value());
}

// The models load on the worker as the scan starts, before its first frame.
// When they cannot (the library or a model missing), the panel says face
// recognition is unavailable instead of scanning on: the camera goes off,
// no frame is looked at, nothing is retried, and the password is the way in.
TEST(FaceUnlockScenario, RecognitionThatCannotLoadShowsItIsUnavailable) {
  UnlockRig ready;
  ready.lock();
  ready.clock.advance(0.6);
  ASSERT_TRUE(ready.runUntil([&] { return ready.analyzer.frames > 0; }, 2));
  EXPECT_EQ(ready.analyzer.prepares, 1);
  EXPECT_EQ(ready.analyzer.framesAtPrepare, 0);

  for (const bool animated : {true, false}) {
    SCOPED_TRACE(animated ? "animated" : "without the animation");
    UnlockRig rig;
    rig.settings.setShowUnlockAnimation(animated);
    rig.settings.setAutoRetryOnce(true);
    rig.analyzer.unavailable = QStringLiteral("a biblioteca libvizel-vision.so não pôde ser carregada");
    rig.lock();
    rig.clock.advance(0.6);
    rig.clock.advance(0.1);
    EXPECT_EQ(rig.coordinator->lastOutcome(), Outcome::unavailable);
    EXPECT_FALSE(rig.coordinator->isScanning());
    EXPECT_FALSE(rig.camera.running);
    EXPECT_EQ(rig.analyzer.frames, 0);
    if (animated) {
      EXPECT_EQ(rig.overlay->phase().value(), Phase::failure);
      EXPECT_EQ(rig.overlay->content().value(), ScanMedia::unavailable);
      EXPECT_EQ(rig.overlay->activeUnlockStyle().value(), UnlockAnimationStyle::original);
      rig.clock.advance(NotchOverlayController::failureHoldDuration + NotchOverlayController::collapseAnimationDuration);
      EXPECT_EQ(rig.overlay->phase().value(), Phase::closed);
    } else {
      EXPECT_EQ(rig.overlay->phase().value(), Phase::closed);
    }
    rig.clock.advance(10);
    EXPECT_EQ(rig.camera.starts, 1) << "a scan that cannot recognise anyone was retried";
  }
}
