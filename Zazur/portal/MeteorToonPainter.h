#pragma once
// The meteor cartoon: a night panel with a planet, hills, reeds and a puddle
// with a paper boat; on release the card becomes a purple meteor that falls
// burning into the puddle, splashes, and the picture leaps out to its
// resting place.

#include "Zazur/portal/PortalStageInput.h"
#include "core/portal/Toon.h"

#include <QImage>
#include <QPainter>

namespace zazur {

struct MeteorToonPainter {
  PortalStageInput input;
  const QImage* photo = nullptr;
  QSizeF size;

  void paint(QPainter& painter) const;

 private:
  void drawBackdrop(QPainter& painter, const ToonClock& c) const;
  void drawPuddle(QPainter& painter, const ToonClock& c, double opening) const;
  void drawRock(QPainter& painter, QPointF at, double angle, double scale, double heat) const;
  void drawEmbers(QPainter& painter, double s) const;
  void drawFlame(QPainter& painter, QPointF at, double direction, double heat) const;
  void drawSteam(QPainter& painter, const ToonClock& c) const;
  void drawCrown(QPainter& painter, const ToonClock& c) const;
  void drawFalling(QPainter& painter, double s) const;
  void drawIncomingCard(QPainter& painter, QPointF at, double angle, double scale, double fade) const;
};

}  // namespace zazur
