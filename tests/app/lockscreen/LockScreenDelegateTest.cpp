// The delegate's lock-screen steps: which of the widgets and the island show
// for each layout of the plan, over the simulated lock screen.

#include "Zazur/lockscreen/LockPlayerViews.h"
#include "Zazur/lockscreen/SystemLockScreenWidgetsView.h"
#include "Zazur/shell/AppDelegate.h"

#include "support/DelegateOptions.h"
#include "support/LogCapture.h"
#include "support/TempHome.h"

#include <QApplication>
#include <QCoreApplication>
#include <QTest>

#include <gtest/gtest.h>

using namespace zazur;
using namespace zazur::platform;

namespace {

class LockScreenDelegateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    System system = System::inMemory();
    session = std::static_pointer_cast<SimulatedSession>(system.session);
    statusBar = static_cast<SimulatedStatusBar*>(system.statusBar.get());
    lockScreen = std::make_shared<SimulatedLockScreen>(SimulatedLockScreen::Dependencies{
        system.session, system.screens, system.desktopPictures,
        [](const QString& p) { return p == QLatin1String("segredo"); }, false});
    system.lockScreen = lockScreen;
    delegate = std::make_unique<AppDelegate>(std::move(system), test::quietDelegateOptions(clock));
    delegate->applicationDidFinishLaunching();
    settle();
  }
  void settle() {
    for (int i = 0; i < 4; ++i) QCoreApplication::processEvents();
  }
  void play() {
    NowPlaying np;
    np.track = {QStringLiteral("Chega de Saudade"), QStringLiteral("João Gilberto"), {}, 120};
    np.state = PlaybackState::playing;
    delegate->viewModel()->nowPlaying = np;
    settle();
  }
  bool widgetsShown() { return delegate->lockWidgets()->state().isVisible(); }
  bool islandShown() { return delegate->lockIsland()->model().isVisible; }
  void unlockWithPassword() {
    lockScreen->typeText(QStringLiteral("segredo"));
    lockScreen->pressReturn();
    settle();
  }

  test::TempHome home;
  ManualClock clock;
  std::shared_ptr<SimulatedSession> session;
  std::shared_ptr<SimulatedLockScreen> lockScreen;
  SimulatedStatusBar* statusBar = nullptr;
  std::unique_ptr<AppDelegate> delegate;
};

}  // namespace

TEST_F(LockScreenDelegateTest, PlayerLayoutShowsTheWidgetsWhileLocked) {
  ASSERT_TRUE(delegate->lockWidgets()->isPrepared());  // built while unlocked
  ASSERT_NE(delegate->lockIsland()->window(), nullptr);
  test::LogCapture log;
  lockScreen->lock();
  settle();
  EXPECT_TRUE(widgetsShown());
  EXPECT_FALSE(islandShown());
  EXPECT_TRUE(log.messages("LockWidgets").contains("Lock screen widgets shown"));
  // Nothing plays: the status row alone.
  auto* view = delegate->lockWidgets()->widgetsView();
  view->refresh();
  EXPECT_EQ(view->content(), LockScreenLayouts::WidgetsContent::statusRowOnly);
  unlockWithPassword();
  EXPECT_FALSE(session->currentSessionDictionary()->value(SimulatedSession::lockedKey).toBool());
  EXPECT_FALSE(widgetsShown());
  // The widgets setting off: nothing at the next lock.
  delegate->settings().systemLockScreenWidgetsEnabled = false;
  settle();
  lockScreen->lock();
  settle();
  EXPECT_FALSE(widgetsShown());
  EXPECT_FALSE(islandShown());
}

