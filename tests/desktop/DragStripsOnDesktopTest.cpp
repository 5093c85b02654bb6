// The drag strips on a real X display: up while a drag source holds the XDND
// selection, aside while a drag is followed, and still aside after its
// release until the next drag takes the selection, so the source, reading
// the release late, drops on the window it was over and not on a strip.

#include "platform/DesktopEventMonitors.h"
#include "platform/DesktopScreens.h"

#include "OnDisplay.h"

#include <QApplication>
#include <QWidget>

#include <cstdlib>
#include <cstring>

#include <xcb/xcb.h>

#include <gtest/gtest.h>

using namespace zazur;
using namespace zazur::platform;

namespace {

// Another application's drag source: it only takes and lets go of the XDND
// selection, as a drag's start and end do.
class SelectionSource {
 public:
  SelectionSource() : c_(xcb_connect(nullptr, nullptr)) {
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c_)).data;
    window_ = xcb_generate_id(c_);
    xcb_create_window(c_, XCB_COPY_FROM_PARENT, window_, screen->root, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                      screen->root_visual, 0, nullptr);
    const char* name = "XdndSelection";
    auto* reply = xcb_intern_atom_reply(c_, xcb_intern_atom(c_, 0, std::uint16_t(std::strlen(name)), name), nullptr);
    selection_ = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(reply);
  }
  ~SelectionSource() { xcb_disconnect(c_); }
  void take() { own(window_); }
  void letGo() { own(XCB_WINDOW_NONE); }

 private:
  void own(xcb_window_t owner) {
    xcb_set_selection_owner(c_, owner, selection_, XCB_CURRENT_TIME);
    std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr));
  }
  xcb_connection_t* c_;
  xcb_window_t window_ = 0;
  xcb_atom_t selection_ = XCB_ATOM_NONE;
};

bool stripShown() {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->windowTitle() == QStringLiteral("Zazur drag strip") && w->isVisible()) return true;
  return false;
}

}  // namespace

TEST(DragStripsOnDesktop, AfterAFollowedDragTheStripsWaitForTheNextDrag) {
  if (!onDisplay()) GTEST_SKIP() << "no X display (Xvfb missing)";
  auto monitors = std::make_shared<DesktopEventMonitors>(std::make_shared<DesktopScreens>(false));
  bool pressed = true;
  monitors->setPointerSource([] { return QPointF(400, 400); }, [&] { return pressed; });
  const Subscription area = monitors->watchDragArea(QRectF(100, 100, 200, 20));
  ASSERT_EQ(monitors->stripCount(), 1);
  EXPECT_FALSE(stripShown()) << "a strip is up without a drag";

  SelectionSource source;
  source.take();
  ASSERT_TRUE(waitFor([] { return stripShown(); }, 30000)) << "no strip for the drag";
  monitors->dragNoticed({QStringLiteral("text/uri-list")});
  EXPECT_FALSE(stripShown()) << "a strip stays in the way of the followed drag";

  // Released; the source still delivers the drop, holding the selection.
  pressed = false;
  ASSERT_TRUE(waitFor([&] { return !monitors->isFollowingDrag(); }, 30000));
  EXPECT_FALSE(stripShown()) << "a strip came back while the drop is delivered";

  // The same source's next drag takes the selection again; one let go of
  // and taken anew brings them back as well.
  pressed = true;
  source.take();
  EXPECT_TRUE(waitFor([] { return stripShown(); }, 30000)) << "no strip for the next drag";
  monitors->dragNoticed({QStringLiteral("text/uri-list")});
  pressed = false;
  ASSERT_TRUE(waitFor([&] { return !monitors->isFollowingDrag(); }, 30000));
  source.letGo();
  EXPECT_TRUE(waitFor([&] { return !stripShown(); }, 30000));
  source.take();
  EXPECT_TRUE(waitFor([] { return stripShown(); }, 30000)) << "no strip after the selection was let go and taken";
  source.letGo();
  EXPECT_TRUE(waitFor([] { return !stripShown(); }, 30000)) << "a strip stays up without a drag";
}
