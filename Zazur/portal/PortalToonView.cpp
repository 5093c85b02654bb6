/*
 * Hands a frame to the painter that draws its style. Each call builds a temporary painter from the
 * input, photo and canvas size, so nothing is kept here between frames. The photo is passed on as
 * a bare pointer and has to stay valid until paint() returns.
 */
#include "Zazur/portal/PortalToonView.h"

#include "Zazur/portal/BlackHoleToonPainter.h"
#include "Zazur/portal/EdgeToonPainter.h"
#include "Zazur/portal/GoalToonPainter.h"
#include "Zazur/portal/MeteorToonPainter.h"
#include "Zazur/portal/PartyToonPainter.h"
#include "Zazur/portal/RocketToonPainter.h"
#include "Zazur/portal/VolcanoToonPainter.h"

namespace zazur {

bool PortalToonView::hasCartoon(PortalStyle) { return true; }

void PortalToonView::paint(QPainter& painter, QSizeF size) const {
  // There is no default label, so compilers that warn about unhandled enum values can point out a
  // new style; without a case it would draw nothing.
  switch (style) {
    case PortalStyle::rainbow:
    case PortalStyle::portal:
      EdgeToonPainter{style, input, photo, size}.paint(painter);
      return;
    case PortalStyle::blackhole:
      BlackHoleToonPainter{input, photo, size}.paint(painter);
      return;
    case PortalStyle::goal:
      GoalToonPainter{input, photo, size}.paint(painter);
      return;
    case PortalStyle::meteor:
      MeteorToonPainter{input, photo, size}.paint(painter);
      return;
    case PortalStyle::confetti:
      PartyToonPainter{input, photo, size}.paint(painter);
      return;
    case PortalStyle::rocket:
      RocketToonPainter{input, photo, size, RocketToonPainter::processVariant()}.paint(painter);
      return;
    case PortalStyle::volcano:
      VolcanoToonPainter{input, photo, size}.paint(painter);
      return;
  }
}

}  // namespace zazur
