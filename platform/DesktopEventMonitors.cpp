/*
 * Turns drags and wheel clicks made anywhere on an X11 display into the events that the inner
 * simulated monitors hand to their subscribers. A drag entering a strip arrives as an XDND message
 * caught by the native filter, or through Qt's own drag events, and both routes end in
 * dragNoticed. From there a timer reads the real pointer and button until the release, when poll
 * reports the mouse-up. Two flags, following_ and afterFollowedDrag_, together with the owner of
 * the drag selection, decide whether the strips are on screen, so code that changes one of them
 * must call showStrips afterwards.
 */
#include "platform/DesktopEventMonitors.h"

#include "platform/X11Desktop.h"
#include "platform/XcbMessages.h"

#include <QCursor>
#include <QDragEnterEvent>
#include <QGuiApplication>
#include <QMimeData>
#include <QPainter>

#include <xcb/xcb.h>

#include <vector>

namespace zazur::platform {

namespace {

// What the drag pasteboard would name these MIME types.
QStringList pasteboardTypes(const QStringList& mime) {
  QStringList out;
  // The file type goes in front and the MIME name is kept: text/uri-list and text/plain give
  // fileURLType, text/uri-list, text/plain.
  if (mime.contains(QStringLiteral("text/uri-list"))) out << EventMonitors::fileURLType;
  out << mime;
  return out;
}

// Null without an application object or on another platform than X11, and callers take null to
// mean no X11. Qt owns the connection, so it must not be closed here.
xcb_connection_t* x11() {
  auto* app = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  return app ? app->connection() : nullptr;
}

QString atomName(xcb_connection_t* c, xcb_atom_t atom) {
  // A blocking round trip to the server. The name in the reply has no terminating zero, hence the
  // explicit length below, and the reply must be freed by the caller.
  xcb_get_atom_name_reply_t* r = xcb_get_atom_name_reply(c, xcb_get_atom_name(c, atom), nullptr);
  if (!r) return {};
  const QString name = QString::fromLatin1(xcb_get_atom_name_name(r), xcb_get_atom_name_name_length(r));
  free(r);
  return name;
}

// Asks the server itself, since Qt sees no button changes made over other applications' windows.
// No value means the state could not be read, which differs from a button that is up.
std::optional<bool> x11LeftButton() {
  xcb_connection_t* c = x11();
  if (!c) return std::nullopt;
  const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
  if (!screen) return std::nullopt;
  xcb_query_pointer_reply_t* reply = xcb_query_pointer_reply(c, xcb_query_pointer(c, screen->root), nullptr);
  if (!reply) return std::nullopt;
  const bool pressed = reply->mask & XCB_BUTTON_MASK_1;
  free(reply);
  return pressed;
}

}  // namespace

XdndDragStrip::XdndDragStrip(const QRect& qtGeometry)
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus |
                           Qt::NoDropShadowWindowHint | Qt::BypassWindowManagerHint) {
  setAttribute(Qt::WA_TranslucentBackground);
  setAttribute(Qt::WA_ShowWithoutActivating);
  setAcceptDrops(true);
  setWindowTitle(QStringLiteral("Zazur drag strip"));
  setGeometry(qtGeometry);
}

void XdndDragStrip::dragEnterEvent(QDragEnterEvent* event) {
  // Accepted only to be told; the drop itself is refused.
  event->setDropAction(Qt::IgnoreAction);
  event->accept();
  if (onDragEntered && event->mimeData()) onDragEntered(event->mimeData()->formats());
}

void XdndDragStrip::dragMoveEvent(QDragMoveEvent* event) { event->ignore(); }
void XdndDragStrip::dropEvent(QDropEvent* event) { event->ignore(); }

void XdndDragStrip::paintEvent(QPaintEvent*) {
  // Nearly invisible: some compositors drop events on fully clear windows.
  QPainter p(this);
  // Alpha 1 of 255 cannot be seen, yet the window is not fully clear.
  p.fillRect(rect(), QColor(0, 0, 0, 1));
}

