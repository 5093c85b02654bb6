/*
 * Starts an Xvfb server, connects to it as an XCB client, and offers queries and faked input over
 * that one connection. Queries are blocking round trips that free the reply on return and give an
 * empty, zero or null result when it doesn't come. Faked input ends in sync(), so a query made
 * right after it sees the server's new state, though other clients may still be reacting.
 * PointerGrab and ProbeWindow open connections of their own to the same display, because grabs and
 * event queues belong to a client. The XDisplay must be available() before they are built from its
 * name().
 */
#include "XDisplay.h"

#include <QElapsedTimer>
#include <QThread>

#include <cstdlib>
#include <cstring>
#include <memory>

#include <sys/prctl.h>

#include <csignal>

#include <xcb/shape.h>
#include <xcb/xtest.h>

namespace zazur::journey {

namespace {

// Owns one malloc'ed XCB reply and frees it at scope end; a null reply is fine. It can still be
// copied, and a copy would free the same pointer twice, so keep it in the local that freed()
// initialises.
template <class T>
struct Freed {
  T* p;
  ~Freed() { std::free(p); }
  T* operator->() const { return p; }
  explicit operator bool() const { return p != nullptr; }
};
template <class T>
Freed<T> freed(T* p) {
  return Freed<T>{p};
}

}  // namespace

// A failure returns early with why_ set and connection_ null, which is what available() reports.
// The methods that talk to the server use connection_ unchecked, so callers test available()
// first.
XDisplay::XDisplay(QSize size) : size_(size) {
  server_.setProgram(QStringLiteral("Xvfb"));
  // -noreset: the desktop keeps its colour when the last client leaves.
  server_.setArguments({QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                        QStringLiteral("0"), QStringLiteral("%1x%2x24").arg(size.width()).arg(size.height()),
                        QStringLiteral("-nolisten"), QStringLiteral("tcp"), QStringLiteral("-noreset"),
                        QStringLiteral("+extension"), QStringLiteral("COMPOSITE"), QStringLiteral("-dpi"),
                        QStringLiteral("96")});
  server_.setStandardErrorFile(QProcess::nullDevice());
  // Runs in the child before exec: the kernel kills Xvfb if the thread that started it dies, so a
  // crashed test leaves no server behind.
  server_.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
  server_.start(QIODevice::ReadOnly);
  if (!server_.waitForStarted(10000)) {
    why_ = QStringLiteral("Xvfb could not be started");
    return;
  }
  // With -displayfd 1 the server picks a free number itself and writes it with a newline to
  // standard output, so parallel journeys don't collide. The text may come in pieces, hence the
  // wait for the newline; the loop also ends after about 30 s or when the server exits.
  QByteArray line;
  QElapsedTimer t;
  t.start();
  while (!line.contains('\n') && t.elapsed() < 30000 && server_.state() == QProcess::Running) {
    server_.waitForReadyRead(1000);
    line += server_.readAllStandardOutput();
  }
  bool ok = false;
  // "7\n" becomes 7, and name() then gives ":7". Empty output after a timeout or an early exit
  // fails the conversion.
  number_ = QString::fromLatin1(line).trimmed().toInt(&ok);
  if (!ok) {
    why_ = QStringLiteral("Xvfb did not say its display number");
    return;
  }
  const QByteArray display = name().toLatin1();
  connection_ = xcb_connect(display.constData(), nullptr);
  // xcb_connect returns an object even on failure, and that must be disconnected too. Nulling it
  // keeps the destructor from doing so again.
  if (xcb_connection_has_error(connection_)) {
    xcb_disconnect(connection_);
    connection_ = nullptr;
    why_ = QStringLiteral("cannot connect to Xvfb");
    return;
  }
  root_ = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
  paintDesktop();
}

XDisplay::~XDisplay() {
  if (connection_) xcb_disconnect(connection_);
  if (server_.state() != QProcess::NotRunning) {
    server_.terminate();
    if (!server_.waitForFinished(5000)) {
      server_.kill();
      server_.waitForFinished(5000);
    }
  }
}

// Creates the atom if the server doesn't know the name yet, so XCB_ATOM_NONE means the request
// failed, not that the name is new.
xcb_atom_t XDisplay::atom(const char* name) const {
  auto reply = freed(xcb_intern_atom_reply(
      connection_, xcb_intern_atom(connection_, 0, std::uint16_t(std::strlen(name)), name), nullptr));
  return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

void XDisplay::paintDesktop() {
  // A root pixmap, named as desktop setters name it, so compositing managers
  // paint the same colour behind the windows.
  const xcb_pixmap_t pixmap = xcb_generate_id(connection_);
  // An 8x8 tile is enough, as the server repeats it over the root. Its depth has to match the
  // root's, set by the "x24" in the server's arguments.
  xcb_create_pixmap(connection_, 24, pixmap, root_, 8, 8);
  const xcb_gcontext_t gc = xcb_generate_id(connection_);
  const std::uint32_t colour = desktopColour & 0xffffff;
  xcb_create_gc(connection_, gc, pixmap, XCB_GC_FOREGROUND, &colour);
  const xcb_rectangle_t all{0, 0, 8, 8};
  xcb_poly_fill_rectangle(connection_, pixmap, gc, 1, &all);
  xcb_free_gc(connection_, gc);
  // The pixmap is not freed here, since the properties below publish its id to other clients. It
  // lives as long as connection_.
  xcb_change_window_attributes(connection_, root_, XCB_CW_BACK_PIXMAP, &pixmap);
  for (const char* name : {"_XROOTPMAP_ID", "_XSETROOT_ID"})
    xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, root_, atom(name), XCB_ATOM_PIXMAP, 32, 1, &pixmap);
  // Changing the background repaints nothing by itself. Width and height 0 mean up to the window's
  // far edges, so this clears the whole root to the new tile.
  xcb_clear_area(connection_, 0, root_, 0, 0, 0, 0);
  sync();
}

// The server handles a connection's requests in order, so the reply to this cheap query shows that
// the earlier ones are done. The answer itself is dropped.
void XDisplay::sync() const {
  std::free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
}

QImage XDisplay::screenshot(QRect area) const {
  if (area.isNull()) area = rect();
  // The server refuses an area reaching past the root, so it is cropped first and the image can be
  // smaller than asked: 100 pixels from x = 1230 on a 1280 wide screen give 50.
  area &= rect();
  auto reply = freed(xcb_get_image_reply(
      connection_,
      xcb_get_image(connection_, XCB_IMAGE_FORMAT_Z_PIXMAP, root_, std::int16_t(area.x()), std::int16_t(area.y()),
                    std::uint16_t(area.width()), std::uint16_t(area.height()), ~0u),
      nullptr));
  if (!reply) return {};
  const auto* data = xcb_get_image_data(reply.p);
  const int length = xcb_get_image_data_length(reply.p);
  // Four bytes a pixel: 10x10 needs 400. A shorter reply would have QImage read past its end.
  if (length < area.width() * area.height() * 4) return {};
  QImage image(data, area.width(), area.height(), area.width() * 4, QImage::Format_RGB32);
  // The QImage only borrows the reply's memory, which is freed on return, so the caller needs a
  // deep copy.
  return image.copy();
}

QColor XDisplay::pixel(QPoint p) const {
  const QImage one = screenshot(QRect(p, QSize(1, 1)));
  return one.isNull() ? QColor() : QColor(one.pixel(0, 0));
}

QByteArray XDisplay::property(xcb_window_t window, const char* name) const {
  // The length counts 32-bit units, so at most 262144 bytes come back and a longer value is cut
  // without notice.
  auto reply = freed(xcb_get_property_reply(
      connection_, xcb_get_property(connection_, 0, window, atom(name), XCB_GET_PROPERTY_TYPE_ANY, 0, 1 << 16),
      nullptr));
  if (!reply || reply->type == XCB_ATOM_NONE) return {};
  return QByteArray(static_cast<const char*>(xcb_get_property_value(reply.p)),
                    xcb_get_property_value_length(reply.p));
}

// Walks the live tree with a stack, leaving out the root itself. Siblings are listed bottom to
// top, so of two with the same title window() finds the lower one first. A window destroyed during
// the walk gives null replies and is skipped.
std::vector<XWindowInfo> XDisplay::windows() const {
  std::vector<XWindowInfo> found;
  std::vector<xcb_window_t> pending{root_};
  while (!pending.empty()) {
    const xcb_window_t parent = pending.back();
    pending.pop_back();
    auto tree = freed(xcb_query_tree_reply(connection_, xcb_query_tree(connection_, parent), nullptr));
    if (!tree) continue;
    const xcb_window_t* children = xcb_query_tree_children(tree.p);
    for (int i = 0; i < xcb_query_tree_children_length(tree.p); ++i) {
      const xcb_window_t w = children[i];
      // Queued before the checks below, so that titled windows inside an untitled one, such as a
      // window manager's frame, are still reached.
      pending.push_back(w);
      XWindowInfo info;
      info.id = w;
      info.title = QString::fromUtf8(property(w, "_NET_WM_NAME"));
      if (info.title.isEmpty()) info.title = QString::fromLatin1(property(w, "WM_NAME"));
      // "xterm\0XTerm\0" splits into three items and gives "xterm.XTerm". A missing property
      // splits into one empty item, which the size check below takes as having no class.
      const QList<QByteArray> wmClass = property(w, "WM_CLASS").split('\0');
      info.className = QString::fromLatin1(wmClass.value(0) + '.' + wmClass.value(1));
      if (info.title.isEmpty() && wmClass.size() < 2) continue;
      auto attributes = freed(
          xcb_get_window_attributes_reply(connection_, xcb_get_window_attributes(connection_, w), nullptr));
      auto geometry = freed(xcb_get_geometry_reply(connection_, xcb_get_geometry(connection_, w), nullptr));
      // The geometry reply's position is relative to the parent, perhaps a frame, so the window's
      // own origin is translated to root coordinates.
      auto origin = freed(xcb_translate_coordinates_reply(
          connection_, xcb_translate_coordinates(connection_, w, root_, 0, 0), nullptr));
      if (!attributes || !geometry || !origin) continue;
      info.viewable = attributes->map_state == XCB_MAP_STATE_VIEWABLE;
      info.overrideRedirect = attributes->override_redirect;
      info.geometry = QRect(origin->dst_x, origin->dst_y, geometry->width, geometry->height);
      found.push_back(info);
    }
  }
  return found;
}

std::optional<XWindowInfo> XDisplay::window(const QString& title, bool viewableOnly) const {
  for (const XWindowInfo& w : windows())
    if (w.title == title && (w.viewable || !viewableOnly)) return w;
  return std::nullopt;
}

xcb_window_t XDisplay::selectionOwner(const char* selection) const {
  auto reply = freed(
      xcb_get_selection_owner_reply(connection_, xcb_get_selection_owner(connection_, atom(selection)), nullptr));
  return reply ? reply->owner : 0;
}

QRegion XDisplay::shape(xcb_window_t window, bool input) const {
  auto reply = freed(xcb_shape_get_rectangles_reply(
      connection_, xcb_shape_get_rectangles(connection_, window, input ? XCB_SHAPE_SK_INPUT : XCB_SHAPE_SK_BOUNDING),
      nullptr));
  QRegion region;
  if (!reply) return region;
  const xcb_rectangle_t* r = xcb_shape_get_rectangles_rectangles(reply.p);
  for (int i = 0; i < xcb_shape_get_rectangles_rectangles_length(reply.p); ++i)
    region += QRect(r[i].x, r[i].y, r[i].width, r[i].height);
  return region;
}

std::optional<QPoint> XDisplay::pointer() const {
  auto reply = freed(xcb_query_pointer_reply(connection_, xcb_query_pointer(connection_, root_), nullptr));
  if (!reply) return std::nullopt;
  return QPoint(reply->root_x, reply->root_y);
}

// For buttons and keys, detail is the button or keycode and the position is not used; for motion,
// detail 0 means p is absolute.
void XDisplay::fake(std::uint8_t type, std::uint8_t detail, QPoint p) {
  xcb_test_fake_input(connection_, type, detail, XCB_CURRENT_TIME, root_, std::int16_t(p.x()), std::int16_t(p.y()),
                      0);
  sync();
}

void XDisplay::moveTo(QPoint p) { fake(XCB_MOTION_NOTIFY, 0, p); }

void XDisplay::warpTo(QPoint p) {
  xcb_warp_pointer(connection_, XCB_NONE, root_, 0, 0, 0, 0, std::int16_t(p.x()), std::int16_t(p.y()));
  sync();
}

void XDisplay::press(int button) { fake(XCB_BUTTON_PRESS, std::uint8_t(button)); }
void XDisplay::release(int button) { fake(XCB_BUTTON_RELEASE, std::uint8_t(button)); }

void XDisplay::click(QPoint p, int button) {
  moveTo(p);
  press(button);
  release(button);
}

void XDisplay::scroll(int dx, int dy) {
  // X reports wheel clicks as buttons: 4 up, 5 down, 6 left, 7 right. scroll(0, -3) presses and
  // releases button 4 three times.
  auto clicks = [this](int n, int negative, int positive) {
    for (int i = 0; i < std::abs(n); ++i) {
      press(n < 0 ? negative : positive);
      release(n < 0 ? negative : positive);
    }
  };
  clicks(dy, 4, 5);
  clicks(dx, 6, 7);
}

// The table holds `per` keysyms for each keycode: with 7 per key and a minimum of 8, index 212 is
// k = 30, keycode 38. The column found is not reported, so a shifted symbol needs Shift passed to
// key() as a modifier. 0 means not found.
std::uint8_t XDisplay::keycode(std::uint32_t keysym) const {
  const xcb_setup_t* setup = xcb_get_setup(connection_);
  const int count = setup->max_keycode - setup->min_keycode + 1;
  auto reply = freed(xcb_get_keyboard_mapping_reply(
      connection_, xcb_get_keyboard_mapping(connection_, setup->min_keycode, std::uint8_t(count)), nullptr));
  if (!reply) return 0;
  const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(reply.p);
  const int per = reply->keysyms_per_keycode;
  for (int k = 0; k < count; ++k)
    for (int i = 0; i < per; ++i)
      if (syms[k * per + i] == keysym) return std::uint8_t(setup->min_keycode + k);
  return 0;
}

void XDisplay::key(std::uint32_t keysym, std::vector<std::uint32_t> modifiers) {
  for (auto m : modifiers) fake(XCB_KEY_PRESS, keycode(m));
  const std::uint8_t code = keycode(keysym);
  fake(XCB_KEY_PRESS, code);
  fake(XCB_KEY_RELEASE, code);
  // Modifiers come up in reverse, as nested keys do: Ctrl down, Shift down, key down and up, Shift
  // up, Ctrl up.
  for (auto it = modifiers.rbegin(); it != modifiers.rend(); ++it) fake(XCB_KEY_RELEASE, keycode(*it));
}

PointerGrab::PointerGrab(const XDisplay& display) {
  const QByteArray name = display.name().toLatin1();
  c_ = xcb_connect(name.constData(), nullptr);
  if (xcb_connection_has_error(c_)) return;
  const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c_)).data;
  // A small window of its own, as a menu holding the grab would have.
  window_ = xcb_generate_id(c_);
  // Override-redirect keeps a window manager from framing, moving or delaying the window.
  const std::uint32_t values[] = {1};
  xcb_create_window(c_, XCB_COPY_FROM_PARENT, window_, screen->root, 0, screen->height_in_pixels - 40, 40, 40, 0,
                    XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, XCB_CW_OVERRIDE_REDIRECT, values);
  xcb_map_window(c_, window_);
  // The grab fails while the window isn't viewable yet or another client holds the pointer, so it
  // is retried for about 2 s (100 times 20 ms). Callers check held() for the outcome.
  for (int attempt = 0; attempt < 100 && !held_; ++attempt) {
    auto reply = freed(xcb_grab_pointer_reply(
        c_,
        xcb_grab_pointer(c_, 0, window_,
                         XCB_EVENT_MASK_POINTER_MOTION | XCB_EVENT_MASK_BUTTON_PRESS | XCB_EVENT_MASK_BUTTON_RELEASE,
                         XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC, XCB_NONE, XCB_NONE, XCB_CURRENT_TIME),
        nullptr));
    held_ = reply && reply->status == XCB_GRAB_STATUS_SUCCESS;
    if (!held_) QThread::msleep(20);
  }
}

