/*
 * Builds the primitive meshes, runs the particle systems and keeps the node tree.
 * StageScene::advance() walks the tree from the root and hands each particle system its node's
 * world transform. The system cuts the elapsed time into fixed steps, and each step emits, moves,
 * spawns trails, removes the dead and starts their follow-up particles. Random draws are hashes of
 * seed, index and property, so equal steps give equal particles. Nodes own their children through
 * shared pointers and point back to the parent with a plain pointer.
 */
#include "core/portal/stage/StageScene.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace zazur::stage {

void StageGeometry::computeBounds() {
  // An empty mesh keeps the bounds it had.
  if (positions.empty()) return;
  // Starting from a real vertex keeps the origin out of the box when the mesh lies away from it.
  boundsMin = boundsMax = positions[0];
  for (const Vec3& p : positions) {
    boundsMin = {std::min(boundsMin.x, p.x), std::min(boundsMin.y, p.y), std::min(boundsMin.z, p.z)};
    boundsMax = {std::max(boundsMax.x, p.x), std::max(boundsMax.y, p.y), std::max(boundsMax.z, p.z)};
  }
}

namespace StagePrimitive {

namespace {

// The meaning of size depends on the kind: a cone stores top radius, height and bottom radius, a
// torus its ring and pipe radii.
StageGeometryRef made(StageGeometry::Kind kind, Vec3 size) {
  auto g = std::make_shared<StageGeometry>();
  g->kind = kind;
  g->size = size;
  return g;
}

// Adds a parallelogram from corner o with edges u and v. u × v must point along n, so that the
// winding agrees with the normal. Vertices are not shared between quads, which keeps edges hard.
void quad(StageGeometry& g, Vec3 o, Vec3 u, Vec3 v, Vec3 n, std::uint8_t element = 0) {
  const auto base = std::uint32_t(g.positions.size());
  const Vec3 corners[4] = {o, o + u, o + u + v, o + v};
  // v is 1 at the lower edge and 0 at the upper one, matching images whose rows run from the top.
  const Vec2 uv[4] = {{0, 1}, {1, 1}, {1, 0}, {0, 0}};
  for (int i = 0; i < 4; ++i) {
    g.positions.push_back(corners[i]);
    g.normals.push_back(n);
    g.uvs.push_back(uv[i]);
  }
  for (std::uint32_t i : {0u, 1u, 2u, 0u, 2u, 3u}) g.indices.push_back(base + i);
  // elements holds one entry per triangle and stays empty while only element 0 is used. The first
  // other element fills in the earlier triangles: a second quad with element 1 resizes to two
  // zeros, then adds two ones.
  if (element != 0 || !g.elements.empty()) {
    g.elements.resize(g.indices.size() / 3 - 2, 0);
    g.elements.push_back(element);
    g.elements.push_back(element);
  }
}

// A surface of revolution about y, rows from the profile.
void revolve(StageGeometry& g, const std::vector<std::pair<float, float>>& profile, int segments, bool caps) {
  // Indices are offset by the vertices already present. The profile must run from bottom to top,
  // since both the outward normals and the choice of cap rely on it.
  const auto base = std::uint32_t(g.positions.size());
  const int rows = int(profile.size());
  for (int i = 0; i < rows; ++i)
    for (int j = 0; j <= segments; ++j) {
      const float t = float(j) / segments * 2 * floatPi;
      const auto [r, y] = profile[i];
      g.positions.push_back({r * std::sin(t), y, r * std::cos(t)});
      // The slope comes from the rows on either side, or from one side at the ends. The normal is
      // perpendicular to it.
      const float dr = profile[std::min(i + 1, rows - 1)].first - profile[std::max(i - 1, 0)].first;
      const float dy = profile[std::min(i + 1, rows - 1)].second - profile[std::max(i - 1, 0)].second;
      Vec3 n = normalize({std::sin(t) * dy, -dr, std::cos(t) * dy});
      // Neighbouring rows that coincide have no slope, so the normal falls back to up.
      if (length(n) == 0) n = {0, 1, 0};
      g.normals.push_back(n);
      g.uvs.push_back({float(j) / segments, 1 - float(i) / std::max(rows - 1, 1)});
    }
  for (int i = 0; i + 1 < rows; ++i)
    for (int j = 0; j < segments; ++j) {
      const std::uint32_t a = base + i * (segments + 1) + j, b = a + segments + 1;
      for (std::uint32_t k : {a, a + 1, b, a + 1, b + 1, b}) g.indices.push_back(k);
    }
  if (!caps) return;
  for (int end = 0; end < 2; ++end) {
    const auto [r, y] = profile[end == 0 ? 0 : rows - 1];
    // A cone tip has no cap to fill.
    if (r <= 0) continue;
    const Vec3 n{0, end == 0 ? -1.f : 1.f, 0};
    const auto centre = std::uint32_t(g.positions.size());
    g.positions.push_back({0, y, 0});
    g.normals.push_back(n);
    g.uvs.push_back({0.5f, 0.5f});
    // The rim is stored again because the cap's normals and texture coordinates differ from those
    // of the side.
    for (int j = 0; j <= segments; ++j) {
      const float t = float(j) / segments * 2 * floatPi;
      g.positions.push_back({r * std::sin(t), y, r * std::cos(t)});
      g.normals.push_back(n);
      g.uvs.push_back({0.5f + 0.5f * std::sin(t), 0.5f + 0.5f * std::cos(t)});
    }
    for (int j = 0; j < segments; ++j) {
      const std::uint32_t a = centre + 1 + j;
      // The bottom cap is wound the other way round so that it faces down.
      if (end == 0) {
        for (std::uint32_t k : {centre, a + 1, a}) g.indices.push_back(k);
      } else {
        for (std::uint32_t k : {centre, a, a + 1}) g.indices.push_back(k);
      }
    }
  }
}

// 5 × 7 block letters for the title.
const char* glyph(char c) {
  // Each string holds seven rows of five cells, top row first. Other characters come out blank but
  // still take up a letter's width in text().
  switch (c) {
    case 'G': return " ### #   ##    # ####   ##   # ### ";
    case 'O': return " ### #   ##   ##   ##   ##   # ### ";
    case 'L': return "#    #    #    #    #    #    #####";
    case '!': return "  #    #    #    #    #         #  ";
    case 'A': return " ### #   ##   #######   ##   ##   #";
    default: return "                                   ";
  }
}

}  // namespace

StageGeometryRef plane(float w, float h) {
  auto g = made(StageGeometry::Kind::plane, {w, h, 0});
  quad(*g, {-w / 2, -h / 2, 0}, {w, 0, 0}, {0, h, 0}, {0, 0, 1});
  g->computeBounds();
  return g;
}

StageGeometryRef box(float w, float h, float l, float) {
  auto g = made(StageGeometry::Kind::box, {w, h, l});
  const float x = w / 2, y = h / 2, z = l / 2;
  quad(*g, {-x, -y, z}, {w, 0, 0}, {0, h, 0}, {0, 0, 1});
  quad(*g, {x, -y, -z}, {-w, 0, 0}, {0, h, 0}, {0, 0, -1});
  quad(*g, {x, -y, z}, {0, 0, -l}, {0, h, 0}, {1, 0, 0});
  quad(*g, {-x, -y, -z}, {0, 0, l}, {0, h, 0}, {-1, 0, 0});
  quad(*g, {-x, y, z}, {w, 0, 0}, {0, 0, -l}, {0, 1, 0});
  quad(*g, {-x, -y, -z}, {w, 0, 0}, {0, 0, l}, {0, -1, 0});
  g->computeBounds();
  return g;
}

StageGeometryRef sphere(float radius, int segments) {
  auto g = made(StageGeometry::Kind::sphere, {radius, radius, radius});
  std::vector<std::pair<float, float>> profile;
  // Half as many bands as segments, but at least 4: 24 segments give 12 bands.
  const int rows = std::max(segments / 2, 4);
  for (int i = 0; i <= rows; ++i) {
    const float a = float(i) / rows * floatPi;
    // Goes from the bottom pole to the top, as revolve() expects, and keeps rounding from
    // producing a negative radius.
    profile.push_back({std::max(radius * std::sin(a), 0.f), -radius * std::cos(a)});
  }
  revolve(*g, profile, segments, false);
  // Replaces the normals estimated from the profile with exact ones, since on a sphere around the
  // origin they run along the position.
  for (std::size_t i = 0; i < g->positions.size(); ++i) g->normals[i] = normalize(g->positions[i]);
  g->computeBounds();
  return g;
}

StageGeometryRef cylinder(float radius, float height, int segments) {
  return cone(radius, radius, height, segments);
}

StageGeometryRef cone(float top, float bottom, float height, int segments) {
  // Equal radii are recorded as a cylinder, which is how cylinder() gets its kind.
  auto g = made(top == bottom ? StageGeometry::Kind::cylinder : StageGeometry::Kind::cone, {top, height, bottom});
  revolve(*g, {{bottom, -height / 2}, {top, height / 2}}, segments, true);
  g->computeBounds();
  return g;
}

// The ring lies in the xz plane around the origin. Both directions repeat their first vertices at
// the end, so the texture closes in each of them.
StageGeometryRef torus(float ring, float pipe, int segments, int sides) {
  auto g = made(StageGeometry::Kind::torus, {ring, pipe, 0});
  for (int i = 0; i <= sides; ++i)
    for (int j = 0; j <= segments; ++j) {
      const float a = float(i) / sides * 2 * floatPi, t = float(j) / segments * 2 * floatPi;
      const Vec3 centre{ring * std::cos(t), 0, ring * std::sin(t)};
      const Vec3 n{std::cos(a) * std::cos(t), std::sin(a), std::cos(a) * std::sin(t)};
      g->positions.push_back(centre + n * pipe);
      g->normals.push_back(n);
      g->uvs.push_back({float(j) / segments, float(i) / sides});
    }
  for (int i = 0; i < sides; ++i)
    for (int j = 0; j < segments; ++j) {
      const std::uint32_t a = i * (segments + 1) + j, b = a + segments + 1;
      for (std::uint32_t k : {a, b, a + 1, a + 1, b, b + 1}) g->indices.push_back(k);
    }
  g->computeBounds();
  return g;
}

// Turns each filled cell of the block letters into a small box. The text starts at x = 0 with its
// base at y = 0 and is centred only in depth. Elements separate the faces: 0 front, 1 back, 2 left
// and right, 3 top and bottom.
StageGeometryRef text(const std::string& string, float size, float depth) {
  auto g = made(StageGeometry::Kind::text, {0, size, depth});
  g->text = string;
  g->elements.clear();
  const float cell = size / 7;
  float x0 = 0;
  for (char c : string) {
    const char* rows = glyph(c);
    for (int r = 0; r < 7; ++r)
      for (int k = 0; k < 5; ++k) {
        if (rows[r * 5 + k] != '#') continue;
        // Row 0 is the top of the letter, hence 6 - r.
        const float x = x0 + k * cell, y = (6 - r) * cell, z = depth / 2;
        quad(*g, {x, y, z}, {cell, 0, 0}, {0, cell, 0}, {0, 0, 1}, 0);
        quad(*g, {x + cell, y, -z}, {-cell, 0, 0}, {0, cell, 0}, {0, 0, -1}, 1);
        quad(*g, {x + cell, y, z}, {0, 0, -depth}, {0, cell, 0}, {1, 0, 0}, 2);
        quad(*g, {x, y, -z}, {0, 0, depth}, {0, cell, 0}, {-1, 0, 0}, 2);
        quad(*g, {x, y + cell, z}, {cell, 0, 0}, {0, 0, -depth}, {0, 1, 0}, 3);
        quad(*g, {x, y, -z}, {cell, 0, 0}, {0, 0, depth}, {0, -1, 0}, 3);
      }
    // Five cells for the letter and one for the gap: at size 7 the second letter starts at x = 6.
    x0 += 6 * cell;
  }
  g->computeBounds();
  return g;
}

}  // namespace StagePrimitive

