/*
 * Drives the module's host object on a platform of in-memory, simulated and scripted parts, and
 * checks what shows from outside: owner prompts, notch-busy reports, state notices and the window
 * or flow that open() brings up. Each test builds a Host fixture, which fills the platform, moves
 * it into the VizelFaceID and records its callbacks. The tests reach environment() after start(),
 * unlockSession() or open() has run. Timed steps are driven by advancing the manual clock, while
 * answers that arrive through the event loop are waited for.
 */
#include "UnlockTestRig.h"

#include "VizelFaceID/host/VizelFaceID.h"
#include "VizelFaceID/lab/FaceLabPage.h"
#include "VizelFaceID/settings/FaceSettingsWindow.h"

#include "core/shell/NotificationCenter.h"

#include <QPointer>

#include <gtest/gtest.h>

using namespace vizel;
using zazur::platform::OwnerAuthenticationOutcome;

namespace {

// Member order matters: settings is built on defaults and camera on clock, so those come first.
// host is declared last and is therefore destroyed first, while the clock and settings it was
// given as raw pointers, and the vectors its callback writes to, still exist.
struct Host {
  zazur::test::TempHome home;
  zazur::ManualClock clock;
  zazur::platform::InMemoryUserDefaults defaults;
  VizelSettings settings{defaults};
  std::shared_ptr<zazur::platform::InMemoryKeychain> keychain = std::make_shared<zazur::platform::InMemoryKeychain>();
  std::shared_ptr<zazur::platform::ScriptedOwnerAuthentication> auth =
      std::make_shared<zazur::platform::ScriptedOwnerAuthentication>();
  std::shared_ptr<zazur::platform::SimulatedSession> session = std::make_shared<zazur::platform::SimulatedSession>();
  std::shared_ptr<vizel::test::RecordingOverlayWindow> window = std::make_shared<vizel::test::RecordingOverlayWindow>();
  std::shared_ptr<vizel::test::ScriptedCamera> camera = std::make_shared<vizel::test::ScriptedCamera>(clock);
  std::shared_ptr<zazur::platform::SyntheticCameraSystem> cameras =
      std::make_shared<zazur::platform::SyntheticCameraSystem>();
  std::vector<bool> busy;
  int stateNotices = 0;
  // This is the default notification centre, not one owned by the fixture, so tests compare the
  // counter with a value taken just before the step they check instead of expecting a total.
  zazur::Subscription sub = zazur::NotificationCenter::defaultCenter().observe(
      VizelFaceID::stateDidChangeNotification, [this](const zazur::Notification&) { ++stateNotices; });
  std::unique_ptr<VizelFaceID> host;

  explicit Host(bool setUp, const std::function<void(FaceUnlockPlatform&)>& adjust = {}) {
    if (setUp) {
      settings.setHasCompletedOnboarding(true);
      (void)KeychainManager(keychain).save(KeychainManager::encryptedPasswordAccount, "sealed");
    }
    FaceUnlockPlatform p;
    p.clock = &clock;
    p.settings = &settings;
    p.keychain = keychain;
    p.ownerAuthentication = auth;
    p.session = session;
    p.facesFilePath = home.file(QStringLiteral("faces.enc"));
    p.overlayWindow = window;
    p.cameras = cameras;
    p.camera = camera;
    p.analyzer = std::make_shared<vizel::test::ScriptedAnalyzer>(*camera);
    p.matcher = std::make_shared<vizel::test::FirstComponentMatcher>();
    p.worker = std::make_shared<vizel::test::ClockWorker>(clock);
    // Has to run before the move below: afterwards p no longer holds the platform, and a change to
    // it would not reach the host.
    if (adjust) adjust(p);
    host = std::make_unique<VizelFaceID>(std::move(p));
    host->onNotchBusyChanged = [this](bool b) { busy.push_back(b); };
  }
};

}  // namespace