DesktopEventMonitors::DesktopEventMonitors(std::shared_ptr<Screens> screens)
    : screens_(std::move(screens)), desktop_(X11Desktop::shared()), wheelPhases_([this](const InputEvent& e) {
        inner_.scrollElsewhere(e);
        return false;
      }) {
  poll_.setInterval(pollMilliseconds);
  connect(&poll_, &QTimer::timeout, this, &DesktopEventMonitors::poll);
  location_ = [this] {
    const auto all = screens_ ? screens_->screens() : std::vector<Screen>{};
    // The conversion works on rectangles, so the point travels as one of zero size; its top left
    // is still the same point after y is flipped.
    const QPoint p = QCursor::pos();
    return fromQtGlobal(QRectF(p.x(), p.y(), 0, 0), all).topLeft();
  };
  // A button that cannot be read counts as released, so following a drag ends instead of running
  // on without a release.
  leftPressed_ = [] { return x11LeftButton().value_or(false); };
  // xdnd_ is set only together with the filter, so it also tells the destructor whether there is a
  // filter to remove.
  if (xcb_connection_t* c = x11()) {
    xdnd_ = XdndAtoms{xcb::atom(c, "XdndEnter"),  xcb::atom(c, "XdndPosition"), xcb::atom(c, "XdndLeave"),
                      xcb::atom(c, "XdndDrop"),   xcb::atom(c, "XdndStatus"),   xcb::atom(c, "XdndFinished"),
                      xcb::atom(c, "XdndTypeList")};
    qApp->installNativeEventFilter(this);
  }
  if (desktop_) {
    dragSelection_ = desktop_->observeDragSelection([this](const bool&) {
      // Let go, or taken for the next drag.
      afterFollowedDrag_ = false;
      showStrips(stripsWanted());
    });
    if (desktop_->reportsPointerMotion())
      wheel_ = desktop_->observeWheel([this](const int& dx, const int& dy) { wheel(dx, dy); });
  }
}

// Where selections can be followed, strips show only while some application owns the drag
// selection, so an idle desktop has none in the way of clicks. Where they cannot, strips stay up
// except during a followed drag.
bool DesktopEventMonitors::stripsWanted() const {
  if (following_ || afterFollowedDrag_) return false;
  return !desktop_ || !desktop_->followsSelections() || desktop_->isDragSelectionOwned();
}

void DesktopEventMonitors::wheel(int dx, int dy) {
  InputEvent e;
  e.type = InputEvent::Type::scrollWheel;
  e.location = location_();
  // As Qt gives a wheel's clicks: up and left positive, in lines.
  e.scrollingDeltaX = -dx;
  e.scrollingDeltaY = dy;
  wheelPhases_.feed(e);
}

DesktopEventMonitors::~DesktopEventMonitors() {
  // The filter goes first, so no message can reach strips that are being deleted. The strips have
  // no parent widget and belong to this object.
  if (xdnd_ && qApp) qApp->removeNativeEventFilter(this);
  *alive_ = false;
  for (auto& [id, strip] : strips_) delete strip.data();
}

bool DesktopEventMonitors::isNeeded() { return QGuiApplication::platformName() == QLatin1String("xcb") && x11(); }

Subscription DesktopEventMonitors::addGlobalMonitor(EventMask mask, std::function<void(const InputEvent&)> handler) {
  return inner_.addGlobalMonitor(mask, std::move(handler));
}

Subscription DesktopEventMonitors::addLocalMonitor(
    EventMask mask, std::function<std::optional<InputEvent>(const InputEvent&)> handler) {
  // The display's wheel clicks already cover our own windows.
  if (wheel_.isActive()) mask = EventMask(std::uint32_t(mask) & ~std::uint32_t(EventMask::scrollWheel));
  if (!std::uint32_t(mask)) return Subscription();
  return inner_.addLocalMonitor(mask, std::move(handler));
}

QPointF DesktopEventMonitors::mouseLocation() const { return location_(); }

std::uint32_t DesktopEventMonitors::pressedMouseButtons() const {
  // During a followed drag the real left button is reported as bit 0; other buttons are left out.
  if (following_) return leftPressed_() ? 1u : 0u;
  return inner_.pressedMouseButtons();
}

// Both functions are called without a check for empty, so both must be callable.
void DesktopEventMonitors::setPointerSource(std::function<QPointF()> location, std::function<bool()> leftPressed) {
  location_ = std::move(location);
  leftPressed_ = std::move(leftPressed);
}

Subscription DesktopEventMonitors::watchDragArea(const QRectF& area) {
  const auto all = screens_ ? screens_->screens() : std::vector<Screen>{};
  QRect geometry = toQtGlobal(area, all).toAlignedRect();
  // An area of 200 by 0 becomes 200 by 1, as a window needs at least one pixel each way to be
  // entered.
  geometry.setSize(geometry.size().expandedTo(QSize(1, 1)));
  auto* strip = new XdndDragStrip(geometry);
  // The strip and the subscription may be used after this object is gone; the weak pointer then no
  // longer locks and they do nothing.
  std::weak_ptr<bool> alive = alive_;
  strip->onDragEntered = [this, alive](const QStringList& types) {
    if (alive.lock()) dragNoticed(types);
  };
  const int id = nextStrip_++;
  strips_[id] = strip;
  if (stripsWanted()) strip->show();
  return Subscription([this, alive, id] {
    if (!alive.lock()) return;
    auto it = strips_.find(id);
    if (it == strips_.end()) return;
    delete it->second.data();
    strips_.erase(it);
  });
}

