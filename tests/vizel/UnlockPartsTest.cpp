#include "UnlockTestRig.h"

#include "VizelFaceID/unlock/NotchOverlayView.h"
#include "VizelFaceID/unlock/NotchWindowController.h"
#include "platform/KeyboardInput.h"
#include "platform/Screens.h"
#include "platform/SkyLightBridge.h"

#include <gtest/gtest.h>

using namespace vizel;
using Phase = NotchOverlayController::Phase;

TEST(LockMonitor, CountsEventsAndReadsTheSessionDictionary) {
  auto session = std::make_shared<zazur::platform::SimulatedSession>();
  LockMonitor monitor({session, {}, {}});
  int changes = 0;
  monitor.setOnChange([&] { ++changes; });

  // A wake usually comes twice (screens and system): both count.
  monitor.recordWake();
  monitor.recordWake();
  EXPECT_EQ(monitor.wakeEventCount(), 2);
  EXPECT_EQ(monitor.eventCount(), 2);
  EXPECT_EQ(monitor.lastEvent(), LockEventKind::wake);

  // The screen saver stopping is a wake without a wake count.
  session->post(LockMonitor::screenSaverStoppedNotification);
  EXPECT_EQ(monitor.wakeEventCount(), 2);
  EXPECT_EQ(monitor.eventCount(), 3);
  EXPECT_FALSE(monitor.isScreenLocked());

  session->lock();
  session->lock();
  EXPECT_TRUE(monitor.isScreenLocked());
  EXPECT_EQ(monitor.eventCount(), 5);
  EXPECT_EQ(changes, 5);

  struct Row {
    std::optional<QVariantMap> dictionary;
    bool locked;
  };
  const std::vector<Row> rows = {
      {QVariantMap{{LockMonitor::lockedKey, true}}, true},
      {QVariantMap{{LockMonitor::lockedKey, false}}, false},
      {QVariantMap{{LockMonitor::lockedKey, 1}}, false},  // not a Boolean
      {QVariantMap{{LockMonitor::lockedKey, QStringLiteral("true")}}, false},
      {QVariantMap{}, false},
      {std::nullopt, false},
  };
  for (const auto& row : rows) {
    session->setDictionary(row.dictionary);
    EXPECT_EQ(monitor.isScreenActuallyLocked(), row.locked);
  }
}

TEST(LockMonitor, ReportsUnlockedUntilTheFirstEventWhileTheDictionaryKnows) {
  auto session = std::make_shared<zazur::platform::SimulatedSession>();
  session->setDictionaryLocked(true);
  LockMonitor monitor({session, {}, {}});
  EXPECT_FALSE(monitor.isScreenLocked());
  EXPECT_TRUE(monitor.isScreenActuallyLocked());
}

TEST(NotchOverlay, HoldsCollapsesAndDisarms) {
  zazur::ManualClock clock;
  zazur::platform::InMemoryUserDefaults defaults;
  VizelSettings settings(defaults);
  auto window = std::make_shared<vizel::test::RecordingOverlayWindow>();
  NotchOverlayController overlay(settings, clock, window);

  // The plain style holds a success for 0.4 s without media.
  settings.setShowUnlockAnimation(false);
  overlay.beginScanning();
  overlay.finish(true);
  EXPECT_EQ(overlay.content().value(), ScanMedia::idle);
  EXPECT_EQ(overlay.phase().value(), Phase::success);
  clock.advance(0.41);
  EXPECT_EQ(overlay.phase().value(), Phase::collapsing);
  clock.advance(0.7);
  EXPECT_EQ(overlay.phase().value(), Phase::closed);

  // A failure holds 5 s; a hover retries at once.
  settings.setShowUnlockAnimation(true);
  int activations = 0;
  overlay.arm([&] { ++activations; });
  EXPECT_TRUE(window->interactive);
  EXPECT_FALSE(window->key);
  EXPECT_TRUE(overlay.isPillDocked().value());  // a housing: docked at once
  overlay.beginScanning();
  overlay.activate();  // ignored while scanning
  EXPECT_EQ(activations, 0);
  overlay.finish(false);
  EXPECT_EQ(overlay.content().value(), ScanMedia::failure);
  clock.advance(4.9);
  EXPECT_EQ(overlay.phase().value(), Phase::failure);
  overlay.activate();
  EXPECT_EQ(activations, 1);
  settings.setRetryOnHover(false);
  overlay.activate();
  EXPECT_EQ(activations, 1);

  // Disarming during a success lets it finish, then hides the window.
  overlay.beginScanning();
  overlay.finish(true);
  overlay.disarm();
  EXPECT_FALSE(overlay.isArmed().value());
  EXPECT_EQ(overlay.phase().value(), Phase::success);
  EXPECT_TRUE(window->visible);
  clock.advance(1.7 + 0.7);
  EXPECT_EQ(overlay.phase().value(), Phase::closed);
  EXPECT_FALSE(window->visible);

  // The scan timeout after a result does nothing.
  overlay.arm([] {});
  overlay.beginScanning();
  overlay.finish(false);
  clock.advance(5.0);
  EXPECT_NE(overlay.phase().value(), Phase::scanning);
}

