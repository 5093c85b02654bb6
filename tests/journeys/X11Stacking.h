#pragma once
// The stacking order of the rig's screen as the X server keeps it.

#include "Rig.h"

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace zazur::journey {

// The root's children, bottom first.
inline std::vector<xcb_window_t> stacking(XDisplay& display) {
  xcb_connection_t* c = display.connection();
  std::vector<xcb_window_t> order;
  xcb_query_tree_reply_t* tree = xcb_query_tree_reply(c, xcb_query_tree(c, display.root()), nullptr);
  if (!tree) return order;
  const xcb_window_t* children = xcb_query_tree_children(tree);
  order.assign(children, children + xcb_query_tree_children_length(tree));
  std::free(tree);
  return order;
}

// The root's child that holds `window` (the window itself, or a manager's frame).
inline xcb_window_t topLevelOf(XDisplay& display, xcb_window_t window) {
  xcb_connection_t* c = display.connection();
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

// Whether `lower` lies under `upper` in the screen's stack.
inline bool stackedUnder(XDisplay& display, xcb_window_t lower, xcb_window_t upper) {
  const std::vector<xcb_window_t> order = stacking(display);
  const auto at = [&](xcb_window_t w) { return std::find(order.begin(), order.end(), topLevelOf(display, w)); };
  const auto l = at(lower), u = at(upper);
  return l != order.end() && u != order.end() && l < u;
}

}  // namespace zazur::journey
