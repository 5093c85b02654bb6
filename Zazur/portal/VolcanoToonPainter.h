#pragma once
// The volcano cartoon: a magenta volcano rises out of a lava lake under a
// night sky while the card is dragged; on release it swallows the card,
// shakes, erupts (smoke, fountain, bombs, sparks, bats) and throws out a
// magma rock that cracks open and lets the picture fly to its resting place.

#include "Zazur/portal/PortalStageInput.h"
#include "core/portal/VolcanoToonTimeline.h"

#include <QImage>
#include <QPainter>
#include <QPainterPath>

namespace zazur {

struct VolcanoToonPainter {
  PortalStageInput input;
  const QImage* photo = nullptr;
  QSizeF size;

  void paint(QPainter& painter) const;
  // Where `paint` can draw, in the canvas's coordinates: the stage panel and
  // the bombs flying off it, and the picture on its way.
  QRectF bounds() const;

  // One bat at `at` (where the wings meet), `size` points to the wing's
  // first control, wings at `flap` (−1 … 1): wings and body as one solid shape.
  static QPainterPath bat(QPointF at, double size, double flap);
  // The same bat as its two parts, to be filled one after the other.
  struct BatShapes {
    QPainterPath wings, body;
  };
  static BatShapes batShapes(QPointF at, double size, double flap);

 private:
  struct Geometry {
    double W, H, B, M, ys;
    QPointF C;
    QRectF S;
    double t;
  };
  Geometry geometry(double rise) const;
  static double heat(const VolcanoToonTimeline& tl);
  void drawSky(QPainter& p, const Geometry& g) const;
  void drawHalo(QPainter& p, const VolcanoToonTimeline& tl, const Geometry& g, double rise) const;
  void drawVolcano(QPainter& p, const VolcanoToonTimeline& tl, const Geometry& g) const;
  void drawLobe(QPainter& p, const QPainterPath& outline, double x0, double x1, double ty, double by, int seed,
                double heat, bool crater, double originY) const;
  void drawLake(QPainter& p, const Geometry& g) const;
  void drawRocks(QPainter& p, const Geometry& g) const;
  void puff(QPainter& p, QPointF center, double radius, double opacity) const;
  void drawSmokeBehind(QPainter& p, const VolcanoToonTimeline& tl, const Geometry& g) const;
  void drawFountain(QPainter& p, const VolcanoToonTimeline& tl, const Geometry& g) const;
  void drawBombs(QPainter& p, const VolcanoToonTimeline& tl, const Geometry& g) const;
  // Where the cartoon draws at this moment.
  QRectF reach(const VolcanoToonTimeline& tl, const Geometry& g) const;
  void drawSparks(QPainter& p, const VolcanoToonTimeline& tl, const Geometry& g) const;
  void drawBats(QPainter& p, const VolcanoToonTimeline& tl, const Geometry& g) const;
  void drawPhoto(QPainter& p, const VolcanoToonTimeline& tl, const Geometry& g) const;
  void drawMagma(QPainter& p, QPointF center, double radius, double angle, double split) const;
  void drawFramedCard(QPainter& p, const PortalCardPlacement& placement, double angle, double tint) const;
};

}  // namespace zazur