TEST(NotchOverlay, WithoutAHousingThePillDocksAndLeavesLater) {
  zazur::ManualClock clock;
  zazur::platform::InMemoryUserDefaults defaults;
  VizelSettings settings(defaults);
  auto window = std::make_shared<vizel::test::RecordingOverlayWindow>();
  window->geometry = NotchGeometry::fallback();
  NotchOverlayController overlay(settings, clock, window);
  overlay.arm([] {});
  EXPECT_FALSE(overlay.isPillDocked().value());
  clock.advance(0);
  EXPECT_TRUE(overlay.isPillDocked().value());
  overlay.disarm();
  EXPECT_TRUE(window->visible);
  clock.advance(0.71);
  EXPECT_FALSE(window->visible);
}

TEST(SpaceKeyMonitor, OpensOnceRetriesAfterAFailedOpenAndReportsAccess) {
  auto keyboard = std::make_shared<zazur::platform::SimulatedKeyboardInput>();
  SpaceKeyMonitor monitor(keyboard);
  keyboard->failOpen = true;
  monitor.start();
  EXPECT_FALSE(monitor.isRunning());
  keyboard->failOpen = false;
  monitor.start();
  monitor.start();
  EXPECT_TRUE(monitor.isRunning());
  EXPECT_EQ(keyboard->opens, 2);
  monitor.stop();
  monitor.stop();
  EXPECT_FALSE(keyboard->isOpen());

  // A folder without input devices: the permission cannot be told.
  zazur::platform::EvdevKeyboardInput evdev(QStringLiteral("/nonexistent-input"));
  EXPECT_EQ(evdev.access(), zazur::platform::InputMonitoringAccess::notDetermined);
  EXPECT_FALSE(evdev.open([](int, int, int) {}));
}

TEST(NotchOverlayView, PanelSizesRadiiAndOffsets) {
  const NotchGeometry notch{QSizeF(200, 32), true};
  const NotchGeometry none = NotchGeometry::fallback();
  struct Row {
    const char* name;
    NotchGeometry geometry;
    bool expanded, positioned, minimal, hovering;
    QSizeF size;
    double top, bottom, offset;
  };
  const std::vector<Row> rows = {
      {"notch closed", notch, false, true, false, false, {216, 32}, 8, 12, 0},
      {"notch open", notch, true, true, false, false, {252, 200}, 16, 60, 0},
      {"notch open, hovered", notch, true, true, false, true, {258, 206}, 16, 60, 0},
      {"notch closed, hovered: unchanged", notch, false, true, false, true, {216, 32}, 8, 12, 0},
      {"notch minimal", notch, true, true, true, false, {308, 44}, 12, 22, 0},
      {"pill minimal", none, true, true, true, false, {150, 40}, 20, 20, 3},
      {"pill original", none, true, true, false, false, {180, 180}, 48, 48, 3},
      {"pill closed, not docked: above the edge", none, false, false, false, false, {80, 24}, 12, 12, -44},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    const auto l = NotchPanelLayout::compute(r.geometry, r.expanded, r.positioned, r.minimal, r.hovering);
    EXPECT_EQ(l.size, r.size);
    EXPECT_EQ(l.topRadius, r.top);
    EXPECT_EQ(l.bottomRadius, r.bottom);
    EXPECT_EQ(l.verticalOffset, r.offset);
  }
  // Ears wider than half the panel are limited to it; the bottom radius then
  // has no room left.
  const QPainterPath path = notchShapePath(QRectF(0, 0, 100, 50), 80, 30, NotchPanelStyle::notch);
  EXPECT_TRUE(path.boundingRect().width() <= 100.0 + 1e-9);
  EXPECT_FALSE(path.isEmpty());
}

namespace {
// One notched screen with its session, settings and clock.
struct OneNotchedScreen {
  zazur::ManualClock clock;
  zazur::platform::InMemoryUserDefaults defaults;
  VizelSettings settings{defaults};
  std::shared_ptr<zazur::platform::SimulatedScreens> screens = std::make_shared<zazur::platform::SimulatedScreens>(
      std::vector<zazur::platform::Screen>{zazur::platform::Screen::builtInNotchDisplay()});
  std::shared_ptr<zazur::platform::SimulatedSession> session = std::make_shared<zazur::platform::SimulatedSession>();
  auto parts() { return std::tie(clock, settings, screens, session); }
};
}  // namespace

