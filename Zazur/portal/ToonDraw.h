#pragma once
// Drawing routines the cartoon painters share: the violet ribbon, the night
// panel, the cloud puff and the capsule burst. Colours are 0xRRGGBB.

#include <QPainter>
#include <QPointF>
#include <QRectF>
#include <QSizeF>

#include <cstdint>
#include <vector>

namespace zazur::ToonDraw {

void ribbon(QPainter& painter, const std::vector<QPointF>& spine, double width, double phase, double alpha,
            double wave, bool trail = true);

struct SoftEdges {
  bool left = false, right = false, top = false;
};
void nightPanel(QPainter& painter, const QRectF& rect, std::uint32_t top, std::uint32_t bottom, double time, int seed,
                int stars, std::uint32_t lights, SoftEdges soft);

void puff(QPainter& painter, QPointF center, double size, double alpha, std::uint32_t base, std::uint32_t dark,
          std::uint32_t light, std::uint32_t gloss);

void capsuleBurst(QPainter& painter, QPointF center, double a, QSizeF size, const std::vector<std::uint32_t>& colors);

}  // namespace zazur::ToonDraw
