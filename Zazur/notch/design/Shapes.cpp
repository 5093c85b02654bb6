/*
 * Builds the closed paths that views fill or clip with. Continuous corners are single cubic curves
 * whose length and handles derive from the radius, while capsules use ordinary round corners. An
 * empty rectangle gives an empty path.
 */
#include "Zazur/notch/design/Shapes.h"

#include <algorithm>

namespace zazur {

namespace {

// A continuous corner starts further from the corner than a circular arc of
// the same radius and bends with a tighter control polygon.
constexpr double kReach = 1.28;
constexpr double kHandle = 0.67;

}  // namespace

QPainterPath continuousRoundedRect(const QRectF& rect, double radius, Corners corners) {
  QPainterPath path;
  if (rect.isEmpty()) return path;
  // Half the shorter side is the limit, so that neighbouring corners never overlap: radius 16
  // reaches 20.48 along each edge, but 15 in a rectangle 30 tall.
  const double a = std::clamp(radius * kReach, 0.0, std::min(rect.width(), rect.height()) / 2);
  const double k = a * kHandle;
  const double l = rect.left(), t = rect.top(), r = rect.right(), b = rect.bottom();
  const bool roundTop = corners == Corners::all;
  if (a <= 0) {
    path.addRect(rect);
    return path;
  }
  if (roundTop) {
    path.moveTo(l + a, t);
    path.lineTo(r - a, t);
    // Both control points lie on the straight edges, `k` beyond the curve's ends, so the curve
    // leaves and meets the edges without a kink.
    path.cubicTo(r - a + k, t, r, t + a - k, r, t + a);
  } else {
    path.moveTo(l, t);
    path.lineTo(r, t);
  }
  path.lineTo(r, b - a);
  path.cubicTo(r, b - a + k, r - a + k, b, r - a, b);
  path.lineTo(l + a, b);
  path.cubicTo(l + a - k, b, l, b - a + k, l, b - a);
  if (roundTop) {
    path.lineTo(l, t + a);
    path.cubicTo(l, t + a - k, l + a - k, t, l + a, t);
  } else {
    path.lineTo(l, t);
  }
  path.closeSubpath();
  return path;
}

QPainterPath capsule(const QRectF& rect) {
  QPainterPath path;
  if (rect.isEmpty()) return path;
  const double r = std::min(rect.width(), rect.height()) / 2;
  path.addRoundedRect(rect, r, r);
  return path;
}

}  // namespace zazur
