/*
 * Builds a volcano at dusk and runs its eruption as a function of the stage clock. build() creates
 * the meshes, lights and emitters once; update() and photoPose() then only change rates,
 * intensities and poses. Both methods keep their own time constants measured on clock.s, so the
 * eruption at 0.95 and the photo's return at 1.0 must be moved together. The state carried between
 * calls here is lastTrail, which reset() clears.
 */
#include "core/portal/stage/StageHelpers.h"
#include "core/portal/stage/Stages.h"

#include <cmath>

namespace zazur::stage {

using namespace detail;
using namespace StageMaterial;

// finishConstruction() runs from this body because virtual calls made in the base constructor
// would not reach this class's overrides. The names are set before it.
VolcanoStage::VolcanoStage() : PortalStage(3.2) {
  ring->name = "ring";
  pool->name = "pool";
  finishConstruction();
}

StageParticleRef VolcanoStage::lavaBombs() {
  auto s = StageFX::sparks({1, 0.5f, 0.12f}, 2.6f, 26, 0.55f, 16);
  s->spreadingAngle = 32;
  s->stretch = 0.08f;
  s->intensity = 1.4f;
  return s;
}

void VolcanoStage::build() {
  StageNode& root = *scene.root;
  heatColor = {1, 0.42f, 0.08f};
  haloColor = {1, 0.55f, 0.2f};
  restDepth = 5;
  // Colours the sky by height y: flat brown below the horizon, orange to purple up to 0.22, then
  // nearly black from 0.72 on, where (0.72 - 0.22) * 2 reaches 1 and the min holds it.
  sky(256, [](Vec3 d) {
    const float y = d.y;
    if (y < 0) return Vec3{0.2375f, 0.09f, 0.03f};
    Vec3 c = y < 0.22f ? StageMath::mix({0.95f, 0.36f, 0.12f}, {0.38f, 0.10f, 0.16f}, y / 0.22f)
                       : StageMath::mix({0.38f, 0.10f, 0.16f}, {0.04f, 0.025f, 0.08f}, std::min((y - 0.22f) * 2, 1.f));
    // The noise runs faster along y (7) than along x and z (2.5), which stretches the clouds into
    // horizontal bands.
    c = c * (0.55f + 0.7f * StageNoise::fbm(2.5f * d.x + 4, 7 * y, 2.5f * d.z, 4, 7));
    // Stars fade in from y = 0.25 to about 0.58, so the glow near the horizon stays free of them.
    const float k = float(clamp01(3 * (y - 0.25f)));
    return c + Vec3{1, 0.9f, 0.8f} * (k * StageArt::stars(d, 0.6f, 1));
  });
  scene.fog = StageFog{{0.32f, 0.11f, 0.08f}, 70, 420, 1.4f};
  std::vector<LatheRow> profile;
  // Radius falls from 36 at the foot to 5 at y = 27. The exponent makes the flank concave: halfway
  // up it is already down to about 10.9.
  for (int i = 0; i <= 32; ++i) {
    const float y = 27.f * i / 32;
    profile.push_back({5 + 31 * std::pow(1 - y / 27, 2.4f), y});
  }
  // These rows rise to the rim at 27.5 and then turn inwards and down to 25.9, which hollows out
  // the crater. They must follow the flank rows in order.
  for (LatheRow row : {LatheRow{4.7f, 27.5f}, LatheRow{4.0f, 27.2f}, LatheRow{2.9f, 26.2f}, LatheRow{0.3f, 25.9f}})
    profile.push_back(row);
  lava = lit(image(StageArt::basalt().color), image(StageArt::basalt().emission), 0.6f, grey(0.04f), 0.1f);
  // Both textures need the same scale, or the glowing cracks would drift off the rock they belong
  // to.
  lava->diffuse.scale = lava->emission.scale = {1, 1.4f};
  // Returns a factor around 1. The angle enters through cos, sin and a whole multiple (11), so the
  // surface meets itself at a full turn. Above y = 26 the ridges shrink to a fifth, keeping the
  // rim even.
  cone = place(root, StageMesh::lathe(profile, 160, 2 * floatPi, [](float th, float y) {
                 const float n = StageNoise::fbm(3 + 1.6f * std::cos(th), 3 + 1.6f * std::sin(th), 0.09f * y, 4, 4);
                 return 1 + 0.16f * (n - 0.5f) + 0.035f * std::sin(0.4f * y + 11 * th) * (y < 26 ? 1 : 0.2f);
               }), lava, {});
  cone->name = "cone";
  const auto rockMaterial = [] { return lit(image(StageArt::rock()), std::nullopt, 1, grey(0.04f), 0.1f); };
  auto mountains = rockMaterial();
  // Columns are x, z, height and base radius. x also feeds the noise, so each mountain gets a
  // different outline.
  const float table[4][4] = {{-110, -170, 34, 60}, {120, -230, 46, 80}, {-30, -320, 40, 90}, {200, -120, 26, 50}};
  for (const auto& m : table) {
    const float x = m[0], h = m[2], R = m[3];
    std::vector<LatheRow> rows;
    for (int i = 0; i <= 12; ++i) {
      const float y = i * h / 12;
      rows.push_back({1 + R * std::pow(1 - y / h, 1.6f), y});
    }
    place(root, StageMesh::lathe(rows, 48, 2 * floatPi, [x](float th, float y) {
            return 1 + 0.2f * (StageNoise::fbm(9 + std::cos(th), x + std::sin(th), 0.1f * y, 3, 0) - 0.5f);
          }), mountains, {x, 0, m[1]});
  }
  // q is 0 within 34 units of the centre and reaches 1 at 114, so the relief grows outwards from
  // about the cone's foot (radius 36).
  place(root, StageMesh::terrain(900, 110, 70, [](float x, float z) {
          const double q = clamp01((std::sqrt(x * x + z * z) - 34) / 80);
          return float(smooth(q) * 14 * (StageNoise::fbm(0.012f * x, 0.012f * z, 0, 4, 6) - 0.4f));
        }), rockMaterial(), {0, -0.3f, 0});
  pool->geometry = StagePrimitive::cylinder(2.9f, 0.2f);
  pool->materials = {flat({1, 0.45f, 0.08f}, 2)};
  pool->position = {0, 26.4f, 0};
  root.add(pool);
  craterNode->position = crater;
  root.add(craterNode);
  // Starts dark; update() sets the intensity.
  craterLight->light = StageLight{StageLight::Kind::omni, {1, 0.45f, 0.15f}, 0, 5, 90};
  craterLight->position = crater + Vec3{0, 5, 3};
  root.add(craterLight);
  lightNode(root, StageLight::Kind::ambient, {0.42f, 0.2f, 0.2f}, 380);
  lightNode(root, StageLight::Kind::directional, {1, 0.55f, 0.3f}, 650, {-60, 25, -120})->look({0, 0, 0});
  ring->geometry = StagePrimitive::plane(2, 2);
  ring->materials = {glow(image(StageArt::ring()), {1, 0.6f, 0.3f}, 2)};
  // Lays the ring flat. The plane is 2 units wide, so the scale set in update() equals its radius.
  ring->setEuler({-floatPi / 2, 0, 0});
  ring->position = {0, 1.5f, 0};
  ring->opacity = 0;
  root.add(ring);
  column = StageFX::smoke(7, 4, 5, 0.2f, 0.7f);
  column->spreadingAngle = 10;
  column->acceleration = {1.4f, 0.8f, 0};
  keep(column, *craterNode);
  plume = StageFX::smoke(11, 18, 4.5f, 0.16f, 0.75f);
  plume->color = {0.2f, 0.14f, 0.13f};
  plume->spreadingAngle = 9;
  plume->damping = 0.7f;
  plume->acceleration = {2, 1, 0};
  keep(plume, *craterNode);
  fountain = StageFX::fire(2.2f, 30, 1.8f, 16);
  fountain->velocityVariation = 16;
  fountain->acceleration = {0, -16, 0};
  fountain->intensity = 1.5f;
  keep(fountain, *craterNode);
  bombs = keep(lavaBombs(), *craterNode);
  // Embers are born in a wide box around the scene, not in the crater.
  embers = StageFX::sparks({1, 0.6f, 0.25f}, 3.5f, 2, 0.22f, 1.2f);
  embers->shape = StageParticleSystem::Shape::box;
  embers->shapeSize = {110, 50, 70};
  auto emberNode = root.add();
  emberNode->position = {0, 30, 10};
  keep(embers, *emberNode);
  rockFire = StageFX::fire(0.9f, 0.5f, 0.55f, 180);
  rockSmoke = StageFX::smoke(1.6f, 0.4f, 1.8f, 0.12f, 0.8f);
  rockSmoke->spreadingAngle = 180;
  // Attached to the root and not to the photo; photoPose() moves it with sweep().
  root.add(trail);
  keep(rockFire, *trail);
  keep(rockSmoke, *trail);
}

void VolcanoStage::update(const StageClock& clock) {
  const double r = clock.s, p = clock.cross, t = clock.time;
  const bool released = clock.released;
  // e is the time since the eruption, or -1 before it, which fails every e >= 0 test below. w
  // builds up from 0.35 to 0.95 and then stays at 1; d fades from 1 to 0 over 2.8. At r = 2.35, e
  // is 1.4 and d is 0.5.
  const double e = released ? r - 0.95 : -1;
  const double w = released ? clamp01((r - 0.35) / 0.6) : 0;
  const double d = e >= 0 ? std::max(1 - e / 2.8, 0.0) : 0;
  // k eases out: at e = 0.7 it is already 1 - 0.5^3 = 0.875. It pulls the camera back and lifts
  // its aim from y = 19 to 27. The clamp keeps it at 0 while e is -1.
  const double k = 1 - std::pow(1 - clamp01(e / 1.4), 3), g = std::sin(0.3 * t);
  look(StageMath::mix({float(12 + 1.5 * g), 2.5f, float(58 - 3 * p)}, {float(15 + 1.5 * g), 3, 64}, k),
       StageMath::mix({0, 19, 0}, {0, 27, 0}, k));
  column->birthRate = rate(std::max(22 * p + 6 + 30 * w, 0.0));
  plume->birthRate = e >= 0 ? rate(70 * d + 8) : rate(0);
  fountain->birthRate = e >= 0 ? rate(std::max(300 * std::pow(d, 1.4), 0.0)) : rate(0);
  bombs->birthRate = e >= 0 ? rate(std::max(18 * d, 0.0)) : rate(std::max(2 * w, 0.0));
  // The 0.4 leaves 28 of the 70 in place after d has faded, so embers keep drifting once the
  // eruption is over.
  embers->birthRate = e >= 0 ? rate(std::max(30 * w + 8 * p + 70 * (d + 0.4), 0.0)) : rate(std::max(30 * w + 8 * p, 0.0));
  // Flicker between 0.7 and 1, shared by the pool and its light so that they pulse together.
  const double f = 0.85 + 0.15 * std::sin(23 * t) * std::sin(7 * t);
  pool->materials[0]->emissionIntensity = float((1.4 + 2.5 * w + 4 * d) * f);
  craterLight->light->intensity = float((400 + 900 * p + 1500 * w + 3500 * d) * f);
  lava->emissionIntensity = float(0.5 + 0.6 * p + 2.2 * smooth(clamp01(e / 1.2)));
  shake = float(0.22 * w + 0.05 * p + (e >= 0 ? 1.1 * std::max(1 - e / 1.3, 0.0) : 0));
  flash = e >= 0 ? 0.55 * std::max(1 - e / 0.4, 0.0) : 0;
  const double q = clamp01(e / 1.6);
  // The ring grows quickly, then slows: at q = 0.5 the scale is 2 + 160 * 0.75 = 122. Its opacity
  // falls linearly and reaches 0 as growth ends.
  uniform(*ring, 2 + 160 * (1 - (1 - q) * (1 - q)));
  ring->opacity = e >= 0 ? float(1 - q) : 0;
  // 0.95 must match the offset in e, or the bursts would part from the flash, shake and ring.
  once("eruption", clock, 0.95, [&] {
    emitBurst(StageFX::burst(lavaBombs(), 1800), crater);
    emitBurst(StageFX::burst(StageFX::fire(5, 14, 0.9f, 45), 1800), crater);
  });
  once("second", clock, 2.0, [&] { emitBurst(StageFX::burst(lavaBombs(), 800), crater); });
}

StagePose VolcanoStage::photoPose(const StageClock& clock, const StagePose& peek) {
  const double r = clock.s;
  const Quat C = cameraNode->worldOrientation();
  StagePose pose;
  double burn = 0;
  if (r < 0.6) {
    const double u = std::pow(std::min(r / 0.6, 1.0), 1.7);
    const Vec3 P0 = peek.position, E = crater - Vec3{0, 1, 0};
    // A quadratic curve from the peek position to just below the crater point, its control point
    // 16 above the midpoint. Starting at peek.position avoids a jump.
    const Vec3 control = (P0 + E) * 0.5f + Vec3{0, 16, 0};
    const float a = float(1 - u), b = float(u);
    const Vec3 position = P0 * (a * a) + control * (2 * a * b) + E * (b * b);
    pose = peek.blended(facing(position, 1.6f), u);
    // Replaces the blended position with the arc; scale still comes from the blend.
    pose.position = position;
    pose.orientation = turned(pose.orientation, normalize({0.3f, 0.2f, 1}), 5 * u);
    // Fades out over the last 0.15 of the dive, so the photo is gone before the next branch places
    // it at the crater.
    photoVisible = 1 - clamp01((r - 0.45) / 0.15);
    halo = 0.7;
    heat = 0.4 * u;
  } else if (r < 1.0) {
    pose = facing(crater, 1.6f);
    photoVisible = 0;
  } else {
    const Vec3 L = screenPoint({0.66f, 0.42f}, 11);
    const double k = smooth(clamp01((r - 1) / 1.75));
    pose.position = StageMath::spline({crater, crater + Vec3{1, 12, 4}, {9, 34, 18}, {9, 22, 32}, L}, k) +
                    Vec3{0, float(0.15 * std::sin(2.4 * r)), 0};
    // Three full turns that slow down and end at r = 3.3. Being a whole number, they leave the
    // photo in the camera's orientation.
    pose.orientation = turned(C, normalize({1, 0.5f, 0.3f}), 6 * M_PI * (1 - std::pow(1 - clamp01((r - 1) / 2.3), 2.2)));
    pose.scale = float(1.5 + 1.2 * k);
    heat = 1 - 0.85 * clamp01((r - 2.3) / 1.1);
    halo = 0.9;
    burn = 1 - clamp01((r - 2.3) / 0.6);
    once("hot", clock, 1.0, [&] { emitBurst(StageFX::burst(StageFX::fire(3, 6, 0.6f, 180), 1200), crater); });
  }
  // Must run before lastTrail is updated. With no earlier position the segment has zero length, so
  // no streak appears.
  sweep(*trail, lastTrail.value_or(pose.position), pose.position, 0.5f, {rockFire, rockSmoke});
  lastTrail = pose.position;
  // burn is nonzero only after the photo is thrown out and reaches 0 at r = 2.9, so the dive
  // leaves no fire or smoke.
  rockFire->birthRate = rate(std::max(500 * burn, 0.0));
  rockSmoke->birthRate = rate(std::max(160 * burn, 0.0));
  return pose;
}

// Without this, the next run would sweep a trail from the old end position to the new start.
void VolcanoStage::reset() { lastTrail.reset(); }

}  // namespace zazur::stage
