// The notch on a real X display: the desktop's screen list places the panel,
// and a pointer moved onto the pill (as the X server sees it) opens it.

#include "Zazur/notch/NotchViewModel.h"
#include "Zazur/notch/NotchWindowController.h"
#include "Zazur/shell/SettingsStore.h"
#include "platform/DesktopScreens.h"
#include "platform/EventMonitors.h"
#include "platform/NotchWindowing.h"
#include "platform/UserDefaults.h"

#include <QCursor>
#include <QDeadlineTimer>
#include <QGuiApplication>
#include <QScreen>
#include <QTest>

#include <gtest/gtest.h>

using namespace zazur;

namespace {

struct NoTray : NotchTray {
  bool isEmpty() const override { return true; }
  void add(const QList<QUrl>&, std::function<void(bool)> done) override { done(true); }
  void convert(const QString&, const QString&, std::function<void(bool)> done) override { done(true); }
};

bool onDisplay() { return QGuiApplication::platformName() == QLatin1String("xcb"); }

template <class F>
bool waitFor(F&& condition, int ms = 5000) {
  QDeadlineTimer deadline(ms);
  while (!condition()) {
    if (deadline.hasExpired()) return false;
    QTest::qWait(10);
  }
  return true;
}

}  // namespace

TEST(NotchOnDesktop, PanelCentredAtTheTopOpensWhenThePointerEntersThePill) {
  if (!onDisplay()) GTEST_SKIP() << "no X display (Xvfb missing)";
  const QRect screen = QGuiApplication::screens().front()->geometry();

  platform::InMemoryUserDefaults defaults;
  SettingsStore settings{defaults};
  NoTray tray;
  NotchViewModel vm(NotchViewModel::Dependencies{.settings = settings, .clock = Clock::system(), .tray = &tray});
  auto screens = std::make_shared<platform::DesktopScreens>(false);
  auto windowing = std::make_shared<platform::SimulatedNotchWindowing>();
  NotchWindowController controller(vm, settings,
                                   {screens, std::make_shared<platform::SimulatedEventMonitors>(), windowing});
  QCursor::setPos(screen.center());
  controller.show();

  ASSERT_EQ(controller.panels().size(), 1u);
  const auto& entry = controller.panels().begin()->second;
  EXPECT_FALSE(entry.geometry.hasNotch);
  EXPECT_EQ(entry.geometry.notchSize.width(), 190);
  const QRect expected(screen.x() + (screen.width() - 640) / 2, screen.y(), 640, 260);
  EXPECT_TRUE(waitFor([&] { return entry.panel->isVisible() && entry.panel->geometry() == expected; }))
      << "panel at " << entry.panel->geometry().x() << "," << entry.panel->geometry().y() << " "
      << entry.panel->geometry().width() << "x" << entry.panel->geometry().height();
  EXPECT_FALSE(vm.isExpanded());

  // The pointer moves onto the top centre of the screen.
  QCursor::setPos(screen.x() + screen.width() / 2, screen.y() + 2);
  EXPECT_TRUE(waitFor([&] { return vm.isExpanded(); })) << "the notch did not open on hover";
  EXPECT_EQ(vm.activeScreenID(), controller.primaryScreenID());

  // And away again: it closes.
  QCursor::setPos(screen.center());
  EXPECT_TRUE(waitFor([&] { return !vm.isExpanded(); })) << "the notch stayed open";
}

TEST(NotchOnDesktop, ScreensFollowTheDisplayAndCanAskForAHousing) {
  if (!onDisplay()) GTEST_SKIP() << "no X display (Xvfb missing)";
  const QRect g = QGuiApplication::screens().front()->geometry();
  const auto plain = platform::DesktopScreens(false).screens();
  ASSERT_EQ(plain.size(), 1u);
  EXPECT_EQ(plain[0].frame, QRectF(0, 0, g.width(), g.height()));
  EXPECT_EQ(plain[0].safeAreaTopInset, 0);
  EXPECT_FALSE(plain[0].auxiliaryTopLeftArea);

  const auto notched = platform::DesktopScreens(true).screens();
  ASSERT_EQ(notched.size(), 1u);
  const NotchGeometry geometry(notched[0], QSizeF(0, 0), 24);
  EXPECT_TRUE(geometry.hasNotch);
  EXPECT_EQ(geometry.notchSize, QSizeF(194, 38));
  EXPECT_EQ(notched[0].displayID, plain[0].displayID) << "the same screen keeps its number";
}
