// The face-unlock overlay's window on a real X display: letting the pointer
// through and taking it again leaves the window mapped, and a click that
// follows the pointer onto the panel at once reaches the panel.

#include "VizelFaceID/preferences/VizelSettings.h"
#include "VizelFaceID/unlock/NotchOverlayView.h"
#include "VizelFaceID/unlock/NotchWindowController.h"
#include "core/shell/Clock.h"
#include "platform/Screens.h"
#include "platform/UserDefaults.h"

#include "OnDisplay.h"

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QTest>

#include <cstdlib>

#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <gtest/gtest.h>

using namespace vizel;

namespace {

// Counts the X server's UnmapNotify for one window, as Qt receives them.
struct UnmapCounter : QAbstractNativeEventFilter {
  xcb_window_t window = 0;
  int unmaps = 0;
  bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
    if (type != "xcb_generic_event_t") return false;
    auto* e = static_cast<xcb_generic_event_t*>(message);
    if ((e->response_type & 0x7f) == XCB_UNMAP_NOTIFY &&
        reinterpret_cast<xcb_unmap_notify_event_t*>(e)->window == window)
      ++unmaps;
    return false;
  }
};

// Presses reaching any widget of one window (a press soon after another
// one at the same place may come as a double click).
struct PressCounter : QObject {
  QWidget* window = nullptr;
  int presses = 0;
  bool eventFilter(QObject* o, QEvent* e) override {
    if (e->type() == QEvent::MouseButtonPress || e->type() == QEvent::MouseButtonDblClick) {
      auto* w = qobject_cast<QWidget*>(o);
      if (w && w->window() == window) ++presses;
    }
    return false;
  }
};

// The pointer and button as an input device drives them (XTest), from a
// connection of its own.
class SyntheticMouse {
 public:
  SyntheticMouse() : c_(xcb_connect(nullptr, nullptr)) { root_ = xcb_setup_roots_iterator(xcb_get_setup(c_)).data->root; }
  ~SyntheticMouse() { xcb_disconnect(c_); }
  void moveTo(QPoint p) { fake(XCB_MOTION_NOTIFY, 0, p); }
  // The pointer goes to `p` and the button goes down and up there at once.
  void clickAt(QPoint p) {
    fake(XCB_MOTION_NOTIFY, 0, p);
    fake(XCB_BUTTON_PRESS, 1, {});
    fake(XCB_BUTTON_RELEASE, 1, {});
  }
  bool mapped(xcb_window_t w) {
    auto* reply = xcb_get_window_attributes_reply(c_, xcb_get_window_attributes(c_, w), nullptr);
    const bool viewable = reply && reply->map_state == XCB_MAP_STATE_VIEWABLE;
    std::free(reply);
    return viewable;
  }

 private:
  void fake(std::uint8_t type, std::uint8_t detail, QPoint p) {
    xcb_test_fake_input(c_, type, detail, XCB_CURRENT_TIME, type == XCB_MOTION_NOTIFY ? root_ : XCB_NONE,
                        std::int16_t(p.x()), std::int16_t(p.y()), 0);
    std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr));
  }
  xcb_connection_t* c_;
  xcb_window_t root_;
};

// The overlay armed over a notched screen, its window shown.
struct ArmedOverlay {
  zazur::ManualClock clock;
  zazur::platform::InMemoryUserDefaults defaults;
  VizelSettings settings{defaults};
  std::shared_ptr<NotchWindowController> window = std::make_shared<NotchWindowController>(
      NotchWindowController::Dependencies{std::make_shared<zazur::platform::SimulatedScreens>(
                                              std::vector<zazur::platform::Screen>{
                                                  zazur::platform::Screen::builtInNotchDisplay()}),
                                          [] { return std::nullopt; }, [] { return false; }, {}});
  NotchOverlayController overlay{settings, clock, window};
  NotchOverlayView view{overlay, clock};
  ArmedOverlay() {
    window->setContentView(&view);
    overlay.arm([] {});
  }
  // The window once the X server shows it.
  QWidget* shown(SyntheticMouse& mouse) {
    QWidget* w = window->window();
    const bool ok = w && waitFor([&] { return w->isVisible() && mouse.mapped(xcb_window_t(w->winId())); });
    return ok ? w : nullptr;
  }
  // The pointer onto the panel and off it, three times: the window takes it
  // and lets it through in turn.
  void passThePointerThrough() {
    for (int i = 0; i < 3; ++i) {
      window->updateMousePassthrough(panelCentre());
      EXPECT_FALSE(window->ignoresMouse());
      window->updateMousePassthrough(outside());
      EXPECT_TRUE(window->ignoresMouse());
    }
  }
  QPoint panelCentre() const { return view.mapToGlobal(view.panelRect().center()).toPoint(); }
  QPoint outside() const { return view.mapToGlobal(QPointF(view.panelRect().center().x(), 360)).toPoint(); }
};

}  // namespace

