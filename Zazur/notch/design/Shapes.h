#pragma once
// Shapes with continuous-curvature corners, as the views draw them.

#include <QPainterPath>
#include <QRectF>

namespace zazur {

enum class Corners { all, bottom };

// A rectangle whose corners ease into the straight edges. `corners` bottom
// keeps the top corners square (the pill hanging from the screen's edge).
QPainterPath continuousRoundedRect(const QRectF& rect, double radius, Corners corners = Corners::all);

// A capsule filling `rect` (radius half the shorter side).
QPainterPath capsule(const QRectF& rect);

}  // namespace zazur
