// The lock screen keeps the keyboard: while the screen is locked another
// program's window takes the input focus (a pop-up of its own, as any
// program may open), and the password typed then still lands in the field
// and unlocks; the other program receives none of its keys.

#include "LockScreenField.h"
#include "LockScreenWindow.h"
#include "PrivatePasswordTable.h"
#include "Rig.h"

#include <memory>

#include <gtest/gtest.h>

#include <xcb/xcb.h>

using namespace zazur::journey;

namespace {

const QString password = QStringLiteral("ab cd");

// Another program's small override-redirect window that takes the input
// focus and counts the keys pressed in it.
class FocusThief {
 public:
  explicit FocusThief(const QString& display) : c_(xcb_connect(display.toLatin1().constData(), nullptr)) {
    if (xcb_connection_has_error(c_)) return;
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c_)).data;
    window_ = xcb_generate_id(c_);
    const std::uint32_t values[] = {1, XCB_EVENT_MASK_KEY_PRESS};
    xcb_create_window(c_, XCB_COPY_FROM_PARENT, window_, screen->root, 0, screen->height_in_pixels - 40, 40, 40, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, XCB_CW_OVERRIDE_REDIRECT | XCB_CW_EVENT_MASK,
                      values);
    xcb_map_window(c_, window_);
    xcb_set_input_focus(c_, XCB_INPUT_FOCUS_POINTER_ROOT, window_, XCB_CURRENT_TIME);
    xcb_flush(c_);
  }
  ~FocusThief() { xcb_disconnect(c_); }
  FocusThief(const FocusThief&) = delete;
  FocusThief& operator=(const FocusThief&) = delete;

  bool hasTheFocus() {
    if (!window_) return false;
    auto* reply = xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr);
    const bool has = reply && reply->focus == window_;
    free(reply);
    return has;
  }
  // The key presses delivered to the window so far.
  int keysReceived() {
    if (!window_) return 0;
    free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr));  // every event is in
    while (xcb_generic_event_t* e = xcb_poll_for_event(c_)) {
      const auto type = e->response_type & 0x7f;
      if (type == XCB_KEY_PRESS) ++keys_;
      free(e);
    }
    return keys_;
  }

 private:
  xcb_connection_t* c_;
  xcb_window_t window_ = 0;
  int keys_ = 0;
};

}  // namespace

TEST(LockScreenKeyboard, APasswordTypedWhileAnotherProgramHasTheFocusStillUnlocks) {
  Rig rig({.windowManager = true, .notch = true});
  ASSERT_TRUE(rig.ready()) << rig.why().toStdString();
  ASSERT_TRUE(usePrivatePasswordTable(rig, password)) << "PAM's test wrapper (libpam-wrapper) is missing";
  rig.startZazur();
  ASSERT_TRUE(rig.waitForPixel({rig.display().size().width() / 2, 4}, Qt::black)) << "the pill never showed";
  Child& second = rig.startZazur({QStringLiteral("--lock-screen")});
  ASSERT_TRUE(second.waitForExit(patience).has_value());
  const int below = rig.display().size().height() / 2;
  ASSERT_TRUE(rig.waitFor(
      [&] { return lockScreenShows(rig) && dotsInThePasswordField(rig.display().screenshot(), below) == 0; },
      QStringLiteral("the lock screen shows its empty password field")));

  FocusThief thief(rig.display().name());
  ASSERT_TRUE(thief.hasTheFocus()) << "the other program's window did not take the focus";
  rig.screenshot(QStringLiteral("focus-elsewhere"));
  for (const QChar c : password) rig.display().key(c == QLatin1Char(' ') ? 0x20 : c.unicode());
  EXPECT_TRUE(rig.waitFor(
      [&] { return dotsInThePasswordField(rig.display().screenshot(), below) == int(password.size()); },
      QStringLiteral("the field shows every character typed")))
      << "the field shows " << dotsInThePasswordField(rig.display().screenshot(), below) << " of "
      << password.size() << " characters typed while another window had the focus";
  rig.screenshot(QStringLiteral("password-typed"));
  EXPECT_EQ(thief.keysReceived(), 0) << "the other program received the password typed on the lock screen";
  rig.display().key(0xff0d);  // Return
  EXPECT_TRUE(rig.waitFor(
      [&] { return !lockScreenShows(rig); },
      QStringLiteral("the password unlocked")))
      << "the password typed while another window had the focus did not unlock";
  EXPECT_EQ(thief.keysReceived(), 0) << "the other program received Return";
  rig.screenshot(QStringLiteral("unlocked"));
}
