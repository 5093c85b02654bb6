#pragma once
// The effect picker's drawings: one frame of a portal arrival on a miniature
// Mac screen, and the drawn phone whose photo is dragged off its top edge.

#include "core/portal/PortalStyle.h"

#include <QImage>
#include <QPainter>
#include <QRectF>
#include <QSizeF>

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

  // Paints the phone fitted into `target` (its proportions kept).
  void paint(QPainter& painter, QRectF target) const;
};

// A rounded rectangle with the smoother corners the previews use.
QPainterPath previewRoundedRect(QRectF rect, double radius);

}  // namespace zazur