namespace {
// The segment of the keyframes around t and the fraction within it.
std::pair<std::size_t, float> segment(const std::vector<float>& keyTimes, std::size_t n, float t) {
  // Expects n of at least 2, which both callers ensure by handling shorter lists themselves.
  t = std::clamp(t, 0.f, 1.f);
  for (std::size_t i = 0; i + 1 < n; ++i) {
    // Key times count only when there is one per value; otherwise the keys are evenly spaced.
    // Values 0.5, 1 and 1.6 at t = 0.75 give segment 1 and fraction 0.5, hence 1.3.
    const float a = keyTimes.size() == n ? keyTimes[i] : float(i) / (n - 1);
    const float b = keyTimes.size() == n ? keyTimes[i + 1] : float(i + 1) / (n - 1);
    if (t <= b) return {i, b > a ? (t - a) / (b - a) : 1.f};
  }
  // Past the last key time the last value holds.
  return {n - 2, 1.f};
}
}  // namespace

float StageKeyframes::at(float t) const {
  // An empty curve gives 1, which leaves a quantity multiplied by it unchanged; colorAt() likewise
  // returns white.
  if (values.empty()) return 1;
  if (values.size() == 1) return values[0];
  const auto [i, k] = segment(keyTimes, values.size(), t);
  return values[i] + (values[i + 1] - values[i]) * k;
}

