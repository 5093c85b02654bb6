#include "core/portal/stage/PortalStage.h"
#include "StageTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

namespace zazur::stage {
namespace {

using namespace test;

// A stage with two cues, a shake and a flash, posing the card at a fixed place.
class ProbeStage : public PortalStage {
public:
  ProbeStage() : PortalStage(3.2) { finishConstruction(); }
  std::vector<std::string> ran;
  int resets = 0;
  StagePose pose{{3, 4, -20}, {}, 2, {1, 1}};
  Vec3 eye{0, 0, 10};

protected:
  void build() override { heatColor = {1, 0, 0}; }
  void update(const StageClock& clock) override {
    look(eye, {0, 0, 0});
    eye.x += 1;  // the stage keeps moving its rig
    shake = 0.5f;
    flash = 0.5;
    once("first", clock, 0.9, [&] { ran.push_back("first"); });
    once("second", clock, 1.35, [&] {
      ran.push_back("second");
      emitBurst(StageFX::burst(StageFX::sparks({1, 1, 1}, 1, 1, 1, 0), 2400), {0, 0, 0});
    });
  }
  StagePose photoPose(const StageClock&, const StagePose&) override {
    heat = 1;
    halo = 1;
    photoVisible = 0.2;
    return pose;
  }
  void reset() override { ++resets; }
};

TEST(PortalStage, ClockFromTheMoment) {
  const StageClock before = StageClock::of(frame(0.7, std::nullopt, 0.46));
  EXPECT_DOUBLE_EQ(before.cross, 0.5);
  EXPECT_EQ(before.s, -1);
  EXPECT_FALSE(before.released);
  EXPECT_EQ(StageClock::of(frame(2, 0.6, 2)).cross, 1);
  EXPECT_EQ(StageClock::of(frame(2, 0.6, -0.5)).cross, -0.5 / 0.92);
}

TEST(PortalStage, CuesRunOnceInCallOrderUntilARewind) {
  ProbeStage stage;
  stage.apply(frame(1.0, std::nullopt, 0.5));
  EXPECT_TRUE(stage.ran.empty());  // no cue before the release
  EXPECT_TRUE(stage.photo->hidden);
  stage.apply(after(2.0));
  EXPECT_EQ(stage.ran, (std::vector<std::string>{"first", "second"}));
  stage.apply(after(2.5));
  EXPECT_EQ(stage.ran.size(), 2u);
  ASSERT_EQ(stage.transient->children().size(), 1u);
  EXPECT_GT(stage.transient->children()[0]->particleSystems[0]->born(), 0u);
  // 0.04 s back is jitter, 0.06 s back is a new run.
  stage.apply(after(2.46));
  EXPECT_EQ(stage.resets, 0);
  stage.apply(after(2.40));
  EXPECT_EQ(stage.resets, 1);
  // The old burst is gone; both cues ran again in the restarted frame.
  ASSERT_EQ(stage.transient->children().size(), 1u);
  EXPECT_EQ(stage.transient->children()[0]->particleSystems[0]->born(), 0u);
  EXPECT_EQ(stage.ran.size(), 4u);
}

// A node whose parent holds its last owning pointer goes when it is removed or
// moved, and neither leaves a dangling parent behind (run under ASan to see the
// write into freed memory this once made).
TEST(StageNode, RemovingOrMovingTheLastOwnedNode) {
  StageNode root, other;
  std::weak_ptr<StageNode> watch;
  {
    auto child = root.add();
    child->add();  // a grandchild that goes with it
    watch = child;
  }
  root.children().front()->removeFromParent();
  EXPECT_TRUE(root.children().empty());
  EXPECT_TRUE(watch.expired());

  auto moved = root.add();
  other.add(moved);
  EXPECT_TRUE(root.children().empty());
  ASSERT_EQ(other.children().size(), 1u);
  EXPECT_EQ(moved->parent(), &other);
  watch = moved;
  moved.reset();
  other.children().front()->removeFromParent();
  EXPECT_TRUE(watch.expired());
}

TEST(PortalStage, SettleBlendIntoTheLandingPose) {
  ProbeStage stage;
  stage.apply(after(3.2 - 0.8));
  EXPECT_LT(distance(stage.photo->position, stage.pose.position), 1e-4);
  EXPECT_NEAR(stage.photo->opacity, 0.2, 1e-6);  // photoVisible rules before the blend
  EXPECT_NEAR(stage.photoMaterial()->emissionIntensity, 2.2, 1e-5);
  stage.apply(after(3.1999));
  EXPECT_LT(distance(stage.photo->position, stage.landingPose().position), 1e-3);
  EXPECT_NEAR(stage.photo->opacity, 1, 1e-3);
  EXPECT_EQ(stage.photoMaterial()->emissionIntensity, 0.f);  // the heat faded by duration − 0.1
  EXPECT_FALSE(stage.photo->hidden);
  stage.apply(after(3.2));
  EXPECT_TRUE(stage.photo->hidden);
  EXPECT_NEAR(stage.screenAspect(), 1.6f, 1e-6);
  // The landing pose stands where the overlay's card lands, 150 points high.
  const float f = std::tan(45 * floatPi / 360);
  EXPECT_NEAR(stage.landingPose().scale, 2 * f * 0.15f * 5, 1e-5);
}

TEST(PortalStage, ReducedMotion) {
  ProbeStage stage;
  stage.apply(after(0.2, true));
  const Mat4 frozen = stage.rig->transform();
  stage.apply(after(0.3, true));
  stage.apply(after(1.5, true));  // the second cue emits a burst
  EXPECT_EQ(stage.rig->transform(), frozen);
  EXPECT_EQ(stage.cameraNode->position, (Vec3{0, 0, 0}));
  EXPECT_NEAR(stage.flashNode()->opacity, 0.06, 1e-6);
  ASSERT_EQ(stage.transient->children().size(), 1u);
  EXPECT_EQ(stage.transient->children()[0]->particleSystems[0]->birthRate, 600);
  EXPECT_EQ(stage.rate(100), 25);
  EXPECT_EQ(stage.photo->position, stage.landingPose().position);
  EXPECT_EQ(stage.photoMaterial()->emissionIntensity, 0.f);  // never heated
  const auto opacityAt = [&](double s) {
    stage.apply(after(s, true));
    return stage.photo->opacity;
  };
  EXPECT_EQ(opacityAt(1.6), 0.f);
  EXPECT_NEAR(opacityAt(2.1), 0.5, 1e-6);
  EXPECT_EQ(opacityAt(2.6), 1.f);
}

TEST(PortalStage, ShakeMovesTheCameraOnlyWithMotion) {
  ProbeStage stage;
  stage.apply(after(0.5));
  EXPECT_GT(length(stage.cameraNode->position), 0.f);
  EXPECT_LE(std::abs(stage.cameraNode->position.x), 0.5f);
  EXPECT_NEAR(stage.flashNode()->opacity, 0.5, 1e-6);
}

TEST(PortalStage, PictureIsRebuiltOnlyWhenItChanges) {
  ProbeStage stage;
  auto image = std::make_shared<StageImage>();
  image->width = image->height = 2;
  image->rgba.assign(16, 255);
  stage.setPhoto(image, 0.75);
  stage.setPhoto(image, 0.75);
  EXPECT_EQ(stage.photoBuilds(), 1);
  stage.setPhoto(image, 1.5);
  EXPECT_EQ(stage.photoBuilds(), 2);
  EXPECT_FLOAT_EQ(stage.photo->geometry->size.x, 1.5f);
  EXPECT_FLOAT_EQ(stage.haloNode()->geometry->size.x, 2.25f);
  // A phone-sent aspect that is not finite or not positive draws a portrait card.
  stage.setPhoto(image, std::nan(""));
  EXPECT_FLOAT_EQ(stage.photo->geometry->size.x, 0.75f);
  stage.setPhoto(image, -2);
  EXPECT_FLOAT_EQ(stage.photo->geometry->size.x, 0.75f);
}

TEST(StagePose, BlendInterpolatesAndTakesTheShortArc) {
  const StagePose a{{0, 0, 0}, {}, 1, {1, 1}};
  const StagePose b{{2, 0, 0}, axisAngle({0, 0, 1}, 1), 3, {2, 1}};
  const StagePose half = a.blended(b, 0.5);
  EXPECT_EQ(half.position, (Vec3{1, 0, 0}));
  EXPECT_EQ(half.scale, 2);
  EXPECT_NEAR(half.orientation.z, std::sin(0.25f), 1e-6);
  EXPECT_EQ(a.blended(a, 0.3).orientation, Quat{});  // equal quaternions do not divide by zero
  const Quat negated{-b.orientation.x, -b.orientation.y, -b.orientation.z, -b.orientation.w};
  const Quat q = a.blended({b.position, negated, 3, {2, 1}}, 0.5).orientation;
  EXPECT_NEAR(std::abs(q.z), std::sin(0.25f), 1e-6);
}

TEST(PortalStage, FactoryMakesTheSixStages) {
  for (PortalStyle s : {PortalStyle::rainbow, PortalStyle::portal}) EXPECT_EQ(PortalStage::make(s), nullptr);
  for (PortalStyle s : {PortalStyle::rocket, PortalStyle::confetti, PortalStyle::volcano, PortalStyle::goal,
                        PortalStyle::meteor, PortalStyle::blackhole}) {
    const auto stage = PortalStage::make(s);
    ASSERT_NE(stage, nullptr);
    EXPECT_EQ(stage->duration, 3.2);
    EXPECT_EQ(stage->scene.background.size(), 6u);
  }
}

}  // namespace
}  // namespace zazur::stage