// Each row flips one condition from the first row: a launch prompt is expected when the owner is
// set up and face unlock is enabled, and none when either is missing.
TEST(VizelFaceIDHost, AsksTheOwnerOnceAtLaunchOnlyWhenSetUpAndEnabled) {
  struct Row {
    const char* name;
    bool setUp;
    bool enabled;
    int prompts;
  };
  for (const Row& row : {Row{"set up and enabled", true, true, 1}, Row{"disabled", true, false, 0},
                         Row{"not set up", false, true, 0}}) {
    SCOPED_TRACE(row.name);
    Host h(row.setUp);
    h.settings.setFaceUnlockEnabled(row.enabled);
    // Holds the owner's answer back until release(), so the first request is still open when
    // unlockSession() is called further down.
    h.auth->setHolding(true);
    h.host->start();
    // A second start() must change nothing: the expected count for the first row stays at one
    // prompt.
    h.host->start();
    // The prompt waits for the keychain's answer on the stored password.
    ASSERT_TRUE(zazur::test::waitUntil([&] { return h.host->isSetUp() == row.setUp; }));
    // Gives a prompt queued behind the keychain's answer its turn. The rows expecting none depend
    // on this, since their count would be 0 too early otherwise.
    QCoreApplication::processEvents();
    EXPECT_EQ(h.auth->callCount(), row.prompts);
    if (row.prompts) {
      h.host->unlockSession();  // ignored while one runs
      EXPECT_EQ(h.auth->callCount(), 1);
    }
    // Lets the held request end while the Host of this row still exists.
    h.auth->release();
  }
}

// This owner is not set up, so launching alone would not ask, as the "not set up" row above shows.
// The one prompt counted here comes from the explicit call, which also has to create the
// environment.
TEST(VizelFaceIDHost, UnlockSessionBeforeStartStartsTheModuleWithOnePrompt) {
  Host h(false);
  h.auth->push(OwnerAuthenticationOutcome::approved);
  h.host->unlockSession();
  EXPECT_NE(h.host->environment(), nullptr);
  zazur::test::waitUntil([&] { return !h.host->isUnlockingSession(); });
  EXPECT_EQ(h.auth->callCount(), 1);
  EXPECT_TRUE(h.host->isSessionUnlocked());
  // The session is already unlocked, so asking again leaves the count at 1.
  h.host->unlockSession();
  EXPECT_EQ(h.auth->callCount(), 1);
}

TEST(VizelFaceIDHost, BusyWhileTheOverlayNeedsTheNotch) {
  {
    Host h(false);
    h.host->start();
    auto& overlay = h.host->environment()->overlay();
    overlay.arm([] {});  // a housing: an armed, closed pill is not busy
    EXPECT_TRUE(h.busy.empty());
    overlay.beginScanning();
    EXPECT_EQ(h.busy, std::vector<bool>{true});
  }
  {
    Host h(false);
    // The fixture and the platform share this window, so the overlay sees the changed geometry.
    // With it, arming alone counts as busy, where the block above needed beginScanning().
    h.window->geometry = NotchGeometry::fallback();
    h.host->start();
    auto& overlay = h.host->environment()->overlay();
    overlay.arm([] {});
    EXPECT_EQ(h.busy, std::vector<bool>{true});
    const int before = h.stateNotices;
    overlay.disarm();
    // The vector holds one entry per callback, so comparing all of it also shows that no state was
    // reported twice.
    EXPECT_EQ(h.busy, (std::vector<bool>{true, false}));
    EXPECT_EQ(h.stateNotices, before + 1);
  }
}

// The three hooks are replaced by counters, and the owner's progress is then moved on one flag at
// a time: onboarding not completed, completed without the notice acknowledged, and both done.
TEST(VizelFaceIDHost, OpenRoutesByTheOwnersProgress) {
  Host h(false);
  int onboarding = 0, notice = 0, settingsWindow = 0;
  h.host->presentOnboarding = [&] {
    ++onboarding;
    // The replaced hook still has to put the onboarding into the overlay, because that is how the
    // second open() finds it on screen and leaves the counter at 1.
    h.host->environment()->overlay().presentOnboarding();
  };
  h.host->presentSecurityNotice = [&] { ++notice; };
  h.host->showSettingsWindow = [&] { ++settingsWindow; };
  h.host->open();
  h.host->open();  // already on screen
  EXPECT_EQ(onboarding, 1);
  h.host->environment()->overlay().dismissOnboarding();
  // Gives the dismissal's timed steps room to end before the next route is chosen.
  h.clock.advance(1);
  h.settings.setHasCompletedOnboarding(true);
  h.host->open();
  EXPECT_EQ(notice, 1);
  h.settings.setHasAcknowledgedSecurityNotice(true);
  h.host->open();
  EXPECT_EQ(settingsWindow, 1);
}

