#pragma once
// Draws the cartoon of one portal style: the edge cartoon for rainbow and
// portal; each stage style's own cartoon once it has one.

#include "Zazur/portal/PortalStageInput.h"
#include "core/portal/PortalStyle.h"

#include <QImage>
#include <QPainter>

namespace zazur {

struct PortalToonView {
  PortalStyle style = PortalStyle::portal;
  PortalStageInput input;
  const QImage* photo = nullptr;

  // Paints into a canvas of `size` (the screen's points scaled to it).
  void paint(QPainter& painter, QSizeF size) const;
  // Whether the style has a cartoon here.
  static bool hasCartoon(PortalStyle style);
};

}  // namespace zazur
