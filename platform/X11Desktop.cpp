/*
 * Watches the X server over a private connection and turns what it sends into calls to observers.
 * The constructor selects events and reads the starting state; after that the socket notifier runs
 * readEvents, which drains the queue, updates the stored state and notifies. Waiting for a reply
 * can pull events into the queue without waking the notifier, so sampleResting and catchUp drain
 * it after their round trip and activeWindowIsFullScreen schedules a read. Raw motion and the
 * timed sample meet in notifyMotion.
 */
#include "platform/X11Desktop.h"

#include "platform/XcbMessages.h"

#include <QGuiApplication>
#include <QSocketNotifier>
#include <QTimer>

#include <xcb/xcb.h>
#include <xcb/xfixes.h>
#include <xcb/xinput.h>

#include <cstdlib>
#include <cstring>

namespace zazur::platform {

namespace {
// Frees an xcb reply, which the caller owns, at the end of its scope. A failed request gives a
// null reply, so test it before using the arrow; a copy would free the same reply twice, so keep
// it a local.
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
  // With screen number 1 the iterator steps once; rem at zero means that the number lies past the
  // last screen.
  for (int i = 0; i < screenNumber && it.rem; ++i) xcb_screen_next(&it);
  if (!it.rem) {
    xcb_disconnect(c);
    return nullptr;
  }
  return std::shared_ptr<X11Desktop>(new X11Desktop(c, it.data->root, screenNumber));
}

std::shared_ptr<X11Desktop> X11Desktop::shared() {
  // Holds no ownership: the connection closes with its last user and a later call opens a new one.
  // A null result is not remembered, so the next call tries again.
  static std::weak_ptr<X11Desktop> one;
  if (auto d = one.lock()) return d;
  auto d = forThisDisplay();
  one = d;
  return d;
}

X11Desktop::X11Desktop(xcb_connection_t* connection, unsigned root, int screenNumber)
    : connection_(connection), root_(root) {
  // Under XWayland the X server only sees the pointer over X windows: its
  // motion reports would miss moves elsewhere, so the pointer is sampled.
  const char* xwayland = "XWAYLAND";
  Freed onWayland(xcb_query_extension_reply(
      connection_, xcb_query_extension(connection_, std::uint16_t(std::strlen(xwayland)), xwayland), nullptr));
  const bool underWayland = onWayland && onWayland->present;
  const xcb_query_extension_reply_t* ext = xcb_get_extension_data(connection_, &xcb_input_id);
  if (ext && ext->present && !underWayland) {
    xinputOpcode_ = ext->major_opcode;
    // 2.2: raw events reach every client that asks, also during another
    // client's grab (an XInput 2.0 client gets none then).
    Freed version(xcb_input_xi_query_version_reply(connection_, xcb_input_xi_query_version(connection_, 2, 2), nullptr));
    if (version && version->major_version >= 2) {
      // The mask word has to follow the head directly in memory; the 1 in the head is its length
      // in 32-bit words.
      struct {
        xcb_input_event_mask_t head;
        std::uint32_t mask;
      } mask{{XCB_INPUT_DEVICE_ALL_MASTER, 1},
             XCB_INPUT_XI_EVENT_MASK_RAW_MOTION | XCB_INPUT_XI_EVENT_MASK_RAW_BUTTON_PRESS};
      // The checked form waits for the server's verdict, so rawMotion_ is set only when the
      // selection was accepted.
      xcb_void_cookie_t cookie = xcb_input_xi_select_events_checked(connection_, root_, 1, &mask.head);
      if (xcb_generic_error_t* error = xcb_request_check(connection_, cookie)) {
        std::free(error);
      } else {
        rawMotion_ = true;
      }
    }
  }
  // Made when missing: a compositing manager or drag source may come later.
  cmSelection_ = atom(QStringLiteral("_NET_WM_CM_S%1").arg(screenNumber).toLatin1().constData(), true);
  dragSelection_ = atom("XdndSelection", true);
  watchSelections();
  activeAtom_ = atom("_NET_ACTIVE_WINDOW", true);
  stateAtom_ = atom("_NET_WM_STATE", true);
  const std::uint32_t rootEvents = XCB_EVENT_MASK_PROPERTY_CHANGE;
  xcb_change_window_attributes(connection_, root_, XCB_CW_EVENT_MASK, &rootEvents);
  trackActiveWindow();
  xcb_flush(connection_);
  notifier_ = new QSocketNotifier(xcb_get_file_descriptor(connection_), QSocketNotifier::Read, this);
  connect(notifier_, &QSocketNotifier::activated, this, [this] { readEvents(); });
  restingSample_ = new QTimer(this);
  restingSample_->setInterval(restingSampleMilliseconds);
  connect(restingSample_, &QTimer::timeout, this, [this] { sampleResting(); });
}

X11Desktop::~X11Desktop() {
  *alive_ = false;
  // Goes before the disconnect, which closes the descriptor the notifier watches; as a child
  // object it would be deleted only afterwards.
  delete notifier_;
  xcb_disconnect(connection_);
}

void X11Desktop::watchSelections() {
  const xcb_query_extension_reply_t* ext = xcb_get_extension_data(connection_, &xcb_xfixes_id);
  if (!ext || !ext->present) return;
  // XFixes wants the version exchange before any other request of the extension, and selection
  // events exist from version 1.
  Freed version(xcb_xfixes_query_version_reply(connection_, xcb_xfixes_query_version(connection_, 2, 0), nullptr));
  if (!version || version->major_version < 1) return;
  xfixes_ = true;
  xfixesEvent_ = ext->first_event;
  const std::uint32_t events = XCB_XFIXES_SELECTION_EVENT_MASK_SET_SELECTION_OWNER |
                               XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_WINDOW_DESTROY |
                               XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_CLIENT_CLOSE;
  for (unsigned selection : {cmSelection_, dragSelection_})
    if (selection != XCB_ATOM_NONE) xcb_xfixes_select_selection_input(connection_, root_, selection, events);
  // Read after the events are selected, so that an owner changing in between is still reported by
  // an event.
  compositing_ = ownerOf(cmSelection_);
  dragOwned_ = ownerOf(dragSelection_);
}

// Moves this connection's event selection from the former active window to the present one. A
// missing or short property counts as no window. The former window may be destroyed already; the
// server's error then lands in the event queue with type 0, which readEvents frees without acting
// on it.
void X11Desktop::trackActiveWindow() {
  Freed active(xcb_get_property_reply(
      connection_, xcb_get_property(connection_, 0, root_, activeAtom_, XCB_ATOM_WINDOW, 0, 1), nullptr));
  const xcb_window_t window = active && xcb_get_property_value_length(active.p) >= 4
                                  ? *static_cast<xcb_window_t*>(xcb_get_property_value(active.p))
                                  : xcb_window_t(XCB_WINDOW_NONE);
  if (window == activeWindow_) return;
  const std::uint32_t none = XCB_EVENT_MASK_NO_EVENT;
  if (activeWindow_ != XCB_WINDOW_NONE)
    xcb_change_window_attributes(connection_, activeWindow_, XCB_CW_EVENT_MASK, &none);
  activeWindow_ = window;
  const std::uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE | XCB_EVENT_MASK_STRUCTURE_NOTIFY;
  if (window != XCB_WINDOW_NONE) xcb_change_window_attributes(connection_, window, XCB_CW_EVENT_MASK, &events);
  xcb_flush(connection_);
}

bool X11Desktop::ownerOf(unsigned selection) const {
  if (selection == XCB_ATOM_NONE) return false;
  Freed reply(xcb_get_selection_owner_reply(connection_, xcb_get_selection_owner(connection_, selection), nullptr));
  return reply && reply->owner != XCB_WINDOW_NONE;
}

// Drains the queue into local values before telling anyone: three motion events give one
// notifyMotion, and two clicks up with one down give a single wheel call with dy 1. Clicks that
// cancel out give none. State members are set before their observers run, so a callback that asks
// isCompositing gets the new answer.
void X11Desktop::readEvents() {
  bool moved = false;
  int wheelX = 0, wheelY = 0;
  std::optional<bool> compositing, drag;
  bool dragTaken = false;  // a source took the selection, maybe again: a new drag
  bool activeChanged = false, frontChanged = false;
  while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) {
    const std::uint8_t type = event->response_type & 0x7f;
    if (type == XCB_GE_GENERIC) {
      auto* ge = reinterpret_cast<xcb_ge_generic_event_t*>(event);
      if (ge->extension == xinputOpcode_ && ge->event_type == XCB_INPUT_RAW_MOTION) moved = true;
      if (ge->extension == xinputOpcode_ && ge->event_type == XCB_INPUT_RAW_BUTTON_PRESS) {
        switch (reinterpret_cast<xcb_input_raw_button_press_event_t*>(event)->detail) {
          case 4: ++wheelY; break;
          case 5: --wheelY; break;
          case 6: --wheelX; break;
          case 7: ++wheelX; break;
          default: break;
        }
      }
    } else if (type == XCB_PROPERTY_NOTIFY) {
      auto* property = reinterpret_cast<xcb_property_notify_event_t*>(event);
      if (property->window == root_ && property->atom == activeAtom_) activeChanged = true;
      if (property->window == activeWindow_ && property->atom == stateAtom_) frontChanged = true;
    } else if (type == XCB_CONFIGURE_NOTIFY) {
      if (reinterpret_cast<xcb_configure_notify_event_t*>(event)->window == activeWindow_) frontChanged = true;
    } else if (xfixes_ && type == xfixesEvent_ + XCB_XFIXES_SELECTION_NOTIFY) {
      auto* notify = reinterpret_cast<xcb_xfixes_selection_notify_event_t*>(event);
      const bool owned = notify->subtype == XCB_XFIXES_SELECTION_EVENT_SET_SELECTION_OWNER &&
                         notify->owner != XCB_WINDOW_NONE;
      if (notify->selection == cmSelection_) compositing = owned;
      if (notify->selection == dragSelection_) {
        drag = owned;
        dragTaken = dragTaken || owned;
      }
    }
    std::free(event);
  }
  if (compositing && *compositing != compositing_) {
    compositing_ = *compositing;
    compositingObservers_.notify(compositing_);
  }
  // With the selection already owned, a new drag leaves *drag equal to dragOwned_; dragTaken is
  // what gets it through.
  if (drag && (*drag != dragOwned_ || dragTaken)) {
    dragOwned_ = *drag;
    dragObservers_.notify(dragOwned_);
  }
  if (wheelX || wheelY) wheelObservers_.notify(wheelX, wheelY);
  if (activeChanged) trackActiveWindow();
  if (activeChanged || frontChanged) activeWindowObservers_.notify();
  if (xcb_connection_has_error(connection_)) {
    // A broken connection keeps its socket readable, which would fire the notifier without end.
    notifier_->setEnabled(false);
    return;
  }
  if (moved) notifyMotion();
}

