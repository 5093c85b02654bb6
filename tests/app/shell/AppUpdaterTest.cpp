/*
 * Checks when AppUpdater asks its update framework for a check, which version it reports as
 * available and when it installs a download by itself. The tests play the framework's part: they
 * call the delegate registered on the fake and count the checks that come back. Clock, session,
 * idle time, workspace and power are simulated and shared with the updater, so timed behaviour
 * needs clock.advance() and session changes need the event loop to be drained.
 */
#include "Zazur/shell/AppUpdater.h"

#include "core/shell/UpdateCheckTiming.h"
#include "core/shell/UpdateInstallTiming.h"
#include "support/FakeUpdateFramework.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

using namespace zazur;
using namespace zazur::platform;
using FakeFramework = zazur::test::FakeUpdateFramework;

namespace {


// Runs work posted to the event loop; the tests call it after setSession() and before checking
// what that led to.
void drainMainQueue() { QCoreApplication::processEvents(); }

class AppUpdaterTest : public ::testing::Test {
 protected:
  AppUpdaterTest() {
    auto f = std::make_unique<FakeFramework>();
    fw = f.get();
    setUpWith(std::move(f));
  }
  // Replaces the updater and, with it, the framework it owns. The caller must point fw at the new
  // fake before moving it in, as the old one is destroyed here.
  void setUpWith(std::unique_ptr<FakeFramework> f) {
    updater = std::make_unique<AppUpdater>(std::move(f), AppUpdater::Environment{clock, session, idle, workspace, power});
    updater->onUpdateFound = [this](const QString& v) { announced.push_back(v); };
  }
  // Plays "the framework found v in a scheduled check and leaves it to us".
  void scheduledFind(const QString& v) { fw->delegate->willHandleShowingUpdate(false, {v}, UpdateStage::notDownloaded); }
  // Plays a finished download of v, with an install action that counts its runs, and returns the
  // delegate's answer.
  bool downloaded(const QString& v) {
    return fw->delegate->willInstallUpdateOnQuit({v}, [this] { ++installs; });
  }

  ManualClock clock;
  SimulatedSession session;
  SimulatedInputIdleTime idle;
  SimulatedWorkspace workspace;
  SimulatedPowerManagement power;
  FakeFramework* fw = nullptr;
  // Declared after the simulated services it refers to, so it is destroyed before them.
  std::unique_ptr<AppUpdater> updater;
  std::vector<QString> announced;
  int installs = 0;
};

}  // namespace

