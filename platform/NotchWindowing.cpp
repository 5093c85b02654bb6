/*
 * Keeps what is asked for each panel in hash tables and answers questions about the pointer,
 * full-screen windows and compositing. For the last two, a value set by hand comes first, then the
 * X11 desktop if useDesktop gave one, then a fixed default. Observers sit in three lists, told by
 * switchSpace, movePointer and setFullScreenAppInFront; with a desktop set, new pointer and
 * front-window observers register there instead.
 */
#include "platform/NotchWindowing.h"

#include "core/shell/Log.h"
#include "platform/DesktopScreens.h"
#include "platform/X11Desktop.h"

#include <QCursor>
#include <QGuiApplication>
#include <QScreen>

namespace zazur::platform {

namespace {
const Logger& log() {
  static const Logger logger("NotchWindow");
  return logger;
}
// The flags are file-wide, so a message appears once per process however many instances exist.
void once(bool& flag, const char* message) {
  if (flag) return;
  flag = true;
  log().info(QString::fromUtf8(message));
}
bool hapticsReported = false, sharingReported = false, levelReported = false;

template <class Observer>
Subscription addObserver(std::vector<std::shared_ptr<Observer>>& list, std::function<void()> fn) {
  auto o = std::make_shared<Observer>(Observer{std::move(fn)});
  list.push_back(o);
  // The list owns the observer and the token holds it weakly, so cancelling after the list is gone
  // does nothing. Cancelling only clears the flag; the next tell erases the entry.
  std::weak_ptr<Observer> weak = o;
  return Subscription([weak] {
    if (auto s = weak.lock()) s->active = false;
  });
}

template <class Observer>
void tell(std::vector<std::shared_ptr<Observer>>& list) {
  // Callbacks may add observers and so reallocate the list, hence the copy. One added during the
  // pass waits for the next; one cancelled during it is skipped by the active check.
  auto observers = list;
  for (auto& o : observers)
    if (o->active) o->fn();
  std::erase_if(list, [](const auto& o) { return !o->active; });
}

// The real cursor in points, y up from the bottom of the first screen.
QPointF cursorInPoints() {
  const QPoint p = QCursor::pos();
  const auto screens = QGuiApplication::screens();
  const QRect first = screens.isEmpty() ? QRect() : screens.front()->geometry();
  // Qt counts y downwards, so it is flipped: on a first screen at y 0 and 1080 high, a cursor at y
  // 100 gives 980.
  const double top = first.y() + first.height();
  return QPointF(p.x(), top - p.y());
}
}  // namespace

SimulatedNotchWindowing::SimulatedNotchWindowing(std::function<QPointF()> pointer)
    : pointer_(pointer ? std::move(pointer) : std::function<QPointF()>(cursorInPoints)) {}

void SimulatedNotchWindowing::setLevel(QWidget* panel, int level) {
  once(levelReported, "Window levels, Spaces and collection behaviours do not exist here; panels stay on top");
  levels_.insert(panel, level);
}

void SimulatedNotchWindowing::setCollectionBehavior(QWidget* panel, std::uint32_t behavior) {
  behaviors_.insert(panel, behavior);
}

std::uint32_t SimulatedNotchWindowing::collectionBehavior(const QWidget* panel) const {
  return behaviors_.value(panel, 0);
}

void SimulatedNotchWindowing::setSharingType(QWidget* panel, SharingType type) {
  if (type == SharingType::none) once(sharingReported, "Leaving windows out of screen captures is not possible here");
  sharing_.insert(panel, type);
}

std::optional<NotchWindowing::SharingType> SimulatedNotchWindowing::sharingType(const QWidget* panel) const {
  // Tells a panel that was never given a type from one explicitly set to none.
  if (!sharing_.contains(panel)) return std::nullopt;
  return sharing_.value(panel);
}

void SimulatedNotchWindowing::performAlignmentHaptic() {
  once(hapticsReported, "No haptic feedback on this system");
  ++haptics_;
}

void SimulatedNotchWindowing::setFullScreenAppInFront(std::uint32_t displayID, bool covers) {
  if (covers) fullScreen_.insert(displayID);
  else fullScreen_.remove(displayID);
  tell(frontObservers_);
}

Subscription SimulatedNotchWindowing::observeActiveSpaceChanges(std::function<void()> onChange) {
  return addObserver(spaceObservers_, std::move(onChange));
}

void SimulatedNotchWindowing::switchSpace() { tell(spaceObservers_); }

Subscription SimulatedNotchWindowing::observeFrontWindowChanges(std::function<void()> onChange) {
  // The source is picked at registration: an observer added before useDesktop stays on the local
  // list.
  if (desktop_) return desktop_->observeActiveWindow(std::move(onChange));
  return addObserver(frontObservers_, std::move(onChange));
}

bool SimulatedNotchWindowing::isFullScreenAppInFront(std::uint32_t displayID) const {
  // A display marked by hand counts as covered whatever the desktop says; unmarking it hands the
  // question back to the desktop.
  if (fullScreen_.contains(displayID)) return true;
  if (!desktop_) return false;
  for (QScreen* screen : QGuiApplication::screens())
    if (DesktopScreens::displayNumber(*screen) == displayID) return desktop_->activeWindowIsFullScreen(screen->geometry());
  return false;
}

bool SimulatedNotchWindowing::composites() const {
  if (composites_) return *composites_;
  return desktop_ ? desktop_->isCompositing() : true;
}

Subscription SimulatedNotchWindowing::observePointerMotion(std::function<void()> onMotion) {
  if (desktop_) return desktop_->observePointerMotion(std::move(onMotion));
  if (!reportsMotion_) return Subscription();
  return addObserver(motionObservers_, std::move(onMotion));
}

void SimulatedNotchWindowing::movePointer(QPointF pointer) {
  // Set before telling, so an observer that reads pointerLocation sees the new place. It stays in
  // force until setPointer clears it.
  pointerOverride_ = pointer;
  tell(motionObservers_);
}

QPointF SimulatedNotchWindowing::pointerLocation() const {
  if (pointerOverride_) return *pointerOverride_;
  return pointer_();
}

}  // namespace zazur::platform
