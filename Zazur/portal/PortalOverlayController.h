#pragma once
// Owns the full-screen, click-through portal overlay and drives it from the
// phone's portal events: the phase machine, the dates on the model, the
// style really shown, the hiding, the spoken outcome and the watchdog that
// gives up drags that never end.

#include "Zazur/portal/PortalBackdrop.h"
#include "Zazur/portal/PortalOverlayModel.h"
#include "core/portal/PortalMoment.h"
#include "core/portal/PortalOverlayState.h"
#include "core/shell/Clock.h"
#include "platform/NotchWindowing.h"
#include "platform/Screens.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>
#include <optional>

namespace zazur {

class PortalOverlayView;

class PortalOverlayController : public QObject {
 public:
  struct Environment {
    Clock& clock = Clock::system();
    std::shared_ptr<platform::Screens> screens;
    std::shared_ptr<platform::NotchWindowing> windowing;
    // Speaks a text to assistive technologies; logs when unset.
    std::function<void(const QString&)> announce;
    // Tests run without the panel.
    bool showsPanel = true;
    // The desktop picture and window list for backdrop-based effects.
    PortalBackdrop::Environment backdrop;
  };

  explicit PortalOverlayController(Environment environment);
  ~PortalOverlayController() override;

  // Written by the owner.
  PortalStyle style = PortalStyle::portal;
  bool showsEffect = true;
  bool shortensRepeats = true;
  std::optional<QString> readableFolder;
  // The phase machine (the demo player applies its events to it too).
  PortalOverlayState state;

  PortalOverlayModel& model() { return model_; }
  PortalBackdrop& backdrop() { return backdrop_; }
  const PortalOverlayModel& model() const { return model_; }

  // The calling contract for every event: remember the phase, apply the
  // event at the uptime, start on a begin, then update from the old phase.
  void handle(const CatchPortalEvent& event);
  void start(const CatchPortalCard& card);
  void update(const PortalOverlayState::Phase& old, double t);
  void hide(double delay);

  static PortalMoment moment(const PortalOverlayModel& model, const QDateTime& date);

  bool isShown() const { return shown_; }
  std::optional<QDateTime> lastFullScene() const { return lastFullScene_; }
  // The delay of the pending hiding, for tests.
  std::optional<double> pendingHideDelay() const { return hideDelay_; }
  PortalOverlayView* view() const { return view_.get(); }

 private:
  void announce(const QString& text);
  void scheduleWatchdog();
  void orderOut();
  std::optional<platform::Screen> screen() const;
  bool fullScreenAppInFront(const platform::Screen& screen) const;

  Environment env_;
  PortalOverlayModel model_;
  PortalBackdrop backdrop_{env_.backdrop};  // after the model it writes into
  std::unique_ptr<PortalOverlayView> view_;
  Subscription watchdog_;
  Subscription hideWork_;
  std::optional<double> hideDelay_;
  std::optional<QDateTime> lastFullScene_;
  bool shown_ = false;
};

}  // namespace zazur