PointerGrab::~PointerGrab() {
  if (!c_) return;
  if (held_) xcb_ungrab_pointer(c_, XCB_CURRENT_TIME);
  xcb_disconnect(c_);
}

ProbeWindow::ProbeWindow(const XDisplay& display, QRect geometry, QRgb colour, const QString& title) {
  const QByteArray name = display.name().toLatin1();
  c_ = xcb_connect(name.constData(), nullptr);
  if (xcb_connection_has_error(c_)) return;
  const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c_)).data;
  root_ = screen->root;
  window_ = xcb_generate_id(c_);
  // Values must follow the order of the mask bits, background pixel before event mask. Without the
  // button-press bit presses() would have nothing to count.
  const std::uint32_t values[] = {colour & 0xffffff, XCB_EVENT_MASK_BUTTON_PRESS | XCB_EVENT_MASK_EXPOSURE};
  xcb_create_window(c_, XCB_COPY_FROM_PARENT, window_, root_, std::int16_t(geometry.x()), std::int16_t(geometry.y()),
                    std::uint16_t(geometry.width()), std::uint16_t(geometry.height()), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                    screen->root_visual, XCB_CW_BACK_PIXEL | XCB_CW_EVENT_MASK, values);
  const QByteArray utf8 = title.toUtf8();
  xcb_change_property(c_, XCB_PROP_MODE_REPLACE, window_, atom("_NET_WM_NAME"), atom("UTF8_STRING"), 8,
                      std::uint32_t(utf8.size()), utf8.constData());
  xcb_change_property(c_, XCB_PROP_MODE_REPLACE, window_, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8,
                      std::uint32_t(utf8.size()), utf8.constData());
  // Where the window manager would place it elsewhere: at the asked position.
  const std::uint32_t hints[18] = {1 | 4 | 8};  // USPosition | PPosition | PSize
  xcb_change_property(c_, XCB_PROP_MODE_REPLACE, window_, XCB_ATOM_WM_NORMAL_HINTS, XCB_ATOM_WM_SIZE_HINTS, 32, 18,
                      hints);
  xcb_map_window(c_, window_);
  // This round trip flushes the requests and waits for the server, but a window manager may map
  // the window later still.
  std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr));
}

