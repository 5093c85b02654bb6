/*
 * Drops a meteor on a rocky plain, sends the picture card into it and throws the card back out of
 * the impact towards the viewer. build() creates the scenery and the blast parts with nothing of
 * the blast showing yet. update() works from two times, r since the release and k since the hit,
 * and derives nearly all effects from them, so they follow the clock back on a rewind. photoPose()
 * then uses meteorPosition() and the camera placed by update(). Only lastMeteor and the one-time
 * impact cue carry over between frames.
 */
#include "core/portal/stage/StageHelpers.h"
#include "core/portal/stage/Stages.h"

#include <cmath>

namespace zazur::stage {

using namespace detail;
using namespace StageMaterial;

namespace {
float F(Vec3 p, int n, int s) { return StageNoise::fbm(p.x, p.y, p.z, n, s); }
}  // namespace

MeteorStage::MeteorStage() : PortalStage(3.2) {
  meteor->name = "meteor";
  fireball->name = "fireball";
  dome->name = "dome";
  wave->name = "wave";
  crater->name = "crater";
  finishConstruction();
}

// The fall runs from r = 0.05 to 1.4 and speeds up: halfway in time, 0.5^1.6 puts the meteor about
// a third of the way down. Before the release r is -1 and it waits at start.
Vec3 MeteorStage::meteorPosition(double r) const {
  const double a = clamp01((r - 0.05) / 1.35);
  return StageMath::mix(start, impact, std::pow(a, 1.6));
}

void MeteorStage::build() {
  StageNode& root = *scene.root;
  heatColor = {1, 0.7f, 0.35f};
  haloColor = {1, 0.7f, 0.4f};
  restDepth = 5;
  settle = 0.8;
  sky(256, [](Vec3 d) {
    // a is the normal of a plane through the viewer; where d lies in that plane the dot product is
    // 0 and m is 1, which draws a bright band across the sky. Noise breaks the band up.
    const Vec3 a = normalize({-0.6f, 0.5f, -0.6f});
    const float y = d.y;
    const Vec3 base = y < 0.15f ? StageMath::mix({0.36f, 0.20f, 0.34f}, {0.10f, 0.07f, 0.20f}, std::max(y, 0.f) / 0.15f)
                                : StageMath::mix({0.10f, 0.07f, 0.20f}, {0.01f, 0.012f, 0.04f}, std::min((y - 0.15f) * 2, 1.f));
    const float m = std::exp(-10 * dot(d, a) * dot(d, a));
    const float n = F(d * 5.f, 5, 31);
    const float s = StageArt::stars(d, 2 * m + 1.6f, 8);
    Vec3 c = base + Vec3{0.14f, 0.10f, 0.18f} * (m * n);
    if (y > 0) c += Vec3{1.6f * s, 1.6f * s, 1.6f * s};
    return c;
  });
  auto ground = lit(image(StageArt::rock()), std::nullopt, 1, grey(0.04f), 0.1f);
  ground->multiply = {0.95f, 0.7f, 0.55f};
  // Low waves cover the plain, and noisy hills fade in from 120 units off the centre to full
  // height at 370.
  place(root, StageMesh::terrain(1000, 120, 80, [](float x, float z) {
          return float(1.6 * std::sin(0.045 * x + 0.02 * z) + 1.2 * std::sin(-0.01 * x + 0.06 * z) +
                       smooth(clamp01((std::sqrt(x * x + z * z) - 120) / 250)) * (F({0.008f * x, 0.008f * z, 0}, 4, 14) - 0.4) * 30);
        }), ground, {0, -1, 0});
  auto mesa = lit(image(StageArt::rock()), std::nullopt, 1, grey(0.04f), 0.1f);
  mesa->multiply = {0.75f, 0.42f, 0.32f};
  const float table[4][4] = {{-160, -300, 50, 40}, {-60, -380, 70, 55}, {110, -330, 44, 70}, {240, -250, 60, 40}};
  for (const auto& row : table) {
    const float x = row[0], H = row[2], R = row[3];
    // Sampling the noise on a circle makes the outline close without a seam, and adding x gives
    // each mesa its own shape.
    place(root, StageMesh::lathe({{1.3f * R, 0}, {1.15f * R, 0.2f * H}, {R, 0.9f * H}, {0.97f * R, H}, {0, 1.01f * H}}, 40,
                                 2 * floatPi, [x](float angle, float y) {
                                   return (F({2 * std::cos(angle) + x, 2 * std::sin(angle), 0.05f * y}, 3, 0) - 0.5f) * 0.12f + 1;
                                 }), mesa, {x, -1, row[1]});
  }
  lightNode(root, StageLight::Kind::ambient, {0.42f, 0.32f, 0.55f}, 320);
  lightNode(root, StageLight::Kind::directional, {0.6f, 0.65f, 1}, 380, {100, 80, 60})->look({0, 0, 0});
  std::vector<LatheRow> rock;
  for (int i = 0; i <= 16; ++i) {
    const float th = i * floatPi / 16;
    // A half circle of radius 4 from pole to pole; the floor of 0.01 keeps the radius at the poles
    // above zero.
    rock.push_back({std::max(4 * std::sin(th), 0.01f), -4 * std::cos(th)});
  }
  auto basalt = lit(image(StageArt::basalt().color), image(StageArt::basalt().emission), 3, grey(0.04f), 0.1f);
  place(*meteor, StageMesh::lathe(rock, 40, 2 * floatPi, [](float angle, float y) {
          return (F({1.5f * std::cos(angle) + 2, 1.5f * std::sin(angle), 0.3f * y}, 3, 3) - 0.5f) * 0.25f + 1;
        }), basalt, {});
  fireball->geometry = StagePrimitive::plane(1, 1);
  fireball->materials = {glow(image(StageArt::dot()), {1, 0.55f, 0.2f}, 2.2f)};
  fireball->billboard = true;
  meteor->add(fireball);
  auto light = meteor->add();
  light->light = StageLight{StageLight::Kind::omni, {1, 0.6f, 0.3f}, 9000, 10, 160};
  root.add(meteor);
  flames = StageFX::fire(7, 1, 0.6f, 180);
  smokeTrail = StageFX::smoke(7, 1, 3.5f, 0.22f, 0.75f);
  smokeTrail->spreadingAngle = 180;
  // The trail hangs on the root and not on the tumbling meteor, because sweep() places it between
  // two scene positions.
  root.add(trail);
  keep(flames, *trail);
  keep(smokeTrail, *trail);
  // Two units wide, so the scale set in update() is the radius; the same holds for wave.
  dome->geometry = StagePrimitive::plane(2, 2);
  dome->materials = {glow(image(StageArt::dot()), {1, 0.62f, 0.3f}, 3)};
  dome->billboard = true;
  dome->position = impact + Vec3{0, 6, 0};
  dome->opacity = 0;
  root.add(dome);
  wave->geometry = StagePrimitive::plane(2, 2);
  wave->materials = {glow(image(StageArt::ring()), {1, 0.75f, 0.5f}, 2)};
  wave->setEuler({-floatPi / 2, 0, 0});
  wave->position = impact + Vec3{0, 1.5f, 0};
  wave->opacity = 0;
  root.add(wave);
  crater->geometry = StagePrimitive::cylinder(9, 0.3f);
  crater->materials = {flat({1, 0.4f, 0.1f}, 2)};
  crater->position = impact;
  crater->opacity = 0;
  root.add(crater);
  impactLight->light = StageLight{StageLight::Kind::omni, {1, 0.6f, 0.3f}, 0, 10, 260};
  impactLight->position = impact + Vec3{0, 12, 0};
  root.add(impactLight);
  auto anchor = root.add();
  anchor->position = impact;
  dust = StageFX::smoke(10, 20, 2.6f, 0.3f, 0.55f);
  dust->spreadingAngle = 80;
  dust->color = {0.42f, 0.3f, 0.27f};
  embers = StageFX::sparks({1, 0.6f, 0.25f}, 2.5f, 9, 0.35f, 6);
  embers->spreadingAngle = 60;
  keep(dust, *anchor);
  keep(embers, *anchor);
}

void MeteorStage::update(const StageClock& clock) {
  const double r = clock.s, p = clock.cross, t = clock.time;
  const double k = r - hit;
  const bool struck = r >= 0 && k >= 0;
  const double decay = struck ? std::max(1 - k / 1.4, 0.0) : 0;
  const double a = clamp01((r - 0.05) / 1.35);
  // The eye stays put until the hit, where k turns positive, then backs away quickly at first and
  // comes to rest after 1.2 s.
  const Vec3 c = StageMath::mix({-8, 6, 40}, {-12, 9, 54}, 1 - std::pow(1 - clamp01(k / 1.2), 3));
  const Vec3 g = StageMath::mix({4, 22, -60}, {10, 10, -50}, smooth(clamp01((r - 0.3) / 1.1)));
  look(c + Vec3{float(std::sin(0.3 * t)), 0, 0}, g);
  const Vec3 P = meteorPosition(r);
  meteor->position = P;
  const float st = float(std::sin(t));
  meteor->orientation = normalized({st * 0.3f, st, st * 0.2f, float(std::cos(t))});
  meteor->hidden = struck;
  // While dragging, the glow grows from 11 to 22 with p; after the release it goes from 22 to 46
  // along the fall.
  uniform(*fireball, (22 + 24 * a) * (clock.released ? 1 : 0.5 + 0.5 * p));
  fireball->opacity = float(clock.released ? 1 : 0.3 + 0.7 * p);
  sweep(*trail, lastMeteor.value_or(P), P, 3, {flames, smokeTrail});
  lastMeteor = P;
  const bool inFlight = r >= 0 && k < 0;
  flames->birthRate = inFlight ? rate(1400) : 0;
  smokeTrail->birthRate = inFlight ? rate(500) : 0;
  dome->opacity = struck ? float(std::max(1 - k / 1.1, 0.0)) : 0;
  // Swells from 4 to 74 in half a second, fastest at the start: at k = 0.25 it is 4 + 70 * 0.875 =
  // 65.25.
  uniform(*dome, 4 + 70 * (1 - std::pow(1 - clamp01(2 * k), 3)));
  wave->opacity = struck ? float(1 - clamp01(k / 1.5)) : 0;
  uniform(*wave, 4 + 260 * (1 - std::pow(1 - clamp01(k / 1.5), 2)));
  crater->opacity = struck ? 1 : 0;
  crater->materials[0]->emissionIntensity = float(3 * decay + 0.8);
  // Squaring makes the light drop early: at k = 0.7, decay is 0.5 and the intensity 18000. It ends
  // at a steady 3000 as the crater's glow.
  impactLight->light->intensity = struck ? float(60000 * decay * decay + 3000) : 0;
  dust->birthRate = struck ? rate(50 * decay) : 0;
  embers->birthRate = struck ? rate(70 * decay + 10) : 0;
  // The rumble of the approach reaches 0.2 at r = 1.4 and stays; the hit adds 1.4, gone after 1.3
  // s.
  shake = float(0.2 * a * a + (struck ? 1.4 * std::max(1 - k / 1.3, 0.0) : 0));
  flash = struck ? 0.8 * std::max(1 - 2 * k, 0.0) : 0;
  once("impact", clock, hit, [&] {
    auto sparks = StageFX::burst(StageFX::sparks({1, 0.5f, 0.18f}, 2.4f, 36, 0.5f, 22), 4600);
    sparks->spreadingAngle = 65;
    sparks->stretch = 0.07f;
    sparks->intensity = 1.3f;
    emitBurst(sparks, impact);
    emitBurst(StageFX::burst(StageFX::fire(10, 20, 0.9f, 80), 2200), impact);
    auto smoke = StageFX::burst(StageFX::smoke(12, 40, 2.6f, 0.3f, 0.6f), 1200);
    smoke->spreadingAngle = 89;
    smoke->damping = 1.4f;
    smoke->color = {0.42f, 0.3f, 0.27f};
    emitBurst(smoke, impact + Vec3{0, 2, 0});
  });
}

StagePose MeteorStage::photoPose(const StageClock& clock, const StagePose& peek) {
  const double r = clock.s;
  if (r < 0.5) {
    const double w = std::pow(clamp01(2 * r), 1.5);
    // Both ends of the blend move, so the card chases the falling meteor; it has faded out by r =
    // 0.45, before w reaches 1.
    StagePose pose = peek.blended(facing(meteorPosition(r), 6), w);
    pose.orientation = turned(pose.orientation, {0, 0, 1}, 3 * w);
    photoVisible = 1 - clamp01((r - 0.3) / 0.15);
    halo = 0.7;
    return pose;
  }
  if (r < 1.55) {
    // The card waits unseen at the impact point until the blast has begun to open.
    photoVisible = 0;
    return facing(impact, 2);
  }
  const Vec3 E = screenPoint({0.62f, 0.44f}, 9);
  const double u = smooth(clamp01((r - 1.55) / 1.2));
  StagePose pose = facing(StageMath::spline({impact + Vec3{0, 2, 0}, impact + Vec3{-4, 18, 10}, E}, u), float(2.4 + 0.6 * u));
  const double x = clamp01((r - 1.55) / 1.35);
  // Three whole turns, slowing down, so the card would end square to the camera at r = 2.9.
  pose.orientation = turned(pose.orientation, normalize({1, 0.6f, 0.2f}), 6 * M_PI * (1 - (1 - x) * (1 - x)));
  photoVisible = clamp01((r - 1.55) / 0.15);
  heat = 1 - 0.9 * clamp01((r - 2) / 0.9);
  halo = 1;
  return pose;
}

// Keeps the first sweep after a rewind from reaching back to the old run's last position.
void MeteorStage::reset() { lastMeteor.reset(); }

}  // namespace zazur::stage
