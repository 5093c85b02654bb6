#pragma once
// The goal cartoon: a night pitch rises while the card is dragged; on
// release the card becomes the ball at the striker's feet, the shot beats
// the keeper, "GOL!" pops, and the ball flies back out and turns into the
// picture before the pitch sinks away.

#include "Zazur/portal/PortalStageInput.h"
#include "core/portal/Toon.h"

#include <QImage>
#include <QPainter>

namespace zazur {

struct GoalToonPainter {
  PortalStageInput input;
  const QImage* photo = nullptr;
  QSizeF size;

  void paint(QPainter& painter) const;
  static QString title() { return QStringLiteral("GOL!"); }

 private:
  void drawFloodlights(QPainter& painter, const ToonClock& c) const;
  void drawGrass(QPainter& painter) const;
  void drawGoal(QPainter& painter, const ToonClock& c) const;
  void drawKeeper(QPainter& painter, const ToonClock& c) const;
  void drawStriker(QPainter& painter, const ToonClock& c) const;
  void drawBall(QPainter& painter, QPointF at, double spin, double squash, double alpha) const;
  void drawGoalWord(QPainter& painter, const ToonClock& c, bool still) const;
  void drawFlight(QPainter& painter, const ToonClock& c) const;
};

}  // namespace zazur
