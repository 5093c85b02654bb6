#pragma once
// The edge HUD: a narrow vertical glass capsule at the left or right edge of
// the main screen that shows the volume and brightness sliders instead of
// the notch when the HUD style is edge. The controller places and shows the
// panel while the notch view model's active overlay is one of those two; the
// view draws the level.

#include "Zazur/notch/design/ContentTransitions.h"
#include "Zazur/notch/design/Motion.h"
#include "core/overlay/OverlayEvent.h"
#include "core/overlay/OverlayPresentation.h"
#include "core/shell/Clock.h"
#include "core/shell/SettingsEnums.h"
#include "core/shell/Subscription.h"

#include <QColor>
#include <QPointer>
#include <QRectF>
#include <QWidget>

#include <optional>

namespace zazur {

class NotchViewModel;
class SettingsStore;

namespace platform {
class NotchWindowing;
class X11Desktop;
class Screens;
}  // namespace platform

namespace EdgeHUD {

inline constexpr double panelWidth = 64;
inline constexpr double panelHeight = 200;
inline constexpr double capsuleWidth = 56;
inline constexpr double edgeInset = 18;
inline constexpr int windowLevel = 26;                 // the status-bar level plus one
inline constexpr std::uint32_t collectionBehavior = 337;  // all spaces, stationary, no cycling, full-screen auxiliary

// Volume and brightness events.
bool isSlider(const std::optional<OverlayEvent>& overlay);
// The panel shows for a slider event with the edge style, on a main screen.
bool shows(const std::optional<OverlayEvent>& overlay, HUDStyle style, bool hasMainScreen);
// The panel's origin (bottom-left, points, y up) on a visible frame.
QPointF panelOrigin(const QRectF& visibleFrame, bool onRight);

// The slider's fraction, clamped to 0…1 (0 without one).
double fraction(const OverlayPresentation& presentation);
// 200 × fraction, at least 10 while the fraction is above 0; 0 at 0.
double fillHeight(double fraction);
// Dark (black at 75 %) over a fill above 0.2, white otherwise.
QColor iconColor(double fraction);
// The rounded percentage, "N por cento".
QString accessibilityValue(double fraction);

}  // namespace EdgeHUD

class EdgeHUDView : public QWidget {
 public:
  explicit EdgeHUDView(Clock& clock = Clock::system(), QWidget* parent = nullptr);

  // The overlay to draw (anything but a slider draws nothing) and the fill
  // colour (the view model's sensory fill colour).
  void setOverlay(const std::optional<OverlayEvent>& overlay, const QColor& fill);
  void setReduceMotion(bool reduceMotion) { reduceMotion_ = reduceMotion; }
  // Starts the exit (a fade and a scale down to 0.92) of what is shown and
  // returns how long it takes; 0 when nothing animates (nothing shown, or
  // reduced motion). setOverlay() then clears or brings it back.
  double leave();
  bool isLeaving() const { return leaving_; }

  std::optional<OverlayPresentation> presentation() const { return presentation_; }
  // The fill's height now (it eases towards its target over 0.15 s).
  double shownFillHeight() const;
  QSize sizeHint() const override { return {int(EdgeHUD::panelWidth), int(EdgeHUD::panelHeight)}; }

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  Clock& clock_;
  std::optional<OverlayPresentation> presentation_;
  QColor fill_ = Qt::white;
  AnimatedScalar fillHeight_;
  AnimatedScalar appearance_{0};  // 0 hidden … 1 shown: scale from 0.92 with a fade
  SymbolSwap symbol_;
  bool reduceMotion_ = false;
  bool leaving_ = false;
  QTimer* ticker_;
};

class EdgeHUDController : public QObject {
 public:
  EdgeHUDController(NotchViewModel& viewModel, SettingsStore& settings, platform::Screens& screens,
                    platform::NotchWindowing* windowing = nullptr, Clock& clock = Clock::system(),
                    QObject* parent = nullptr);
  ~EdgeHUDController() override;

  // Follows the active overlay and the two settings (also once at once).
  void start();

  QWidget* panel() const { return panel_; }
  EdgeHUDView* view() const { return view_; }
  // The panel is on screen (also while it animates out).
  bool isShown() const;
  // The panel's frame in points (y up), as last placed.
  QRectF panelFrame() const { return frame_; }

 private:
  void update(const std::optional<OverlayEvent>& overlay, HUDStyle style, bool onRight);
  // Per-pixel alpha where a compositing manager runs; elsewhere nothing of a
  // translucent window stays clear, so a 1-bit shape cuts it to the capsule.
  void applyShape();

  NotchViewModel& viewModel_;
  SettingsStore& settings_;
  platform::Screens& screens_;
  QPointer<QWidget> panel_;
  EdgeHUDView* view_;
  Clock& clock_;
  QRectF frame_;
  Subscription hideAfterExit_;
  SubscriptionBag cancellables_;
  std::shared_ptr<platform::X11Desktop> desktop_;
  Subscription compositingChanges_;
};

}  // namespace zazur
