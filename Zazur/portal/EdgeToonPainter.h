#pragma once
// The edge cartoon of the rainbow and portal styles: an arc or a swirling
// portal opens around the point where the card enters at the right edge,
// bursts on release, draws a short trail behind the sliding card and bursts
// again where the card lands.

#include "Zazur/portal/PortalStageInput.h"
#include "core/portal/PortalStyle.h"

#include <QImage>
#include <QPainter>

namespace zazur {

struct EdgeToonPainter {
  PortalStyle style = PortalStyle::portal;
  PortalStageInput input;
  const QImage* photo = nullptr;
  QSizeF size;

  void paint(QPainter& painter) const;
  // Where `paint` can draw, in the canvas's coordinates (most of an edge
  // frame is clear): the arc or portal with its clouds and sparkles, the
  // bursts, the trail and the card with its shadow.
  QRectF bounds() const;

 private:
  bool isRainbow() const { return style == PortalStyle::rainbow; }
  void drawRainbow(QPainter& painter, double open) const;
  void drawPortal(QPainter& painter, double open) const;
  void drawSparkles(QPainter& painter, double rx, double ry, double open, const std::vector<std::uint32_t>& colors) const;
  void drawCloud(QPainter& painter, QPointF center, double size) const;
  void rainbowTrail(QPainter& painter, const std::vector<QPointF>& spine, double width, double alpha) const;
  std::vector<std::uint32_t> burstColors() const;
};

namespace EdgeToonPalette {
std::vector<std::uint32_t> rainbowColors();
}

}  // namespace zazur