TEST(VizelFaceIDHost, TheSettingsWindowIsKeptWhileOpenAndBuiltAnewAfterClosing) {
  Host h(true);
  h.settings.setHasAcknowledgedSecurityNotice(true);
  h.host->open();
  // A QPointer turns null when the widget is destroyed, so it can tell a deleted window from one
  // that is merely hidden.
  QPointer<QWidget> first = h.host->settingsWindow();
  ASSERT_TRUE(first);
  EXPECT_TRUE(first->isVisible());
  EXPECT_EQ(first->size(), QSize(500, 620));
  h.host->open();
  EXPECT_EQ(h.host->settingsWindow(), first.data());

  const int before = h.stateNotices;
  first->close();
  // Closing has to delete the window, and that may take a turn of the event loop. Only then does
  // the next open() have to build another.
  zazur::test::waitUntil([&] { return first.isNull(); });
  EXPECT_EQ(h.stateNotices, before + 1);
  h.host->open();
  ASSERT_NE(h.host->settingsWindow(), nullptr);
  EXPECT_TRUE(h.host->settingsWindow()->isVisible());
}

TEST(VizelFaceIDHost, OpenShowsTheModulesOnboardingInTheOverlay) {
  Host h(false);
  h.host->open();
  auto& overlay = h.host->environment()->overlay();
  // Time does not move here; the call gives steps scheduled without a delay their turn.
  h.clock.advance(0);
  EXPECT_EQ(overlay.phase().value(), NotchOverlayController::Phase::onboarding);
  EXPECT_NE(h.host->environment()->onboardingPresenter().current(), nullptr);
  EXPECT_EQ(h.busy, std::vector<bool>{true});
  // Opening again while it shows starts nothing new.
  const auto* first = h.host->environment()->onboardingPresenter().current().get();
  h.host->open();
  EXPECT_EQ(h.host->environment()->onboardingPresenter().current().get(), first);
}

TEST(VizelFaceIDHost, TheSettingsWindowsDiagnosticsTabHostsTheFaceLab) {
  Host h(true);
  h.settings.setHasAcknowledgedSecurityNotice(true);
  h.host->open();
  auto* window = dynamic_cast<FaceSettingsWindow*>(h.host->settingsWindow());
  ASSERT_NE(window, nullptr);
  window->select(SettingsTab::debugFaceLab);
  ASSERT_NE(window->page(), nullptr);
  // Kept as a local copy because `make` below is a reference into it.
  const FacePageForm form = window->page()->form();
  ASSERT_FALSE(form.blocks.empty());
  ASSERT_FALSE(form.blocks.front().rows.empty());
  const auto& make = form.blocks.front().rows.front().makeWidget;
  ASSERT_TRUE(make);
  // Built without a parent, so the unique_ptr is the widget's sole owner.
  std::unique_ptr<QWidget> page(make(nullptr));
  EXPECT_NE(dynamic_cast<FaceLabPage*>(page.get()), nullptr);
}

// The keys go only into our own lock screen, which needs no grant: the
// first run's "Permissões" step reads as granted while the session is open,
// though posting keys is allowed only while it is locked.
TEST(VizelFaceIDHost, ThePermissionsStepReadsAsGrantedOnThisDesktop) {
  auto session = std::make_shared<zazur::platform::SimulatedSession>();
  zazur::platform::SimulatedLockScreen::Dependencies d;
  d.session = session;
  d.showsWindow = false;
  d.checkPassword = [](const QString&) { return false; };
  zazur::platform::SimulatedLockScreen lockScreen(std::move(d));
  auto trust = std::make_shared<zazur::platform::LockScreenAccessibilityTrust>(&lockScreen);
  auto grant = std::make_shared<zazur::platform::LockScreenTypingGrant>(&lockScreen);
  // While the session is open the two answers differ: trust follows whether keys may be posted
  // now, grant whether the permission step is satisfied.
  EXPECT_FALSE(trust->isProcessTrusted());
  EXPECT_TRUE(grant->isProcessTrusted());

  // The host gets the same session object as the lock screen, so both see one lock state.
  Host h(false, [&](FaceUnlockPlatform& p) {
    p.session = session;
    p.trust = trust;
    p.typingGrant = grant;
  });
  h.host->open();
  h.clock.advance(0);
  const auto controller = h.host->environment()->onboardingPresenter().current();
  ASSERT_TRUE(controller);
  ASSERT_EQ(controller->step(), OnboardingStep::intro);
  controller->advance();
  ASSERT_EQ(controller->step(), OnboardingStep::permissions);
  EXPECT_TRUE(controller->accessibilityGranted());
  h.clock.advance(2);  // the poll keeps it
  EXPECT_TRUE(controller->accessibilityGranted());
}

