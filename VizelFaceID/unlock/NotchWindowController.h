#pragma once
// The overlay's window: borderless, transparent, never taking focus unless
// the onboarding needs the keyboard, 434 points wide and as tall as the
// tallest panel (374 with a housing, 383 without), hanging from the top
// centre of the preferred screen. The pointer passes through everywhere but
// the visible panel (widened by 6 points), polled 60 times a second while
// the overlay wants input. While the screen is locked the window goes onto
// the lock-screen space above the login interface.

#include "VizelFaceID/unlock/NotchOverlayController.h"

#include "core/shell/Subscription.h"
#include "platform/LockScreenSpace.h"
#include "platform/Screens.h"

#include <QPointer>
#include <QRectF>
#include <QRegion>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

namespace zazur::platform {
class X11Desktop;
}

namespace vizel {

class NotchOverlayView;

// The preferred screen's geometry: pinned by display number, else the first
// with a housing, else the first screen. Absent when a pinned one is missing.
std::optional<zazur::platform::Screen> preferredScreen(const std::vector<zazur::platform::Screen>& screens,
                                                       const std::optional<QString>& preferredDisplayID);
NotchGeometry geometryFor(const zazur::platform::Screen& screen);

class NotchWindowController final : public OverlayWindow {
 public:
  struct Dependencies {
    std::shared_ptr<zazur::platform::Screens> screens;
    std::function<std::optional<QString>()> preferredDisplayID;
    std::function<bool()> isScreenActuallyLocked;
    std::shared_ptr<zazur::platform::LockScreenSpace> lockScreenSpace;  // may be empty
  };

  explicit NotchWindowController(Dependencies dependencies);
  ~NotchWindowController() override;

  // The content (the overlay view); installed in the window when it exists.
  void setContentView(NotchOverlayView* view);

  void show() override;
  void hide() override;
  bool isVisible() const override;
  void setInteractive(bool interactive, bool key) override;
  NotchGeometry currentGeometry() const override;
  void setInteractiveContentRect(std::optional<QRectF> rect);

  QWidget* window() const { return window_; }
  bool isOnLockScreenSpace() const { return onLockScreenSpace_; }
  bool ignoresMouse() const;
  // One pass of the pointer check, with the pointer at `global` (tests).
  void updateMousePassthrough(QPoint global);

 private:
  void ensureWindow();
  void place();
  void returnToDesktop();
  void updateCursorPolling();
  void applyInputRegion();
  void applyShape();

  Dependencies deps_;
  QPointer<QWidget> window_;
  QPointer<NotchOverlayView> view_;
  bool wantsInteractive_ = false;
  bool wantsKey_ = false;
  bool onLockScreenSpace_ = false;
  std::optional<QRectF> interactiveRect_;
  bool ignoresMouse_ = true;
  // The input region last given to the window; reset wherever Qt may have
  // replaced it (the native window made again, a window flag changed).
  std::optional<QRegion> appliedInput_;
  QTimer cursorPoll_;
  // Where no compositing manager runs, the window's transparent pixels show
  // black: it is shaped to the panel it draws (`painted_`).
  std::shared_ptr<zazur::platform::X11Desktop> desktop_;
  zazur::Subscription compositingChanges_;
  QRegion painted_;
};

}  // namespace vizel
