#pragma once
// The drawn face-unlock panel: solid black, continuing the camera housing
// downwards (or a free capsule below the top edge where there is none),
// opening for a scan with the unlock animation (style original) or a compact
// row with a lock glyph (style minimal), breathing while the scan runs. It
// reports the panel's frame so that the rest of the window lets the pointer
// through, and a hover over it asks the controller to activate.

#include "VizelFaceID/unlock/NotchOverlayController.h"

#include "core/shell/FrameTicker.h"
#include "core/shell/Motion.h"

#include <QImage>
#include <QPainterPath>
#include <QPointer>
#include <QRectF>
#include <QRegion>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QPainter;

namespace vizel {

enum class NotchPanelStyle { notch, pill };

// The panel outline, origin top left: a body with concave top ears and
// rounded bottom corners (notch), or a rounded capsule (pill).
QPainterPath notchShapePath(const QRectF& rect, double topRadius, double bottomRadius, NotchPanelStyle style);

// The sizes the panel takes for the controller's state.
struct NotchPanelLayout {
  QSizeF size;  // including the flared ears
  double topRadius = 0;
  double bottomRadius = 0;
  double verticalOffset = 0;
  NotchPanelStyle style = NotchPanelStyle::notch;
  static NotchPanelLayout compute(const NotchGeometry& geometry, bool expanded, bool positioned, bool minimal,
                                  bool hovering);
};

// One frame of an unlock clip: `progress` 0…1 through the clip.
void paintScanMedia(QPainter& p, const QRectF& rect, ScanMedia media, double progress);
// The open panel's message that face recognition is unavailable: the struck
// glyph, its title and the hint to type the password.
QString unavailableTitle();
QString unavailableHint();
void paintUnavailable(QPainter& p, const QRectF& panel, bool physicalNotch);

// What the unlock animation shows: the still picture while the overlay waits
// or scans, or a clip for the success or failure that plays once from its
// first frame and then holds its last one. Applying the media it already
// shows changes nothing. A new clip is revealed over the still picture once
// its first frame is drawn, or 0.6 s after it was applied at the latest.
class ScanAnimationHost {
 public:
  static constexpr double clipDuration = 1.2;
  static constexpr double revealFallback = 0.6;

  ScanAnimationHost(zazur::Clock& clock, std::function<void()> changed);
  void apply(ScanMedia media);
  // The view drew the clip's first frame.
  void frameDrawn();
  std::optional<ScanMedia> media() const { return media_; }
  bool showsClip() const { return revealed_; }
  // 0…1 through the clip (held at 1 at its end), at `now`.
  double progress(double now) const;
  bool isPlaying(double now) const { return revealed_ && progress(now) < 1; }
  // How many times a clip started from its first frame.
  int clipStarts() const { return clipStarts_; }

 private:
  zazur::Clock& clock_;
  std::function<void()> changed_;
  std::optional<ScanMedia> media_;
  double startedAt_ = 0;
  bool revealed_ = false;
  int clipStarts_ = 0;
  zazur::Subscription fallback_;
};

// The drawn state of the panel at one instant: where it is, its corners,
// and how its content and shadow are shown.
struct NotchPanelFrame {
  QRectF panel;  // in the view
  double topRadius = 0, bottomRadius = 0;
  double contentBlur = 0, contentOpacity = 0, contentScale = 0;
  double shadowOpacity = 0;
  double expansion = 0, position = 0, pulse = 0;  // 0…1 (springs may overshoot)
  NotchPanelStyle style = NotchPanelStyle::notch;
};

class NotchOverlayView final : public QWidget {
 public:
  static constexpr int rootWidth = 434;
  static int rootHeight(bool physicalNotch) { return physicalNotch ? 374 : 383; }

  NotchOverlayView(NotchOverlayController& controller, zazur::Clock& clock, QWidget* parent = nullptr);

  // Where the panel is drawn, in this widget (top-left origin).
  QRectF panelRect() const;
  // The drawn state at the clock's present.
  NotchPanelFrame frame() const;
  bool isAnimating() const;
  // Whether frames are being drawn (none while nothing moves).
  bool isTicking() const { return ticker_.isTicking(); }
  // Where the unlock animation sits in an open panel of the style original
  // (`panel` includes the ears).
  static QRectF clipRect(const QRectF& panel, bool physicalNotch);
  const ScanAnimationHost& animation() const { return animation_; }
  std::function<void(std::optional<QRectF>)> onPanelRectChanged;
  // The panel's outline in whole pixels of this widget: what of the window
  // shows where no compositing manager blends it with the desktop.
  QRegion paintedRegion() const;
  std::function<void(const QRegion&)> onPaintedRegionChanged;
  // Holds the clip at a fixed point (snapshots); negative lets it run.
  void setFrozenProgress(double progress);
  // The onboarding's content and its panel size (body, without the ears);
  // shown while the phase is onboarding.
  void setOnboardingContent(QWidget* content, std::function<QSize()> panelSize, bool enrollStep);
  void setHovering(bool hovering);

 protected:
  void paintEvent(QPaintEvent*) override;
  void enterEvent(QEnterEvent*) override;
  void leaveEvent(QEvent*) override;
  void mouseMoveEvent(QMouseEvent*) override;

 private:
  using Phase = NotchOverlayController::Phase;
  void stateChanged();
  void phaseChanged(Phase phase);
  void scheduleChoreography();
  void startScanPulse();
  void stopScanPulse();
  void setPulseDimmed(bool dimmed, const zazur::Motion& motion);
  bool tick(double now);
  void placeOnboarding(const NotchPanelFrame& f);
  void paintShadow(QPainter& p, const NotchPanelFrame& f);
  void reportPanelRect();
  bool targetExpanded() const;
  bool targetPositioned() const;
  NotchPanelLayout targetLayout(bool expanded) const;
  bool isMinimal() const;

  NotchOverlayController& controller_;
  zazur::Clock& clock_;
  zazur::SubscriptionBag subscriptions_;
  zazur::FrameTicker ticker_;
  ScanAnimationHost animation_;
  double frozenProgress_ = -1;
  bool hovering_ = false;
  bool lockOpen_ = false;
  Phase lastPhase_ = Phase::closed;
  bool docked_ = false;
  // The drawn copies of expansion and position, each with its animation.
  bool visualExpanded_ = false, visualPositioned_ = false;
  zazur::AnimatedScalar expansion_, position_, hover_, pulse_;
  zazur::AnimatedScalar onboardingWidth_, onboardingHeight_;
  zazur::Subscription choreography_;
  zazur::Subscription pulseTask_;
  std::shared_ptr<std::function<void()>> pulseLoop_;
  bool pulseDimmed_ = false;
  QPainterPath onboardingEdge_;
  std::optional<QRectF> reportedRect_;
  QRegion reportedRegion_;
  // The shadow of a panel at rest, kept as a picture in device pixels once a
  // frame draws the same shadow as the one before.
  struct ShadowLook {
    QRectF panel;
    double topRadius = 0, bottomRadius = 0, opacity = 0, scale = 0;
    NotchPanelStyle style = NotchPanelStyle::notch;
    bool operator==(const ShadowLook&) const = default;
  };
  ShadowLook shadowLook_;
  QImage shadow_;
  QPoint shadowAt_;
  QPointer<QWidget> onboarding_;
  std::function<QSize()> onboardingSize_;
  bool onboardingEnroll_ = false;
};

}  // namespace vizel
