/*
 * Stages a night-time fireworks show over a city in which the photo flies up and bursts into the
 * sky. build lays out the skyline, launchers, confetti cannons and trail once; update sets birth
 * rates and fires the one-time bursts; photoPose flies the photo to center, where those bursts go
 * off. All of them switch at bloom. The photo's last position is kept between frames for its
 * golden trail, so reset has to clear it before another run.
 */
#include "core/portal/stage/StageHelpers.h"
#include "core/portal/stage/Stages.h"

#include <cmath>

namespace zazur::stage {

using namespace detail;
using namespace StageMaterial;

FireworksStage::FireworksStage() : PortalStage(3.2) { finishConstruction(); }

// Builds one launcher's system from three linked parts: the rising shell, a trail emitted while it
// lives and a burst emitted when it dies. An average shell fired straight up climbs about 36 *
// 1.15 - 6.5 * 1.15^2, or 33 units, before bursting.
StageParticleRef FireworksStage::shell(float hue, bool white) {
  const Vec3 colour = white ? Vec3{1, 1, 1} : hsb(hue, 0.75f, 1);
  auto s = std::make_shared<StageParticleSystem>();
  s->image = StageArt::spark();
  s->blend = StageParticleSystem::Blend::add;
  s->life = 1.15f;
  s->lifeVariation = 0.3f;
  s->velocity = 36;
  s->velocityVariation = 7;
  s->spreadingAngle = 9;
  s->acceleration = {0, -13, 0};
  s->size = 0.4f;
  s->intensity = 3;
  s->color = {1, 0.85f, 0.6f};
  auto trail = StageFX::sparks({1, 0.75f, 0.45f}, 0.45f, 0.4f, 0.15f, 2);
  trail->birthRate = 45;
  // The tint is already in the image, so the particle colour goes back to white to avoid applying
  // it twice.
  trail->color = {1, 1, 1};
  trail->image = StageArt::tinted(StageArt::spark(), {1, 0.75f, 0.45f});
  s->onLiving = trail;
  // Sparks half a unit across: a few pixels at the bursts' distance, not specks.
  auto burst = StageFX::burst(StageFX::sparks(colour, 1.9f, 19, 0.55f, 3.5f), 3400);
  burst->velocityVariation = 3;
  burst->damping = 0.85f;
  burst->stretch = 0.04f;
  // Dips at 0.55 and 0.75 of the life make the sparks twinkle before they go out.
  burst->opacityCurve.values = {1, 1, 0.4f, 1, 0.3f, 0.9f, 0};
  burst->opacityCurve.keyTimes = {0, 0.45f, 0.55f, 0.65f, 0.75f, 0.85f, 1};
  burst->color = {1, 1, 1};
  burst->colorVariation = {};
  burst->image = StageArt::tinted(StageArt::spark(), colour);
  s->onDying = burst;
  return s;
}

void FireworksStage::build() {
  StageNode& root = *scene.root;
  heatColor = {1, 0.82f, 0.4f};
  haloColor = {1, 0.85f, 0.45f};
  restDepth = 5;
  sky(256, [](Vec3 d) {
    const float y = d.y;
    // Directions below the horizon keep the horizon colour; above it the sky darkens until y =
    // 0.45.
    Vec3 c = StageMath::mix({0.24f, 0.12f, 0.30f}, {0.01f, 0.01f, 0.05f}, y < 0 ? 0 : std::min(y / 0.45f, 1.f));
    if (y > 0.1f) {
      const float s = StageArt::stars(d, 0.7f, 21);
      c += Vec3{s, s, s};
    }
    return c;
  });
  scene.fog = StageFog{{0.12f, 0.07f, 0.16f}, 120, 420, 1};
  // The fixed seed gives the same skyline on each build. The draws share one sequence, so adding
  // or reordering one changes the buildings after it.
  StageRandom random(0x96AF9CCB49675251ull);
  for (int row = 0; row < 2; ++row) {
    const bool far = row == 0;
    for (double x = -170; x < 170;) {
      const double w = random.in(7, 16), d = random.in(7, 14);
      const double h = far ? random.in(14, 70) : random.in(5, 18);
      const double z = far ? random.in(-150, -110) : random.in(-70, -55);
      const double gap = random.in(0.5, 4);
      auto m = lit(image(StageArt::windows().color), image(StageArt::windows().emission), 1.3f, grey(0.04f), 0.1f);
      // Scales the window pattern with the wall so windows keep their size: a building 8 wide and
      // 60 high gets 0.5 by 2.
      m->diffuse.scale = m->emission.scale = {float(w / 16), float(h / 30)};
      if (!far) m->multiply = grey(0.45f);
      // x is the left edge, hence the half width; the extra 0.5 sinks the base slightly below the
      // ground plane.
      buildings.push_back(
          place(root, StagePrimitive::box(float(w), float(h), float(d)), m, {float(x + w / 2), float(h / 2 - 0.5), float(z)}));
      // The loop header has no step, so this line is what ends the loop.
      x += w + gap;
    }
  }
  place(root, StagePrimitive::plane(800, 800), lit(colour({0.04f, 0.04f, 0.07f}), std::nullopt, 1, grey(0.04f), 0.1f), {})
      ->setEuler({-floatPi / 2, 0, 0});
  lightNode(root, StageLight::Kind::ambient, {0.45f, 0.38f, 0.6f}, 420);
  const float H[8] = {0, 0.12f, 0.55f, 0.83f, 0.33f, 0.6f, 0.08f, 0.95f};
  for (int i = 0; i < 8; ++i) {
    auto node = root.add();
    node->position = {30.f * i - 105, 2, -40.f - 18 * (i % 3)};
    // Launchers 3 and 7 fire white shells, for which the hue is ignored.
    launchers.push_back(keep(shell(H[i], i % 4 == 3), *node));
  }
  golden = StageFX::sparks({1, 0.8f, 0.4f}, 0.7f, 1, 0.12f, 3);
  root.add(trail);
  keep(golden, *trail);
  for (float side : {-1.f, 1.f}) {
    auto node = root.add();
    node->position = {24 * side, 0, 22};
    // The sign of side leans both cannons inward, towards the middle of the view.
    node->orientation = shortestArc({0, 1, 0}, normalize({-0.5f * side, 1, -0.15f}));
    cannons.push_back({node, keep(StageFX::confetti(0.26f, 26, 4), *node)});
  }
  rain = StageFX::confetti(0.3f, 1, 5);
  rain->shape = StageParticleSystem::Shape::box;
  rain->shapeSize = {70, 1, 30};
  rain->emittingDirection = {0, -1, 0};
  rain->acceleration = {0, -2.5f, 0};
  rainNode->position = {0, 42, 22};
  root.add(rainNode);
  keep(rain, *rainNode);
}

void FireworksStage::update(const StageClock& clock) {
  const double r = clock.s, p = clock.cross, t = clock.time;
  double fade = 0;
  if (r >= bloom) {
    // Full strength until 3.0 s, then down to 0 at 3.6 s; at 3.3 s fade is 0.5.
    const double f = (r - 3.0) / 0.6;
    fade = f < 1 ? 1 - std::max(f, 0.0) : 0;
  }
  const double v = clamp01(r / duration), k = (3 - 2 * v) * v * v;
  look({float(2 * std::sin(0.25 * t)), float(7 + 2 * k), float(62 - 6 * k - 2 * p)}, {0, 21, 0});
  for (std::size_t i = 0; i < launchers.size(); ++i) {
    double value = 0;
    // During the drag, launchers 2 and 5 alone fire, more often as the card crosses; the rest join
    // at release.
    if (r < 0) value = (i == 2 || i == 5) ? std::max(0.9 * p, 0.0) : 0;
    else if (r < bloom) value = 0.6;
    else value = std::max(1.5 * fade, 0.0);
    launchers[i]->birthRate = rate(value);
  }
  for (auto& [node, system] : cannons) system->birthRate = rate(r >= bloom && r < 1.8 ? 300 : 0);
  rain->birthRate = rate(r >= 1.1 ? 120 * fade : 0);
  if (r >= bloom) {
    const double u = r - bloom;
    flash = 0.45 * std::max(1 - u / 0.35, 0.0);
    shake = float(0.08 * std::max(1 - 2 * u, 0.0));
  }
  once("bloom", clock, bloom, [&] {
    auto burst = StageFX::burst(StageFX::sparks({1, 0.82f, 0.4f}, 2.2f, 24, 0.5f, 3), 6000);
    burst->damping = 0.8f;
    burst->stretch = 0.05f;
    burst->intensity = 1;
    emitBurst(burst, center);
    auto ring = StageFX::burst(StageFX::sparks({0.85f, 0.95f, 1}, 1.6f, 26, 0.45f, 1), 4400);
    ring->shape = StageParticleSystem::Shape::torus;
    ring->shapeSize = {0.6f, 0.05f, 0};
    ring->birthLocation = StageParticleSystem::Birth::surface;
    ring->birthAlongNormal = true;
    ring->damping = 0.8f;
    emitBurst(ring, center, Vec3{0, 0.25f, 1});
  });
  once("crackle", clock, 1.35, [&] {
    // Seeding inside the block scatters the nine crackles the same way on each run.
    StageRandom random(0x1715609F7C746C69ull);
    for (int i = 0; i < 9; ++i) {
      const float dx = float(random.in(-14, 14)), dy = float(random.in(-6, 10)), dz = float(random.in(-6, 4));
      emitBurst(StageFX::burst(StageFX::sparks({1, 1, 1}, 0.5f, 6, 0.5f, 2), 1400), center + Vec3{dx, dy, dz});
    }
  });
}

StagePose FireworksStage::photoPose(const StageClock& clock, const StagePose& peek) {
  const double r = clock.s;
  StagePose pose;
  double base = 0;
  if (r < bloom) {
    const double u = r / bloom;
    // The spline starts at the peek position, so the photo leaves without a jump, and it slows as
    // it nears center.
    const Vec3 position = StageMath::spline({peek.position, {10, 3, 30}, {2, 6, 24}, center}, 1 - std::pow(1 - u, 1.6));
    const double m = std::min(3 * u, 1.0);
    pose = peek.blended(facing(position, 3), (3 - 2 * m) * m * m);
    // Replaces the blended position, which would cut across the spline; the blend is there for
    // scale and orientation and is complete a third of the way through.
    pose.position = position;
    pose.orientation = turned(pose.orientation, {0, 0, 1}, 5 * u);
    heat = 0.8;
    halo = 0.8;
    base = 700;
  } else {
    const double x = clamp01((r - bloom) / 0.4);
    pose.position = center + Vec3{0, float(0.4 * std::sin(2 * r)), 0};
    pose.orientation = turned(cameraNode->worldOrientation(), {0, 1, 0}, 0.18 * std::sin(1.6 * r));
    // Starts at 3, the scale the flight ended with, and swells to 5.2 within 0.4 s.
    pose.scale = float(3 + 2.2 * (1 - std::pow(1 - x, 3)));
    heat = 0.8 * (1 - std::min(std::max(r - 1.2, 0.0), 1.0));
    halo = 1;
  }
  // On the first frame there is no earlier position, so the sweep starts and ends at the same
  // point. Store the new position after this call, or the trail would have no length.
  sweep(*trail, lastPhoto.value_or(pose.position), pose.position, 0.4f, {golden});
  lastPhoto = pose.position;
  // base is 0 after bloom, which ends the trail; in flight it ramps up between 0.12 and 0.30 s,
  // reaching 350 at 0.21 s.
  golden->birthRate = rate(base * clamp01((r - 0.12) / 0.18));
  return pose;
}

// Without this, the next run's first sweep would draw a streak from where the last one ended.
void FireworksStage::reset() { lastPhoto.reset(); }

}  // namespace zazur::stage
