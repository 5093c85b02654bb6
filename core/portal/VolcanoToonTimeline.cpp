/*
 * Derives the volcano scene's amounts for one frame from a portal moment. The constructor clamps
 * the drag, landing and leaving progress once, and the const methods then read those fields
 * together with s, the seconds since release. Before release s is -1, so methods check released
 * rather than trusting s.
 */
#include "core/portal/VolcanoToonTimeline.h"

#include "core/portal/Toon.h"

#include <algorithm>
#include <cmath>

namespace zazur {

VolcanoToonTimeline::VolcanoToonTimeline(const PortalMoment& moment, bool reduceMotion)
    : s(moment.sinceRelease.value_or(-1)),
      cross(Toon::clamp(moment.cross)),
      released(moment.sinceRelease.has_value()),
      land(Toon::clamp(moment.land)),
      leave(Toon::clamp(moment.leave)),
      reduce(reduceMotion) {}

double VolcanoToonTimeline::presence() const {
  // Fully visible from cross of about 0.71; after release it fades between 2.6 and 3.0 s.
  const double p = released ? 1 - Toon::smooth((s - 2.6) / 0.4) : std::min(1.4 * cross, 1.0);
  return p * (1 - land) * (1 - leave);
}

double VolcanoToonTimeline::rise() const {
  if (reduce) {
    if (released) return 1;
    return cross <= 0.2 ? 5 * cross : 1;
  }
  const double a = 0.45 * cross;
  if (!released) return a * (1 - leave);
  // The spring starts from the height reached by dragging, so release causes no jump.
  const double k = Toon::spring(s, 0.5, 0.6);
  const double b = Toon::clamp((s - sinkStart) / 0.6);
  // The cubic sinks slowly at first: halfway, at 2.6 s, 0.875 of the height remains.
  return (a + (1 - a) * k) * (1 - b * b * b);
}

double VolcanoToonTimeline::eruption() const {
  if (!released || reduce || s < erupt) return 0;
  const double x = s - erupt;
  return Toon::smooth(x / 0.12) * (1 - Toon::smooth((x - 0.5) / 0.6));
}

QSizeF VolcanoToonTimeline::shake() const {
  if (!released || reduce || !(s > erupt - 0.27 && s < erupt)) return {0, 0};
  // This envelope is zero at both ends of the 0.27 s window, so the shaking starts and stops
  // smoothly.
  const double c = std::sin((s - (erupt - 0.27)) * M_PI / 0.27);
  return {4 * c * std::sin(71 * s), 3 * c * std::sin(53 * s + 1)};
}

std::optional<std::pair<double, double>> VolcanoToonTimeline::ribbon() const {
  if (!released || reduce || !(s > ribbonStart && s < ribbonEnd)) return std::nullopt;
  const double head = Toon::easeOut((s - ribbonStart) / (deliver - ribbonStart));
  // The tail trails the head by 0.6, then catches up from 0.4 after delivery; min keeps it from
  // overtaking.
  const double tail = s < deliver ? std::max(head - 0.6, 0.0)
                                  : std::min(head, 0.4 + 0.6 * Toon::smooth((s - deliver) / (ribbonEnd - deliver)));
  return std::pair{tail, head};
}

double VolcanoToonTimeline::between(double a, double b) const { return Toon::clamp((s - a) / (b - a)); }

QPointF VolcanoToonTimeline::heroCenter(QSizeF screen, double aspect) {
  const double W = screen.width(), H = screen.height(), h = 0.25 * H;
  double width = std::isfinite(aspect) && aspect > 0 ? aspect * h : h;
  // The 0.32 W cap is applied last, so it wins over the minimum on narrow screens.
  width = std::min(std::max(width, 0.6 * h), 0.32 * W);
  return {std::min(W - width / 2 - std::max(0.02 * W, 16.0), 0.9 * W), 0.46 * H};
}

}  // namespace zazur
