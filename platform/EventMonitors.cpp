/*
 * Simulates the platform's event monitors by keeping handlers in two maps ordered by id and
 * feeding them events made by the test calls or taken from Qt wheel events. Global handlers only
 * observe, while local handlers form a chain in which each may change or drop the event before the
 * next sees it. An application-wide Qt event filter is in place only while a local monitor exists.
 * Subscription tokens hold a weak reference to alive_, so a token that outlives this object does
 * nothing.
 */
#include "platform/EventMonitors.h"

#include "platform/WheelPhases.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QWheelEvent>

namespace zazur::platform {

namespace {
bool matches(EventMask mask, InputEvent::Type type) {
  const auto m = std::uint32_t(mask);
  switch (type) {
    case InputEvent::Type::leftMouseDown:
      return m & std::uint32_t(EventMask::leftMouseDown);
    case InputEvent::Type::leftMouseDragged:
      return m & std::uint32_t(EventMask::leftMouseDragged);
    case InputEvent::Type::scrollWheel:
      return m & std::uint32_t(EventMask::scrollWheel);
    case InputEvent::Type::leftMouseUp:
      return m & std::uint32_t(EventMask::leftMouseUp);
  }
  return false;
}

std::uint32_t phaseOf(Qt::ScrollPhase phase) {
  switch (phase) {
    case Qt::ScrollBegin:
      return InputEvent::phaseBegan;
    case Qt::ScrollUpdate:
      return InputEvent::phaseChanged;
    case Qt::ScrollEnd:
      return InputEvent::phaseEnded;
    default:
      return InputEvent::phaseNone;
  }
}
}  // namespace

// The callback answers true when a local handler dropped the event, the same sense as
// eventFilter's return value.
SimulatedEventMonitors::SimulatedEventMonitors()
    : wheelPhases_(std::make_unique<WheelPhases>([this](const InputEvent& e) { return !deliverLocal(e).has_value(); })) {}

SimulatedEventMonitors::~SimulatedEventMonitors() {
  if (filtering_ && QCoreApplication::instance()) QCoreApplication::instance()->removeEventFilter(this);
}

Subscription SimulatedEventMonitors::addGlobalMonitor(EventMask mask, std::function<void(const InputEvent&)> handler) {
  if (refuses_) return Subscription();
  const int id = next_++;
  global_[id] = Global{mask, std::move(handler)};
  std::weak_ptr<bool> alive = alive_;
  return Subscription([this, alive, id] {
    if (alive.lock()) global_.erase(id);
  });
}

Subscription SimulatedEventMonitors::addLocalMonitor(
    EventMask mask, std::function<std::optional<InputEvent>(const InputEvent&)> handler) {
  if (refuses_) return Subscription();
  const int id = next_++;
  local_[id] = Local{mask, std::move(handler)};
  updateFilter();
  std::weak_ptr<bool> alive = alive_;
  return Subscription([this, alive, id] {
    if (!alive.lock()) return;
    local_.erase(id);
    updateFilter();
  });
}

// Acts only when the wanted state changes, so adding a second local monitor does not install the
// filter again. Without a QGuiApplication there are no windows to filter, and filtering_ stays
// false.
void SimulatedEventMonitors::updateFilter() {
  auto* app = QCoreApplication::instance();
  const bool want = !local_.empty() && qobject_cast<QGuiApplication*>(app);
  if (want == filtering_) return;
  filtering_ = want;
  if (want)
    app->installEventFilter(this);
  else if (app)
    app->removeEventFilter(this);
}

bool SimulatedEventMonitors::eventFilter(QObject* watched, QEvent* event) {
  // An application filter sees the events of every object. Taking only those sent to a window
  // keeps one wheel turn from being handled again when Qt passes it on to widgets.
  if (event->type() != QEvent::Wheel || !watched->isWindowType()) return false;
  auto* wheel = static_cast<QWheelEvent*>(event);
  InputEvent e;
  e.type = InputEvent::Type::scrollWheel;
  const QPointF global = wheel->globalPosition();
  const auto* screen = QGuiApplication::primaryScreen();
  const double height = screen ? screen->geometry().height() : 0;
  // Qt measures y downwards, InputEvent upwards: on a primary screen 1080 high, y 100 becomes 980.
  e.location = QPointF(global.x(), height - global.y());
  const bool precise = !wheel->pixelDelta().isNull();
  e.hasPreciseScrollingDeltas = precise;
  // Without pixel deltas, one standard wheel notch of 120 angle units becomes a delta of 1.
  const QPointF delta = precise ? QPointF(wheel->pixelDelta()) : QPointF(wheel->angleDelta()) / 120.0;
  e.scrollingDeltaX = delta.x();
  e.scrollingDeltaY = delta.y();
  e.isDirectionInvertedFromDevice = wheel->inverted();
  if (wheel->phase() == Qt::NoScrollPhase) return wheelPhases_->feed(e);
  // Momentum goes into its own field and leaves phase at phaseNone, so handlers can tell it from
  // fingers on the device.
  if (wheel->phase() == Qt::ScrollMomentum)
    e.momentumPhase = InputEvent::phaseChanged;
  else
    e.phase = phaseOf(wheel->phase());
  return !deliverLocal(e).has_value();
}

void SimulatedEventMonitors::deliverGlobal(const InputEvent& e) {
  // Iterates over a copy because a handler may add or remove monitors, and erasing the current
  // entry would invalidate the iterator.
  const auto copy = global_;
  for (auto& [id, g] : copy)
    if (matches(g.mask, e.type)) g.fn(e);
}

std::optional<InputEvent> SimulatedEventMonitors::deliverLocal(const InputEvent& e) {
  std::optional<InputEvent> current = e;
  const auto copy = local_;
  for (auto& [id, l] : copy) {
    if (!current) break;
    // The mask is tested against the current event, so a type changed by one handler decides which
    // later handlers run.
    if (matches(l.mask, current->type)) current = l.fn(*current);
  }
  return current;
}

void SimulatedEventMonitors::mouseDown(QPointF at) {
  location_ = at;
  // State is updated before delivery, so a handler that queries the location or buttons sees the
  // press.
  buttons_ |= 1;
  deliverGlobal(InputEvent{InputEvent::Type::leftMouseDown, at});
}

void SimulatedEventMonitors::writeDragPasteboard(QStringList types) {
  types_ = std::move(types);
  ++changeCount_;
}

void SimulatedEventMonitors::drag(QPointF to) {
  location_ = to;
  deliverGlobal(InputEvent{InputEvent::Type::leftMouseDragged, to});
}

void SimulatedEventMonitors::mouseUp(bool observed) {
  // The button is cleared even for an unobserved release, so polling pressedMouseButtons still
  // reveals it.
  buttons_ &= ~1u;
  if (observed) deliverGlobal(InputEvent{InputEvent::Type::leftMouseUp, location_});
}

void SimulatedEventMonitors::scrollElsewhere(const InputEvent& event) { deliverGlobal(event); }

std::optional<InputEvent> SimulatedEventMonitors::scrollInOwnWindow(const InputEvent& event) {
  return deliverLocal(event);
}

}  // namespace zazur::platform
