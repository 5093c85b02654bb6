#pragma once
// The lock-screen island: in the island layout, while locked and something
// plays, a small glass pill with the track over the lock screen, which opens
// into a panel with controls and lyrics. The controller builds its one
// window once (while unlocked), puts it on a space above the login
// interface, lays it in the band of the chosen display, fades it in and out
// and keeps it placed after display changes and wake. Main thread only.

#include "Zazur/lockscreen/LockPanel.h"
#include "core/shell/Clock.h"
#include "core/shell/Log.h"
#include "core/shell/Published.h"
#include "core/shell/Subscription.h"
#include "platform/LockScreenSpace.h"
#include "platform/PowerManagement.h"
#include "platform/Screens.h"

#include <QPointer>
#include <QRectF>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace zazur {

class NotchViewModel;
class LockIslandView;

// The island's state shared with its view.
class LockIslandModel {
 public:
  Published<bool> isPanelOpen{false};
  Published<bool> showsLyrics{true};
  bool isVisible = false;  // faded in
  // Set by the delegate: the user tapped the artwork in the pill or panel.
  std::function<void()> onOpenArtwork;
};

// Readies one window for the lock screen and puts it on a new space of the
// layer; `name` labels the log lines.
struct LockScreenWindow {
  static bool place(LockPanel& window, platform::LockScreenLayer layer, platform::LockScreenSpace& space,
                    const QString& name);
  static const Logger& logger();
};

class LockIslandController {
 public:
  struct Services {
    std::shared_ptr<platform::Screens> screens;
    std::shared_ptr<platform::PowerManagement> power;  // the wake notification
    platform::NotchWindowing* windowing = nullptr;
    Clock* clock = nullptr;
  };

  LockIslandController(std::shared_ptr<platform::LockScreenSpace> space, NotchViewModel& viewModel, Services services);
  ~LockIslandController();

  // Builds and places the window once; nothing while a window exists or no
  // display resolves.
  void prepare();
  // Fades the island in or out; nothing without a window.
  void setVisible(bool visible);
  // The next showing starts a new lock (lyrics from the setting); builds the
  // window when there is none.
  void beginNewLock();
  // Where the window goes on the chosen display (global points, y up).
  std::optional<QRectF> bandFrame() const;

  LockIslandModel& model() { return model_; }
  LockPanel* window() const { return window_; }
  LockIslandView* view() const;
  bool startsNewLock() const { return startsNewLock_; }

  static constexpr double fadeDuration = 0.3;

 private:
  void refreshPlacement();
  std::shared_ptr<platform::LockScreenSpace> space_;
  NotchViewModel& viewModel_;
  Services services_;
  LockIslandModel model_;
  QPointer<LockPanel> window_;
  std::vector<Subscription> systemObservers_;
  bool startsNewLock_ = true;
};

}  // namespace zazur
