#pragma once
// A window of the lock screen: a non-activating, frameless, translucent
// panel at the shielding level that may show without a logged-in user, is
// left out of screen captures and stays on its space. It carries its own
// alpha (animated fades), whether it takes the mouse and whether it is
// ordered in, because the lock screen of this machine hosts it inside its
// own window (see platform::SimulatedLockScreen).

#include "platform/NotchWindowing.h"
#include "platform/Screens.h"

#include <QImage>
#include <QPointer>
#include <QRectF>
#include <QVariantAnimation>
#include <QWidget>

#include <memory>

class QPainter;

namespace zazur {

// What lies under a panel's content when the window hosting the panel
// shows a picture there (platform::HostedWindowBackground): the picture,
// and where the content's top left falls in it, in points.
struct LockPanelUnderlay {
  const QImage* picture = nullptr;
  QPointF contentAt;

  LockPanelUnderlay movedBy(QPoint offset) const { return {picture, contentAt + offset}; }
  // Its part under `rect` (in the content's coordinates), as it is.
  void paint(QPainter& painter, const QRect& rect) const;
};

// Content that can draw all of itself at an opacity straight into the
// painter, each pixel once (no layer of it over another), so that its
// panel fades without drawing it into a layer of the panel's size first.
class LockPanelFading {
 public:
  virtual ~LockPanelFading() = default;
  // `painter` is in the content's own coordinates. With a picture in
  // `under`, content that covers itself with opaque pixels fades over that
  // picture, not over what the painter's image holds: the host paints
  // nothing beneath opaque content. False, having drawn nothing, when it
  // cannot now (layers over one another show): the panel then fades a
  // picture of it over `under`.
  virtual bool paintFaded(QPainter& painter, double opacity, const LockPanelUnderlay& under) = 0;
};

class LockPanel : public QWidget {
 public:
  // The shielding window level of the window server.
  static constexpr int shieldingWindowLevel = 2147483628;
  // Stationary, ignores cycling, full-screen auxiliary.
  static constexpr std::uint32_t collectionBehavior = 0x150;

  // `content` fills the panel. Geometry is given in global points, y up,
  // converted with the screen list.
  LockPanel(QWidget* content, std::shared_ptr<platform::Screens> screens,
            platform::NotchWindowing* windowing = nullptr);

  QWidget* content() const { return content_; }

  void setFrame(const QRectF& frame);  // global points, y up
  const QRectF& frame() const { return frame_; }

  double alpha() const { return alpha_; }
  // The value the running fade ends at (the alpha when none runs).
  double targetAlpha() const { return target_; }
  void setAlpha(double alpha);
  void animateAlpha(double alpha, double seconds);

  bool ignoresMouseEvents() const { return ignoresMouse_; }
  void setIgnoresMouseEvents(bool ignores);

  bool isOrderedIn() const { return orderedIn_; }
  void orderFrontRegardless();
  void orderOut();

 protected:
  void resizeEvent(QResizeEvent*) override;
  void changeEvent(QEvent* event) override;

 private:
  void apply();
  QWidget* content_;
  std::shared_ptr<platform::Screens> screens_;
  QRectF frame_;
  double alpha_ = 1;
  double target_ = 1;
  bool ignoresMouse_ = false;
  bool orderedIn_ = false;
  QVariantAnimation fade_;
};

}  // namespace zazur