ProbeWindow::~ProbeWindow() {
  if (c_) xcb_disconnect(c_);
}

xcb_atom_t ProbeWindow::atom(const char* name) const {
  auto reply = freed(xcb_intern_atom_reply(c_, xcb_intern_atom(c_, 0, std::uint16_t(std::strlen(name)), name), nullptr));
  return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

// Drains the queue without blocking and returns the running total, so compare two calls to count
// the presses between them. Wheel clicks are button presses as well and count.
int ProbeWindow::presses() {
  while (xcb_generic_event_t* event = xcb_poll_for_event(c_)) {
    // The top bit marks events sent by another client; masking it off counts those too.
    if ((event->response_type & 0x7f) == XCB_BUTTON_PRESS) ++presses_;
    std::free(event);
  }
  return presses_;
}

void ProbeWindow::message(xcb_atom_t type, std::uint32_t d0, std::uint32_t d1, std::uint32_t d2) {
  xcb_client_message_event_t e{};
  e.response_type = XCB_CLIENT_MESSAGE;
  e.format = 32;
  e.window = window_;
  e.type = type;
  e.data.data32[0] = d0;
  e.data.data32[1] = d1;
  e.data.data32[2] = d2;
  e.data.data32[3] = 1;  // from an application
  // Window managers listen on the root with these masks, so the request goes there and e.window
  // says which window is meant. The round trip after it doesn't wait for the manager to act.
  xcb_send_event(c_, 0, root_, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                 reinterpret_cast<const char*>(&e));
  std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr));
}

void ProbeWindow::setFullScreen(bool on) {
  // 1 adds the state and 0 removes it; the last 0 means no second state changes along with it.
  message(atom("_NET_WM_STATE"), on ? 1 : 0, atom("_NET_WM_STATE_FULLSCREEN"), 0);
}

void ProbeWindow::activate() {
  const std::uint32_t above = XCB_STACK_MODE_ABOVE;
  xcb_configure_window(c_, window_, XCB_CONFIG_WINDOW_STACK_MODE, &above);
  message(atom("_NET_ACTIVE_WINDOW"), 1, XCB_CURRENT_TIME, 0);
}

}  // namespace zazur::journey