void X11Desktop::notifyMotion() {
  // A callback may add or drop observers, which would upset iteration over the map itself; one
  // dropped during the round is still called from the copy.
  const auto copy = observers_;
  for (const auto& [id, fn] : copy) fn();
}

void X11Desktop::sampleResting() {
  Freed reply(xcb_query_pointer_reply(connection_, xcb_query_pointer(connection_, root_), nullptr));
  // Events that came in with the reply wait in the connection's queue, where
  // the socket notifier does not see them.
  readEvents();
  if (!reply) return;
  const QPoint p(reply->root_x, reply->root_y);
  // The first sample after a reset only sets the baseline. Raw motion does not update
  // restingPointer_, so a move already told by an event is told again by the next sample that
  // finds a new position.
  const bool moved = restingPointer_ && *restingPointer_ != p;
  restingPointer_ = p;
  if (moved) notifyMotion();
}

void X11Desktop::catchUp() {
  // The focus itself is of no interest: the server answers in order, so once the reply is here,
  // everything it sent earlier is in the queue.
  std::free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
  readEvents();
}

Subscription X11Desktop::observePointerMotion(std::function<void()> onMotion) {
  if (!rawMotion_) return Subscription();
  const int id = nextObserver_++;
  observers_[id] = std::move(onMotion);
  // The first observer starts the sampling. The reset drops the position left from an earlier run,
  // which could otherwise pass for a move. Since sampleResting also reads waiting events, onMotion
  // can be called before its token is returned.
  if (!restingSample_->isActive()) {
    restingPointer_.reset();
    sampleResting();
    restingSample_->start();
  }
  std::weak_ptr<bool> alive = alive_;
  return Subscription([this, alive, id] {
    if (auto a = alive.lock(); a && *a) {
      observers_.erase(id);
      if (observers_.empty()) restingSample_->stop();
    }
  });
}

