#pragma once
// The shape-drawn effect layers of the portal: under the card a ring on the
// right-hand screen edge (or, for rainbow, the veil, a glow ring and dust),
// over it rings that spread from where the card lands; and the classic
// composition of one scene frame around its plain card.

#include "Zazur/portal/PortalScene.h"
#include "Zazur/portal/RainbowLensRenderer.h"
#include "core/portal/RainbowLens.h"

#include <QPainter>
#include <QPointF>
#include <QSizeF>

#include <optional>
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

// The veil, the lens and the dust under a rainbow card. The lens is the GPU
// lens over the desktop picture when the frame paints the picture, a picture
// is there and a GPU renderer exists; otherwise the glow ring.
struct RainbowBackdrop {
  QSizeF size;
  RainbowLensInput input;
  std::optional<QImage> wallpaper;
  bool offscreen = false;
  std::vector<DustMote> dust;

  enum class Lens { none, glowRing, gpu };
  Lens lens(const RainbowLensRenderer* renderer) const;
  // Painted into a picture the GPU lens is always a still of this frame;
  // a widget host shows it live with `present` instead.
  void paint(QPainter& p) const { paint(p, RainbowLensRenderer::shared()); }
  void paint(QPainter& p, RainbowLensRenderer* renderer) const;
  // Live: hands this frame to the view (only when the lens is the GPU one).
  void present(RainbowLensView& view, const RainbowLensRenderer* renderer) const;
};

namespace PortalClassic {
// The classic composition of one scene frame (the painter in scene points).
void paint(QPainter& p, const PortalScene& scene);
}  // namespace PortalClassic

}  // namespace zazur
