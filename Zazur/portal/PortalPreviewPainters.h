#pragma once
// The effect picker's drawings: one frame of a portal arrival on a miniature
// Mac screen, and the drawn phone whose photo is dragged off its top edge.

#include "core/portal/PortalStyle.h"

#include <QImage>
#include <QPainter>
#include <QRectF>
#include <QSizeF>
#include <QTransform>

namespace zazur {

class PortalPreviewWallpaper;
class PortalStageStills;

struct PortalMiniScreenFrame {
  PortalStyle style = PortalStyle::portal;
  double t = 0;
  QSizeF virtualScreen{640, 480};
  QSizeF display{320, 240};
  bool live = false;
  const PortalPreviewWallpaper* backdrop = nullptr;
  const PortalStageStills* stills = nullptr;
  // The desktop layer drawn beforehand (desktopLayer), kept by a caller that
  // paints many frames; none draws it with the frame.
  const QImage* desktop = nullptr;
  // The target holds the desktop layer already: only what moves is painted.
  bool desktopUnder = false;

  // Paints into the rectangle (0, 0, display), clipped to it.
  void paint(QPainter& painter) const;
  // The desktop under the effect (picture or gradient) at `display` size.
  QImage desktopLayer(double devicePixelRatio) const;

 private:
  void paintDesktop(QPainter& painter) const;
};

struct PortalPhoneGestureFrame {
  PortalStyle style = PortalStyle::portal;
  double t = 0;

  // The phone's layers, bottom to top: the device with its rim, the screen's
  // still photo grid, what moves on the screen (glow, card, finger), the
  // island. The moving layers painted without the still screen are not
  // clipped to its rounded corners: the caller masks them.
  enum Layer { body = 1, screenStill = 2, screenMotion = 4, island = 8, all = 15 };
  using Layers = int;

  // Paints the phone fitted into `target` (its proportions kept).
  void paint(QPainter& painter, QRectF target, Layers layers = all) const;
  // Design space to `target`, and the screen in design space.
  static QTransform transform(QRectF target);
  static QRectF screenRect();
};

// A rounded rectangle with the smoother corners the previews use.
QPainterPath previewRoundedRect(QRectF rect, double radius);

}  // namespace zazur