Vec3 StageKeyframes::colorAt(float t) const {
  if (colors.empty()) return {1, 1, 1};
  if (colors.size() == 1) return colors[0];
  const auto [i, k] = segment(keyTimes, colors.size(), t);
  return StageMath::mix(colors[i], colors[i + 1], k);
}

namespace {

// A seeded value in 0..1 for one property of one particle.
float chance(std::uint64_t seed, std::uint64_t index, std::uint64_t property) {
  // There is no running state: the same three numbers give the same draw, in whatever order
  // properties are asked for. Each property therefore needs its own number.
  std::uint64_t z = seed * 0x9E3779B97F4A7C15ull + index * 0xBF58476D1CE4E5B9ull + property * 0x94D049BB133111EBull;
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  z ^= z >> 31;
  // The top 24 bits fit a float exactly, so the result stays below 1.
  return float(z >> 40) / float(1ull << 24);
}

float spread(std::uint64_t seed, std::uint64_t i, std::uint64_t p, float amount) {
  // Maps the draw to the range from -amount up to, but not including, +amount.
  return (chance(seed, i, p) * 2 - 1) * amount;
}

// The colour moved by the variation (hue, saturation, brightness) times the draws in −1…1.
Vec3 hsvShift(Vec3 c, Vec4 variation, float h, float s, float v) {
  const float mx = std::max({c.x, c.y, c.z}), d = mx - std::min({c.x, c.y, c.z});
  float hue = 0;
  if (d > 0) {
    // Adding 6 before the fmod keeps the hue positive when blue exceeds green.
    if (mx == c.x) hue = std::fmod((c.y - c.z) / d + 6, 6.f);
    else if (mx == c.y) hue = (c.z - c.x) / d + 2;
    else hue = (c.x - c.y) / d + 4;
    hue /= 6;
  }
  const float sat = mx > 0 ? d / mx : 0;
  // The hue needs no clamp because hsb() wraps it, while saturation and brightness would leave
  // their range.
  return hsb(hue + h * variation.x, std::clamp(sat + s * variation.y, 0.f, 1.f), std::clamp(mx + v * variation.z, 0.f, 1.f));
}

// Applies separately to the system's own particles, the trails and the follow-up particles.
constexpr std::size_t maximumParticles = 6000;

}  // namespace