TEST(UpdateTimingTest, WakeCheckAndQuietInstallRules) {
  const QDateTime now = QDateTime::fromSecsSinceEpoch(10'000, Qt::UTC);
  // The required gap is 900 s, limit included: 899 s after the last check is too soon and 900 s is
  // due. With no earlier check one is due at once, and a last check 60 s ahead of now counts as
  // not due.
  EXPECT_TRUE(UpdateCheckTiming::isWakeCheckDue(std::nullopt, now));
  EXPECT_FALSE(UpdateCheckTiming::isWakeCheckDue(now.addSecs(-600), now));
  EXPECT_FALSE(UpdateCheckTiming::isWakeCheckDue(now.addSecs(-899), now));
  EXPECT_TRUE(UpdateCheckTiming::isWakeCheckDue(now.addSecs(-900), now));
  EXPECT_FALSE(UpdateCheckTiming::isWakeCheckDue(now.addSecs(60), now));  // a check "in the future"

  struct Case {
    bool ready;
    double idle;
    bool locked, playing, installs;
  };
  // Each row that expects false breaks exactly one condition: nothing ready, idle one second short
  // at 119, not locked, or media playing. The third row meets them all with exactly 120 s idle.
  const Case cases[] = {
      {false, 1000, true, false, false}, {true, 119, true, false, false}, {true, 120, true, false, true},
      {true, 5000, false, false, false}, {true, 5000, true, true, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(UpdateInstallTiming::shouldInstallNow(c.ready, c.idle, c.locked, c.playing), c.installs)
        << c.ready << " " << c.idle << " " << c.locked << " " << c.playing;
}

TEST(AppUpdaterCreationTest, ExistsOnlyWithAFeedKeyOfAnyType) {
  ManualClock clock;
  SimulatedSession session;
  SimulatedInputIdleTime idle;
  SimulatedWorkspace workspace;
  SimulatedPowerManagement power;
  QVariant seen;
  // Recording the feed value shows that it arrives unchanged: the number 42 is enough to create an
  // updater, while an empty map gives none.
  const AppUpdater::FrameworkFactory factory = [&seen](const QVariant& feed) {
    seen = feed;
    return std::make_unique<FakeFramework>();
  };
  EXPECT_EQ(AppUpdater::forReleaseBuild({}, factory, {clock, session, idle, workspace, power}), nullptr);
  auto updater = AppUpdater::forReleaseBuild({{"SUFeedURL", 42}}, factory, {clock, session, idle, workspace, power});
  ASSERT_NE(updater, nullptr);
  EXPECT_EQ(seen, QVariant(42));
  EXPECT_FALSE(updater->availableVersion().has_value());
  EXPECT_FALSE(updater->installNow);
}

TEST_F(AppUpdaterTest, AnswersTheFrameworkInterfaceQuestions) {
  ASSERT_NE(fw->delegate, nullptr);
  EXPECT_TRUE(fw->delegate->supportsGentleScheduledUpdateReminders());
  // The answer is false for either value of the second argument, so a scheduled find is always
  // left to the app to show.
  EXPECT_FALSE(fw->delegate->shouldHandleShowingScheduledUpdate({"2.0"}, true));
  EXPECT_FALSE(fw->delegate->shouldHandleShowingScheduledUpdate({"2.0"}, false));
  // The framework shows the update itself (after a user check): come to the front.
  fw->delegate->willHandleShowingUpdate(true, {"2.0"}, UpdateStage::notDownloaded);
  EXPECT_EQ(workspace.activations, 1);
  EXPECT_FALSE(updater->availableVersion().has_value());
}

TEST_F(AppUpdaterTest, LaunchCheckRunsAtOnceOrAfterTheRunningSession) {
  updater->startCheckingOnLaunchAndWake();
  EXPECT_EQ(fw->backgroundChecks, 1);

  // Automatic checks off: no launch check.
  auto off = std::make_unique<FakeFramework>();
  // Must be set before startCheckingOnLaunchAndWake(), which decides about the launch check.
  off->autoChecks = false;
  fw = off.get();
  setUpWith(std::move(off));
  updater->startCheckingOnLaunchAndWake();
  EXPECT_EQ(fw->backgroundChecks, 0);
  // ...but the menu item still runs a user-initiated check.
  updater->checkForUpdates();
  EXPECT_EQ(fw->userChecks, 1);
}

TEST_F(AppUpdaterTest, LaunchDuringASessionWaitsForItsEnd) {
  fw->inSession = true;
  // An hour before launch, so this check cannot stand in for the launch check, which still has to
  // run when the session ends.
  fw->lastCheck = clock.now().addSecs(-3600);
  updater->startCheckingOnLaunchAndWake();
  EXPECT_EQ(fw->backgroundChecks, 0);
  fw->setSession(true);  // still running
  drainMainQueue();
  EXPECT_EQ(fw->backgroundChecks, 0);
  fw->setSession(false);  // ended without a check of its own
  drainMainQueue();
  EXPECT_EQ(fw->backgroundChecks, 1);
  EXPECT_FALSE(fw->observer);  // the observation is dropped
}

TEST_F(AppUpdaterTest, LaunchCheckIsSkippedWhenTheSessionCheckedAfterLaunch) {
  fw->inSession = true;
  updater->startCheckingOnLaunchAndWake();
  clock.advance(5);
  // Five seconds after launch, so the running session has already done the work of the launch
  // check and none follows.
  fw->lastCheck = clock.now();
  fw->setSession(false);
  drainMainQueue();
  EXPECT_EQ(fw->backgroundChecks, 0);
}

TEST_F(AppUpdaterTest, WakeChecksFollowTheGapAndTheDelay) {
  fw->inSession = true;  // keep the launch check out of the count
  updater->startCheckingOnLaunchAndWake();

  // Written as a plain field and not through setSession(), so the launch check still waiting for
  // the session's end is not set off.
  fw->inSession = false;
  fw->lastCheck = clock.now().addSecs(-600);
  power.wake();
  clock.advance(45);
  EXPECT_EQ(fw->backgroundChecks, 0) << "10 minutes after the last check";

  // Puts the last check 855 s back. When the 45 s delay is over it is 900 s old and the check
  // runs, so the gap is judged at that moment and not at wake, when it would still be too short.
  fw->lastCheck = clock.now().addSecs(-900 + 45);
  power.wake();
  clock.advance(44);
  EXPECT_EQ(fw->backgroundChecks, 0) << "not before 45 s";
  clock.advance(1);
  EXPECT_EQ(fw->backgroundChecks, 1);

  // Without a last check the gap rule is met, which leaves the running session as the only thing
  // holding the check back.
  fw->lastCheck.reset();
  fw->inSession = true;
  power.wake();
  clock.advance(45);
  EXPECT_EQ(fw->backgroundChecks, 1) << "not while a session runs";

  fw->inSession = false;
  fw->autoChecks = false;
  power.wake();
  clock.advance(45);
  EXPECT_EQ(fw->backgroundChecks, 1) << "not with automatic checks off";

  fw->autoChecks = true;
  power.wake();
  // The framework is destroyed along with the updater, so fw must not be used from here on; the
  // advance only has to pass without the delayed check reaching freed objects.
  updater.reset();  // gone before the deferred check
  clock.advance(45);
}

// Each 60 s tick up to the last one finds a single condition unmet: no download, too little idle
// time, media playing, then an unlocked session.
TEST_F(AppUpdaterTest, QuietInstallRunsOnlyLockedSilentAndIdle) {
  bool playing = false;
  updater->startQuietInstall([&playing] { return playing; });
  session.lock();
  idle.seconds = 1000;
  clock.advance(60);
  EXPECT_EQ(installs, 0) << "nothing downloaded";

  downloaded("2.0");
  idle.seconds = 119;
  clock.advance(60);
  EXPECT_EQ(installs, 0);
  idle.seconds = 5000;
  playing = true;
  clock.advance(60);
  EXPECT_EQ(installs, 0);
  playing = false;
  session.unlock();
  clock.advance(60);
  EXPECT_EQ(installs, 0);
  session.lock();
  // Exactly 120 s of idle time is enough. The change itself triggers nothing; the install waits
  // for the next tick.
  idle.seconds = 120;
  clock.advance(59);
  EXPECT_EQ(installs, 0) << "the timer fires every 60 s";
  clock.advance(1);
  EXPECT_EQ(installs, 1);
  EXPECT_FALSE(updater->installNow);
  // Ten more ticks pass with the session still locked, silent and idle, but the action has been
  // used up.
  clock.advance(600);
  EXPECT_EQ(installs, 1) << "the action runs at most once";
}

TEST_F(AppUpdaterTest, AVersionIsAnnouncedOnceWhenItFirstBecomesAvailable) {
  scheduledFind("2.0");
  EXPECT_EQ(updater->availableVersion(), std::optional<QString>("2.0"));
  EXPECT_EQ(announced, std::vector<QString>{"2.0"});

  EXPECT_TRUE(downloaded("2.0"));
  EXPECT_EQ(updater->readyToInstallVersion(), std::optional<QString>("2.0"));
  EXPECT_EQ(updater->availableVersion(), std::optional<QString>("2.0"));
  // The find had already announced 2.0, so its download changes the ready version without a second
  // announcement.
  EXPECT_EQ(announced.size(), 1u);

  // A newer find while 2.0 waits: 2.0 stays available, nothing announced.
  scheduledFind("2.1");
  EXPECT_EQ(updater->availableVersion(), std::optional<QString>("2.0"));
  EXPECT_EQ(announced.size(), 1u);

  // The session ends: the waiting version stays.
  fw->delegate->updateSessionWillFinish();
  // The end of the session clears the found version only. availableVersion() puts the downloaded
  // version before the found one, which is also why 2.1 did not show above.
  EXPECT_FALSE(updater->foundVersion.has_value());
  EXPECT_EQ(updater->availableVersion(), std::optional<QString>("2.0"));
}

TEST_F(AppUpdaterTest, AbortAfterDownloadFallsBackToTheFoundVersion) {
  scheduledFind("2.0");
  downloaded("2.0");
  fw->delegate->didAbort("broken");
  // An abort drops the downloaded version and its action but not the found version, which lasts
  // until the session finishes.
  EXPECT_FALSE(updater->readyToInstallVersion().has_value());
  EXPECT_FALSE(updater->installNow);
  EXPECT_EQ(updater->availableVersion(), std::optional<QString>("2.0"));
  fw->delegate->updateSessionWillFinish();
  EXPECT_FALSE(updater->availableVersion().has_value());
}

TEST_F(AppUpdaterTest, DownloadWithoutAFindAnnouncesAndADroppedActionNeverRuns) {
  downloaded("3.0");
  EXPECT_EQ(announced, std::vector<QString>{"3.0"});
  int first = 0;
  fw->delegate->willInstallUpdateOnQuit({"3.0"}, [&first] { ++first; });  // replaces the earlier action
  // While an install action is held, checkForUpdates() runs that action instead of asking the
  // framework for a check.
  updater->checkForUpdates();
  EXPECT_EQ(first, 1);
  EXPECT_EQ(installs, 0);
  EXPECT_EQ(fw->userChecks, 0) << "installing opens no framework window";
  EXPECT_EQ(workspace.activations, 0);
  updater->checkForUpdates();
  EXPECT_EQ(fw->userChecks, 1) << "after the install action is spent, a normal check";
  EXPECT_EQ(workspace.activations, 1);
}