// The settings window's and the lab's hooks are connected: the style
// preview plays in the overlay, the About page's links open, the lab plays
// its previews there and reads the overlay's phase.
TEST(VizelFaceIDHost, TheSettingsWindowsAndTheLabsHooksReachTheOverlay) {
  using Phase = NotchOverlayController::Phase;
  Host h(true);
  h.settings.setHasAcknowledgedSecurityNotice(true);
  h.host->open();
  auto* window = dynamic_cast<FaceSettingsWindow*>(h.host->settingsWindow());
  ASSERT_NE(window, nullptr);
  auto& hooks = window->environment().host();
  ASSERT_TRUE(hooks.previewAnimation);
  ASSERT_TRUE(hooks.openURL);
  auto& overlay = h.host->environment()->overlay();
  hooks.previewAnimation(UnlockAnimationStyle::minimal);
  EXPECT_EQ(overlay.phase().value(), Phase::scanning);
  EXPECT_EQ(overlay.activeUnlockStyle().value(), UnlockAnimationStyle::minimal);
  EXPECT_TRUE(h.window->visible);
  // The preview is a timed chain: scanning lasts previewScanDuration, then success is held, then
  // the pill collapses and the window hides.
  h.clock.advance(NotchOverlayController::previewScanDuration);
  EXPECT_EQ(overlay.phase().value(), Phase::success);
  // Both durations are needed, since closing starts its collapse after the success hold has run
  // out.
  h.clock.advance(NotchOverlayController::successHoldDuration + NotchOverlayController::collapseAnimationDuration);
  EXPECT_EQ(overlay.phase().value(), Phase::closed);
  EXPECT_FALSE(h.window->visible);

  // The lab: its previews and the overlay's phase.
  window->select(SettingsTab::debugFaceLab);
  const FacePageForm form = window->page()->form();
  std::unique_ptr<QWidget> page(form.blocks.front().rows.front().makeWidget(nullptr));
  auto* lab = dynamic_cast<FaceLabPage*>(page.get());
  ASSERT_NE(lab, nullptr);
  EXPECT_EQ(h.host->environment()->labOverlayPhase().value(), FaceLabOverlayPhase::closed);
  overlay.presentOnboarding();
  EXPECT_EQ(h.host->environment()->labOverlayPhase().value(), FaceLabOverlayPhase::onboarding);
  overlay.dismissOnboarding();
  // The lab's phase reads closed once the collapse has played out, not at the dismissal itself.
  h.clock.advance(NotchOverlayController::collapseAnimationDuration);
  EXPECT_EQ(h.host->environment()->labOverlayPhase().value(), FaceLabOverlayPhase::closed);
}

// The settings window's tabs, the onboarding's steps before the capture and
// the post-update notice show what is stored; none of them loads the models
// (the scan, the capture and the lab do, off the GUI thread).
TEST(VizelFaceIDHost, TheSettingsWindowAndTheFlowsBeforeTheCaptureBuildNoRecognition) {
  // Takes away the scripted analyzer and matcher, so that pipeline() would reveal a recognition
  // built by the environment itself.
  const auto realParts = [](FaceUnlockPlatform& p) {
    p.analyzer = nullptr;
    p.matcher = nullptr;
  };
  Host h(true, realParts);
  h.settings.setHasAcknowledgedSecurityNotice(true);
  h.host->open();
  auto* window = dynamic_cast<FaceSettingsWindow*>(h.host->settingsWindow());
  ASSERT_NE(window, nullptr);
  // The Face Lab tab is left out on purpose, as the lab does load the models.
  for (const auto tab : {SettingsTab::general, SettingsTab::yourFace, SettingsTab::password, SettingsTab::camera,
                         SettingsTab::recognition, SettingsTab::about}) {
    window->select(tab);
    ASSERT_NE(window->page(), nullptr);
    (void)window->page()->form();
  }
  // Rendering the window runs its paint code too, which could otherwise load something unnoticed.
  window->grab();
  EXPECT_EQ(h.host->environment()->pipeline(), nullptr) << "the settings window built the recognition pipeline";

  Host first(false, realParts);
  first.host->open();
  first.clock.advance(0);
  ASSERT_NE(first.host->environment()->onboardingPresenter().current(), nullptr);
  EXPECT_EQ(first.host->environment()->pipeline(), nullptr) << "the onboarding's first step built the pipeline";

  // Set up but without the notice acknowledged, so open() takes the security notice route.
  Host notice(true, realParts);
  notice.host->open();
  notice.clock.advance(0);
  EXPECT_EQ(notice.host->environment()->pipeline(), nullptr) << "the security notice built the pipeline";
}
