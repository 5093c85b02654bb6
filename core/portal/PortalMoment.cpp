/*
 * Holds the portal's shared arithmetic: clamping and easing, the card's path across the screen,
 * and the choice and timing of stage styles. The path blends in sequence, each stage starting from
 * the position the previous one produced, so overlapping stages don't make the card jump.
 */
#include "core/portal/PortalMoment.h"

#include <algorithm>
#include <cmath>

namespace zazur {

namespace portal {
double unit(double v) {
  // Positive infinity also becomes 0, not 1.
  if (!std::isfinite(v)) return 0;
  return std::clamp(v, 0.0, 1.0);
}
double easeOutUnit(double v) {
  const double c = 1 - unit(v);
  return 1 - c * c * c;
}
}  // namespace portal

namespace PortalCardPath {

double cardWidth(double aspect) {
  const double w = 150 * aspect;
  if (!std::isfinite(w) || w <= 0) return 100;
  return std::clamp(w, 100.0, 230.0);
}

QSizeF cardSize(double aspect) { return {cardWidth(aspect), height}; }

double edgeY(double screenHeight, double along) { return screenHeight * (0.25 + 0.5 * portal::unit(along)); }

PortalCardPlacement placement(QSizeF screen, double aspect, double along, const PortalMoment& m, bool reduceMotion) {
  using portal::easeOutUnit;
  using portal::unit;
  const double W = screen.width(), H = screen.height();
  const double cw = cardWidth(aspect);
  // At cross 0 the card sits just outside the right edge; at cross 1, 60% of its width has come
  // in.
  const double x0 = W + cw / 2 - 0.6 * unit(m.cross) * cw;
  const double x1 = W - cw / 2 - 70;
  double x = x0 + (x1 - x0) * easeOutUnit(m.arrive);
  // Leaves from wherever the card is now and ends a full card width beyond the edge, measured to
  // its center.
  if (m.leave > 0) x = x + (W + cw - x) * easeOutUnit(m.leave);
  const double y = edgeY(H, along);
  PortalCardPlacement p;
  p.size = QSizeF(cw, height);
  if (reduceMotion) {
    p.center = QPointF(x, y);
    p.scale = 1;
    p.opacity = unit((1 - unit(m.land)) * (1 - unit(m.leave)));
    return p;
  }
  // The flight to the top middle waits until land passes 0.45 and ends at 1.
  const double L = easeOutUnit((m.land - 0.45) / 0.55);
  p.center = QPointF(x + (W / 2 - x) * L, y + (14 - y) * L);
  // A swell of up to 6%, greatest at land 0.175 and over by 0.35, before the flight shrinks the
  // card to 15%.
  const double bump = m.land > 0 ? 1 + 0.06 * std::sin(M_PI * std::min(m.land / 0.35, 1.0)) : 1;
  p.scale = (1 - 0.85 * L) * bump;
  const auto positive = [](double v) { return std::isnan(v) ? 0.0 : std::max(0.0, v); };
  // Opacity holds until leave passes 0.6 or land passes 0.75; clamping at 0 keeps either factor
  // from exceeding 1 before then.
  p.opacity = unit((1 - positive((m.leave - 0.6) / 0.4)) * (1 - positive(4 * (m.land - 0.75))));
  return p;
}

}  // namespace PortalCardPath

namespace PortalStagePlan {

bool isStage(PortalStyle style) { return style != PortalStyle::rainbow && style != PortalStyle::portal; }

PortalStyle style(PortalStyle chosen, bool busy, std::optional<double> sinceLastScene, bool fullScreen) {
  if (!isStage(chosen)) return chosen;
  if (busy || fullScreen) return PortalStyle::portal;
  // A negative elapsed time doesn't count as recent, so the chosen scene still plays.
  if (sinceLastScene && *sinceLastScene >= 0 && *sinceLastScene < shortWindow) return PortalStyle::portal;
  return chosen;
}

bool isBrief(PortalStyle chosen, PortalStyle shown) { return isStage(chosen) && shown != chosen; }

double landing(double releasedAt, double endedAt, std::optional<PortalStyle> style) {
  const double scene = releasedAt + (style && isStage(*style) ? sceneDuration : 0);
  // Landing waits for both the scene and the end of the transfer, whichever is later.
  return std::max(scene, endedAt);
}

double opacity(const PortalMoment& m) {
  // Rises with the drag and levels off at 0.9 from cross 2/3 on; cross 0.5 gives 0.675.
  const double b = std::isfinite(m.cross) && m.cross >= 0 ? 0.9 * std::min(1.5 * m.cross, 1.0) : 0;
  if (m.leave > 0) return b * (1 - portal::unit(m.leave));
  if (m.land > 0) return std::pow(1 - portal::unit(m.land), 1.5);
  return m.sinceRelease ? 1 : b;
}

}  // namespace PortalStagePlan

}  // namespace zazur
