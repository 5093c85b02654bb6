#include "platform/X11Stacking.h"

#include <QGuiApplication>
#include <QSet>
#include <QWidget>

#include <cstdlib>

#include <xcb/xcb.h>

namespace zazur::platform::X11Stacking {

void raiseUnder(QWidget* window, const QList<QWidget*>& above) {
  if (!window) return;
  auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  xcb_connection_t* c = x11 ? x11->connection() : nullptr;
  if (!c || !window->windowHandle()) {
    window->raise();
    return;
  }
  QSet<xcb_window_t> over;
  for (QWidget* w : above)
    if (w && w != window && w->isVisible() && w->windowHandle()) over.insert(xcb_window_t(w->winId()));
  // The root's children, bottom first: the lowest of `above` among them.
  xcb_window_t sibling = XCB_WINDOW_NONE;
  if (!over.isEmpty()) {
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    if (xcb_query_tree_reply_t* tree = xcb_query_tree_reply(c, xcb_query_tree(c, root), nullptr)) {
      const xcb_window_t* children = xcb_query_tree_children(tree);
      for (int i = 0, n = xcb_query_tree_children_length(tree); i < n && sibling == XCB_WINDOW_NONE; ++i)
        if (over.contains(children[i])) sibling = children[i];
      std::free(tree);
    }
  }
  const xcb_window_t id = xcb_window_t(window->winId());
  if (sibling == XCB_WINDOW_NONE) {
    const std::uint32_t values[] = {XCB_STACK_MODE_ABOVE};
    xcb_configure_window(c, id, XCB_CONFIG_WINDOW_STACK_MODE, values);
  } else {
    const std::uint32_t values[] = {sibling, XCB_STACK_MODE_BELOW};
    xcb_configure_window(c, id, XCB_CONFIG_WINDOW_SIBLING | XCB_CONFIG_WINDOW_STACK_MODE, values);
  }
  xcb_flush(c);
}

}  // namespace zazur::platform::X11Stacking
