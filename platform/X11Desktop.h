#pragma once
// What the notch asks of the X display beyond Qt: that the pointer moved
// anywhere on the display (XInput 2 raw motion on the root window, so the
// pointer needs no polling while it rests), and whether the active window
// is full screen (_NET_WM_STATE_FULLSCREEN) over an area. Its own connection
// to the display; nothing where there is no X display or no XInput 2.

#include "core/shell/Subscription.h"

#include <QObject>
#include <QRect>

#include <functional>
#include <map>
#include <memory>

struct xcb_connection_t;
class QSocketNotifier;

namespace zazur::platform {

class X11Desktop final : public QObject {
 public:
  // The display of this application when it runs on X11; nothing otherwise.
  static std::shared_ptr<X11Desktop> forThisDisplay();
  ~X11Desktop() override;

  bool reportsPointerMotion() const { return rawMotion_; }
  // Called on the main thread after the pointer moved, at most once per batch
  // of motion events; an inactive token without XInput 2.
  [[nodiscard]] Subscription observePointerMotion(std::function<void()> onMotion);
  // The active window is in the full-screen state and covers `area` (X
  // root coordinates).
  bool activeWindowIsFullScreen(const QRect& area) const;
  // A compositing manager runs: it owns the _NET_WM_CM_S<n> selection of
  // this screen (asked anew each time: one may start or quit meanwhile).
  bool compositingManagerRunning() const;

 private:
  X11Desktop(xcb_connection_t* connection, unsigned root, int screenNumber);
  void readEvents();
  unsigned atom(const char* name) const;

  xcb_connection_t* connection_;
  unsigned root_;
  int screenNumber_;
  bool rawMotion_ = false;
  std::uint8_t xinputOpcode_ = 0;
  QSocketNotifier* notifier_ = nullptr;
  std::map<int, std::function<void()>> observers_;
  int nextObserver_ = 0;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace zazur::platform
