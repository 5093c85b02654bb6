#pragma once
// The black-hole cartoon: a starry panel of deep space with a swirling hole
// opens while the card is dragged; after the release four everyday objects
// and the picture spiral in, the hole hiccups the picture back out and it
// settles as the hero card while the hole closes.

#include "Zazur/portal/PortalStageInput.h"

#include <QImage>
#include <QPainter>

namespace zazur {

struct BlackHoleToonPainter {
  PortalStageInput input;
  const QImage* photo = nullptr;
  QSizeF size;

  void paint(QPainter& painter) const;

  // The swallowed objects, drawn around the painter's origin.
  static void drawSock(QPainter& painter, QPointF at, double scale, double angle, double H);
  static void drawDuck(QPainter& painter, QPointF at, double scale, double angle, double H);
  static void drawPlanet(QPainter& painter, double scale, double H);
  static void drawDonut(QPainter& painter, double scale, double H);

 private:
  void drawSpace(QPainter& painter, double open, double t) const;
  void drawHole(QPainter& painter, double open, double squash, double t) const;
  void drawObjects(QPainter& painter, double s) const;
  void drawPictureSpiral(QPainter& painter, double s) const;
};

}  // namespace zazur