Subscription X11Desktop::observeCompositing(std::function<void(const bool&)> onChange) {
  return compositingObservers_.add(std::move(onChange));
}

Subscription X11Desktop::observeDragSelection(std::function<void(const bool&)> onChange) {
  return dragObservers_.add(std::move(onChange));
}

Subscription X11Desktop::observeActiveWindow(std::function<void()> onChange) {
  return activeWindowObservers_.add(std::move(onChange));
}

Subscription X11Desktop::observeWheel(std::function<void(const int&, const int&)> onWheel) {
  return wheelObservers_.add(std::move(onWheel));
}

unsigned X11Desktop::atom(const char* name, bool create) const {
  return unsigned(xcb::atom(connection_, name, !create));
}

bool X11Desktop::activeWindowIsFullScreen(const QRect& area) const {
  // Events that come in with the replies wait in the queue, unseen by the
  // socket notifier: read them next.
  QTimer::singleShot(0, const_cast<X11Desktop*>(this), [self = const_cast<X11Desktop*>(this)] { self->readEvents(); });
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
  // The geometry's own position is relative to the parent, which may be the window manager's
  // frame, so the window's corner is translated to root coordinates.
  Freed origin(xcb_translate_coordinates_reply(connection_, xcb_translate_coordinates(connection_, window, root_, 0, 0),
                                               nullptr));
  if (!origin) return false;
  const QRect frame(origin->dst_x, origin->dst_y, geometry->width, geometry->height);
  // A window of 1920 by 1080 at 0,0 covers an area of 200 by 30 at 860,0; the same window at
  // 1920,0 does not.
  return frame.contains(area);
}

}  // namespace zazur::platform
