#pragma once
// Draws a stage's scene graph from its camera into an image: a z-buffered
// software rasteriser with constant and Blinn shading (lit per vertex,
// textured per pixel), alpha and additive blending, camera-facing billboards
// and particles, the cube background and linear fog. Everything runs in
// plain float arithmetic in a fixed order, so the same stage state gives the
// same bytes on any machine.

#include "core/portal/stage/PortalStage.h"

#include <QImage>
#include <QPointF>
#include <QSize>

#include <optional>

namespace zazur {

struct StageRenderStats {
  int triangles = 0;
  int particles = 0;
};

class StageRenderer {
public:
  static QImage render(const stage::PortalStage& stage, QSize size, StageRenderStats* stats = nullptr);
  // Where a world point falls in an image of that size, if in front of the camera.
  static std::optional<QPointF> project(const stage::PortalStage& stage, QSize size, stage::Vec3 point);
};

// The received picture as the stages' image type (premultiplied RGBA).
stage::StageImageRef stageImage(const QImage& image);

}  // namespace zazur
