#pragma once
// Shared building blocks of the stages: meshes from index grids (lathes and
// terrains), the particle presets (fire, smoke, confetti, sparks) and the
// material presets (additive glow, flat colour, Blinn-lit surface).

#include "core/portal/stage/StageScene.h"

#include <functional>
#include <optional>
#include <vector>

namespace zazur::stage {

struct LatheRow {
  float r = 0;
  float y = 0;
};

namespace StageMesh {
StageGeometryRef grid(int rows, int columns, const std::function<Vec3(int, int)>& point,
                      const std::function<Vec2(int, int)>& uv);
StageGeometryRef lathe(const std::vector<LatheRow>& profile, int segments, float arc,
                       const std::function<float(float, float)>& wobble = {});
StageGeometryRef terrain(float size, int resolution, float uvRepeat, const std::function<float(float, float)>& height);
}  // namespace StageMesh

namespace StageFX {
StageParticleRef fire(float size, float speed, float life, float spread);
StageParticleRef smoke(float size, float speed, float life, float shade, float opacity);
StageParticleRef confetti(float size, float speed, float life);
StageParticleRef sparks(Vec3 color, float life, float speed, float size, float gravity);
// A one-shot burst: loops off, emission duration 0.05 and the given rate.
StageParticleRef burst(StageParticleRef system, double birthRate);
}  // namespace StageFX

namespace StageMaterial {
StageMaterialRef glow(const StageContents& contents, Vec3 color, float intensity);
StageMaterialRef flat(Vec3 color, float emission);
StageMaterialRef lit(const StageContents& diffuse, std::optional<StageContents> emission, float emissionIntensity,
                     Vec3 specular, float shininess);
inline StageContents image(StageImageRef i) { return {std::nullopt, std::move(i), {1, 1}}; }
inline StageContents colour(Vec3 c) { return {c, nullptr, {1, 1}}; }
inline Vec3 grey(float g) { return {g, g, g}; }
}  // namespace StageMaterial

}  // namespace zazur::stage
