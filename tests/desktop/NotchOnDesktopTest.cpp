// The notch on a real X display: the desktop's screen list places the panel,
// and a pointer moved onto the pill (as the X server sees it) opens it.

#include "Zazur/notch/NotchViewModel.h"
#include "Zazur/notch/NotchWindowController.h"
#include "Zazur/shell/SettingsStore.h"
#include "platform/DesktopScreens.h"
#include "platform/EventMonitors.h"
#include "platform/NotchWindowing.h"
#include "platform/UserDefaults.h"
#include "platform/X11Desktop.h"

#include "OnDisplay.h"

#include <QCursor>
#include <QDeadlineTimer>
#include <QGuiApplication>
#include <QScreen>
#include <QTest>
#include <QWidget>

#include <cstdlib>
#include <cstring>

#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <gtest/gtest.h>

using namespace zazur;

namespace {

// Drives the notch panel, the active-window check and the screen list against the running X
// server. A second X connection injects pointer motion and writes a root window property, and the
// code under test has to pick both up through its own connection. Those changes arrive
// asynchronously, so the tests poll with waitFor, which keeps Qt's event loop running. Without an
// X display each test skips before it touches the server.
struct NoTray : NotchTray {
  bool isEmpty() const override { return true; }
  // Calls back before returning and keeps nothing, so the tray still reports itself empty after an
  // add.
  void add(const QList<QUrl>&, std::function<void(TrayDrop)> done) override { done(TrayDrop::added); }
  void convert(const QString&, const QString&, std::function<void(bool)> done) override { done(true); }
};

// Moves the pointer as an input device would (XTest), so the X server
// reports the motion like a real mouse's.
class SyntheticPointer {
 public:
  // A null display name makes xcb use DISPLAY, the same server Qt talks to when it was started
  // from that variable.
  SyntheticPointer() : c_(xcb_connect(nullptr, nullptr)) {
    root_ = xcb_setup_roots_iterator(xcb_get_setup(c_)).data->root;
  }
  ~SyntheticPointer() { xcb_disconnect(c_); }
  // Takes root window coordinates. The flush sends the request but waits for no reply, so callers
  // must poll for the effect.
  void moveTo(QPoint p) {
    xcb_test_fake_input(c_, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, root_, std::int16_t(p.x()), std::int16_t(p.y()), 0);
    xcb_flush(c_);
  }
  // Says which window is active, as a window manager would.
  void setActiveWindow(xcb_window_t window) {
    const char* name = "_NET_ACTIVE_WINDOW";
    // The 0 (only_if_exists) has the server create the atom when no client has interned it yet, as
    // can happen with no window manager running.
    auto* reply = xcb_intern_atom_reply(c_, xcb_intern_atom(c_, 0, std::uint16_t(std::strlen(name)), name), nullptr);
    xcb_change_property(c_, XCB_PROP_MODE_REPLACE, root_, reply->atom, XCB_ATOM_WINDOW, 32, 1, &window);
    std::free(reply);
    xcb_aux_sync();
  }

 private:
  // A round trip: the server handles one connection's requests in order, so once this reply is
  // back the property change before it has been applied.
  void xcb_aux_sync() { std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr)); }
  xcb_connection_t* c_;
  xcb_window_t root_;
};

}  // namespace

