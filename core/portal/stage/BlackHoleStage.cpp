/*
 * Builds and animates a black hole that swallows the photo and throws it back out. build creates
 * the nodes, materials and particle systems once and keeps those that change; update then drives
 * their brightness, birth rates and scales from the clock, while photoPose moves the photo along
 * the same timeline. Both split their work at eject, so the burst and the photo's return start
 * together.
 */
#include "core/portal/stage/StageHelpers.h"
#include "core/portal/stage/Stages.h"

#include <cmath>

namespace zazur::stage {

using namespace detail;
using namespace StageMaterial;

BlackHoleStage::BlackHoleStage() : PortalStage(3.2) {
  disk->name = "disk";
  spin->name = "spin";
  shock->name = "shock";
  starburst->name = "starburst";
  finishConstruction();
}

void BlackHoleStage::build() {
  StageNode& root = *scene.root;
  heatColor = {0.75f, 0.85f, 1};
  haloColor = {0.7f, 0.6f, 1};
  restDepth = 5;
  camera().bloomIntensity = 1.8f;
  sky(256, [](Vec3 d) {
    const float A = StageNoise::fbm(2.2f * d.x + 3, 2.2f * d.y, 2.2f * d.z, 5, 41);
    const float B = StageNoise::fbm(3 * d.x + 9, 3 * d.y, 3 * d.z + 2, 5, 43);
    // Cutting the noise at a threshold leaves separate clouds with dark sky between; max also
    // keeps pow from a negative base, which would give NaN.
    const float a = std::pow(2 * std::max(A - 0.42f, 0.f), 1.5f), b = std::pow(2 * std::max(B - 0.45f, 0.f), 1.5f);
    const float s = StageArt::stars(d, 2.2f, 13);
    return Vec3{0.32f * a + 0.05f * b + s, 0.08f * a + 0.16f * b + s, 0.40f * a + 0.40f * b + s};
  });
  place(root, StagePrimitive::plane(40, 40), glow(image(StageArt::dot()), {0.5f, 0.25f, 0.9f}, 0.45f), {0, 0, -4})->billboard = true;
  haloMaterial = glow(image(StageArt::disk()), {1, 0.75f, 0.5f}, 1.5f);
  halo2->geometry = StagePrimitive::plane(10.5f, 10.5f);
  halo2->materials = {haloMaterial};
  halo2->billboard = true;
  root.add(halo2);
  auto horizon = place(root, StagePrimitive::sphere(2, 32), flat({0, 0, 0}, 0), {});
  horizon->renderingOrder = -10;
  horizon->name = "horizon";
  // The holder turns to the camera and the torus is tilted inside it, so its quarter turn survives
  // the billboarding.
  auto ringHolder = root.add();
  ringHolder->billboard = true;
  auto ringMaterial = flat({1, 0.88f, 0.7f}, 3);
  ringMaterial->doubleSided = true;
  place(*ringHolder, StagePrimitive::torus(2.08f, 0.05f), ringMaterial, {})->setEuler({floatPi / 2, 0, 0});
  diskMaterial = glow(image(StageArt::disk()), {1, 0.72f, 0.45f}, 2.2f);
  // The tilt sits on the parent and the rotation on spin, so update can overwrite spin's angles
  // each frame without losing the tilt. The jets hang on the parent too, and so do not rotate with
  // the disk image.
  disk->setEuler({-1.3707963267948966f, 0, 0.12f});
  spin->geometry = StagePrimitive::plane(17, 17);
  spin->materials = {diskMaterial};
  disk->add(spin);
  root.add(disk);
  for (Vec3 dir : {Vec3{0, 0, 1}, Vec3{0, 0, -1}}) {
    auto node = disk->add();
    // Starts the jet just outside the horizon sphere of radius 2.
    node->position = dir * 2.1f;
    node->orientation = shortestArc({0, 1, 0}, dir);
    auto jet = std::make_shared<StageParticleSystem>();
    jet->image = StageArt::dot();
    jet->size = 0.5f;
    jet->sizeVariation = 0.2f;
    jet->life = 1;
    jet->velocity = 16;
    jet->velocityVariation = 4;
    jet->spreadingAngle = 3;
    jet->color = {0.55f, 0.75f, 1};
    jet->intensity = 2.5f;
    jet->opacityCurve.values = {0, 1, 0};
    jet->opacityCurve.keyTimes = {0, 0.15f, 1};
    jet->sizeCurve.values = {0.6f, 1.2f, 2.8f};
    jets.push_back(keep(jet, *node));
  }
  infall = std::make_shared<StageParticleSystem>();
  infall->image = StageArt::spark();
  infall->shape = StageParticleSystem::Shape::sphere;
  infall->shapeSize = {16, 0, 0};
  infall->birthLocation = StageParticleSystem::Birth::surface;
  infall->birthAlongNormal = true;
  // Negative along the outward normal, so sparks fall inward; at 7 units a second for 2.1 s an
  // average one covers 14.7 units.
  infall->velocity = -7;
  infall->velocityVariation = 2;
  infall->life = 2.1f;
  infall->size = 0.12f;
  infall->sizeVariation = 0.06f;
  infall->intensity = 1.2f;
  infall->color = {1, 0.85f, 0.7f};
  infall->colorVariation = {0.3f, 0.3f, 0, 0};
  infall->stretch = 0.05f;
  infall->opacityCurve.values = {0, 1, 1, 0};
  infall->opacityCurve.keyTimes = {0, 0.2f, 0.85f, 1};
  keep(infall, root);
  // A unit plane, so the scale set in update is directly its size; it stays invisible until
  // ejection.
  shock->geometry = StagePrimitive::plane(1, 1);
  shock->materials = {glow(image(StageArt::ring()), {0.75f, 0.85f, 1}, 2.5f)};
  shock->billboard = true;
  shock->opacity = 0;
  root.add(shock);
  starburst->geometry = StagePrimitive::plane(1, 1);
  starburst->materials = {glow(image(StageArt::flare()), {1, 1, 1}, 3)};
  starburst->billboard = true;
  starburst->opacity = 0;
  root.add(starburst);
}

void BlackHoleStage::update(const StageClock& clock) {
  const double r = clock.s, p = clock.cross, t = clock.time;
  const double e = r - eject;
  const bool ejected = e >= 0;
  // R builds up from 1.1 to 1.95 s and then holds; decay drops from 1 to 0 in the 1.4 s after
  // ejection.
  const double R = clamp01((r - 1.1) / 0.85), decay = ejected ? std::max(1 - e / 1.4, 0.0) : 0;
  const double m = smooth(clamp01(r / duration));
  look(StageMath::mix({0, 2.6f, float(20 - 1.5 * p)}, {0.6f, 1.5f, 13}, m), {0, 0, 0});
  // The roll is applied to the rig's current orientation, so it has to come after look has aimed
  // the camera for this frame.
  rig->orientation = turned(rig->orientation, {0, 0, 1}, 0.12 * m + 0.05 * std::sin(0.4 * t));
  spin->setEuler({0, 0, float(-(0.5 + 1.5 * R) * t)});
  // Shared by disk and halo so they brighten together: with p, R and decay all 1, G is 1.1 * 3.4 =
  // 3.74.
  const double G = (0.35 + 0.75 * p) * (1 + 0.8 * R + 1.6 * decay);
  diskMaterial->emissionIntensity = float(2.2 * G);
  haloMaterial->emissionIntensity = float(1.5 * G);
  // Ejection removes the R term, so at full p and R the inflow falls from 510 to 90 while the jets
  // surge.
  infall->birthRate = ejected ? rate(std::max(30 + 60 * p, 0.0)) : rate(std::max(30 + 60 * p + 420 * R, 0.0));
  for (auto& jet : jets) jet->birthRate = rate(std::max(40 + 80 * p + 900 * decay, 0.0));
  if (ejected) {
    shake = float(0.03 * R + 0.25 * std::max(1 - e / 0.8, 0.0));
    flash = 0.8 * std::max(1 - 2 * e, 0.0);
  } else {
    shake = float(0.03 * R);
    flash = 0.06 * R * (0.5 + 0.5 * std::sin(30 * t));
  }
  const double a = clamp01(e / 1.1), b = clamp01(e / 0.9);
  shock->opacity = ejected ? float(1 - a) : 0;
  // Eases out from 1 to 71 over 1.1 s, while the opacity falls linearly.
  uniform(*shock, 1 + 70 * (1 - (1 - a) * (1 - a)));
  starburst->opacity = ejected ? float(1 - b) : 0;
  uniform(*starburst, 3 + 18 * (1 - std::pow(1 - b, 3)));
  once("eject", clock, eject, [&] {
    auto cold = StageFX::burst(StageFX::sparks({0.75f, 0.85f, 1}, 1.4f, 20, 0.08f, 0), 9000);
    cold->stretch = 0.06f;
    emitBurst(cold, {});
    emitBurst(StageFX::burst(StageFX::sparks({1, 0.8f, 0.5f}, 1.1f, 11, 0.07f, 0), 5000), {});
  });
}

StagePose BlackHoleStage::photoPose(const StageClock& clock, const StagePose& peek) {
  const double r = clock.s;
  const Quat C = cameraNode->worldOrientation();
  if (r < swallow) {
    const double u = r / swallow, k = std::pow(1 - u, 1.25);
    const Vec3 pp = peek.position;
    // Works in polar form around the hole: the radius shrinks with k while the angle gains up to 9
    // radians, about 1.4 turns. The 0.45 below flattens the path into an ellipse.
    const double rho = std::sqrt(pp.x * pp.x + pp.y * pp.y), th = std::atan2(pp.y, pp.x) + 9 * u * u;
    StagePose pose;
    pose.position = {float(rho * k * std::cos(th)), float(0.45 * rho * k * std::sin(th)), float(pp.z * k)};
    pose.scale = float(peek.scale * std::pow(1 - u, 0.6));
    // Pulls the photo up to 4 times as wide and 0.4 times as high near the hole, turned by the
    // same angle the path has gained.
    pose.stretch = {float(1 + 3 * u * u), float(1 - 0.6 * u)};
    pose.orientation = turned(C, {0, 0, 1}, 9 * u * u);
    photoVisible = 1 - clamp01((r - 1.38) / 0.12);
    heat = u;
    halo = 0.8;
    return pose;
  }
  if (r < eject) {
    // Between swallowing and ejection the photo waits hidden at the centre, where the outward
    // flight begins.
    photoVisible = 0;
    return facing({0, 0, 0}, 0.1f);
  }
  const Vec3 E = screenPoint({0.6f, 0.45f}, 7);
  // Takes one second and slows towards the end; scale grows from 0.4 to 2 along with the distance.
  const double q = 1 - std::pow(1 - clamp01(r - eject), 2.5);
  StagePose pose = facing(E * float(q), float(0.4 + 1.6 * q));
  const double x = clamp01((r - eject) / 1.15);
  // Three full turns in 1.15 s, slowing down, so the photo ends in the orientation facing gave it.
  pose.orientation = turned(pose.orientation, {0, 0, 1}, 6 * M_PI * (1 - (1 - x) * (1 - x)));
  heat = 1 - clamp01((r - 2.3) / 0.8);
  halo = 1;
  return pose;
}

}  // namespace zazur::stage
