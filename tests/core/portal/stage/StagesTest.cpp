/*
 * Drives each stage with hand-made frames and reads the resulting scene state directly. Frames
 * without a release time show the charging phase, while those built by the release helper have the
 * crossing at 1 and count seconds since letting go. A stage remembers the frames it was given, so
 * the order of calls matters: moving forward fires the cues passed on the way, and moving back
 * starts the log again. Bursts started by cues gather under the transient node, where their birth
 * rates identify them.
 */
#include "core/portal/stage/Stages.h"
#include "StageTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

namespace zazur::stage {
namespace {

using namespace test;

// Rates come out in the order the nodes were added, so a comparison checks which bursts fired and
// in what order.
std::vector<double> burstRates(const PortalStage& stage) {
  std::vector<double> rates;
  for (const auto& node : stage.transient->children())
    for (const auto& s : node->particleSystems) rates.push_back(s->birthRate);
  return rates;
}

TEST(RocketStage, WaitsOnThePadBeforeTheRelease) {
  for (bool reduce : {false, true}) {
    RocketStage stage;
    // A crossing of 0.46 shows up as a factor of 0.5 in the expected rates here and in other
    // stages, while 0.92 gives the full amount.
    stage.apply(frame(0.9, std::nullopt, 0.46, reduce));
    EXPECT_EQ(stage.rocket->position, (Vec3{0, 1, 0}));
    // The unlit flame is flattened to 0.001 rather than 0, which keeps its transform invertible.
    EXPECT_EQ(stage.flame->scale, (Vec3{0.8f, 0.001f, 0.8f}));
    EXPECT_EQ(stage.exhaust->birthRate, 0);
    EXPECT_EQ(stage.smokeTrail->birthRate, 0);
    // At half charge this is 19, and reduced motion cuts it to a quarter, 4.75.
    EXPECT_DOUBLE_EQ(stage.steam[0]->birthRate, (30 * 0.5 + 4) * (reduce ? 0.25 : 1));
    EXPECT_EQ(stage.clouds[0]->birthRate, 0);
    EXPECT_EQ(stage.padLight->light->intensity, 0);
    EXPECT_EQ(stage.flash, 0);
    EXPECT_FLOAT_EQ(stage.shake, 0.01f);
    EXPECT_TRUE(stage.photo->hidden);
    EXPECT_TRUE(stage.fired().empty());
  }
}

TEST(RocketStage, CuesFlightAndRestart) {
  RocketStage stage;
  stage.apply(after(0.1));
  stage.apply(after(3.26));  // jumps over every cue
  // Cues skipped by a long frame gap still fire, once each and in time order, so a dropped frame
  // loses no burst.
  EXPECT_EQ(stage.cueLog(), (std::vector<std::string>{"loaded", "ignition", "release"}));
  EXPECT_EQ(burstRates(stage), (std::vector<double>{2400, 2400, 6400, 4000}));
  const Vec3 nose = stage.burstFlare->position;
  // At 3.25 s the rocket has reached the end of its route. The thrust is low there and rises again
  // by 3.5 s.
  EXPECT_LT(distance(stage.rocketPath(3.25).position, stage.route.back()), 1e-3);
  EXPECT_EQ(stage.rocketPath(3.25).thrust, 0.3);
  // Just after the route ends the rocket heads directly away from the sky camera; 0.999 allows a
  // deviation of about 2.6 degrees.
  EXPECT_GT(dot(stage.rocketPath(3.27).heading, normalize(stage.route.back() - stage.skyEye)), 0.999f);
  EXPECT_EQ(stage.rocketPath(3.5).thrust, 1.4);
  stage.apply(after(3.6));
  EXPECT_EQ(stage.burstFlare->position, nose);  // the flare stays where the fairing opened
  stage.apply(after(4.1));
  EXPECT_TRUE(stage.rocket->hidden);
  EXPECT_EQ(stage.fireTrail->birthRate, 0);
  EXPECT_NEAR(stage.burstFlare->opacity, 0, 1e-6);
  // A rewind lays the route out again and fires the cues again.
  stage.apply(after(0.56));
  // At 0.56 s only the first cue has been passed, so the later ones must be gone from the log and
  // free to fire again.
  EXPECT_EQ(stage.cueLog(), (std::vector<std::string>{"loaded"}));
  EXPECT_EQ(stage.route.size(), 8u);
  // The trail hangs on a point 0.4 below the rocket's origin in its own space, so it follows any
  // tilt as well as the position.
  EXPECT_EQ(stage.trail->position, transformPoint(stage.rocket->worldTransform(), {0, -0.4f, 0}));
}

TEST(RocketStage, PictureFliesIntoTheNose) {
  RocketStage stage;
  stage.apply(frame(1.35, std::nullopt, 0.9));
  stage.apply(after(0));
  EXPECT_LT(distance(stage.photo->position, stage.landingPose().position), 50.f);  // at the peek place
  EXPECT_NEAR(stage.halo, 0.6, 1e-9);
  stage.apply(after(1.2));
  EXPECT_EQ(stage.photoVisible, 0);
  // The picture is already invisible here but stays attached to a point 13.2 up the rocket's own
  // axis.
  EXPECT_LT(distance(stage.photo->position, transformPoint(stage.rocket->worldTransform(), {0, 13.2f, 0})), 1e-3);
  RocketStage reduced;
  reduced.apply(after(0.1, true));
  reduced.apply(after(3.3, true));
  // The same four bursts as at full motion, each at a quarter of its rate: 2400 becomes 600 and
  // 6400 becomes 1600.
  EXPECT_EQ(burstRates(reduced), (std::vector<double>{600, 600, 1600, 1000}));
}

TEST(FireworksStage, LaunchersBloomAndCrackle) {
  FireworksStage stage;
  stage.apply(frame(1, std::nullopt, 0.92));
  // Before the release only two of the eight launchers are active, even at full charge.
  for (std::size_t i = 0; i < 8; ++i) EXPECT_DOUBLE_EQ(stage.launchers[i]->birthRate, (i == 2 || i == 5) ? 0.9 : 0) << i;
  EXPECT_TRUE(stage.photo->hidden);
  stage.apply(after(0.9));
  EXPECT_EQ(stage.cueLog(), (std::vector<std::string>{"bloom"}));
  EXPECT_NEAR(stage.flash, 0.45, 1e-9);
  stage.apply(after(2.0));
  EXPECT_EQ(stage.cueLog(), (std::vector<std::string>{"bloom", "crackle"}));
  // Nodes from the bloom are still present when the crackle adds its own, which makes 11 in all.
  EXPECT_EQ(stage.transient->children().size(), 2u + 9u);
  stage.apply(after(3.6));
  for (const auto& l : stage.launchers) EXPECT_EQ(l->birthRate, 0);
  EXPECT_EQ(stage.rain->birthRate, 0);
  // The skyline is the same on every build and starts at x = −170.
  FireworksStage again;
  ASSERT_EQ(stage.buildings.size(), again.buildings.size());
  // A position is the middle of a building, so half its width is taken off to get the left edge.
  EXPECT_NEAR(stage.buildings[0]->position.x - stage.buildings[0]->geometry->size.x / 2, -170, 1e-4);
  for (std::size_t i = 0; i < stage.buildings.size(); ++i) EXPECT_EQ(stage.buildings[i]->position, again.buildings[i]->position);
}

TEST(FireworksStage, GlitterTrailOfTheFlyingPicture) {
  FireworksStage stage;
  stage.apply(after(0.0));
  // A segment needs two picture positions. On the first frame there is only one, so the emitter
  // keeps the minimal length 0.01.
  EXPECT_EQ(stage.trail->particleSystems[0]->shapeSize.y, 0.01f);  // no segment yet
  stage.apply(after(0.4));
  EXPECT_EQ(stage.golden->birthRate, 700);
  stage.apply(after(1.5));
  EXPECT_EQ(stage.golden->birthRate, 0);
  EXPECT_NEAR(stage.photo->scale.z, 5.2, 1e-3);  // swollen at the bloom point
  FireworksStage reduced;
  reduced.apply(after(0.4, true));
  EXPECT_EQ(reduced.golden->birthRate, 0);  // the base poses the picture itself
  EXPECT_DOUBLE_EQ(reduced.launchers[0]->birthRate, 0.15);
}

TEST(VolcanoStage, EruptionAndThePicturesRound) {
  VolcanoStage stage;
  stage.apply(frame(1, std::nullopt, 0.92));
  EXPECT_DOUBLE_EQ(stage.column->birthRate, 6 + 22);
  EXPECT_EQ(stage.bombs->birthRate, 0);
  EXPECT_FLOAT_EQ(stage.shake, 0.05f);
  EXPECT_EQ(stage.ring->opacity, 0);
  stage.apply(after(0.8));
  // The picture is swallowed at the crater before the eruption fires, and its burning trail stays
  // off until it is thrown out again.
  EXPECT_EQ(stage.photoVisible, 0);
  EXPECT_LT(distance(stage.photo->position, stage.crater), 1e-4);
  EXPECT_EQ(stage.rockFire->birthRate, 0);
  stage.apply(after(0.95));
  EXPECT_EQ(stage.cueLog(), (std::vector<std::string>{"eruption"}));
  EXPECT_NEAR(stage.flash, 0.55, 1e-9);
  // The shake is a sum of separate parts: 0.22 + 0.05 + 1.1 = 1.37 just after the eruption.
  EXPECT_NEAR(stage.shake, 0.22 * 1 + 0.05 + 1.1, 1e-5);
  stage.apply(after(1.0));
  EXPECT_EQ(stage.cueLog().back(), "hot");
  EXPECT_EQ(stage.rockFire->birthRate, 500);
  stage.apply(after(2.5));
  EXPECT_EQ(stage.cueLog().back(), "second");
  VolcanoStage reduced;
  reduced.apply(after(1.2, true));
  EXPECT_EQ(reduced.cueLog(), (std::vector<std::string>{"eruption"}));  // "hot" needs the picture's flight
  EXPECT_EQ(burstRates(reduced), (std::vector<double>{450, 450}));
}

TEST(GoalStage, KickGoalAndTitle) {
  GoalStage stage;
  stage.apply(frame(1, std::nullopt, 0.46));
  EXPECT_FALSE(stage.ball->hidden);
  // Exact equality holds because the waiting ball is placed at a constant, not at a computed path
  // point.
  EXPECT_EQ(stage.ball->position, (Vec3{0, 0.2f, -19.73f}));
  EXPECT_DOUBLE_EQ(stage.flashes[0]->birthRate, 70 + 160 * 0.5);
  EXPECT_TRUE(stage.title->hidden);
  EXPECT_EQ(stage.netBack->position, (Vec3{0, 1.22f, -32.65f}));
  stage.apply(after(0.5));
  stage.apply(after(2.0));
  EXPECT_EQ(stage.cueLog(), (std::vector<std::string>{"kick", "morph", "fireworks"}));
  EXPECT_TRUE(stage.ball->hidden);
  EXPECT_FALSE(stage.title->hidden);
  EXPECT_EQ(stage.titleText->geometry->text, "GOL!");
  stage.apply(after(2.3));
  // Title growth counts from 1.8 s, where the scale is still 0.01, so this frame is 0.5 s into it.
  EXPECT_NEAR(stage.title->scale.x, 1, 1e-6);  // settled from u = 0.5
  // At the goal the back net stands 0.9 further back and 0.4 to the right.
  GoalStage atGoal;
  atGoal.apply(after(1.75));
  EXPECT_NEAR(atGoal.netBack->position.x, 0.4, 1e-5);
  // The resting net at z = -32.65 is pushed back by 0.9 to -33.55.
  EXPECT_NEAR(atGoal.netBack->position.z, -33.55, 1e-4);
  atGoal.apply(after(1.8));
  EXPECT_NEAR(atGoal.title->scale.x, 0.01, 1e-6);
}

TEST(GoalStage, MorphBurstWhereTheBallVanishes) {
  GoalStage stage;
  stage.apply(after(1.0));
  // The frame at 1.0 s comes before the morph cue, so the cue fires in this one and its node is
  // the last child.
  stage.apply(after(1.3));
  ASSERT_FALSE(stage.transient->children().empty());
  const Vec3 morph = stage.transient->children().back()->position;
  // The burst, the picture and the ball's path must agree at the moment of the switch, or the
  // change from ball to picture would visibly jump.
  EXPECT_LT(distance(morph, GoalStage::ballPosition(1.3)), 1e-4);
  EXPECT_LT(distance(stage.photo->position, morph), 1e-3);
}

TEST(MeteorStage, FallAndImpact) {
  MeteorStage stage;
  stage.apply(frame(0.5, std::nullopt, 0));
  EXPECT_EQ(stage.meteor->position, stage.start);
  EXPECT_FLOAT_EQ(stage.fireball->scale.x, 11);
  EXPECT_FLOAT_EQ(stage.fireball->opacity, 0.3f);
  EXPECT_EQ(stage.flames->birthRate, 0);
  stage.apply(after(0.01));
  // The release doubles the fireball from its waiting size of 11.
  EXPECT_FLOAT_EQ(stage.fireball->scale.x, 22);
  stage.apply(after(1.4));
  EXPECT_EQ(stage.cueLog(), (std::vector<std::string>{"impact"}));
  EXPECT_TRUE(stage.meteor->hidden);
  EXPECT_FLOAT_EQ(stage.dome->scale.x, 4);
  EXPECT_FLOAT_EQ(stage.dome->opacity, 1);
  EXPECT_FLOAT_EQ(stage.wave->scale.x, 4);
  EXPECT_FLOAT_EQ(stage.crater->materials[0]->emissionIntensity, 3.8f);
  EXPECT_FLOAT_EQ(stage.impactLight->light->intensity, 63000);
  EXPECT_NEAR(stage.flash, 0.8, 1e-9);
  stage.apply(after(1.0));  // a rewind
  // Repeating the same time moves the meteor by nothing. The trail then has no direction to
  // stretch along and falls back to its minimal length.
  stage.apply(after(1.0));
  EXPECT_EQ(stage.trail->particleSystems[0]->shapeSize.y, 0.01f);
  stage.apply(after(1.2));
  EXPECT_EQ(stage.photoVisible, 0);
  EXPECT_LT(distance(stage.photo->position, stage.impact), 1e-4);
}

TEST(BlackHoleStage, SpiralSwallowAndEjection) {
  BlackHoleStage stage;
  stage.apply(frame(1, std::nullopt, 0.46));
  EXPECT_DOUBLE_EQ(stage.infall->birthRate, 30 + 60 * 0.5);
  EXPECT_DOUBLE_EQ(stage.jets[0]->birthRate, 40 + 80 * 0.5);
  EXPECT_EQ(stage.flash, 0);
  // The factor is 0.35 + 0.375 = 0.725, giving 1.595; it is worked out in double and narrowed once
  // to match the stored float.
  EXPECT_FLOAT_EQ(stage.diskMaterial->emissionIntensity, float(2.2 * (0.35 + 0.75 * 0.5)));
  stage.apply(after(1.7));
  EXPECT_EQ(stage.photoVisible, 0);
  // The hole sits at the origin, so the length of the position is the distance to it.
  EXPECT_LT(length(stage.photo->position), 1e-4);
  stage.apply(after(1.95));
  EXPECT_EQ(stage.cueLog(), (std::vector<std::string>{"eject"}));
  EXPECT_FLOAT_EQ(stage.shock->opacity, 1);
  EXPECT_FLOAT_EQ(stage.shock->scale.x, 1);
  EXPECT_FLOAT_EQ(stage.starburst->scale.x, 3);
  EXPECT_NEAR(stage.flash, 0.8, 1e-9);
  EXPECT_NEAR(stage.shake, 0.28, 1e-6);
  // Ejection adds 900 to the fully charged 120, while the infall below stays at its charged rate
  // of 90.
  EXPECT_DOUBLE_EQ(stage.jets[0]->birthRate, 40 + 80 + 900);
  EXPECT_DOUBLE_EQ(stage.infall->birthRate, 30 + 60);
  EXPECT_EQ(stage.photoVisible, 1);
  EXPECT_NEAR(stage.photo->scale.z, 0.4, 1e-5);
  EXPECT_EQ(burstRates(stage), (std::vector<double>{9000, 5000}));
}

}  // namespace
}  // namespace zazur::stage
