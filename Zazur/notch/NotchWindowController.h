#pragma once
// The window layer of the notch: one non-activating, always-on-top,
// frameless translucent panel at the top centre of every screen the display
// mode chooses, each hosting a NotchRootView. It keeps the panels in step
// with the settings and the screens, hides them while face unlock occupies
// the notch, opens the notch for a waiting update prompt, and turns pointer,
// click, scroll and file-drag input into expansion, collapse, page and track
// changes of the notch view model. Main thread only.

#include "Zazur/notch/NotchGeometry.h"
#include "Zazur/notch/NotchViewBinding.h"
#include "Zazur/notch/NotchViewState.h"
#include "Zazur/system/DragSessionMonitor.h"
#include "Zazur/system/ScrollGestureMonitor.h"
#include "core/notch/SwipeRecognizer.h"
#include "platform/NotchWindowing.h"

#include <QObject>
#include <QRegion>
#include <QTimer>
#include <QWidget>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

namespace zazur::platform {
class X11Desktop;
}

namespace zazur {

class NotchRootView;
class NotchViewModel;
class SettingsStore;

// A notch panel: frameless, always on top, never activated, translucent,
// taking mouse events only while the controller says so.
class NotchPanel : public QWidget {
  Q_OBJECT
 public:
  static constexpr double width = 640;
  static constexpr double height = 260;
  static constexpr int level = platform::NotchWindowing::statusBarLevel + 1;
  static constexpr std::uint32_t collectionBehavior =
      platform::NotchWindowing::canJoinAllSpaces | platform::NotchWindowing::stationary |
      platform::NotchWindowing::ignoresCycle | platform::NotchWindowing::fullScreenAuxiliary;  // 337

  explicit NotchPanel(platform::NotchWindowing& windowing);

  bool ignoresMouseEvents() const { return ignoresMouse_; }
  void setIgnoresMouseEvents(bool ignores);
  // Called with every pointer move over the panel (in our own window the
  // global monitors see nothing).
  std::function<void()> onPointerMoved;
  // A drag of another application entered the pill (its MIME types).
  std::function<void(const QStringList&)> onDragEntered;
  // The panel's frame for a screen frame (points, y up).
  static QRectF frame(const QRectF& screenFrame);
  // Shapes the window to what its pill covers. Where a compositing manager
  // runs, the window keeps its rectangle and per-pixel alpha (smooth
  // corners), and only its input region follows the pill, so the pointer
  // passes through everywhere else; where none runs, nothing of a
  // translucent window stays clear, and a 1-bit window shape cuts it out.
  // Follows a compositing manager that starts or stops.
  void shapeTo(const QRegion& region);
  bool usesWindowShape() const { return !compositing(); }

 protected:
  void mouseMoveEvent(QMouseEvent*) override;
  void showEvent(QShowEvent*) override;
  void dragEnterEvent(QDragEnterEvent*) override;

 private:
  void applyInputTransparency();
  void applyShape();
  bool compositing() const;
  bool ignoresMouse_ = true;
  QRegion painted_;
  std::shared_ptr<platform::X11Desktop> desktop_;
  Subscription compositingChanges_;
};

class NotchWindowController : public QObject {
  Q_OBJECT
 public:
  struct Services {
    std::shared_ptr<platform::Screens> screens;
    std::shared_ptr<platform::EventMonitors> eventMonitors;
    std::shared_ptr<platform::NotchWindowing> windowing;
    Clock* clock = &Clock::system();
  };

  NotchWindowController(NotchViewModel& viewModel, SettingsStore& settings, Services services,
                        NotchPageFactory pages = {}, NotchViewReadings readings = {}, QObject* parent = nullptr);
  ~NotchWindowController() override;

  // Builds the panels and installs every subscription, monitor and the
  // pointer sampler. Called once.
  void show();
  // Hides (true) or shows (false) every panel.
  void setSuppressed(bool suppressed);

  // ---- Readable state (tests, the delegate) -----------------------------
  struct PanelEntry {
    NotchPanel* panel;
    NotchGeometry geometry;
    NotchRootView* root;
  };
  const std::map<std::uint32_t, PanelEntry>& panels() const { return panels_; }
  std::optional<std::uint32_t> primaryScreenID() const { return primaryScreenID_; }
  bool isSuppressed() const { return isSuppressed_; }
  bool isHiddenForFullScreen(std::uint32_t displayID) const { return hiddenForFullScreen_.count(displayID) > 0; }
  bool isOpenForFileDrag() const { return isOpenForFileDrag_; }
  const SwipeRecognizer& swipeRecognizer() const { return swipeRecognizer_; }

  // ---- The operations of the panels -----------------------------------
  // Hit rectangle of one panel's pill (points, y up), half-open.
  QRectF pillRect(const PanelEntry& entry) const;
  static bool contains(const QRectF& rect, QPointF point);
  bool isPointerOnPill() const;
  void updateMouseCapture(QPointF pointer);
  void samplePointer();
  // Whether the pointer is being sampled now: always where the display does
  // not report motion; otherwise while it moves and while the notch is open.
  bool isSamplingPointer() const { return pointerTimer_.isActive(); }
  void expandByClick(std::uint32_t displayID);
  void handleScroll(const platform::InputEvent& event);
  void perform(NotchSwipeAction action);
  void fileDragMoved(QPointF point);
  void fileDragEnded();
  void setExpanded(bool expanded);
  void openPendingUpdatePrompt();
  void applyScreens();
  void applyPanelOptions();
  // Pushes the model's state into every root view.
  void refreshViews();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  bool isVisible(const PanelEntry& entry) const;
  void collapseWithoutScreen();
  void followExpansion();
  // Hides the panels of screens a full-screen active window covers while the
  // setting asks for it, and keeps the others above such a window.
  void applyFullScreen();
  bool shouldShow(std::uint32_t displayID) const;

  NotchViewModel& viewModel_;
  SettingsStore& settings_;
  Services services_;
  NotchPageFactory pages_;
  NotchViewReadings readings_;
  NotchActions actions_;
  std::map<std::uint32_t, PanelEntry> panels_;
  std::optional<std::uint32_t> primaryScreenID_;
  QTimer pointerTimer_;
  Subscription pointerMotion_;
  bool movedSinceSample_ = false;
  std::vector<QRectF> restingPillRects_;
  void pointerMoved();
  ScrollGestureMonitor scrollMonitor_;
  SwipeRecognizer swipeRecognizer_;
  DragSessionMonitor dragMonitor_;
  bool isOpenForFileDrag_ = false;
  bool isSuppressed_ = false;
  std::set<std::uint32_t> hiddenForFullScreen_;
  // Drag strips over the closed pills, up while a drag of another
  // application is under way.
  std::vector<Subscription> dragAreas_;
  bool shown_ = false;
  bool applyPending_ = false;
  bool screenCheckPending_ = false;
  SubscriptionBag cancellables_;
};

}  // namespace zazur