TEST(NotchOnDesktop, PanelCentredAtTheTopOpensWhenThePointerEntersThePill) {
  if (!onDisplay()) GTEST_SKIP() << "no X display (Xvfb missing)";
  const QRect screen = QGuiApplication::screens().front()->geometry();
  // "1920x1080" splits into 1920 and 1080. A missing or unreadable part turns into 0, so a
  // malformed value fails the size check below.
  const QStringList size = qEnvironmentVariable("ZAZUR_TEST_SCREEN", QStringLiteral("1920x1080")).split(QLatin1Char('x'));
  ASSERT_EQ(screen.size(), QSize(size.value(0).toInt(), size.value(1).toInt())) << "the display of the size asked for";

  platform::InMemoryUserDefaults defaults;
  SettingsStore settings{defaults};
  NoTray tray;
  NotchViewModel vm(NotchViewModel::Dependencies{.settings = settings, .clock = Clock::system(), .tray = &tray});
  auto screens = std::make_shared<platform::DesktopScreens>(false);
  auto windowing = std::make_shared<platform::SimulatedNotchWindowing>();
  auto desktop = platform::X11Desktop::forThisDisplay();
  ASSERT_TRUE(desktop && desktop->reportsPointerMotion()) << "Xvfb reports raw motion through XInput 2";
  windowing->useDesktop(desktop);
  NotchWindowController controller(vm, settings,
                                   {screens, std::make_shared<platform::SimulatedEventMonitors>(), windowing});
  SyntheticPointer pointer;
  // Parks the pointer away from the top edge before the panel shows, or a pointer already on the
  // pill could open it and spoil the closed-state check.
  pointer.moveTo(screen.center());
  controller.show();

  ASSERT_EQ(controller.panels().size(), 1u);
  const auto& entry = controller.panels().begin()->second;
  EXPECT_FALSE(entry.geometry.hasNotch);
  EXPECT_EQ(entry.geometry.notchSize.width(), 190);
  // On a 1920 wide screen at x 0 the left edge is (1920 - 640) / 2 = 640, so the panel spans 640
  // to 1280 along the top.
  const QRect expected(screen.x() + (screen.width() - 640) / 2, screen.y(), 640, 260);
  EXPECT_TRUE(waitFor([&] { return entry.panel->isVisible() && entry.panel->geometry() == expected; }))
      << "panel at " << entry.panel->geometry().x() << "," << entry.panel->geometry().y() << " "
      << entry.panel->geometry().width() << "x" << entry.panel->geometry().height();
  EXPECT_FALSE(vm.isExpanded());
  EXPECT_TRUE(waitFor([&] { return !controller.isSamplingPointer(); })) << "a resting pointer is not sampled";

  // The pointer moves onto the top centre of the screen.
  pointer.moveTo(QPoint(screen.x() + screen.width() / 2, screen.y() + 2));
  // With 1920x1080 the pointer is now at (960, 2), inside a centred pill 190 wide, which reaches
  // from 865 to 1055.
  EXPECT_TRUE(waitFor([&] { return vm.isExpanded(); })) << "the notch did not open on hover";
  EXPECT_EQ(vm.activeScreenID(), controller.primaryScreenID());

  // And away again: it closes, and sampling ends.
  pointer.moveTo(screen.center());
  EXPECT_TRUE(waitFor([&] { return !vm.isExpanded(); })) << "the notch stayed open";
  EXPECT_TRUE(waitFor([&] { return !controller.isSamplingPointer(); }));
}

TEST(NotchOnDesktop, AFullScreenActiveWindowIsSeen) {
  if (!onDisplay()) GTEST_SKIP() << "no X display (Xvfb missing)";
  const QRect screen = QGuiApplication::screens().front()->geometry();
  auto desktop = platform::X11Desktop::forThisDisplay();
  ASSERT_TRUE(desktop);
  QWidget window;
  window.setGeometry(screen);
  window.setWindowState(Qt::WindowFullScreen);
  window.show();
  SyntheticPointer wm;
  // winId() gives the X window the property must name.
  wm.setActiveWindow(xcb_window_t(window.winId()));
  EXPECT_TRUE(waitFor([&] { return desktop->activeWindowIsFullScreen(screen); }));
  // The property is not written again and still names this window, so the answer has to change
  // through the window's own state and size.
  window.setWindowState(Qt::WindowNoState);
  window.hide();
  window.setGeometry(10, 10, 200, 100);
  window.show();
  EXPECT_TRUE(waitFor([&] { return !desktop->activeWindowIsFullScreen(screen); }));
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
  // The width is 194 here against 190 for the screen without a housing in the first test, which
  // tells the two cases apart.
  EXPECT_EQ(geometry.notchSize, QSizeF(194, 38));
  // The two lists come from separate DesktopScreens objects, so the number may depend neither on
  // the instance nor on the housing flag.
  EXPECT_EQ(notched[0].displayID, plain[0].displayID) << "the same screen keeps its number";
}
