#include "platform/X11Desktop.h"

#include <QGuiApplication>
#include <QSocketNotifier>

#include <xcb/xcb.h>
#include <xcb/xinput.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace zazur::platform {

namespace {
template <class T>
struct Freed {
  T* p;
  explicit Freed(T* reply) : p(reply) {}
  ~Freed() { std::free(p); }
  T* operator->() const { return p; }
  explicit operator bool() const { return p != nullptr; }
};
}  // namespace

std::shared_ptr<X11Desktop> X11Desktop::forThisDisplay() {
  if (QGuiApplication::platformName() != QLatin1String("xcb")) return nullptr;
  int screenNumber = 0;
  xcb_connection_t* c = xcb_connect(nullptr, &screenNumber);
  if (!c || xcb_connection_has_error(c)) {
    if (c) xcb_disconnect(c);
    return nullptr;
  }
  xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
  for (int i = 0; i < screenNumber && it.rem; ++i) xcb_screen_next(&it);
  if (!it.rem) {
    xcb_disconnect(c);
    return nullptr;
  }
  return std::shared_ptr<X11Desktop>(new X11Desktop(c, it.data->root, screenNumber));
}

X11Desktop::X11Desktop(xcb_connection_t* connection, unsigned root, int screenNumber)
    : connection_(connection), root_(root), screenNumber_(screenNumber) {
  // Under XWayland the X server only sees the pointer over X windows: its
  // motion reports would miss moves elsewhere, so the pointer is sampled.
  const char* xwayland = "XWAYLAND";
  Freed onWayland(xcb_query_extension_reply(
      connection_, xcb_query_extension(connection_, std::uint16_t(std::strlen(xwayland)), xwayland), nullptr));
  const bool underWayland = onWayland && onWayland->present;
  const xcb_query_extension_reply_t* ext = xcb_get_extension_data(connection_, &xcb_input_id);
  if (ext && ext->present && !underWayland) {
    xinputOpcode_ = ext->major_opcode;
    Freed version(xcb_input_xi_query_version_reply(connection_, xcb_input_xi_query_version(connection_, 2, 0), nullptr));
    if (version && version->major_version >= 2) {
      struct {
        xcb_input_event_mask_t head;
        std::uint32_t mask;
      } mask{{XCB_INPUT_DEVICE_ALL_MASTER, 1}, XCB_INPUT_XI_EVENT_MASK_RAW_MOTION};
      xcb_void_cookie_t cookie = xcb_input_xi_select_events_checked(connection_, root_, 1, &mask.head);
      if (xcb_generic_error_t* error = xcb_request_check(connection_, cookie)) {
        std::free(error);
      } else {
        rawMotion_ = true;
      }
    }
  }
  xcb_flush(connection_);
  notifier_ = new QSocketNotifier(xcb_get_file_descriptor(connection_), QSocketNotifier::Read, this);
  connect(notifier_, &QSocketNotifier::activated, this, [this] { readEvents(); });
}

X11Desktop::~X11Desktop() {
  *alive_ = false;
  delete notifier_;
  xcb_disconnect(connection_);
}

void X11Desktop::readEvents() {
  bool moved = false;
  while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) {
    if ((event->response_type & 0x7f) == XCB_GE_GENERIC) {
      auto* ge = reinterpret_cast<xcb_ge_generic_event_t*>(event);
      if (ge->extension == xinputOpcode_ && ge->event_type == XCB_INPUT_RAW_MOTION) moved = true;
    }
    std::free(event);
  }
  if (xcb_connection_has_error(connection_)) {
    notifier_->setEnabled(false);
    return;
  }
  if (!moved) return;
  const auto copy = observers_;
  for (const auto& [id, fn] : copy) fn();
}

Subscription X11Desktop::observePointerMotion(std::function<void()> onMotion) {
  if (!rawMotion_) return Subscription();
  const int id = nextObserver_++;
  observers_[id] = std::move(onMotion);
  std::weak_ptr<bool> alive = alive_;
  return Subscription([this, alive, id] {
    if (auto a = alive.lock(); a && *a) observers_.erase(id);
  });
}

unsigned X11Desktop::atom(const char* name) const {
  Freed reply(xcb_intern_atom_reply(connection_, xcb_intern_atom(connection_, 1, std::uint16_t(std::strlen(name)), name),
                                    nullptr));
  return reply ? unsigned(reply->atom) : unsigned(XCB_ATOM_NONE);
}

bool X11Desktop::compositingManagerRunning() const {
  const std::string name = "_NET_WM_CM_S" + std::to_string(screenNumber_);
  const unsigned selection = atom(name.c_str());
  if (selection == XCB_ATOM_NONE) return false;
  Freed owner(xcb_get_selection_owner_reply(connection_, xcb_get_selection_owner(connection_, selection), nullptr));
  return owner && owner->owner != XCB_WINDOW_NONE;
}

bool X11Desktop::activeWindowIsFullScreen(const QRect& area) const {
  const unsigned activeAtom = atom("_NET_ACTIVE_WINDOW"), stateAtom = atom("_NET_WM_STATE"),
                 fullAtom = atom("_NET_WM_STATE_FULLSCREEN");
  if (activeAtom == XCB_ATOM_NONE || stateAtom == XCB_ATOM_NONE || fullAtom == XCB_ATOM_NONE) return false;
  Freed active(xcb_get_property_reply(
      connection_, xcb_get_property(connection_, 0, root_, activeAtom, XCB_ATOM_WINDOW, 0, 1), nullptr));
  if (!active || xcb_get_property_value_length(active.p) < 4) return false;
  const xcb_window_t window = *static_cast<xcb_window_t*>(xcb_get_property_value(active.p));
  if (window == XCB_WINDOW_NONE) return false;
  Freed state(xcb_get_property_reply(
      connection_, xcb_get_property(connection_, 0, window, stateAtom, XCB_ATOM_ATOM, 0, 32), nullptr));
  if (!state) return false;
  const int n = xcb_get_property_value_length(state.p) / 4;
  const auto* atoms = static_cast<const xcb_atom_t*>(xcb_get_property_value(state.p));
  bool full = false;
  for (int i = 0; i < n; ++i) full = full || atoms[i] == fullAtom;
  if (!full) return false;
  Freed geometry(xcb_get_geometry_reply(connection_, xcb_get_geometry(connection_, window), nullptr));
  if (!geometry) return false;
  Freed origin(xcb_translate_coordinates_reply(connection_, xcb_translate_coordinates(connection_, window, root_, 0, 0),
                                               nullptr));
  if (!origin) return false;
  const QRect frame(origin->dst_x, origin->dst_y, geometry->width, geometry->height);
  return frame.contains(area);
}

}  // namespace zazur::platform