TEST_F(LockScreenDelegateTest, IslandLayoutSwapsWithTheWidgetsThroughTheArtwork) {
  delegate->settings().lockScreenLayout = LockScreenLayout::island;
  settle();
  lockScreen->lock();
  settle();
  EXPECT_FALSE(widgetsShown());  // nothing plays: neither
  EXPECT_FALSE(islandShown());
  play();
  EXPECT_TRUE(islandShown());
  EXPECT_FALSE(widgetsShown());
  // The island's artwork opens the widgets with the enlarged artwork.
  delegate->lockIsland()->model().onOpenArtwork();
  settle();
  EXPECT_TRUE(delegate->isIslandArtworkOpen());
  EXPECT_TRUE(widgetsShown());
  EXPECT_FALSE(islandShown());
  EXPECT_TRUE(delegate->lockWidgets()->state().isArtExpanded());
  EXPECT_TRUE(delegate->lockWidgets()->state().isArtFromIsland());
  // Closing it brings the island back.
  delegate->lockWidgets()->state().isArtExpanded = false;
  settle();
  EXPECT_FALSE(delegate->isIslandArtworkOpen());
  EXPECT_TRUE(islandShown());
  EXPECT_FALSE(widgetsShown());
  // Playback gone: the island goes too; unlocking hides everything.
  delegate->viewModel()->nowPlaying = std::nullopt;
  settle();
  EXPECT_FALSE(islandShown());
  play();
  unlockWithPassword();
  EXPECT_FALSE(islandShown());
  EXPECT_FALSE(widgetsShown());
  EXPECT_TRUE(delegate->lockIsland()->startsNewLock());
}

TEST_F(LockScreenDelegateTest, StatusMenuLocksTheSimulatedScreen) {
  const auto entries = statusBar->items.at(0)->open();
  const auto it = std::find_if(entries.begin(), entries.end(), [](const auto& e) { return e.title == "Bloquear a tela"; });
  ASSERT_NE(it, entries.end());
  it->action();
  settle();
  EXPECT_TRUE(lockScreen->isLocked());
  EXPECT_TRUE(delegate->sessionLock().isLocked());
  EXPECT_TRUE(widgetsShown());
}

// On the shown lock screen, a click on a player control keeps the keys for
// the password: "abc" and a space typed after it are all in the field (no
// dot lost, Space does not play or pause), also a key sent to the window
// itself, and the password unlocks at the first try.
TEST_F(LockScreenDelegateTest, KeysAfterAClickOnAControlBelongToThePassword) {
  // A lock screen that shows its window.
  delegate.reset();
  System system = System::inMemory();
  session = std::static_pointer_cast<SimulatedSession>(system.session);
  lockScreen = std::make_shared<SimulatedLockScreen>(SimulatedLockScreen::Dependencies{
      system.session, system.screens, system.desktopPictures,
      [](const QString& p) { return p == QLatin1String("ab cd"); }, true});
  system.lockScreen = lockScreen;
  delegate = std::make_unique<AppDelegate>(std::move(system), test::quietDelegateOptions(clock));
  delegate->applicationDidFinishLaunching();
  settle();
  play();
  lockScreen->lock();
  settle();
  ASSERT_TRUE(widgetsShown());
  QWidget* window = lockScreen->window();
  ASSERT_NE(window, nullptr);
  window->activateWindow();
  settle();
  auto* view = delegate->lockWidgets()->widgetsView();
  view->refresh();
  settle();
  const auto buttons = view->findChildren<LockSymbolButton*>();
  const auto play = std::find_if(buttons.begin(), buttons.end(),
                                 [](auto* b) { return b->accessibleName() == QLatin1String("Pausar") && b->isVisible(); });
  ASSERT_NE(play, buttons.end());
  QTest::mouseClick(*play, Qt::LeftButton, {}, (*play)->rect().center());
  settle();
  QWidget* focus = QApplication::focusWidget() ? QApplication::focusWidget() : window;
  EXPECT_EQ(dynamic_cast<LockSymbolButton*>(focus), nullptr);
  QTest::keyClicks(focus, QStringLiteral("ab "));
  QTest::keyClick(window, Qt::Key_C);  // redirected by the window
  QTest::keyClick(window, Qt::Key_D);
  EXPECT_EQ(lockScreen->enteredLength(), 5);
  QTest::keyClick(window, Qt::Key_Return);
  settle();
  EXPECT_FALSE(lockScreen->isLocked());
}