// Draws one particle from the settings in r. Without placed, it is born in the emitter's shape and
// carried into world space. With placed, it starts at the world position at, ignoring the shape,
// and its emitting direction is taken in world axes.
StageParticle StageParticleSystem::make(const StageParticleSystem& r, const Mat4& emitter, std::uint64_t i, Vec3 at,
                                        bool placed) const {
  const std::uint64_t s = seed;
  StageParticle p;
  Vec3 local{};
  Vec3 normal = r.emittingDirection;
  if (!placed) {
    const float a = chance(s, i, 1), b = chance(s, i, 2), c = chance(s, i, 3);
    switch (r.shape) {
      case Shape::point: break;
      case Shape::box:
        local = {(a - 0.5f) * r.shapeSize.x, (b - 0.5f) * r.shapeSize.y, (c - 0.5f) * r.shapeSize.z};
        break;
      case Shape::sphere: {
        // A uniform height z gives an even spread over the sphere's surface. The cube root does
        // the same for the volume, where a plain uniform radius would crowd the centre.
        const float th = 2 * floatPi * a, z = 2 * b - 1, rr = std::sqrt(std::max(0.f, 1 - z * z));
        normal = {rr * std::cos(th), z, rr * std::sin(th)};
        local = normal * (r.birthLocation == Birth::volume ? r.shapeSize.x * std::cbrt(c) : r.shapeSize.x);
        break;
      }
      case Shape::cylinder: {
        // The square root spreads the points evenly over the disc's area.
        const float th = 2 * floatPi * a, rr = r.shapeSize.x * std::sqrt(c);
        local = {rr * std::cos(th), (b - 0.5f) * r.shapeSize.y, rr * std::sin(th)};
        break;
      }
      case Shape::torus: {
        const float th = 2 * floatPi * a, ph = 2 * floatPi * b;
        normal = {std::cos(ph) * std::cos(th), std::sin(ph), std::cos(ph) * std::sin(th)};
        // shapeSize.x is the ring radius and shapeSize.y the pipe radius.
        local = Vec3{r.shapeSize.x * std::cos(th), 0, r.shapeSize.x * std::sin(th)} + normal * r.shapeSize.y;
        break;
      }
    }
    p.position = transformPoint(emitter, local);
  } else {
    p.position = at;
  }
  // Direction within the spreading cone about the emitting direction (or the shape's normal).
  Vec3 axis = r.birthAlongNormal ? normal : r.emittingDirection;
  if (!placed) axis = transformVector(emitter, axis);
  // The emitter may scale, so the length is restored before shortestArc() uses the axis; a zero
  // direction becomes up.
  axis = normalize(axis);
  if (length(axis) == 0) axis = {0, 1, 0};
  const float cone = std::min(r.spreadingAngle, 180.f) * floatPi / 180;
  // Drawing the cosine uniformly covers the cone's cap evenly. At 180 degrees it runs from 1 to
  // -1, the whole sphere; at 25 degrees it stays above about 0.906.
  const float cosT = 1 - chance(s, i, 4) * (1 - std::cos(cone));
  const float sinT = std::sqrt(std::max(0.f, 1 - cosT * cosT)), phi = 2 * floatPi * chance(s, i, 5);
  // The direction is built around +y and then turned onto the axis.
  const Vec3 dir = rotate(shortestArc({0, 1, 0}, axis), {sinT * std::cos(phi), cosT, sinT * std::sin(phi)});
  p.velocity = dir * (r.velocity + spread(s, i, 6, r.velocityVariation));
  // Keeps a large variation from producing a zero or negative life.
  p.life = std::max(r.life + spread(s, i, 7, r.lifeVariation), 0.02f);
  p.size = std::max(r.size + spread(s, i, 8, r.sizeVariation), 0.f);
  p.angle = spread(s, i, 9, r.angleVariation) * floatPi / 180;
  p.spin = (r.angularVelocity + spread(s, i, 10, r.angularVelocityVariation)) * floatPi / 180;
  p.color = hsvShift(r.color, r.colorVariation, spread(s, i, 11, 1), spread(s, i, 12, 1), spread(s, i, 13, 1));
  return p;
}

