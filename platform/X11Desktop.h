#pragma once
// What the notch asks of the X display beyond Qt: that the pointer moved
// anywhere on the display, and whether the active window is full screen
// (_NET_WM_STATE_FULLSCREEN) over an area. Its own connection to the display;
// nothing where there is no X display or no XInput 2.
//
// Moves come from XInput 2.2 raw motion on the root window, which the server
// sends also while another client holds a pointer grab (menus, window moves,
// drags). A warp (remote desktops, automation tools) moves the pointer
// without any device event, so while anyone observes, a slow resting sample
// reads the pointer a few times a second and reports a position that changed.
//
// It also follows, through XFixes, who owns two selections: the screen's
// compositing manager selection (_NET_WM_CM_S<n>), so windows choose between
// per-pixel alpha and a 1-bit shape, and "XdndSelection", which a drag source
// takes when a drag starts. And it reports wheel clicks anywhere on the
// display (raw button events 4-7), which no window of ours would see.

#include "core/shell/Subscription.h"
#include "platform/ObserverList.h"

#include <QObject>
#include <QPoint>
#include <QRect>

#include <functional>
#include <map>
#include <memory>
#include <optional>

struct xcb_connection_t;
class QSocketNotifier;
class QTimer;

namespace zazur::platform {

class X11Desktop final : public QObject {
 public:
  // The display of this application when it runs on X11; nothing otherwise.
  static std::shared_ptr<X11Desktop> forThisDisplay();
  // The one the application shares, made on first use; nothing off X11.
  static std::shared_ptr<X11Desktop> shared();
  ~X11Desktop() override;

  // How often a resting pointer is read, for moves no event reports.
  static constexpr int restingSampleMilliseconds = 250;

  bool reportsPointerMotion() const { return rawMotion_; }
  // Called on the main thread after the pointer moved, at most once per batch
  // of motion events; an inactive token without XInput 2.
  [[nodiscard]] Subscription observePointerMotion(std::function<void()> onMotion);
  // The active window is in the full-screen state and covers `area` (X
  // root coordinates).
  bool activeWindowIsFullScreen(const QRect& area) const;

  // Whether the two selections below are followed (XFixes is there).
  bool followsSelections() const { return xfixes_; }
  // Told when another window becomes the active one, or the active one
  // changes its state (full screen) or geometry.
  [[nodiscard]] Subscription observeActiveWindow(std::function<void()> onChange);
  // A compositing manager runs on this screen.
  bool isCompositing() const { return compositing_; }
  [[nodiscard]] Subscription observeCompositing(std::function<void(const bool&)> onChange);
  // A drag source holds the XDND selection: a drag is under way (or the
  // last one's source keeps it; the drag ends with its button).
  bool isDragSelectionOwned() const { return dragOwned_; }
  // Told when the XDND selection is let go or taken, also by the source
  // that holds it already: every drag takes it anew as it starts.
  [[nodiscard]] Subscription observeDragSelection(std::function<void(const bool&)> onChange);
  // Takes in (and tells) everything the server has sent up to now: one
  // round trip.
  void catchUp();
  // Wheel clicks anywhere: dy > 0 up, dx > 0 right, one per click.
  [[nodiscard]] Subscription observeWheel(std::function<void(const int& dx, const int& dy)> onWheel);

 private:
  X11Desktop(xcb_connection_t* connection, unsigned root, int screenNumber);
  void readEvents();
  void sampleResting();
  void notifyMotion();
  // Only an atom the server knows, unless `create`.
  unsigned atom(const char* name, bool create = false) const;
  void watchSelections();
  void trackActiveWindow();
  bool ownerOf(unsigned selection) const;

  xcb_connection_t* connection_;
  unsigned root_;
  bool rawMotion_ = false;
  std::uint8_t xinputOpcode_ = 0;
  QSocketNotifier* notifier_ = nullptr;
  QTimer* restingSample_ = nullptr;
  std::optional<QPoint> restingPointer_;
  std::map<int, std::function<void()>> observers_;
  int nextObserver_ = 0;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  std::uint8_t xfixesEvent_ = 0;
  bool xfixes_ = false;
  unsigned cmSelection_ = 0, dragSelection_ = 0;
  bool compositing_ = false, dragOwned_ = false;
  ObserverList<bool> compositingObservers_, dragObservers_;
  ObserverList<int, int> wheelObservers_;
  ObserverList<> activeWindowObservers_;
  unsigned activeAtom_ = 0, stateAtom_ = 0, activeWindow_ = 0;
};

}  // namespace zazur::platform
