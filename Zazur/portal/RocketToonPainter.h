#pragma once
// The rocket cartoon: a portal opens at the right edge while the card is
// dragged; on release the card flies into a docked rocket, which cruises
// across the screen with the picture in its porthole, drops it at its
// resting place with a burst and leaves through the upper right.

#include "Zazur/portal/PortalStageInput.h"
#include "core/portal/RocketToonPath.h"

#include <QImage>
#include <QPainter>

namespace zazur {

struct RocketToonPainter {
  PortalStageInput input;
  const QImage* photo = nullptr;
  QSizeF size;
  RocketToonPath::Variant variant = RocketToonPath::Variant::tour;

  // The flight read from "ZAZUR_FOGUETE" once per process ("eight" only).
  static RocketToonPath::Variant processVariant();

  void paint(QPainter& painter) const;

 private:
  QPointF releasePoint() const;
  QPointF dock() const;
  void drawPortal(QPainter& painter, double open) const;
  void drawRocket(QPainter& painter, QPointF at, double angle, bool carrying) const;
  void drawTrail(QPainter& painter, const RocketToonPath& path) const;
  void drawSwallow(QPainter& painter, const RocketToonPath& path) const;
  void drawArrival(QPainter& painter) const;
  void drawFramedPicture(QPainter& painter, QPointF center, QSizeF size, double scale, double opacity) const;
};

}  // namespace zazur