void StageParticleSystem::simulate(std::vector<StageParticle>& list, const StageParticleSystem& r, float dt) {
  // Strong damping stops a particle but cannot reverse it. Damping 1.4 with dt 0.1 keeps 0.86 of
  // the speed.
  const float keep = std::max(0.f, 1 - r.damping * dt);
  for (auto& p : list) {
    // Velocity changes before position, so the move already uses the new speed.
    p.velocity = (p.velocity + r.acceleration * dt) * keep;
    p.position += p.velocity * dt;
    p.angle += p.spin * dt;
    p.age += dt;
  }
}

// One fixed step. Births come before the move, so a new particle moves and ages in the step it is
// born.
void StageParticleSystem::tick(const Mat4& emitter) {
  const float dt = float(step);
  // Looping systems emit all the time, the others during their emission duration.
  const double window = loops ? step : std::clamp(double(emissionDuration) - clock_, 0.0, step);
  if (birthRate > 0 && window > 0) {
    // owed_ carries fractions between steps: earning 0.4 a step, the first particle comes on the
    // third, leaving 0.2. The tiny extra keeps rounding from losing a particle.
    owed_ += birthRate * window + 1e-9;
    while (owed_ >= 1) {
      // Births over the limit are still paid off and counted, so no backlog bursts out later and
      // each index stays tied to its turn.
      owed_ -= 1;
      if (particles_.size() < maximumParticles) particles_.push_back(make(*this, emitter, born_, {}, false));
      ++born_;
    }
  }
  clock_ += step;
  simulate(particles_, *this, dt);
  if (onLiving && onLiving->birthRate > 0)
    for (auto& p : particles_) {
      // Each particle has its own trail clock, and trail pieces appear where it stands after this
      // step's move.
      p.trailClock += float(onLiving->birthRate * step);
      while (p.trailClock >= 1 && trails_.size() < maximumParticles) {
        p.trailClock -= 1;
        trails_.push_back(onLiving->make(*onLiving, emitter, spawnedBorn_++, p.position, true));
      }
    }
  std::vector<StageParticle> dead;
  std::erase_if(particles_, [&](const StageParticle& p) {
    if (p.age < p.life) return false;
    // Copied because the erase destroys the particle whose position is needed below.
    if (onDying) dead.push_back(p);
    return true;
  });
  if (onDying)
    for (const auto& d : dead) {
      // Follow-up particles come all at once: a rate of 2000 over 0.05 gives 100. At least one
      // step's worth of time is counted.
      const int count = int(std::lround(onDying->birthRate * std::max(onDying->emissionDuration, float(step))));
      for (int k = 0; k < count && spawned_.size() < maximumParticles; ++k)
        spawned_.push_back(onDying->make(*onDying, emitter, spawnedBorn_++, d.position, true));
    }
  // The lists live here and the attached systems only supply settings and draws. Their own
  // onLiving and onDying are not consulted, so effects chain one level deep.
  if (onLiving) {
    simulate(trails_, *onLiving, dt);
    std::erase_if(trails_, [](const StageParticle& p) { return p.age >= p.life; });
  }
  if (onDying) {
    simulate(spawned_, *onDying, dt);
    std::erase_if(spawned_, [](const StageParticle& p) { return p.age >= p.life; });
  }
}

