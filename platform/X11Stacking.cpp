/*
 * Orders the application's own top-level windows on X11 through Qt's connection. Widgets carry two
 * marks: raiseUnder puts a window directly beneath the lowest of the given widgets and the shown
 * shields, and lowerUnderShield moves the windows marked for it beneath one shield. Both read the
 * server's stacking order, then send configure requests and flush. Without an X11 connection,
 * raiseUnder falls back to Qt's raise and lowerUnderShield does nothing.
 */
#include "platform/X11Stacking.h"

#include <QApplication>
#include <QGuiApplication>
#include <QWidget>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include <xcb/xcb.h>

namespace zazur::platform::X11Stacking {

namespace {

// Kept as dynamic properties on the widget, so a mark goes away with it.
constexpr char shieldProperty[] = "zazurShield";
constexpr char underShieldsProperty[] = "zazurUnderShields";

xcb_connection_t* connection() {
  auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  return x11 ? x11->connection() : nullptr;
}

// The root's children, bottom first.
std::vector<xcb_window_t> rootChildren(xcb_connection_t* c) {
  std::vector<xcb_window_t> order;
  const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
  if (xcb_query_tree_reply_t* tree = xcb_query_tree_reply(c, xcb_query_tree(c, root), nullptr)) {
    const xcb_window_t* children = xcb_query_tree_children(tree);
    order.assign(children, children + xcb_query_tree_children_length(tree));
    std::free(tree);
  }
  return order;
}

// The root's child that holds `window`: itself, or the manager's frame of it.
xcb_window_t topLevelOf(xcb_connection_t* c, xcb_window_t window) {
  // For a window inside a frame, the first query steps up to the frame, and the second finds the
  // root as parent and returns the frame. The cap bounds the round trips.
  for (int depth = 0; depth < 8; ++depth) {
    xcb_query_tree_reply_t* tree = xcb_query_tree_reply(c, xcb_query_tree(c, window), nullptr);
    if (!tree) return window;
    const xcb_window_t parent = tree->parent, root = tree->root;
    std::free(tree);
    if (parent == root || parent == XCB_WINDOW_NONE) return window;
    window = parent;
  }
  return window;
}

bool shownWithHandle(const QWidget* w) { return w && w->isVisible() && w->windowHandle(); }

void stackBelow(xcb_connection_t* c, xcb_window_t id, xcb_window_t sibling) {
  const std::uint32_t values[] = {sibling, XCB_STACK_MODE_BELOW};
  xcb_configure_window(c, id, XCB_CONFIG_WINDOW_SIBLING | XCB_CONFIG_WINDOW_STACK_MODE, values);
}

}  // namespace

void raiseUnder(QWidget* window, const QList<QWidget*>& above) {
  if (!window) return;
  xcb_connection_t* c = connection();
  if (!c || !window->windowHandle()) {
    window->raise();
    return;
  }
  // Shields count as above even when the caller leaves them out.
  QList<QWidget*> over = above;
  for (QWidget* w : QApplication::topLevelWidgets())
    if (isShield(w) && !over.contains(w)) over.push_back(w);
  std::vector<xcb_window_t> tops;
  for (QWidget* w : over)
    if (w != window && shownWithHandle(w)) tops.push_back(topLevelOf(c, xcb_window_t(w->winId())));
  // The lowest of them in the root's stack.
  xcb_window_t sibling = XCB_WINDOW_NONE;
  // Below the lowest is below all: with a root order of A, S1, B, S2 and tops S2 and S1, the
  // sibling is S1.
  if (!tops.empty())
    for (xcb_window_t child : rootChildren(c))
      if (std::find(tops.begin(), tops.end(), child) != tops.end()) {
        sibling = child;
        break;
      }
  const xcb_window_t id = xcb_window_t(window->winId());
  // With nothing shown that must stay above, the window goes to the top.
  if (sibling == XCB_WINDOW_NONE) {
    const std::uint32_t values[] = {XCB_STACK_MODE_ABOVE};
    xcb_configure_window(c, id, XCB_CONFIG_WINDOW_STACK_MODE, values);
  } else {
    stackBelow(c, id, sibling);
  }
  xcb_flush(c);
}

void setShield(QWidget* window) {
  if (window) window->setProperty(shieldProperty, true);
}

bool isShield(const QWidget* window) { return window && window->property(shieldProperty).toBool(); }

void keepUnderShields(QWidget* window) {
  if (window) window->setProperty(underShieldsProperty, true);
}

void lowerUnderShield(QWidget* shield) {
  xcb_connection_t* c = connection();
  if (!c || !shownWithHandle(shield)) return;
  std::vector<xcb_window_t> under;
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w != shield && shownWithHandle(w) && w->property(underShieldsProperty).toBool())
      under.push_back(xcb_window_t(w->winId()));
  if (under.empty()) return;
  // A restack needs a sibling with the same parent, so the root's child that holds the shield is
  // used. With U1 under U2, placing U1 and then U2 directly below it ends as U1, U2, shield.
  const xcb_window_t top = topLevelOf(c, xcb_window_t(shield->winId()));
  // Bottom first, each right under the shield: the order they had stays.
  for (xcb_window_t child : rootChildren(c))
    if (std::find(under.begin(), under.end(), child) != under.end()) stackBelow(c, child, top);
  xcb_flush(c);
}

}  // namespace zazur::platform::X11Stacking
