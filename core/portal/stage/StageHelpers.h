/*
 * Builds nodes that are already hung under a parent and returned for further set-up, next to small
 * easing and rotation shortcuts.
 */
#pragma once
// Small helpers shared by the stages' scene building.

#include "core/portal/stage/StageKit.h"

#include <cmath>

namespace zazur::stage::detail {

inline StageNodeRef place(StageNode& parent, StageGeometryRef geometry, StageMaterialRef material, Vec3 position) {
  auto node = std::make_shared<StageNode>();
  node->geometry = std::move(geometry);
  // A null material leaves the node's material list as it was created.
  if (material) node->materials = {std::move(material)};
  node->position = position;
  parent.add(node);
  return node;
}

inline StageNodeRef lightNode(StageNode& parent, StageLight::Kind kind, Vec3 color, float intensity, Vec3 position = {}) {
  auto node = std::make_shared<StageNode>();
  node->light = StageLight{kind, color, intensity, 0, 0};
  node->position = position;
  parent.add(node);
  return node;
}

inline double clamp01(double v) { return v < 0 ? 0 : (v > 1 ? 1 : v); }
// Not clamped: x should lie in 0…1, where 0.25 gives 0.15625.
inline double smooth(double x) { return (3 - 2 * x) * x * x; }
// The new turn acts first, so axis is in the node's own frame.
inline Quat turned(Quat q, Vec3 axis, double angle) { return q * axisAngle(axis, float(angle)); }
inline void uniform(StageNode& n, double s) { n.scale = {float(s), float(s), float(s)}; }

}  // namespace zazur::stage::detail