TEST(FaceOverlayOnDesktop, PassingThePointerThroughKeepsTheWindowMapped) {
  if (!onDisplay()) GTEST_SKIP() << "no X display (Xvfb missing)";
  SyntheticMouse mouse;
  mouse.moveTo({5, 900});
  ArmedOverlay desk;
  QWidget* w = desk.shown(mouse);
  ASSERT_NE(w, nullptr) << "the overlay's window never showed";
  const WId id = w->winId();
  UnmapCounter unmaps;
  unmaps.window = xcb_window_t(id);
  QCoreApplication::instance()->installNativeEventFilter(&unmaps);
  desk.passThePointerThrough();
  // Every unmap would have come back by now.
  QTest::qWait(300);
  QCoreApplication::instance()->removeNativeEventFilter(&unmaps);
  EXPECT_EQ(unmaps.unmaps, 0) << "switching pass-through hid the window";
  EXPECT_EQ(desk.window->window()->winId(), id);
  EXPECT_TRUE(mouse.mapped(xcb_window_t(id)));
}

TEST(FaceOverlayOnDesktop, AClickRightAfterThePointerEntersThePanelReachesIt) {
  if (!onDisplay()) GTEST_SKIP() << "no X display (Xvfb missing)";
  SyntheticMouse mouse;
  mouse.moveTo({5, 900});
  ArmedOverlay desk;
  QWidget* w = desk.shown(mouse);
  ASSERT_NE(w, nullptr) << "the overlay's window never showed";
  PressCounter presses;
  presses.window = w;
  QCoreApplication::instance()->installEventFilter(&presses);
  // The pointer rests outside the panel, where it passes through …
  desk.window->updateMousePassthrough(desk.outside());
  ASSERT_TRUE(desk.window->ignoresMouse());
  // … and comes onto the panel with the button already on its way, before
  // the overlay has looked where the pointer is.
  mouse.clickAt(desk.panelCentre());
  EXPECT_TRUE(waitFor([&] { return presses.presses > 0; })) << "the click went through the panel";
  QCoreApplication::instance()->removeEventFilter(&presses);
}

// The onboarding wants the keyboard for its fields: the window is made able
// to take it, and passing the pointer through still never hides the window
// (a click arriving with the pointer would otherwise find it unmapped).
TEST(FaceOverlayOnDesktop, DuringTheOnboardingPassingThePointerKeepsTheWindowMappedAndKeysReachIt) {
  if (!onDisplay()) GTEST_SKIP() << "no X display (Xvfb missing)";
  SyntheticMouse mouse;
  mouse.moveTo({5, 900});
  ArmedOverlay desk;
  QWidget* w = desk.shown(mouse);
  ASSERT_NE(w, nullptr) << "the overlay's window never showed";
  const WId id = w->winId();
  UnmapCounter unmaps;
  unmaps.window = xcb_window_t(id);
  QCoreApplication::instance()->installNativeEventFilter(&unmaps);
  desk.window->setInteractive(true, true);
  desk.passThePointerThrough();
  PressCounter presses;
  presses.window = w;
  QCoreApplication::instance()->installEventFilter(&presses);
  mouse.clickAt(desk.panelCentre());
  EXPECT_TRUE(waitFor([&] { return presses.presses > 0; })) << "the click went through the panel";
  QCoreApplication::instance()->removeEventFilter(&presses);
  QTest::qWait(300);  // every unmap would have come back by now
  QCoreApplication::instance()->removeNativeEventFilter(&unmaps);
  EXPECT_EQ(unmaps.unmaps, 0) << "the onboarding's input hid the window";
  EXPECT_EQ(w->winId(), id);
  // The X server sends it keys, and a window manager may give it the focus.
  auto* c = xcb_connect(nullptr, nullptr);
  auto* attributes = xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, xcb_window_t(id)), nullptr);
  ASSERT_NE(attributes, nullptr);
  EXPECT_TRUE(attributes->all_event_masks & XCB_EVENT_MASK_KEY_PRESS) << "the window is sent no keys";
  std::free(attributes);
  xcb_disconnect(c);
  EXPECT_FALSE(w->windowHandle()->flags().testFlag(Qt::WindowDoesNotAcceptFocus));
}