TEST(NotchWindowController, ThePointerPassesThroughOutsideThePanel) {
  OneNotchedScreen desk;
  auto [clock, settings, screens, session] = desk.parts();
  auto window = std::make_shared<NotchWindowController>(NotchWindowController::Dependencies{
      screens, [] { return std::nullopt; }, [session] { return LockMonitor::isScreenActuallyLocked(*session); }, {}});
  NotchOverlayController overlay(settings, clock, window);
  NotchOverlayView view(overlay, clock);
  window->setContentView(&view);
  EXPECT_EQ(window->currentGeometry().closedSize, QSizeF(204, 38));
  overlay.arm([] {});
  ASSERT_NE(window->window(), nullptr);
  EXPECT_EQ(window->window()->size(), QSize(434, 374));

  const QRectF panel = view.panelRect();
  const QPoint below = view.mapToGlobal(QPointF(panel.center().x(), panel.bottom())).toPoint();
  window->updateMousePassthrough(below + QPoint(0, 5));
  EXPECT_FALSE(window->ignoresMouse());
  window->updateMousePassthrough(below + QPoint(0, 8));
  EXPECT_TRUE(window->ignoresMouse());

  // Not wanting input: everything passes through.
  overlay.disarm();
  window->updateMousePassthrough(below);
  EXPECT_TRUE(window->ignoresMouse());
}

// The overlay's window over a notched screen with the simulated lock screen
// (not shown) and its space.
struct LockedDesk {
  static zazur::platform::SimulatedLockScreen::Dependencies lockScreenOf(OneNotchedScreen& desk) {
    zazur::platform::SimulatedLockScreen::Dependencies d;
    d.session = desk.session;
    d.screens = desk.screens;
    d.showsWindow = false;
    d.checkPassword = [](const QString&) { return true; };
    return d;
  }
  OneNotchedScreen desk;
  zazur::platform::SimulatedLockScreen lockScreen{lockScreenOf(desk)};
  std::shared_ptr<NotchWindowController> window = std::make_shared<NotchWindowController>(
      NotchWindowController::Dependencies{
          desk.screens, [] { return std::nullopt; }, [this] { return lockScreen.isLocked(); },
          std::make_shared<zazur::platform::SkyLightBridge>(lockScreen.entryPoints(), lockScreen.windowReader())});
  NotchOverlayController overlay{desk.settings, desk.clock, window};
};

// While locked the overlay window sits inside the lock screen; after the
// unlock it is a window of the desktop again, so later panels (an onboarding
// step, the next scan) show.
TEST(NotchWindowController, LeavesTheLockScreenOnceTheSessionIsOpen) {
  LockedDesk desk;
  auto& lockScreen = desk.lockScreen;
  auto& window = desk.window;

  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    ASSERT_TRUE(lockScreen.lock());
    window->show();
    ASSERT_TRUE(window->isOnLockScreenSpace());
    EXPECT_FALSE(window->window()->isWindow());  // inside the lock screen
    window->hide();
    lockScreen.unlock();

    // Shown on the open desktop (the onboarding, say): a visible window.
    window->show();
    EXPECT_FALSE(window->isOnLockScreenSpace());
    EXPECT_TRUE(window->window()->isWindow());
    EXPECT_TRUE(window->window()->isVisible());
    EXPECT_TRUE(window->isVisible());
    window->hide();
  }
}

// The success of a face unlock outlasts the lock screen it was shown in: the
// unlock takes the lock screen away, and the rest of the success shows on the
// desktop instead of inside a lock screen nobody sees.
TEST(NotchWindowController, ASuccessOutlastingTheLockShowsOnTheDesktop) {
  LockedDesk desk;
  auto& lockScreen = desk.lockScreen;
  auto& window = desk.window;
  auto& overlay = desk.overlay;

  ASSERT_TRUE(lockScreen.lock());
  overlay.arm([] {});
  overlay.beginScanning();
  ASSERT_TRUE(window->isOnLockScreenSpace());
  overlay.finish(true);
  lockScreen.unlock();
  overlay.disarm();
  ASSERT_EQ(overlay.phase().value(), NotchOverlayController::Phase::success);
  EXPECT_FALSE(window->isOnLockScreenSpace());
  EXPECT_TRUE(window->window()->isWindow()) << "the success stayed inside the lock screen";
  EXPECT_TRUE(window->window()->isVisible());
}
