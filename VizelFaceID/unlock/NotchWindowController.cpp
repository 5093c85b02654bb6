#include "VizelFaceID/unlock/NotchWindowController.h"

#include "VizelFaceID/unlock/NotchOverlayView.h"

#include "platform/X11Desktop.h"
#include "platform/X11WindowShape.h"

#include <QCursor>
#include <QGuiApplication>
#include <QScreen>
#include <QVBoxLayout>
#include <QWindow>

namespace vizel {


std::optional<zazur::platform::Screen> preferredScreen(const std::vector<zazur::platform::Screen>& screens,
                                                       const std::optional<QString>& preferredDisplayID) {
  if (preferredDisplayID) {
    for (const auto& s : screens)
      if (s.displayID && QString::number(*s.displayID) == *preferredDisplayID) return s;
    return std::nullopt;
  }
  for (const auto& s : screens)
    if (s.safeAreaTopInset > 0) return s;
  if (!screens.empty()) return screens.front();
  return std::nullopt;
}

NotchGeometry geometryFor(const zazur::platform::Screen& screen) {
  if (screen.safeAreaTopInset <= 0) return NotchGeometry::fallback();
  const double left = screen.auxiliaryTopLeftArea ? screen.auxiliaryTopLeftArea->width() : 0;
  const double right = screen.auxiliaryTopRightArea ? screen.auxiliaryTopRightArea->width() : 0;
  return {QSizeF(screen.frame.width() - left - right, screen.safeAreaTopInset), true};
}

NotchWindowController::NotchWindowController(Dependencies dependencies)
    : deps_(std::move(dependencies)), desktop_(zazur::platform::X11Desktop::shared()) {
  cursorPoll_.setInterval(1000 / 60);
  QObject::connect(&cursorPoll_, &QTimer::timeout, [this] { updateMousePassthrough(QCursor::pos()); });
  if (desktop_) compositingChanges_ = desktop_->observeCompositing([this](const bool&) { applyShape(); });
}

NotchWindowController::~NotchWindowController() {
  if (window_) delete window_.data();
}

NotchGeometry NotchWindowController::currentGeometry() const {
  if (!deps_.screens) return NotchGeometry::fallback();
  const auto screens = deps_.screens->screens();
  auto screen = preferredScreen(screens, deps_.preferredDisplayID ? deps_.preferredDisplayID() : std::nullopt);
  if (!screen && !screens.empty()) screen = screens.front();
  return screen ? geometryFor(*screen) : NotchGeometry::fallback();
}

void NotchWindowController::setContentView(NotchOverlayView* view) {
  view_ = view;
  if (window_ && view) {
    view->setParent(window_);
    view->move(0, 0);
    view->show();
  }
  if (view) {
    view->onPanelRectChanged = [this](std::optional<QRectF> rect) { setInteractiveContentRect(rect); };
    view->onPaintedRegionChanged = [this](const QRegion& region) {
      painted_ = region;
      applyShape();
    };
    interactiveRect_ = view->panelRect();
    painted_ = view->paintedRegion();
    applyShape();
  }
}

void NotchWindowController::ensureWindow() {
  if (window_) return;
  const bool physical = currentGeometry().isPhysicalNotch;
  auto* w = new QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::Tool |
                                     Qt::WindowDoesNotAcceptFocus | Qt::NoDropShadowWindowHint |
                                     Qt::WindowTransparentForInput);
  w->setObjectName(QStringLiteral("FaceUnlockOverlay"));
  w->setAttribute(Qt::WA_TranslucentBackground);
  w->setAttribute(Qt::WA_ShowWithoutActivating);
  w->setFixedSize(NotchOverlayView::rootWidth, NotchOverlayView::rootHeight(physical));
  window_ = w;
  if (view_) setContentView(view_);
  applyShape();
}

// Hangs from the top edge of the preferred screen's full frame, centred.
void NotchWindowController::place() {
  if (!window_ || !deps_.screens) return;
  const auto screens = deps_.screens->screens();
  const auto screen = preferredScreen(screens, deps_.preferredDisplayID ? deps_.preferredDisplayID() : std::nullopt);
  if (!screen) return;
  // Screens are in points with y up from the first screen's bottom edge.
  const double firstTop = screens.front().frame.y() + screens.front().frame.height();
  const QRectF f = screen->frame;
  const double topInQt = firstTop - (f.y() + f.height());
  window_->move(int(f.center().x() - window_->width() / 2.0), int(topInQt));
}

void NotchWindowController::show() {
  ensureWindow();
  const bool locked = deps_.isScreenActuallyLocked && deps_.isScreenActuallyLocked();
  if (!locked) returnToDesktop();
  place();
  window_->show();
  window_->raise();
  appliedInput_.reset();
  if (locked && deps_.lockScreenSpace && deps_.lockScreenSpace->isAvailable()) {
    deps_.lockScreenSpace->prepare(window_, zazur::platform::LockScreenLayer::aboveLoginInterface);
    onLockScreenSpace_ = true;
    applyShape();
  }
  updateCursorPolling();
}

void NotchWindowController::hide() {
  if (!window_) return;
  window_->hide();
  if (!(deps_.isScreenActuallyLocked && deps_.isScreenActuallyLocked())) returnToDesktop();
  updateCursorPolling();
}

