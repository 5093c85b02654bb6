/*
 * Stages a launch in which a photo flies to a rocket's nose and the rocket climbs, opens in the
 * sky and leaves. build makes the nodes and emitters; update then drives them from the clock.
 * rocketPath turns seconds since release into position, heading and thrust, from which the flame,
 * exhaust and trails follow. photoPose reads the rocket's transform as update last left it.
 * lastNozzle and the lazily built route and exit carry over between frames until reset.
 */
#include "core/portal/stage/Stages.h"
#include "core/portal/stage/StageHelpers.h"

#include <cmath>

namespace zazur::stage {

using namespace detail;
using namespace StageMaterial;

RocketStage::RocketStage() : PortalStage(3.2) {
  rocket->name = "rocket";
  flame->name = "flame";
  burstFlare->name = "burstFlare";
  beacon->name = "beacon";
  finishConstruction();
}

void RocketStage::build() {
  StageNode& root = *scene.root;
  haloColor = {1, 0.8f, 0.45f};
  heatColor = {1, 0.85f, 0.55f};
  restDepth = 5;
  sky(256, [](Vec3 d) {
    const Vec3 base = StageMath::mix({0.07f, 0.12f, 0.26f}, {0.004f, 0.008f, 0.03f}, clamp01(2 * d.y));
    const float a = dot(normalize({1, 0.35f, 0.5f}), d);
    const float l = std::exp(-14 * a * a);
    const float A = StageNoise::fbm(6 * d.x, 6 * d.y, 6 * d.z, 4, 12);
    const float s = d.y > -0.02f ? StageArt::stars(d, 1 + 1.5f * l, 5) : 0;
    return base + Vec3{0.1f, 0.09f, 0.14f} * (l * A) + Vec3{s, s, s};
  });
  auto moonMaterial = flat(grey(0.9f), 0);
  moonMaterial->diffuse = image(StageArt::rock());
  moonMaterial->emission = image(StageArt::rock());
  moonMaterial->emissionIntensity = 2.6f;
  place(root, StagePrimitive::sphere(22), moonMaterial, {-150, 120, -380})->name = "moon";
  place(root, StagePrimitive::plane(130, 130), glow(image(StageArt::dot()), {0.5f, 0.6f, 0.8f}, 0.5f),
        {-150, 120, -385})
      ->billboard = true;
  auto ground = lit(image(StageArt::rock()), std::nullopt, 1, grey(0.04f), 0.1f);
  ground->multiply = {0.55f, 0.6f, 0.75f};
  // The ground is flat within 60 units of the pad and eases to full hills at 220; at r = 140, k
  // and w are both 0.5. fbm lies in 0..1, so heights run from about -7.7 to 14.3.
  place(root, StageMesh::terrain(900, 100, 60, [](float x, float z) {
          const float r = std::sqrt(x * x + z * z);
          const float k = float(clamp01((r - 60) / 160)), w = k * k * (3 - 2 * k);
          return w * (StageNoise::fbm(0.01f * x, 0.01f * z, 0, 4, 9) - 0.35f) * 22;
        }), ground, {0, -0.2f, 0})->name = "ground";
  // The pad is 1.2 high and centred at 0.4, so its top lies at y = 1, the height at which
  // rocketPath rests the rocket.
  place(root, StagePrimitive::cylinder(8, 1.2f), lit(colour(grey(0.42f)), std::nullopt, 1, grey(0.04f), 0.1f),
        {0, 0.4f, 0})->name = "pad";
  auto red = lit(colour({0.5f, 0.18f, 0.12f}), std::nullopt, 1, grey(0.04f), 0.3f);
  for (Vec3 p : {Vec3{-6.2f, 11.6f, -1.2f}, Vec3{-3.8f, 11.6f, -1.2f}, Vec3{-6.2f, 11.6f, 1.2f}, Vec3{-3.8f, 11.6f, 1.2f}})
    place(root, StagePrimitive::box(0.3f, 22, 0.3f), red, p);
  for (float y : {2.f, 5.f, 8.f, 11.f, 14.f, 17.f, 20.f}) {
    place(root, StagePrimitive::box(2.7f, 0.25f, 2.7f), red, {-5, y, 0});
    place(root, StagePrimitive::box(3.4f, 0.15f, 0.15f), red, {-5, y + 1.5f, 1.2f})->setEuler({0, 0, 0.7f});
  }
  place(root, StagePrimitive::box(4, 0.4f, 0.8f), red, {-2.6f, 13, 0});
  beacon->geometry = StagePrimitive::sphere(0.3f);
  beacon->materials = {flat({1, 0.15f, 0.1f}, 4)};
  beacon->position = {-5, 23, 0};
  root.add(beacon);
  lightNode(root, StageLight::Kind::ambient, {0.3f, 0.36f, 0.55f}, 380);
  lightNode(root, StageLight::Kind::directional, {0.75f, 0.82f, 1}, 750, {-150, 120, -380})->look({0, 0, 30});
  padLight->light = StageLight{StageLight::Kind::omni, {1, 0.55f, 0.2f}, 0, 2, 70};
  padLight->position = {0, 3, 6};
  root.add(padLight);
  buildRocket();
  rocket->position = {0, 1, 0};
  root.add(rocket);
  for (Vec3 d : {Vec3{-1, 0.25f, 0.2f}, Vec3{1, 0.25f, 0.3f}}) {
    auto vent = root.add();
    vent->position = {3 * d.x, 1.5f, 0};
    vent->orientation = shortestArc({0, 1, 0}, normalize(d));
    steam.push_back(keep(StageFX::smoke(3, 3, 2.4f, 0.75f, 0.6f), *vent));
    auto cloud = StageFX::smoke(7, 14, 2.6f, 0.62f, 0.85f);
    cloud->spreadingAngle = 35;
    cloud->damping = 1.1f;
    cloud->color = {0.62f, 0.58f, 0.56f};
    clouds.push_back(keep(cloud, *vent));
  }
  exhaust = StageFX::fire(1.6f, 16, 0.4f, 9);
  exhaust->emittingDirection = {0, -1, 0};
  keep(exhaust, *nozzle);
  smokeTrail = StageFX::smoke(2.6f, 0.8f, 3.4f, 0.6f, 0.55f);
  smokeTrail->spreadingAngle = 180;
  fireTrail = StageFX::fire(1.3f, 0.6f, 0.35f, 180);
  root.add(trail);
  keep(smokeTrail, *trail);
  keep(fireTrail, *trail);
  burstFlare->geometry = StagePrimitive::plane(1, 1);
  burstFlare->materials = {glow(image(StageArt::flare()), {1, 0.92f, 0.7f}, 3)};
  burstFlare->billboard = true;
  burstFlare->opacity = 0;
  root.add(burstFlare);
}

void RocketStage::buildRocket() {
  auto hull = lit(image(StageArt::hull()), std::nullopt, 1, grey(0.5f), 0.4f);
  hull->diffuse.scale = {2, 1};
  auto paint = lit(colour({0.88f, 0.17f, 0.2f}), std::nullopt, 1, grey(0.5f), 0.4f);
  auto metal = lit(colour(grey(0.22f)), std::nullopt, 1, grey(0.8f), 0.6f);
  StageNode& r = *rocket;
  place(r, StagePrimitive::cone(0.55f, 0.95f, 1.4f), metal, {0, 0.7f, 0});
  place(r, StagePrimitive::cylinder(1.1f, 11), hull, {0, 6.9f, 0})->name = "body";
  // An offset of 1.096 on both x and z puts a fin's centre 1.55 from the axis. Being 1.9 deep it
  // spans 0.6 to 2.5, so its root sits inside the hull of radius 1.1. Each yaw turns the depth
  // along its diagonal.
  const float fin = 1.096f;
  const std::pair<Vec3, float> fins[4] = {{{fin, 2.6f, fin}, 0.785398f}, {{-fin, 2.6f, fin}, -0.785398f},
                                          {{-fin, 2.6f, -fin}, -2.356194f}, {{fin, 2.6f, -fin}, 2.356194f}};
  for (const auto& [p, a] : fins) place(r, StagePrimitive::box(0.16f, 2.8f, 1.9f, 0.06f), paint, p)->setEuler({0, a, 0});
  for (float y : {9.4f, 8.f})
    place(r, StagePrimitive::cylinder(0.34f, 0.14f), flat({0.35f, 0.75f, 1}, 2.5f), {0, y, 1.08f})
        ->setEuler({floatPi / 2, 0, 0});
  std::vector<LatheRow> profile;
  for (int i = 0; i <= 18; ++i) {
    const float y = 3.9f * i / 18;
    // The radius starts at 1.1 to meet the hull and is about 0.72 at half height; the floor of
    // 0.02 keeps the tip from shrinking to nothing.
    profile.push_back({std::max(1.1f * std::pow(1 - y / 3.9f, 0.62f), 0.02f), y});
  }
  paint->doubleSided = true;
  for (int j = 0; j < 2; ++j) {
    const float e = j == 0 ? 1 : -1;
    // The hinge sits on the hull's rim at y = 12.4 and the half is shifted back by the same 1.1,
    // so the closed halves share the rocket's axis yet swing about the rim when update turns the
    // hinge.
    hinges[j]->position = {0, 12.4f, 1.1f * e};
    auto half = place(*hinges[j], StageMesh::lathe(profile, 24, 3.1415925f), paint, {0, 0, -1.1f * e});
    if (j == 1) half->setEuler({0, floatPi, 0});
    r.add(hinges[j]);
  }
  flame->geometry = StagePrimitive::cone(0.8f, 0.05f, 5);
  flame->materials = {glow(colour({1, 0.75f, 0.4f}), {1, 1, 1}, 2.5f)};
  // The pivot lies half the cone's length from its middle, so changing scale.y stretches the flame
  // from one end. A scale of 0.001 instead of 0 keeps the transform invertible.
  flame->pivot = translation({0, 2.5f, 0});
  flame->scale = {1, 0.001f, 1};
  r.add(flame);
  r.add(nozzle);
}

// Builds both curves on first use and keeps them until reset empties route. route starts at (0,
// 95, 0), where the vertical climb ends, and exit starts at route's last point; change one side of
// such a pair alone and the rocket jumps.
void RocketStage::layOut() {
  if (!route.empty()) return;
  const auto P = [&](float u, float v, float d) { return point(skyEye, skyTarget, {u, v}, d); };
  route = {{0, 95, 0},           P(0.25f, -0.2f, 150), P(-0.1f, 0.16f, 180), P(0.32f, 0.08f, 210),
           P(0.78f, 0.12f, 190), P(1.16f, 0.3f, 140),  P(0.96f, 0.56f, 60),  P(0.66f, 0.5f, 20)};
  exit = {P(0.66f, 0.5f, 20), P(0.78f, 0.38f, 26), P(1.3f, -0.4f, 70)};
}

namespace {
std::pair<Vec3, Vec3> along(const std::vector<Vec3>& points, double q) {
  const Vec3 p = StageMath::spline(points, q);
  // The heading comes from points 0.01 either side, limited to 0..1; if they coincide, the
  // fallback is straight up, which avoids dividing by zero.
  const Vec3 t = StageMath::spline(points, std::min(q + 0.01, 1.0)) - StageMath::spline(points, std::max(q - 0.01, 0.0));
  const float l = length(t);
  return {p, l > 0.0001f ? t / l : Vec3{0, 1, 0}};
}
}  // namespace

// Takes seconds since release, or -1 before it. Thrust builds from 0.5 to 0.9 while the rocket
// still stands; the climb runs from 1 to 1.85, the curve to 3.25 and, after a short hold, the exit
// to 4.
RocketStage::Path RocketStage::rocketPath(double t) {
  layOut();
  if (t < 0.5) return {{0, 1, 0}, {0, 1, 0}, 0};
  if (t < 1) return {{0, 1, 0}, {0, 1, 0}, std::min((t - 0.5) / 0.4, 1.0)};
  if (t < 1.85) {
    const double k = clamp01((t - 1) / 0.85);
    return {{0, float(1 + 94 * std::pow(k, 2.3)), 0}, {0, 1, 0}, 1};
  }
  if (t < 3.25) {
    // The linear part keeps q moving at both ends, where the smoothstep part alone would bring the
    // rocket to rest.
    const double k = clamp01((t - 1.85) / 1.4), q = 0.45 * k + 0.55 * k * k * (3 - 2 * k);
    const auto [p, h] = along(route, q);
    return {p, h, 1};
  }
  if (t < 3.3) {
    const Vec3 p = along(exit, 0).first;
    // During the hold the nose points directly away from the eye.
    return {p, normalize(p - skyEye), 0.3};
  }
  const double k = clamp01((t - 3.3) / 0.7);
  const auto [p, h] = along(exit, std::pow(k, 1.8));
  return {p, h, 1.4};
}

void RocketStage::update(const StageClock& clock) {
  const double T = clock.released ? clock.s : -1, P = clock.cross, time = clock.time;
  const double k = clamp01((T - 1) / 0.75), b = k * k * (3 - 2 * k);
  const Vec3 e0 = groundEye + Vec3{float(0.8 * std::sin(0.35 * time)), 0, float(-2 * P)};
  look(StageMath::mix(e0, skyEye, b), StageMath::mix(groundTarget, skyTarget, b));
  const Path path = rocketPath(T);
  rocket->position = path.position;
  rocket->orientation = shortestArc({0, 1, 0}, path.heading);
  rocket->hidden = T > 4;
  const double flicker = 0.85 + 0.15 * std::sin(50 * time);
  const float w = float(0.8 + 0.4 * path.thrust);
  flame->scale = {w, float(std::max(1.2 * flicker * path.thrust, 0.001)), w};
  exhaust->birthRate = rate(500 * clamp01(path.thrust));
  // N depends on the position and orientation set above. On the first frame after reset lastNozzle
  // is empty, so N stands in for it and the sweep has zero length.
  const Vec3 N = transformPoint(rocket->worldTransform(), {0, -0.4f, 0});
  sweep(*trail, lastNozzle.value_or(N), N, 0.6f, {smokeTrail, fireTrail});
  lastNozzle = N;
  const bool flying = T >= 1 && T < 4;
  smokeTrail->birthRate = flying ? rate(700) : 0;
  fireTrail->birthRate = flying ? rate(900 * clamp01(path.thrust)) : 0;
  const double ramp = clamp01((T - 0.5) / 0.4);
  // Pad light and clouds rise with ramp, then fade from 1.4 to 2.6; at T = 2 the level is 0.5.
  const double glowLevel = T < 0.5 ? 0 : ramp * (1 - clamp01((T - 1.4) / 1.2));
  for (auto& c : clouds) c->birthRate = rate(260 * glowLevel);
  const double r = T < 0 ? 30 * P + 4 : 30 * (1 - ramp);
  for (auto& s : steam) s->birthRate = rate(std::max(r, 0.0));
  padLight->light->intensity = float(flicker * glowLevel * 18000);
  beacon->opacity = std::sin(6 * time) > 0 ? 1 : 0.15f;
  shake = float(0.02 * P + (T < 0.5 ? 0 : 0.35 * ramp * (1 - clamp01((T - 1.2) / 0.8))));
  const double g = (T - 0.55) / 0.35;
  // g runs from 0 to 1 over T = 0.55 to 0.9; pulse climbs to 1 by about 0.6 and falls back to 0.
  // The second flash term starts at 3.25 and is gone by 3.7.
  const double pulse = g > 0 && g < 0.15 ? g / 0.15 : (g >= 0.15 && g < 1 ? 1 - (g - 0.15) / 0.85 : 0);
  flash = 0.3 * pulse + (T >= 3.25 ? 0.6 * std::max(1 - (T - 3.25) / 0.45, 0.0) : 0);
  const double o = clamp01((T - 3.25) / 0.35), open = 1 - (1 - o) * (1 - o);
  hinges[0]->setEuler({float(1.4 * open), 0, 0});
  hinges[1]->setEuler({float(-1.4 * open), 0, 0});
  const auto sparks = [](Vec3 c, float life, float speed, float size, float gravity, double birth) {
    return StageFX::burst(StageFX::sparks(c, life, speed, size, gravity), birth);
  };
  once("loaded", clock, 0.55, [&] { emitBurst(sparks({1, 0.9f, 0.6f}, 0.6f, 3, 0.12f, 2, 2400), {0, 14.5f, 1}); });
  once("ignition", clock, 0.6, [&] { emitBurst(StageFX::burst(StageFX::fire(5, 10, 0.8f, 80), 2400), {0, 1, 0}); });
  once("release", clock, 3.25, [&] {
    const Vec3 nose = transformPoint(rocket->worldTransform(), {0, 13, 0});
    emitBurst(sparks({1, 0.85f, 0.5f}, 1.1f, 9, 0.09f, 2, 6400), nose);
    emitBurst(sparks({0.6f, 0.85f, 1}, 0.8f, 14, 0.07f, 0, 4000), nose);
    burstFlare->position = nose;
  });
  const double c = clamp01((T - 3.25) / 0.7);
  burstFlare->opacity = T >= 3.25 ? float(1 - c) : 0;
  // Growth is fastest at the start: at c = 0.5 the scale is already 24.75 of a final 28, while the
  // opacity is still half.
  uniform(*burstFlare, 2 + 26 * (1 - std::pow(1 - c, 3)));
}

// Until 0.6 the photo moves from the peek pose to the nose, lifted by up to 4 units on the way. It
// fades out between 0.42 and 0.55, before the pose switches to riding the rocket, so the step from
// y = 13.5 to 14.2 (13.2 + 1) is not seen.
StagePose RocketStage::photoPose(const StageClock& clock, const StagePose& peek) {
  const double t = clock.s;
  const Quat C = cameraNode->worldOrientation();
  if (t < 0.6) {
    const double p = std::pow(clamp01(t / 0.55), 1.6);
    StagePose pose = peek.blended({{0, 13.5f, 1.2f}, C, 0.9f, {1, 1}}, p);
    pose.position.y += float(4 * std::sin(M_PI * p));
    pose.orientation = turned(pose.orientation, {0, 0, 1}, 3 * p);
    photoVisible = 1 - clamp01((t - 0.42) / 0.13);
    halo = 0.6;
    return pose;
  }
  photoVisible = 0;
  return {transformPoint(rocket->worldTransform(), {0, 13.2f, 0}), C, 0.9f, {1, 1}};
}

// With lastNozzle kept, the next run's first trail would stretch from the old nozzle position to
// the pad. Clearing route makes layOut compute both curves again.
void RocketStage::reset() {
  lastNozzle.reset();
  route.clear();
}

}  // namespace zazur::stage
