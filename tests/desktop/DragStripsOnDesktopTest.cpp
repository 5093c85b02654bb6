// The drag strips on a real X display: up while a drag source holds the XDND
// selection, aside while a drag is followed, and still aside after its
// release until the next drag takes the selection, so the source, reading
// the release late, drops on the window it was over and not on a strip; and
// a strip's messages, waiting in the queue with those of the window a source
// moved on to, leave that window's answered.

#include "platform/DesktopEventMonitors.h"
#include "platform/DesktopScreens.h"
#include "platform/XcbMessages.h"

#include "OnDisplay.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QMimeData>
#include <QThread>
#include <QWidget>

#include <cstdlib>
#include <cstring>
#include <optional>

#include <xcb/xcb.h>

#include <gtest/gtest.h>

using namespace zazur;
using namespace zazur::platform;

namespace {

// Another application's drag source: it takes and lets go of the XDND
// selection, as a drag's start and end do.
class SelectionSource {
 public:
  SelectionSource() : c_(xcb_connect(nullptr, nullptr)) {
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c_)).data;
    window_ = xcb_generate_id(c_);
    xcb_create_window(c_, XCB_COPY_FROM_PARENT, window_, screen->root, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                      screen->root_visual, 0, nullptr);
    selection_ = platform::xcb::atom(c_, "XdndSelection");
  }
  ~SelectionSource() { xcb_disconnect(c_); }
  void take() { own(window_); }
  void letGo() { own(XCB_WINDOW_NONE); }

 protected:
  void own(xcb_window_t owner) {
    xcb_set_selection_owner(c_, owner, selection_, XCB_CURRENT_TIME);
    std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr));
  }
  xcb_connection_t* c_;
  xcb_window_t window_ = 0;
  xcb_atom_t selection_ = XCB_ATOM_NONE;
};

// A window of ours that takes dropped files.
class FileTarget : public QWidget {
 public:
  FileTarget() {
    setAcceptDrops(true);
    setGeometry(500, 500, 100, 100);
  }

 protected:
  void dragEnterEvent(QDragEnterEvent* e) override { e->acceptProposedAction(); }
  void dragMoveEvent(QDragMoveEvent* e) override { e->acceptProposedAction(); }
};

// Another application's XDND source speaking to windows by hand: what it
// sends goes out at once, so a busy target finds it all in its queue.
class XdndSender : public SelectionSource {
 public:
  XdndSender() {
    for (const char* name : {"XdndEnter", "XdndPosition", "XdndLeave", "XdndStatus", "XdndActionCopy", "text/uri-list"})
      atoms_.push_back(platform::xcb::atom(c_, name));
    take();
  }
  void enter(xcb_window_t to) { send(to, atoms_[0], 5u << 24, atoms_[5], 0, 0); }
  void position(xcb_window_t to, int x, int y) {
    send(to, atoms_[1], 0, std::uint32_t(x) << 16 | std::uint16_t(y), XCB_CURRENT_TIME, atoms_[4]);
  }
  void leave(xcb_window_t to) { send(to, atoms_[2], 0, 0, 0, 0); }
  void sync() { std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr)); }
  // Whether `from` answered, and took the drop.
  std::optional<bool> answer(xcb_window_t from) {
    while (xcb_generic_event_t* event = xcb_poll_for_event(c_)) {
      auto* m = reinterpret_cast<xcb_client_message_event_t*>(event);
      if ((event->response_type & 0x7f) == XCB_CLIENT_MESSAGE && m->type == atoms_[3])
        answers_.emplace_back(m->data.data32[0], (m->data.data32[1] & 1) != 0);
      std::free(event);
    }
    std::optional<bool> last;
    for (const auto& [window, accepts] : answers_)
      if (window == from) last = accepts;
    return last;
  }

 private:
  void send(xcb_window_t to, xcb_atom_t type, std::uint32_t d1, std::uint32_t d2, std::uint32_t d3, std::uint32_t d4) {
    platform::xcb::sendMessage(c_, to, type, {window_, d1, d2, d3, d4});
  }
  std::vector<xcb_atom_t> atoms_;
  std::vector<std::pair<xcb_window_t, bool>> answers_;
};

QWidget* shownStrip() {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->windowTitle() == QStringLiteral("Zazur drag strip") && w->isVisible()) return w;
  return nullptr;
}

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

// A source that left a strip for a window of ours, while we were busy: the
// strip's position, its leave, the window's enter and position all wait in
// the queue together. The strip answers its own (the drag is noticed), and
// the window's position is answered by the window, not folded into the
// strip's and lost, which would leave a source that waits for each answer
// waiting for ever.
TEST(DragStripsOnDesktop, TheWindowAStripGaveWayToAnswersThoughTheStripsMessagesCameFirst) {
  if (!onDisplay()) GTEST_SKIP() << "no X display (Xvfb missing)";
  auto monitors = std::make_shared<DesktopEventMonitors>(std::make_shared<DesktopScreens>(false));
  monitors->setPointerSource([] { return QPointF(150, 150); }, [] { return true; });
  const Subscription area = monitors->watchDragArea(QRectF(100, 100, 200, 20));
  FileTarget target;
  target.show();
  ASSERT_TRUE(waitFor([&] { return target.isVisible() && target.windowHandle()->isExposed(); }, 30000));

  XdndSender source;
  ASSERT_TRUE(waitFor([] { return shownStrip() != nullptr; }, 30000)) << "no strip for the drag";
  const auto strip = xcb_window_t(shownStrip()->winId());
  const auto window = xcb_window_t(target.winId());
  source.enter(strip);
  source.position(strip, 150, 110);
  source.leave(strip);
  source.enter(window);
  source.position(window, 550, 550);
  source.sync();
  QThread::msleep(100);  // all of it in our queue before we look at it

  EXPECT_TRUE(waitFor([&] { return source.answer(strip).has_value() && source.answer(window).has_value(); }, 30000))
      << "strip answered: " << source.answer(strip).has_value()
      << ", window answered: " << source.answer(window).has_value();
  EXPECT_EQ(source.answer(strip), false) << "the strip takes no drop";
  EXPECT_EQ(source.answer(window), true);
  EXPECT_TRUE(monitors->isFollowingDrag()) << "the drag that entered the strip is not followed";
}
