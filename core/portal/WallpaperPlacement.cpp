/*
 * Maps the system's scaling options to a fitting mode, then turns that mode into a centred
 * rectangle in screen units.
 */
#include "core/portal/WallpaperPlacement.h"

#include <algorithm>

namespace zazur::WallpaperPlacement {

Fit fit(std::optional<int> scaling, std::optional<bool> allowClipping) {
  if (!scaling || *scaling < 0 || *scaling > 3) return Fit::fill;
  switch (*scaling) {
    case 0: return Fit::fitDown;
    case 1: return Fit::stretch;
    case 2: return Fit::center;
    // Only an explicit false selects fit; an absent flag means fill.
    default: return allowClipping && !*allowClipping ? Fit::fit : Fit::fill;
  }
}

QRectF rect(QSizeF imageSize, QSizeF screenSize, Fit fit) {
  const double iw = imageSize.width(), ih = imageSize.height();
  const double sw = screenSize.width(), sh = screenSize.height();
  const QRectF whole(0, 0, 1, 1);
  // Written so that NaN fails every test.
  if (!(iw > 0) || !(ih > 0) || !(sw > 0) || !(sh > 0)) return whole;
  const double sx = sw / iw, sy = sh / ih;
  double s = 1;
  switch (fit) {
    case Fit::fill: s = std::max(sx, sy); break;
    case Fit::fit: s = std::min(sx, sy); break;
    // The 1.0 lets large pictures shrink but never enlarges small ones.
    case Fit::fitDown: s = std::min({sx, sy, 1.0}); break;
    case Fit::center: s = 1; break;
    case Fit::stretch: return whole;
  }
  // A 4000x3000 picture filling 2000x1000 has s = 0.5, giving w = 1, h = 1.5 and y = -0.25.
  const double w = iw * s / sw, h = ih * s / sh;
  return {(1 - w) / 2, (1 - h) / 2, w, h};
}

}  // namespace zazur::WallpaperPlacement
