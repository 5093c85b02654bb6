#pragma once
// The overlay panel: a frameless, translucent, input-transparent window over
// the whole screen that draws the portal scene on every display frame while
// a card is shown, and the failure note above it.

#include "Zazur/portal/PortalOverlayModel.h"
#include "Zazur/portal/PortalScene.h"
#include "core/shell/Clock.h"

#include <QTimer>
#include <QWidget>

#include <memory>

namespace zazur {

namespace platform {
class NotchWindowing;
}

// The capsule message shown when a transfer fails after the release.
struct PortalFailureNote {
  double since = 0;  // seconds since the failure
  QSizeF screen;
  double opacity() const;
  void paint(QPainter& painter) const;
  // Where `paint` draws (the capsule and its halo); empty while it is hidden.
  QRectF bounds() const;
  static QString text() { return QStringLiteral("Não foi possível receber"); }

 private:
  QRectF box() const;
};

// The window takes one of two forms, chosen as it appears: where a
// compositing manager blends windows, a per-pixel-alpha window; where none
// does (a clear pixel would show black), an opaque window that draws the
// screen as it was under it beneath the effect. Both ignore the pointer (an
// empty input shape) and neither is cut to a mask. Frames are drawn on a
// thread of their own into reused buffers; the window shows the newest one.
// The window lies outside the window manager (override-redirect on X11): a
// managed window that goes leaves the manager's frame on the screen until the
// manager takes it away, and a full-screen frame is the whole screen black.
// The manager then keeps no layers for it: it is stacked when it appears.
class PortalOverlayView : public QWidget {
 public:
  static constexpr int windowLevel = 25;
  static constexpr std::uint32_t collectionBehavior = 0x151;

  PortalOverlayView(PortalOverlayModel& model, Clock& clock, platform::NotchWindowing* windowing);
  ~PortalOverlayView() override;

  // The scene of the model at a date (what a frame draws).
  static PortalScene scene(const PortalOverlayModel& model, const QDateTime& date);
  // Renders one frame of the model at a date into an image of `size` points.
  static QImage render(const PortalOverlayModel& model, const QDateTime& date, double scale = 1);

  void setGlobalGeometry(const QRectF& rect);
  void present();
  void dismiss();

  // Shown over a compositing manager (per-pixel alpha), else opaque over `under()`.
  bool composited() const { return composited_; }
  // The screen under the window as it was when the window appeared (opaque form only).
  const QImage& under() const { return under_; }
  // The newest finished frame and how many have arrived since the window appeared.
  const QImage& lastFrame() const { return lastFrame_; }
  int framesShown() const { return framesShown_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  class Frames;
  void frame();
  // A finished frame arrived that differs from the background within `drawn`.
  void showFrame(const QRect& drawn);

  PortalOverlayModel& model_;
  Clock& clock_;
  platform::NotchWindowing* windowing_;
  QTimer ticker_;
  QImage lastFrame_;
  QImage under_;
  bool composited_ = true;
  int framesShown_ = 0;
  QRect shownDrawn_;  // where the frame the window shows differs from the background
  int generation_ = 0;
  std::unique_ptr<Frames> frames_;
};

}  // namespace zazur