// Later entries during the same drag are ignored. following_ is set before any event goes out,
// because handlers may ask for the pressed buttons. The pasteboard is written between mouse-down
// and drag, so a handler comparing change counts at those two events sees a new drag.
void DesktopEventMonitors::dragNoticed(const QStringList& mimeTypes) {
  if (following_) return;
  following_ = true;
  showStrips(false);
  lastLocation_ = location_();
  inner_.mouseDown(lastLocation_);
  inner_.writeDragPasteboard(pasteboardTypes(mimeTypes));
  inner_.drag(lastLocation_);
  poll_.start();
}

bool DesktopEventMonitors::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) {
  if (!xdnd_ || eventType != "xcb_generic_event_t") return false;
  const auto* event = static_cast<const xcb_generic_event_t*>(message);
  // The top bit marks events sent by another client, as XDND messages are: 161 & 0x7f gives 33, a
  // client message.
  if ((event->response_type & 0x7f) != XCB_CLIENT_MESSAGE) return false;
  const auto* m = static_cast<const xcb_client_message_event_t*>(message);
  const XdndAtoms& a = *xdnd_;
  if (m->format != 32 || (m->type != a.enter && m->type != a.position && m->type != a.leave && m->type != a.drop))
    return false;
  for (const auto& [id, strip] : strips_) {
    // internalWinId does not create a native window, as winId would; a strip never shown has 0 and
    // matches no message.
    if (strip && strip->internalWinId() == WId(m->window)) {
      answerStripMessage(message);
      return true;
    }
  }
  return false;
}

// A leave matches no branch: it needs no answer and is merely kept from Qt.
void DesktopEventMonitors::answerStripMessage(const void* clientMessage) {
  const auto* m = static_cast<const xcb_client_message_event_t*>(clientMessage);
  xcb_connection_t* c = x11();
  if (!c) return;
  const XdndAtoms& a = *xdnd_;
  const xcb_window_t source = m->data.data32[0];
  if (m->type == a.enter) {
    // The types: up to three in the message, or all in the source's list.
    std::vector<xcb_atom_t> types;
    // Bit 0 is set when the source has more than three types. The list is then read from its
    // window, up to 64 atoms; a value of 20 bytes holds 5.
    if (m->data.data32[1] & 1) {
      xcb_get_property_reply_t* r = xcb_get_property_reply(
          c, xcb_get_property(c, 0, source, a.typeList, XCB_ATOM_ATOM, 0, 64), nullptr);
      if (r && r->type == XCB_ATOM_ATOM && r->format == 32) {
        const auto* list = static_cast<const xcb_atom_t*>(xcb_get_property_value(r));
        types.assign(list, list + xcb_get_property_value_length(r) / 4);
      }
      free(r);
    } else {
      for (int i = 2; i < 5; ++i)
        if (m->data.data32[i] != XCB_ATOM_NONE) types.push_back(m->data.data32[i]);
    }
    stripDragTypes_.clear();
    for (xcb_atom_t t : types)
      if (const QString name = atomName(c, t); !name.isEmpty()) stripDragTypes_ << name;
  } else if (m->type == a.position) {
    // Refused, and no more positions asked for inside the strip.
    xcb::sendMessage(c, source, a.status, {m->window, 0, 0, 0, XCB_ATOM_NONE});
    // XCB buffers requests, so the answer is pushed out before dragNoticed hides the strips and
    // runs handlers, while the source may be waiting for it.
    xcb_flush(c);
    dragNoticed(stripDragTypes_);
  } else if (m->type == a.drop) {
    // The zero after the window says that the drop was not taken; the source can then end its
    // drag.
    xcb::sendMessage(c, source, a.finished, {m->window, 0, XCB_ATOM_NONE, 0, 0});
    xcb_flush(c);
  }
}

void DesktopEventMonitors::poll() {
  const QPointF at = location_();
  if (!leftPressed_()) {
    poll_.stop();
    // The source holds the selection while it delivers the drop, and drops
    // on the window it finds under the pointer as it reads the release,
    // late on a busy machine: a strip put back up now would take the drop.
    // The strips wait for the next drag (news of this one's start, still on
    // its way, is read first).
    if (desktop_) desktop_->catchUp();
    // Set only where selections are followed, because the selection observer is what clears it;
    // elsewhere the strips would never return.
    afterFollowedDrag_ = desktop_ && desktop_->followsSelections();
    inner_.moveTo(at);
    // Cleared before the mouse-up, so its handlers already see the drag as over, and before
    // stripsWanted, which refuses strips while it is set.
    following_ = false;
    inner_.mouseUp();
    showStrips(stripsWanted());
    return;
  }
  // A resting pointer gives no drag events; a moving one gives at most one for each tick of the
  // timer.
  if (at != lastLocation_) {
    lastLocation_ = at;
    inner_.drag(at);
  }
}

void DesktopEventMonitors::showStrips(bool shown) {
  for (auto& [id, strip] : strips_) {
    if (!strip) continue;
    if (shown) {
      strip->show();
      strip->raise();
    } else {
      strip->hide();
    }
  }
}

}  // namespace zazur::platform