void StageParticleSystem::advance(double seconds, const Mat4& emitter) {
  // The negated test also turns away NaN.
  if (!(seconds > 0)) return;
  // At most one second is caught up per call, which bounds the work after a long pause. Time short
  // of a full step waits in pending_ for the next call.
  pending_ += std::min(seconds, 1.0);
  while (pending_ >= step - 1e-9) {
    pending_ -= step;
    tick(emitter);
  }
}

// With the clock back at zero a one-shot system can emit again. The birth counters run on, so the
// next run draws different particles.
void StageParticleSystem::reset() {
  clock_ = pending_ = owed_ = 0;
  particles_.clear();
  spawned_.clear();
  trails_.clear();
}

void StageNode::setTransform(const Mat4& m) { decompose(m, position, orientation, scale); }

Mat4 StageNode::worldTransform() const {
  Mat4 m = transform();
  // Each ancestor multiplies from the left, because its transform acts after the child's.
  for (const StageNode* p = parent_; p; p = p->parent_) m = p->transform() * m;
  return m;
}

void StageNode::look(Vec3 target, Vec3 up, Vec3 localFront) {
  const Vec3 forward = normalize(target - worldPosition());
  // A target at the node's own position gives no direction, so the orientation stays.
  if (length(forward) == 0) return;
  // Turn the local front onto forward, then roll so local up stays nearest to up.
  Vec3 right = normalize(cross(forward, up));
  // Looking straight along up leaves the roll undefined; x is used as right.
  if (length(right) == 0) right = {1, 0, 0};
  const Vec3 trueUp = cross(right, forward);
  // Basis of a −z-front frame: x = right, y = up, z = −forward.
  Mat4 m;
  m.c[0] = {right.x, right.y, right.z, 0};
  m.c[1] = {trueUp.x, trueUp.y, trueUp.z, 0};
  m.c[2] = {-forward.x, -forward.y, -forward.z, 0};
  Quat world = orientationOf(m);
  // Acts first, turning the node's own front to -z, which the basis then carries onto forward. A
  // +z front becomes a half turn about y.
  if (!(localFront == Vec3{0, 0, -1})) world = world * shortestArc(localFront, {0, 0, -1});
  if (parent_) {
    const Quat p = parent_->worldOrientation();
    // Multiplying by the parent's inverse turns the world orientation into the local one that the
    // node stores.
    world = Quat{-p.x, -p.y, -p.z, p.w} * world;
  }
  orientation = normalized(world);
}

