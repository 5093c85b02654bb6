/*
 * Generates meshes and fills in particle and material presets for the stages to adjust. Lathes and
 * terrains only supply point and texture functions; grid() does the indexing, normals and bounds
 * for both. The particle presets start from one silent looping system, which emits nothing until a
 * caller sets a birth rate or passes it through burst(). Lengths and speeds scale with the
 * arguments, while curves and colours are mostly fixed.
 */
#include "core/portal/stage/StageKit.h"

#include <cmath>

namespace zazur::stage {

namespace StageMesh {

// Vertices are stored row by row, and each normal is the sum of the cross products of the
// triangles around it. Those products are left unnormalised, so larger triangles weigh more.
StageGeometryRef grid(int rows, int columns, const std::function<Vec3(int, int)>& point,
                      const std::function<Vec2(int, int)>& uv) {
  auto g = std::make_shared<StageGeometry>();
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < columns; ++c) {
      g->positions.push_back(point(r, c));
      g->uvs.push_back(uv(r, c));
      g->normals.push_back({});
    }
  for (int r = 0; r + 1 < rows; ++r)
    for (int c = 0; c + 1 < columns; ++c) {
      // b is the vertex one row below a. With 4 columns, r = 1 and c = 2 give a = 6 and b = 10, so
      // the triangles are 6, 10, 7 and 7, 10, 11.
      const auto a = std::uint32_t(r * columns + c), b = a + std::uint32_t(columns);
      for (std::uint32_t k : {a, b, a + 1, a + 1, b, b + 1}) g->indices.push_back(k);
    }
  for (std::size_t t = 0; t + 2 < g->indices.size(); t += 3) {
    const auto i0 = g->indices[t], i1 = g->indices[t + 1], i2 = g->indices[t + 2];
    const Vec3 n = cross(g->positions[i1] - g->positions[i0], g->positions[i2] - g->positions[i0]);
    g->normals[i0] += n;
    g->normals[i1] += n;
    g->normals[i2] += n;
  }
  // Vertices touched only by degenerate triangles, such as those on a collapsed ring, have a zero
  // sum and get straight up instead.
  for (Vec3& n : g->normals) n = length(n) > 0 ? normalize(n) : Vec3{0, 1, 0};
  g->computeBounds();
  return g;
}

// The profile should run upwards in y: the winding from grid() then makes the normals point
// outwards. There is one column more than segments, so the seam has two sets of vertices with
// their own texture coordinates.
StageGeometryRef lathe(const std::vector<LatheRow>& profile, int segments, float arc,
                       const std::function<float(float, float)>& wobble) {
  const int rows = int(profile.size());
  return grid(
      rows, segments + 1,
      [&](int i, int j) {
        const float t = float(j) / segments * arc;
        // The last column asks for the wobble at angle 0, so on a full turn it meets the first
        // column exactly instead of leaving a crack.
        const float k = wobble ? wobble(j == segments ? 0 : t, profile[i].y) : 1;
        return Vec3{profile[i].r * k * std::cos(t), profile[i].y, profile[i].r * k * std::sin(t)};
      },
      [&](int i, int j) { return Vec2{4.f * j / segments, 1 - float(i) / std::max(rows - 1, 1)}; });
}

// Spans size in x and z around the origin, with normals facing up. n must be at least 2, because n
// - 1 is a divisor.
StageGeometryRef terrain(float size, int n, float repeat, const std::function<float(float, float)>& height) {
  return grid(
      n, n,
      [&](int i, int j) {
        const float x = (float(j) / (n - 1) - 0.5f) * size, z = (float(i) / (n - 1) - 0.5f) * size;
        return Vec3{x, height(x, z), z};
      },
      [&](int i, int j) { return Vec2{float(j) / (n - 1) * repeat, float(i) / (n - 1) * repeat}; });
}

}  // namespace StageMesh

