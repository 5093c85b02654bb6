/*
 * Sets or lifts the input shape of one widget's native window with SHAPE requests sent over Qt's
 * own xcb connection. Both setters return without effect when there is no connection or the widget
 * has no native window yet, so the widget must be created before a region can stick.
 */
#include "platform/X11WindowShape.h"

#include <QGuiApplication>
#include <QWidget>
#include <QWindow>

#include <vector>

#include <xcb/shape.h>
#include <xcb/xcb.h>

namespace zazur::platform::X11WindowShape {

namespace {
// Off X11 the offscreen platform also answers as an X11 application, with
// no connection.
QNativeInterface::QX11Application* x11() {
  auto* app = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  return app && app->connection() ? app : nullptr;
}
}  // namespace

bool available() { return x11() != nullptr; }

void setInputRegion(QWidget* window, const QRegion& region) {
  auto* x11 = X11WindowShape::x11();
  if (!x11 || !window || !window->windowHandle()) return;
  xcb_connection_t* c = x11->connection();
  const qreal ratio = window->windowHandle()->devicePixelRatio();
  std::vector<xcb_rectangle_t> rects;
  for (const QRect& r : region) {
    // The shape is in device pixels, the region in Qt's scaled units: at a ratio of 1.25, x 10 and
    // width 101 become 13 and 126.
    const QRect d(QPoint(qRound(r.x() * ratio), qRound(r.y() * ratio)),
                  QSize(qRound(r.width() * ratio), qRound(r.height() * ratio)));
    rects.push_back({std::int16_t(d.x()), std::int16_t(d.y()), std::uint16_t(d.width()), std::uint16_t(d.height())});
  }
  xcb_shape_rectangles(c, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_INPUT, XCB_CLIP_ORDERING_UNSORTED,
                       xcb_window_t(window->winId()), 0, 0, std::uint32_t(rects.size()), rects.data());
  xcb_flush(c);
}

void clearInputRegion(QWidget* window) {
  auto* x11 = X11WindowShape::x11();
  if (!x11 || !window || !window->windowHandle()) return;
  xcb_connection_t* c = x11->connection();
  // No mask removes the input shape, while an empty rectangle list would set one that takes
  // nothing.
  xcb_shape_mask(c, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_INPUT, xcb_window_t(window->winId()), 0, 0, XCB_NONE);
  xcb_flush(c);
}

}  // namespace zazur::platform::X11WindowShape
