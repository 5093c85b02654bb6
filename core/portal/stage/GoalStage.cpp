/*
 * Plays a goal at night: the ball is kicked 0.95 s after the release, gives way to the picture
 * card at 1.3 s and reaches the net at 1.75 s. build() sets up the scenery and keeps the parts
 * that move; update() then poses camera, ball, net, lamps and title from the clock. photoPose()
 * runs later in the same frame and relies on the camera that update() placed. Both take the path
 * from ballPosition(), so ball and card share one course. lastBall carries the trail from frame to
 * frame until reset() clears it.
 */
#include "core/portal/stage/StageHelpers.h"
#include "core/portal/stage/Stages.h"

#include <cmath>

namespace zazur::stage {

using namespace detail;
using namespace StageMaterial;

namespace {
double ease(double x) { return smooth(clamp01(x)); }
const Vec3 kickSpot{0, 0.2f, -19.73f};
}  // namespace

GoalStage::GoalStage() : PortalStage(3.2) {
  ball->name = "ball";
  title->name = "title";
  netBack->name = "netBack";
  finishConstruction();
}

// photoPose() starts its last leg at the same final point; move both together or the card jumps as
// it leaves the net.
const std::vector<Vec3>& GoalStage::flight() {
  static const std::vector<Vec3> points{kickSpot, {0.7f, 1.3f, -24.15f}, {2.3f, 2.3f, -28.45f}, {2.85f, 1.95f, -31.2f}};
  return points;
}

// The flight lasts 0.8 s and slows towards the net: at t = 1.35, c is 0.5 and the spline parameter
// is 1 - 0.5^1.4, about 0.62. Before the release t is -1, so the ball rests on its spot.
Vec3 GoalStage::ballPosition(double t) {
  if (t < 0.95) return kickSpot;
  const double c = clamp01((t - 0.95) / 0.8);
  return StageMath::spline(flight(), 1 - std::pow(1 - c, 1.4));
}

void GoalStage::build() {
  StageNode& root = *scene.root;
  haloColor = {1, 0.85f, 0.35f};
  heatColor = {1, 0.85f, 0.4f};
  restDepth = 4;
  sky(256, [](Vec3 d) {
    const float y = d.y;
    const Vec3 base = StageMath::mix({0.16f, 0.2f, 0.32f}, {0.01f, 0.015f, 0.05f}, y < 0 ? 0 : std::min(y / 0.45f, 1.f));
    const float glowLevel = std::exp(-14 * std::abs(y - 0.05f));
    const float star = StageArt::stars(d, 0.5f, 3) * float(clamp01(3 * (y - 0.2f)));
    return base + Vec3{0.175f, 0.165f, 0.125f} * glowLevel + Vec3{star, star, star};
  });
  scene.fog = StageFog{{0.06f, 0.08f, 0.13f}, 110, 380, 1};
  place(root, StagePrimitive::plane(66.5f, 66.5f), lit(image(StageArt::pitch()), std::nullopt, 1, grey(0.04f), 0.05f), {})
      ->setEuler({-floatPi / 2, 0, 0});
  place(root, StagePrimitive::plane(420, 420), lit(colour({0.09f, 0.3f, 0.11f}), std::nullopt, 1, grey(0.04f), 0.1f),
        {0, -0.02f, 0})
      ->setEuler({-floatPi / 2, 0, 0});
  auto frame = lit(colour(grey(0.96f)), colour(grey(0.3f)), 1, {1, 1, 1}, 0.5f);
  place(root, StagePrimitive::cylinder(0.07f, 2.44f), frame, {-3.66f, 1.22f, goalLine});
  place(root, StagePrimitive::cylinder(0.07f, 2.44f), frame, {3.66f, 1.22f, goalLine});
  // The posts stand at x = ±3.66 with radius 0.07, so a length of 7.32 + 0.14 carries the bar to
  // their outer edges.
  place(root, StagePrimitive::cylinder(0.07f, 7.46f), frame, {0, 2.44f, goalLine})->setEuler({0, 0, floatPi / 2});
  // The texture scale follows the panel size, so the mesh looks equally fine on all panels. Depth
  // is not written, so the see-through net does not cut out things drawn later behind it.
  const auto net = [](float w, float h) {
    auto m = std::make_shared<StageMaterialData>();
    m->lighting = StageMaterialData::Lighting::constant;
    m->diffuse = image(StageArt::net());
    m->diffuse.scale = {2.5f * w, 2.5f * h};
    m->doubleSided = true;
    m->writesDepth = false;
    m->transparency = 0.8f;
    return m;
  };
  netBack->geometry = StagePrimitive::plane(7.32f, 2.44f);
  netBack->materials = {net(7.32f, 2.44f)};
  netBack->position = {0, 1.22f, -32.65f};
  root.add(netBack);
  place(root, StagePrimitive::plane(7.32f, 2), net(7.32f, 2), {0, 2.44f, -31.65f})->setEuler({-floatPi / 2, 0, 0});
  place(root, StagePrimitive::plane(2, 2.44f), net(2, 2.44f), {-3.66f, 1.22f, -31.65f})->setEuler({0, floatPi / 2, 0});
  place(root, StagePrimitive::plane(2, 2.44f), net(2, 2.44f), {3.66f, 1.22f, -31.65f})->setEuler({0, floatPi / 2, 0});
  auto crowdMaterial = lit(image(StageArt::crowd()), image(StageArt::crowd()), 0.35f, grey(0.04f), 0.1f);
  crowdMaterial->diffuse.scale = crowdMaterial->emission.scale = {5, 3};
  const std::tuple<Vec3, float, float> stands[3] = {
      {{0, 14, -56.65f}, 0.f, 150.f}, {{-52, 14, -12}, floatPi / 2, 130.f}, {{52, 14, -12}, -floatPi / 2, 130.f}};
  for (const auto& [position, yaw, w] : stands) {
    auto stand = std::make_shared<StageNode>();
    stand->position = position;
    stand->setEuler({0, yaw, 0});
    // The flashes hang on this tilted plane, not on the stand, so their box leans with the crowd.
    auto seating = place(*stand, StagePrimitive::plane(w, 40), crowdMaterial, {});
    seating->setEuler({-0.62f, 0, 0});
    place(*stand, StagePrimitive::box(w, 2.5f, 6), lit(colour(grey(0.08f)), colour({0.9f, 0.95f, 1}), 0.25f, grey(0.04f), 0.1f),
          {0, 17, -14});
    root.add(stand);
    auto f = std::make_shared<StageParticleSystem>();
    f->image = StageArt::flare();
    f->blend = StageParticleSystem::Blend::add;
    f->size = 0.55f;
    f->sizeVariation = 0.3f;
    f->life = 0.1f;
    f->intensity = 2.5f;
    f->shape = StageParticleSystem::Shape::box;
    f->shapeSize = {w, 38, 0.5f};
    f->velocity = 0;
    flashes.push_back(keep(f, *seating));
  }
  for (Vec2 xz : {Vec2{-46, -48.65f}, Vec2{46, -48.65f}, Vec2{-46, 24}, Vec2{46, 24}}) {
    place(root, StagePrimitive::box(1.2f, 44, 1.2f), lit(colour(grey(0.12f)), std::nullopt, 1, grey(0.04f), 0.1f),
          {xz.x, 22, xz.y});
    auto lamp = flat({0.95f, 0.97f, 1}, 5);
    panels.push_back(lamp);
    place(root, StagePrimitive::box(9, 4.5f, 0.6f, 0.2f), lamp, {xz.x, 45, xz.y})->look({0, 0, -14}, {0, 1, 0}, {0, 0, 1});
  }
  lightNode(root, StageLight::Kind::ambient, {0.5f, 0.55f, 0.65f}, 420);
  lightNode(root, StageLight::Kind::directional, {0.95f, 0.97f, 1}, 650, {-40, 45, 10})->look({0, 0, -15});
  lightNode(root, StageLight::Kind::directional, {0.95f, 0.97f, 1}, 650, {40, 45, 10})->look({0, 0, -15});
  ball->geometry = StagePrimitive::sphere(0.2f);
  auto ballMaterial = lit(image(StageArt::ball()), std::nullopt, 1, grey(0.25f), 0.4f);
  ballMaterial->multiply = grey(0.8f);
  ball->materials = {ballMaterial};
  root.add(ball);
  sparkle = StageFX::sparks({1, 0.95f, 0.75f}, 0.45f, 0.4f, 0.045f, 0);
  root.add(ballTrail);
  keep(sparkle, *ballTrail);
  auto face = lit(colour({1, 0.78f, 0.18f}), colour({1, 0.62f, 0.1f}), 1.4f, {1, 1, 1}, 0.7f);
  auto side = lit(colour({0.7f, 0.42f, 0.05f}), std::nullopt, 1, grey(0.04f), 0.4f);
  titleText = std::make_shared<StageNode>();
  titleText->name = "GOL!";
  titleText->geometry = StagePrimitive::text("GOL!", 3.4f, 0.9f);
  titleText->materials = {face, face, side, side};
  const Vec3 centre = (titleText->geometry->boundsMin + titleText->geometry->boundsMax) * 0.5f;
  // With the pivot in the middle of the text, the scaling and swaying in update() happen around
  // the word's centre.
  titleText->pivot = translation(centre);
  title->add(titleText);
  title->position = {0, 6.2f, -34.65f};
  title->hidden = true;
  root.add(title);
  for (float x : {-20.f, 20.f}) {
    auto node = root.add();
    node->position = {x, 1.5f, -34.65f};
    node->orientation = shortestArc({0, 1, 0}, normalize({-0.03f * x, 1, 0.35f}));
    cannons.push_back({node, keep(StageFX::confetti(0.32f, 24, 4.2f), *node)});
  }
}

void GoalStage::update(const StageClock& clock) {
  // u counts seconds from the ball reaching the net and is negative until then, also before the
  // release.
  const double t = clock.s, u = clock.released ? t - 1.75 : -1, p = clock.cross, T = clock.time;
  const float theta = 0.75f + 0.06f * float(T);
  const Vec3 O{40 * std::cos(theta), 34, 4 + 36 * std::sin(theta)};
  // e brings the camera from its slow orbit to the ball (0 to 0.9 s), k follows the shot (0.95 to
  // 1.75 s), m draws back for the title (1.8 to 2.65 s). In the nested mixes a later phase
  // overrides the earlier ones; before the release all three are 0 and only the orbit is left.
  const double e = ease(t / 0.9), k = ease((t - 0.95) / 0.8), m = ease((u - 0.05) / 0.85);
  Vec3 eye = StageMath::mix(StageMath::mix(StageMath::mix(O, {1.3f, 0.95f, -15.13f}, e), {0.9f, 1.4f, -21.65f}, k),
                            {0.2f, 2.2f, -17.15f}, m);
  if (e > 0 && e < 1) eye.y += float(6 * std::sin(M_PI * e));
  const Vec3 B = ballPosition(t);
  const Vec3 M = (B + Vec3{0, 1.3f, -30.65f}) * 0.5f;
  const Vec3 target = StageMath::mix(
      StageMath::mix(StageMath::mix({0, 0, -16}, {0, 1.3f, -30.65f}, e), M, k * (1 - m)), {0, 3.6f, -32.65f}, m);
  look(eye, target);
  ball->position = B;
  const float h = float(15 * std::max(t - 0.95, 0.0));
  // A quaternion turns by twice the angle in its sine, so the ball spins at about 30 radians a
  // second.
  ball->orientation = normalized({std::sin(h), 0.2f * std::sin(h), 0, std::cos(h)});
  ball->hidden = t >= 1.3;
  const double w = (t - 0.8) / 0.4;
  // A flare around the kick: 0 at t = 0.8, 1 at t = 0.9, 0 again at t = 1.2. At t = 1.05, w is
  // 0.625 and g is 0.5.
  const double g = w > 0 && w < 0.25 ? 4 * w : (w >= 0.25 && w < 1 ? 1 - (w - 0.25) / 0.75 : 0);
  ball->materials[0]->emission = colour({1, 0.85f, 0.5f});
  ball->materials[0]->emissionIntensity = float(2.5 * g);
  if (t >= 0.95 && t < 1.3) {
    // Sparks are born along the whole stretch covered since the last frame, so a fast ball leaves
    // no gaps.
    sweep(*ballTrail, lastBall.value_or(B), B, 0.15f, {sparkle});
    sparkle->birthRate = rate(600);
  } else {
    sparkle->birthRate = 0;
  }
  lastBall = B;
  once("kick", clock, 0.95, [&] {
    auto turf = StageFX::burst(StageFX::confetti(0.035f, 2.5f, 0.8f), 1000);
    turf->color = {0.2f, 0.55f, 0.15f};
    turf->colorVariation = {0.03f, 0.2f, 0.2f, 0};
    turf->spreadingAngle = 50;
    emitBurst(turf, kickSpot);
    emitBurst(StageFX::burst(StageFX::sparks({1, 1, 1}, 0.4f, 4, 0.05f, 3), 1200), kickSpot);
  });
  // The constant is ballPosition()'s spline parameter at t = 1.3: c = 0.4375 and 1 - 0.5625^1.4 =
  // 0.5531. It puts the burst where the ball turns into the card even if the frame comes late;
  // change it together with the flight's timing.
  once("morph", clock, 1.3, [&] {
    emitBurst(StageFX::burst(StageFX::sparks({1, 0.9f, 0.5f}, 0.6f, 2.5f, 0.04f, 1), 2400),
         StageMath::spline(flight(), 0.5531399420575325));
  });
  double burst = 0;
  if (u >= 0) {
    // A damped swing: at u = 0 the net bulges back by 0.9, to z = -33.55. photoPose() repeats the
    // decay, frequency and depth for the card, so keep them in step.
    const double s = std::exp(-3.2 * u) * std::cos(11 * u);
    netBack->position = {float(0.4 * s), 1.22f, float(-32.65 - 0.9 * s)};
    burst = 2800 * std::max(1 - u / 2.2, 0.0);
  } else {
    // reset() leaves the net alone, so this branch returns it to rest after a rewind.
    netBack->position = {0, 1.22f, -32.65f};
  }
  for (auto& f : flashes) f->birthRate = rate(std::max(burst + 160 * p + 70, 0.0));
  const float level = u >= 0 && u < 1.2 ? (std::sin(38 * T) > 0 ? 5 : 1.5f) : 5;
  for (auto& panel : panels) panel->emissionIntensity = level;
  for (auto& [node, system] : cannons) system->birthRate = rate(u >= 0 && u < 1.4 ? 260 : 0);
  title->hidden = u < 0.05;
  // q runs from -1 to 0 in 0.45 s and makes the title overshoot: at q = -0.5 the scale is 1 -
  // 0.3375 + 0.425 = 1.0875, and at 0 it is 1. The formula gives 0 at q = -1, which the floor of
  // 0.01 prevents.
  const double a = (u - 0.05) / 0.45, q = a < 1 ? std::max(a, 0.0) - 1 : 0;
  uniform(*title, std::max(1 + 2.7 * q * q * q + 1.7 * q * q, 0.01));
  title->setEuler({0, float(0.18 * std::sin(1.4 * T)), 0});
  const double sh = 0.06 * (1 - u / 0.8), fl = 0.35 * (1 - u / 0.3);
  shake = u >= 0 && sh >= 0 ? float(sh) : 0;
  flash = u >= 0 && fl >= 0 ? fl : 0;
  const std::pair<const char*, double> shows[4] = {{"fireworks", 1.85}, {"fireworks2", 2.05}, {"fireworks3", 2.3}, {"fireworks4", 2.6}};
  const std::pair<float, Vec3> where[4] = {
      {0.12f, {-26, 34, -70.65f}}, {0.55f, {24, 38, -75.65f}}, {0.95f, {0, 44, -85.65f}}, {0.33f, {-10, 40, -80.65f}}};
  for (int i = 0; i < 4; ++i)
    once(shows[i].first, clock, shows[i].second, [&] {
      auto fw = StageFX::burst(StageFX::sparks(hsb(where[i].first, 0.7f, 1), 1.6f, 16, 0.35f, 4), 4400);
      fw->damping = 0.9f;
      fw->stretch = 0.05f;
      emitBurst(fw, where[i].second);
    });
}

// The card flies to the ball until 0.95 s, follows it unseen until 1.3 s, takes its place up to
// and in the net, and from 2.25 s leaves for a point on the screen.
StagePose GoalStage::photoPose(const StageClock& clock, const StagePose& peek) {
  const double t = clock.s;
  const Quat C = cameraNode->worldOrientation();
  halo = t >= 1.3 ? 1 : 0.4;
  if (t < 0.95) {
    // k reaches 1 at t = 0.88 and the card has faded out by 0.9, so it is gone before the kick.
    const double k = std::pow(clamp01((t - 0.1) / 0.78), 1.5);
    StagePose pose = peek.blended({kickSpot, C, 0.4f, {1, 1}}, k);
    pose.position.y += float(2.5 * std::sin(M_PI * k));
    pose.orientation = turned(pose.orientation, {0, 0, 1}, 4 * k);
    photoVisible = 1 - clamp01((t - 0.78) / 0.12);
    return pose;
  }
  if (t < 1.3) {
    photoVisible = 0;
    return {ballPosition(t), C, 0.4f, {1, 1}};
  }
  if (t < 2.25) {
    const double w = std::max(t - 1.75, 0.0);
    const double d = t >= 1.75 ? -0.9 * std::exp(-3.2 * w) * std::abs(std::cos(11 * w)) : 0;
    const double x = (t - 1.75) / 0.45;
    // The spin reaches 6.3 radians, about one turn, at the net; f then brings it back to 0 by t =
    // 2.2, so the card faces the camera before the next leg.
    const double f = x < 1 ? 1 - std::max(x, 0.0) : 0;
    return {ballPosition(t) + Vec3{0, 0, float(d)}, turned(C, {0, 1, 0}, f * 14 * (t - 1.3)), 0.95f, {1, 1}};
  }
  // This leg would run until t = 3.4, past the stage's 3.2 s; from 2.4 s on apply() blends it into
  // the landing pose.
  const double g = ease((t - 2.25) / 1.15);
  const Vec3 target = screenPoint({0.74f, 0.62f}, 4.5f);
  const double h = g > 0 && g < 0.3 ? g / 0.3 : (g >= 0.3 && g < 1 ? 1 - (g - 0.3) / 0.7 : 0);
  heat = 0.35 * h;
  return {StageMath::spline({{2.85f, 1.95f, -31.2f}, {2.35f, 3.45f, -28.2f}, target}, g),
          turned(C, normalize({0, 1, 0.15f}), 4 * M_PI * (1 - (1 - g) * (1 - g))), float(0.95 + 0.6 * g), {1, 1}};
}

void GoalStage::reset() {
  // Without this, a rewind into the flight would stretch the trail from where the old run stopped.
  lastBall.reset();
  title->hidden = true;
  ball->hidden = false;
}

}  // namespace zazur::stage