// child must not be null, nor this node or one of its ancestors: the walks up through parent_
// would never end. Adding a child again moves it to the end of the list.
StageNode* StageNode::add(std::shared_ptr<StageNode> child) {
  // Detaching first keeps a node in at most one child list.
  if (child->parent_) child->removeFromParent();
  child->parent_ = this;
  children_.push_back(child);
  return child.get();
}

std::shared_ptr<StageNode> StageNode::add() {
  auto child = std::make_shared<StageNode>();
  add(child);
  return child;
}

void StageNode::removeFromParent() {
  if (!parent_) return;
  // parent_ is cleared before the search, while the reference still reaches the old parent's list.
  auto& siblings = std::exchange(parent_, nullptr)->children_;
  const auto it = std::find_if(siblings.begin(), siblings.end(), [this](const StageNodeRef& n) { return n.get() == this; });
  if (it == siblings.end()) return;
  // The parent may hold the last owning pointer: this node lives until `self`
  // goes, after its last member was touched.
  const StageNodeRef self = std::move(*it);
  siblings.erase(it);
}

void StageNode::removeParticles(const StageParticleRef& system) { std::erase(particleSystems, system); }

bool StageNode::visibleInWorld() const {
  for (const StageNode* n = this; n; n = n->parent_)
    if (n->hidden) return false;
  return true;
}

float StageNode::worldOpacity() const {
  float o = 1;
  // Opacities multiply down the tree: 0.5 inside 0.5 shows at 0.25.
  for (const StageNode* n = this; n; n = n->parent_) o *= n->opacity;
  return o;
}

namespace {
void advanceTree(StageNode& node, double seconds) {
  if (!node.particleSystems.empty()) {
    // Computed only for nodes with particle systems, since it climbs to the root each time.
    const Mat4 world = node.worldTransform();
    for (auto& s : node.particleSystems) s->advance(seconds, world);
  }
  // Hidden nodes are visited as well, so their particles go on moving.
  for (const auto& child : node.children()) advanceTree(*child, seconds);
}
}  // namespace

void StageScene::advance(double seconds) { advanceTree(*root, seconds); }

}  // namespace zazur::stage
