#pragma once
// The drawn face-unlock panel: solid black, continuing the camera housing
// downwards (or a free capsule below the top edge where there is none),
// opening for a scan with the unlock animation (style original) or a compact
// row with a lock glyph (style minimal), breathing while the scan runs. It
// reports the panel's frame so that the rest of the window lets the pointer
// through, and a hover over it asks the controller to activate.

#include "VizelFaceID/unlock/NotchOverlayController.h"

#include <QPainterPath>
#include <QPointer>
#include <QRectF>
#include <QTimer>
#include <QWidget>

#include <functional>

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

class NotchOverlayView final : public QWidget {
 public:
  static constexpr int rootWidth = 434;
  static int rootHeight(bool physicalNotch) { return physicalNotch ? 374 : 383; }

  NotchOverlayView(NotchOverlayController& controller, zazur::Clock& clock, QWidget* parent = nullptr);

  // Where the panel is drawn, in this widget (top-left origin).
  QRectF panelRect() const;
  std::function<void(std::optional<QRectF>)> onPanelRectChanged;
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
  void stateChanged();
  void tick();
  NotchPanelLayout layout() const;
  bool isMinimal() const;

  NotchOverlayController& controller_;
  zazur::Clock& clock_;
  zazur::SubscriptionBag subscriptions_;
  QTimer frameTimer_;
  double mediaStartedAt_ = 0;
  double frozenProgress_ = -1;
  bool hovering_ = false;
  bool pulseDimmed_ = false;
  bool lockOpen_ = false;
  std::optional<QRectF> reportedRect_;
  QPointer<QWidget> onboarding_;
  std::function<QSize()> onboardingSize_;
  bool onboardingEnroll_ = false;
};

}  // namespace vizel
