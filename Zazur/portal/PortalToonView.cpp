#include "Zazur/portal/PortalToonView.h"

#include "Zazur/portal/EdgeToonPainter.h"

namespace zazur {

bool PortalToonView::hasCartoon(PortalStyle style) {
  return style == PortalStyle::rainbow || style == PortalStyle::portal;
}

void PortalToonView::paint(QPainter& painter, QSizeF size) const {
  switch (style) {
    case PortalStyle::rainbow:
    case PortalStyle::portal:
      EdgeToonPainter{style, input, photo, size}.paint(painter);
      return;
    case PortalStyle::rocket:
    case PortalStyle::confetti:
    case PortalStyle::volcano:
    case PortalStyle::goal:
    case PortalStyle::meteor:
    case PortalStyle::blackhole:
      // The stage styles' cartoons are not drawn yet: the scene's card
      // carries the picture alone.
      return;
  }
}

}  // namespace zazur
