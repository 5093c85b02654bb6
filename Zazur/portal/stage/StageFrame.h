#pragma once
// One frame of a stage as its renderers see it: the camera, the meshes in
// drawing order (opaque first near to far, then the transparent far to near,
// the overlays last), the lights and the particles as view-space sprites in
// the order they are laid down. The software renderer and the GL one draw
// the same list.

#include "core/portal/stage/PortalStage.h"

#include <QSize>

#include <vector>

namespace zazur::stageframe {

using namespace stage;

struct Camera {
  Mat4 view;       // world → view
  Vec3 eye;
  Quat orientation;
  float f = 1;     // 1 / tan(fov / 2)
  float aspect = 1;
  float zNear = 0.05f, zFar = 2000;
  int w = 0, h = 0;
  Vec3 toView(Vec3 p) const { return transformPoint(view, p); }
  bool project(Vec3 v, float& sx, float& sy) const {
    if (v.z > -zNear) return false;
    screen(v, sx, sy);
    return true;
  }
  // For points already clipped to the near plane: a vertex the clip placed on
  // the plane may round to a hair in front of it and must still count.
  void screen(Vec3 v, float& sx, float& sy) const {
    const float iz = -1 / v.z;
    sx = (v.x * f / aspect * iz * 0.5f + 0.5f) * w;
    sy = (0.5f - v.y * f * iz * 0.5f) * h;
  }
};

struct LightIn {
  StageLight::Kind kind;
  Vec3 color;  // colour × intensity / 1000
  Vec3 position;
  Vec3 direction;  // towards which the light shines
  float start, end;
};

struct Drawable {
  const StageNode* node;
  Mat4 world;
  float opacity;
  int order;
  float distance;
  bool transparent;
};

struct Sprite {
  const StageImage* image;
  const StageImageRef* source;  // the system's own reference to it (for upload caches)
  Vec3 view;
  Vec3 velocity;  // in view space, for the stretch along it
  float size, angle, stretch;
  Vec3 color;
  float alpha;
  bool add;
};

struct Frame {
  Camera cam;
  std::vector<Drawable> drawables;
  std::vector<LightIn> lights;
  std::vector<Sprite> sprites;
  std::size_t overlays = 0;  // drawables from here on go after the particles
};

Camera cameraOf(const PortalStage& stage, QSize size);
Frame collectFrame(const PortalStage& stage, QSize size);

}  // namespace zazur::stageframe
