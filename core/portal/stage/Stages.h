/*
 * Declares six PortalStage subclasses, each of which builds its scene, updates it from a
 * StageClock and returns the pose of the photo. Nodes made in member initialisers exist before the
 * constructor body runs, so VolcanoStage can name its ring and pool there. Particle and material
 * handles start null and can be used only once something has been assigned to them. The optional
 * last positions tell "no position yet" apart from a real point at the origin.
 */
#pragma once
// The six 3D stages, one per scene style.

#include "core/portal/stage/PortalStage.h"

#include <optional>
#include <utility>
#include <vector>

namespace zazur::stage {

class RocketStage : public PortalStage {
public:
  RocketStage();
  StageNodeRef rocket = std::make_shared<StageNode>();
  StageNodeRef nozzle = std::make_shared<StageNode>();
  StageNodeRef flame = std::make_shared<StageNode>();
  // Two separate nodes, so the vector has its full size from the start, while route and exit begin
  // empty.
  std::vector<StageNodeRef> hinges{std::make_shared<StageNode>(), std::make_shared<StageNode>()};
  StageNodeRef trail = std::make_shared<StageNode>();
  StageNodeRef padLight = std::make_shared<StageNode>();
  StageNodeRef burstFlare = std::make_shared<StageNode>();
  StageNodeRef beacon = std::make_shared<StageNode>();
  StageParticleRef exhaust, smokeTrail, fireTrail;
  std::vector<StageParticleRef> steam, clouds;
  std::optional<Vec3> lastNozzle;
  Vec3 groundEye{13, 3.5f, 27}, groundTarget{0, 8.5f, 0}, skyEye{16, 2, 46}, skyTarget{0, 36, -20};
  std::vector<Vec3> route, exit;
  // One sample of the path: position, heading and thrust belong to the same time t and are
  // returned together.
  struct Path {
    Vec3 position, heading;
    double thrust;
  };
  Path rocketPath(double t);

protected:
  void build() override;
  void update(const StageClock&) override;
  StagePose photoPose(const StageClock&, const StagePose& peek) override;
  void reset() override;

private:
  void buildRocket();
  void layOut();
};

class FireworksStage : public PortalStage {
public:
  FireworksStage();
  Vec3 center{0, 22, 18};
  StageNodeRef trail = std::make_shared<StageNode>();
  std::vector<StageParticleRef> launchers;
  StageParticleRef golden;
  // Pairing a node with its particle system lets one index reach both, with no parallel lists to
  // keep in step.
  std::vector<std::pair<StageNodeRef, StageParticleRef>> cannons;
  StageParticleRef rain;
  StageNodeRef rainNode = std::make_shared<StageNode>();
  std::optional<Vec3> lastPhoto;
  double bloom = 0.9;
  std::vector<StageNodeRef> buildings;

protected:
  void build() override;
  void update(const StageClock&) override;
  StagePose photoPose(const StageClock&, const StagePose& peek) override;
  void reset() override;

private:
  // Static, so the system it returns depends on the arguments and not on the state of a particular
  // stage.
  static StageParticleRef shell(float hue, bool white);
};

// The photo arcs into the crater, stays hidden until clock.s reaches 1.0 and is then thrown back
// out. The eruption starts at 0.95, just before it reappears.
class VolcanoStage : public PortalStage {
public:
  VolcanoStage();
  // Lies between the two highest rim rows of the cone profile (y 27.5 and 27.2) and above the lava
  // pool at 26.4. The crater emitters, the bursts and the photo's path all start from or aim at
  // this point.
  Vec3 crater{0, 27.4f, 0};
  StageNodeRef craterNode = std::make_shared<StageNode>();
  StageNodeRef pool = std::make_shared<StageNode>();
  StageNodeRef craterLight = std::make_shared<StageNode>();
  StageNodeRef ring = std::make_shared<StageNode>();
  StageNodeRef trail = std::make_shared<StageNode>();
  // Null until build() stores the lathe mesh node here, unlike the nodes above.
  StageNodeRef cone;
  // The cone's own material, shared by reference: changing its emission in update() changes the
  // visible glow.
  StageMaterialRef lava;
  // Kept as handles because the birth rates change as the stage runs: update() sets the first
  // five, photoPose() sets rockFire and rockSmoke.
  StageParticleRef column, plume, fountain, bombs, embers, rockFire, rockSmoke;
  // Photo position at the previous photoPose() call, the start of the next trail segment; empty
  // after reset().
  std::optional<Vec3> lastTrail;
  // Shared recipe for the steady emitter and the eruption bursts, so both throw the same kind of
  // bomb.
  static StageParticleRef lavaBombs();

protected:
  void build() override;
  void update(const StageClock&) override;
  StagePose photoPose(const StageClock&, const StagePose& peek) override;
  void reset() override;
};

class GoalStage : public PortalStage {
public:
  GoalStage();
  float goalLine = -30.65f;
  StageNodeRef ball = std::make_shared<StageNode>();
  StageNodeRef ballTrail = std::make_shared<StageNode>();
  StageNodeRef netBack = std::make_shared<StageNode>();
  StageNodeRef title = std::make_shared<StageNode>();
  // Starts null, while the title node already exists.
  StageNodeRef titleText;
  std::vector<StageMaterialRef> panels;
  std::vector<StageParticleRef> flashes;
  StageParticleRef sparkle;
  std::vector<std::pair<StageNodeRef, StageParticleRef>> cannons;
  std::optional<Vec3> lastBall;
  // Returns a reference, so the points must outlive the call.
  static const std::vector<Vec3>& flight();
  static Vec3 ballPosition(double t);

protected:
  void build() override;
  void update(const StageClock&) override;
  StagePose photoPose(const StageClock&, const StagePose& peek) override;
  void reset() override;
};

class MeteorStage : public PortalStage {
public:
  MeteorStage();
  Vec3 start{-190, 150, -330};
  Vec3 impact{16, 0, -44};
  StageNodeRef meteor = std::make_shared<StageNode>();
  StageNodeRef fireball = std::make_shared<StageNode>();
  StageNodeRef dome = std::make_shared<StageNode>();
  StageNodeRef wave = std::make_shared<StageNode>();
  StageNodeRef crater = std::make_shared<StageNode>();
  StageNodeRef impactLight = std::make_shared<StageNode>();
  StageNodeRef trail = std::make_shared<StageNode>();
  StageParticleRef flames, smokeTrail, dust, embers;
  std::optional<Vec3> lastMeteor;
  double hit = 1.4;
  Vec3 meteorPosition(double r) const;

protected:
  void build() override;
  void update(const StageClock&) override;
  StagePose photoPose(const StageClock&, const StagePose& peek) override;
  void reset() override;
};

// The one stage here that neither remembers a last position nor overrides reset().
class BlackHoleStage : public PortalStage {
public:
  BlackHoleStage();
  StageNodeRef disk = std::make_shared<StageNode>();
  StageNodeRef spin = std::make_shared<StageNode>();
  StageNodeRef halo2 = std::make_shared<StageNode>();
  StageNodeRef shock = std::make_shared<StageNode>();
  StageNodeRef starburst = std::make_shared<StageNode>();
  StageMaterialRef diskMaterial, haloMaterial;
  std::vector<StageParticleRef> jets;
  StageParticleRef infall;
  double swallow = 1.5;
  double eject = 1.95;

protected:
  void build() override;
  void update(const StageClock&) override;
  StagePose photoPose(const StageClock&, const StagePose& peek) override;
};

}  // namespace zazur::stage
