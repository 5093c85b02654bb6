#pragma once
// The overlay panel: a frameless, translucent, input-transparent window over
// the whole screen that draws the portal scene on every display frame while
// a card is shown, and the failure note above it.

#include "Zazur/portal/PortalOverlayModel.h"
#include "Zazur/portal/PortalScene.h"
#include "core/shell/Clock.h"

#include <QTimer>
#include <QWidget>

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
  static QString text() { return QStringLiteral("Não foi possível receber"); }
};

class PortalOverlayView : public QWidget {
 public:
  static constexpr int windowLevel = 25;
  static constexpr std::uint32_t collectionBehavior = 0x151;

  PortalOverlayView(PortalOverlayModel& model, Clock& clock, platform::NotchWindowing* windowing);

  // The scene of the model at a date (what a frame draws).
  static PortalScene scene(const PortalOverlayModel& model, const QDateTime& date);
  // Renders one frame of the model at a date into an image of `size` points.
  static QImage render(const PortalOverlayModel& model, const QDateTime& date, double scale = 1);

  void setGlobalGeometry(const QRectF& rect);
  void present();
  void dismiss();

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void frame();

  PortalOverlayModel& model_;
  Clock& clock_;
  QTimer ticker_;
  QImage lastFrame_;
  int frames_ = 0;
};

}  // namespace zazur