namespace StageFX {

namespace {
StageParticleRef preset(StageImageRef image) {
  auto s = std::make_shared<StageParticleSystem>();
  s->image = std::move(image);
  s->birthRate = 0;
  s->loops = true;
  s->emittingDirection = {0, 1, 0};
  s->lightingEnabled = false;
  return s;
}
}  // namespace

StageParticleRef fire(float size, float speed, float life, float spread) {
  auto s = preset(StageArt::dot());
  s->blend = StageParticleSystem::Blend::add;
  s->sorting = false;
  s->life = life;
  // Variations are half-widths around the base value: a life of 1 gives particles living from 0.6
  // to 1.4.
  s->lifeVariation = 0.4f * life;
  s->velocity = speed;
  s->velocityVariation = 0.4f * speed;
  s->spreadingAngle = spread;
  s->size = size;
  s->sizeVariation = 0.4f * size;
  s->intensity = 1.6f;
  s->angleVariation = 180;
  s->angularVelocityVariation = 90;
  s->colorCurve.colors = {{1, 0.95f, 0.7f}, {1, 0.6f, 0.15f}, {0.8f, 0.18f, 0.05f}, {0.2f, 0.04f, 0.02f}};
  s->colorCurve.keyTimes = {0, 0.25f, 0.6f, 1};
  s->sizeCurve.values = {0.5f, 1, 1.6f};
  // Starting from zero opacity lets a particle fade in rather than pop into view.
  s->opacityCurve.values = {0, 1, 0.8f, 0};
  s->opacityCurve.keyTimes = {0, 0.08f, 0.5f, 1};
  return s;
}

StageParticleRef smoke(float size, float speed, float life, float shade, float opacity) {
  auto s = preset(StageArt::smoke());
  s->blend = StageParticleSystem::Blend::alpha;
  // Alpha blending depends on draw order, unlike the additive presets, so the particles are
  // sorted.
  s->sorting = true;
  s->life = life;
  s->lifeVariation = 0.35f * life;
  s->velocity = speed;
  s->velocityVariation = 0.5f * speed;
  s->spreadingAngle = 25;
  s->size = size;
  s->sizeVariation = 0.4f * size;
  s->color = {shade, shade, shade};
  // Only brightness varies. The base colour has no saturation, so the result stays grey.
  s->colorVariation = {0, 0, 0.06f, 0};
  s->angleVariation = 180;
  s->angularVelocityVariation = 30;
  s->damping = 0.6f;
  s->sizeCurve.values = {0.4f, 1, 2.4f};
  s->sizeCurve.keyTimes = {0, 0.3f, 1};
  // opacity is the peak: 0.5 gives the keys 0, 0.5, 0.3 and 0.
  s->opacityCurve.values = {0, opacity, 0.6f * opacity, 0};
  s->opacityCurve.keyTimes = {0, 0.12f, 0.6f, 1};
  return s;
}

StageParticleRef confetti(float size, float speed, float life) {
  auto s = preset(StageArt::paper());
  s->blend = StageParticleSystem::Blend::alpha;
  s->sorting = true;
  s->life = life;
  // An absolute spread, not a share of life; StageParticleSystem::make() keeps the result above
  // zero.
  s->lifeVariation = 1;
  s->velocity = speed;
  s->velocityVariation = 0.5f * speed;
  s->spreadingAngle = 25;
  s->size = size;
  s->sizeVariation = 0.3f * size;
  s->color = hsb(0, 0.85f, 1);
  // A hue variation of 1 reaches round the whole colour wheel, since hsb() wraps the hue.
  // Saturation ends up between 0.65 and 1.
  s->colorVariation = {1, 0.2f, 0, 0};
  s->angleVariation = 180;
  s->angularVelocity = 300;
  s->angularVelocityVariation = 600;
  s->freeOrientation = true;
  s->acceleration = {0, -3.5f, 0};
  // Drag against the pull of 3.5 settles the fall at a speed of about 3.5 / 1.4 = 2.5.
  s->damping = 1.4f;
  s->opacityCurve.values = {1, 1, 0};
  s->opacityCurve.keyTimes = {0, 0.85f, 1};
  return s;
}

StageParticleRef sparks(Vec3 color, float life, float speed, float size, float gravity) {
  auto s = preset(StageArt::spark());
  s->blend = StageParticleSystem::Blend::add;
  s->sorting = false;
  s->life = life;
  s->lifeVariation = life / 2;
  s->velocity = speed;
  s->velocityVariation = 0.6f * speed;
  // 180 degrees opens the emission cone to the full sphere.
  s->spreadingAngle = 180;
  s->size = size;
  s->sizeVariation = size / 2;
  s->color = color;
  s->colorVariation = {0.04f, 0.1f, 0, 0};
  s->intensity = 1.7f;
  s->stretch = 0.06f;
  s->acceleration = {0, -gravity, 0};
  s->opacityCurve.values = {1, 1, 0};
  s->opacityCurve.keyTimes = {0, 0.7f, 1};
  return s;
}

// Changes the given system itself and returns it. The number of particles is rate times duration,
// so a rate of 2000 yields about 100.
StageParticleRef burst(StageParticleRef system, double birthRate) {
  system->loops = false;
  system->emissionDuration = 0.05f;
  system->birthRate = birthRate;
  return system;
}

}  // namespace StageFX

namespace StageMaterial {

StageMaterialRef glow(const StageContents& contents, Vec3 color, float intensity) {
  auto m = std::make_shared<StageMaterialData>();
  m->lighting = StageMaterialData::Lighting::constant;
  m->diffuse = colour({0, 0, 0});
  m->emission = contents;
  m->emissionIntensity = intensity;
  m->multiply = color;
  m->blend = StageMaterialData::Blend::add;
  // Glows must not write depth, or one would hide another lying behind it instead of adding to it.
  m->writesDepth = false;
  m->doubleSided = true;
  return m;
}

StageMaterialRef flat(Vec3 color, float emission) {
  auto m = std::make_shared<StageMaterialData>();
  m->lighting = StageMaterialData::Lighting::constant;
  m->diffuse = colour(color);
  if (emission > 0) {
    m->emission = colour(color);
    m->emissionIntensity = emission;
  }
  return m;
}

StageMaterialRef lit(const StageContents& diffuse, std::optional<StageContents> emission, float emissionIntensity,
                     Vec3 specular, float shininess) {
  auto m = std::make_shared<StageMaterialData>();
  m->lighting = StageMaterialData::Lighting::blinn;
  m->diffuse = diffuse;
  // Without an emission the intensity argument is ignored and the material keeps its default
  // emission.
  if (emission) {
    m->emission = *emission;
    m->emissionIntensity = emissionIntensity;
  }
  m->specular = specular;
  m->shininess = shininess;
  return m;
}

}  // namespace StageMaterial

}  // namespace zazur::stage