// The lock screen's space holds the window inside the lock screen; once the
// session is open again it becomes a window of the desktop again, or every
// later panel (an onboarding step, the next scan) would show inside a lock
// screen that is gone.
void NotchWindowController::returnToDesktop() {
  onLockScreenSpace_ = false;
  if (!window_ || window_->isWindow()) return;
  const bool visible = window_->isVisible();
  const Qt::WindowFlags flags = (window_->windowFlags() & ~Qt::WindowType_Mask) | Qt::Tool;
  window_->setParent(nullptr, flags);
  appliedInput_.reset();
  window_->setFixedSize(NotchOverlayView::rootWidth, NotchOverlayView::rootHeight(currentGeometry().isPhysicalNotch));
  applyShape();
  place();
  if (visible) window_->show();
}

bool NotchWindowController::isVisible() const { return window_ && window_->isVisible(); }

void NotchWindowController::setInteractive(bool interactive, bool key) {
  wantsInteractive_ = interactive;
  wantsKey_ = interactive && key;
  if (window_) window_->setAttribute(Qt::WA_ShowWithoutActivating, !interactive);
  // The keyboard for the onboarding's fields. On X11 the native window's
  // flag is switched, which neither makes it again nor remaps it; before the
  // window is first shown (or off X11), the widget's.
  QWindow* handle = window_ && zazur::platform::X11WindowShape::available() ? window_->windowHandle() : nullptr;
  if (handle) handle->setFlag(Qt::WindowDoesNotAcceptFocus, !wantsKey_);
  if (wantsKey_ && window_) {
    if (!handle) window_->setWindowFlag(Qt::WindowDoesNotAcceptFocus, false);
    window_->show();
    window_->activateWindow();
    window_->raise();
    appliedInput_.reset();
  }
  updateCursorPolling();
}

void NotchWindowController::setInteractiveContentRect(std::optional<QRectF> rect) {
  interactiveRect_ = rect;
  if (window_) updateMousePassthrough(QCursor::pos());
}

bool NotchWindowController::ignoresMouse() const {
  return !window_ || window_->testAttribute(Qt::WA_TransparentForMouseEvents) || ignoresMouse_;
}

void NotchWindowController::updateCursorPolling() {
  if (!wantsInteractive_ || !window_ || !window_->isVisible()) {
    cursorPoll_.stop();
  } else if (!cursorPoll_.isActive()) {
    cursorPoll_.start();
  }
  if (window_) updateMousePassthrough(QCursor::pos());
}

void NotchWindowController::updateMousePassthrough(QPoint global) {
  if (!window_) return;
  bool ignore = true;
  if (wantsInteractive_) {
    if (onLockScreenSpace_ || !interactiveRect_ || !view_) {
      ignore = false;
    } else {
      const QPointF local = view_->mapFromGlobal(global);
      ignore = !interactiveRect_->adjusted(-6, -6, 6, 6).contains(local);
    }
  }
  ignoresMouse_ = ignore;
  applyInputRegion();
}

// On X11 the window keeps Qt::WindowTransparentForInput from its creation and
// what takes the pointer is its input region: nothing while the overlay wants
// no input, else the panel (widened like the pointer check), so a click
// right after the pointer enters lands without waiting for the next poll.
// Elsewhere the window flag is switched, which hides and shows the window.
void NotchWindowController::applyInputRegion() {
  namespace shape = zazur::platform::X11WindowShape;
  if (!shape::available()) {
    if (window_->windowFlags().testFlag(Qt::WindowTransparentForInput) == ignoresMouse_) return;
    const bool visible = window_->isVisible();
    window_->setWindowFlag(Qt::WindowTransparentForInput, ignoresMouse_);
    if (visible) window_->show();  // changing a window flag hides the window
    return;
  }
  // Inside the lock screen's space the window is no window of its own.
  if (!window_->isWindow() || !window_->windowHandle()) return;
  // A window transparent for input is sent no keys: while the onboarding
  // wants the keyboard the native window's flag is off (the region still
  // decides what takes the pointer). Qt sets an input region of its own with
  // the flag, so ours is given again.
  QWindow* handle = window_->windowHandle();
  if (handle->flags().testFlag(Qt::WindowTransparentForInput) == wantsKey_) {
    handle->setFlag(Qt::WindowTransparentForInput, !wantsKey_);
    appliedInput_.reset();
  }
  QRegion input;
  const bool whole = wantsInteractive_ && (onLockScreenSpace_ || !interactiveRect_ || !view_);
  if (wantsInteractive_ && !whole) input = QRegion(interactiveRect_->adjusted(-6, -6, 6, 6).toAlignedRect());
  if (whole) input = QRegion(window_->rect());
  if (appliedInput_ == input) return;
  appliedInput_ = input;
  if (whole)
    shape::clearInputRegion(window_);
  else
    shape::setInputRegion(window_, input);
}

// Inside the lock screen's space the overlay is drawn into the lock screen's
// window, which shows what lies beneath it: no shape there.
void NotchWindowController::applyShape() {
  if (!window_) return;
  const bool shaped = window_->isWindow() && desktop_ && !desktop_->isCompositing();
  if (!shaped) {
    if (!window_->mask().isEmpty()) window_->clearMask();
    return;
  }
  // An empty mask would be no mask: a blank panel keeps one pixel outside.
  window_->setMask(painted_.isEmpty() ? QRegion(-1, -1, 1, 1) : painted_);
}

}  // namespace vizel
