#pragma once
// The shape-drawn effect layers of the portal: under the card a ring on the
// right-hand screen edge (or, for rainbow, the veil, a glow ring and dust),
// over it rings that spread from where the card lands; and the classic
// composition of one scene frame around its plain card.

#include "Zazur/portal/PortalScene.h"
#include "core/portal/RainbowLens.h"

#include <QPainter>
#include <QPointF>
#include <QSizeF>

#include <vector>

namespace zazur {

struct GlowRing {
  QSizeF size;
  RainbowLensFrame frame;
  double time = 0;
  void paint(QPainter& p) const;
};

struct PortalRing {
  QSizeF size;
  double centerY = 0;
  double intensity = 0;
  double time = 0;
  // The upright oval: 0.42 D × D with D = 300 × intensity + 80.
  QSizeF ovalSize() const;
  double opacity() const;
  void paint(QPainter& p) const;
};

struct LandingRings {
  QPointF center;
  std::vector<LandingRing> rings;
  double time = 0;
  void paint(QPainter& p) const;
};

struct Ripples {
  QPointF center;
  double progress = 0;
  // Ripple i's growth 0…1.
  static double growth(double progress, int i);
  void paint(QPainter& p) const;
};

// Without a GPU lens (none is built here) the lens is the glow ring.
struct RainbowBackdrop {
  QSizeF size;
  RainbowLensFrame frame;
  double time = 0;
  std::vector<DustMote> dust;
  bool showsGlowRing() const { return frame.glow > 0.001; }
  void paint(QPainter& p) const;
};

namespace PortalClassic {
// The classic composition of one scene frame (the painter in scene points).
void paint(QPainter& p, const PortalScene& scene);
}  // namespace PortalClassic

}  // namespace zazur
