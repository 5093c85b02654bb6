#pragma once
// Base of the 3D stages: the scene with its camera rig, the picture card with
// its halo, the flash plate, the layer of one-shot bursts, and the per-frame
// driver that turns one frame input into a stage clock, runs the stage's own
// update, shakes the camera and blends the card into its landing place.

#include "Zazur/portal/PortalStageInput.h"
#include "core/portal/PortalStyle.h"
#include "core/portal/stage/StageKit.h"

#include <functional>
#include <limits>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace zazur::stage {

struct StageClock {
  double cross = 0;  // the drag's progress before the release
  double s = -1;     // seconds since the release, −1 before it
  bool released = false;
  double time = 0;
  bool reduce = false;
  static StageClock of(const PortalStageInput& input);
};

struct StagePose {
  Vec3 position;
  Quat orientation;
  float scale = 1;
  Vec2 stretch{1, 1};
  StagePose blended(const StagePose& other, double t) const;
  bool operator==(const StagePose&) const = default;
};

class PortalStage {
public:
  virtual ~PortalStage() = default;
  PortalStage(const PortalStage&) = delete;
  PortalStage& operator=(const PortalStage&) = delete;

  // The stage of a scene style; none for the edge styles.
  static std::unique_ptr<PortalStage> make(PortalStyle style);

  void setPhoto(StageImageRef image, double aspect);
  void apply(const PortalStageInput& input);
  // Steps the particle systems alone up to a time of the stage's clock (the
  // frames drawn between two applied moments); a later apply() does not step
  // the same time again. Nothing happens before the first apply().
  void runParticles(double time);

  const double duration;
  StageScene scene;
  StageNodeRef rig;
  StageNodeRef cameraNode;
  StageNodeRef photo;
  StageNodeRef transient;

  float shake = 0;
  double flash = 0;
  double heat = 0;
  Vec3 heatColor{1, 0.45f, 0.1f};
  double halo = 0;
  Vec3 haloColor{1, 0.85f, 0.5f};
  double photoVisible = 1;
  float restDepth = 5;
  double settle = 0.8;

  bool reduce() const { return reduce_; }
  float screenAspect() const { return screenAspect_; }
  const std::set<std::string>& fired() const { return fired_; }
  // Names of the cues in the order they ran in this run.
  const std::vector<std::string>& cueLog() const { return cueLog_; }
  const StageCamera& camera() const { return *cameraNode->camera; }
  StageCamera& camera() { return *cameraNode->camera; }
  const StageMaterialRef& photoMaterial() const { return photoMaterial_; }
  const StageNodeRef& haloNode() const { return haloNode_; }
  const StageNodeRef& flashNode() const { return flashNode_; }
  const std::vector<StageParticleRef>& kept() const { return kept_; }
  // The landing pose of the last frame (for probes and tests).
  const StagePose& landingPose() const { return landing_; }
  int photoBuilds() const { return photoBuilds_; }

  // Placement arithmetic.
  Vec3 screenPoint(Vec2 uv, float depth) const;
  Vec3 point(Vec3 eye, Vec3 target, Vec2 uv, float depth) const;
  StagePose screenPose(Vec2 uv, float height, float depth) const;
  StagePose facing(Vec3 position, float height) const;
  void look(Vec3 eye, Vec3 target);

  // Services for the stages.
  void once(const std::string& name, const StageClock& clock, double at, const std::function<void()>& body);
  double rate(double value) const { return reduce_ ? value * 0.25 : value; }
  StageParticleRef keep(StageParticleRef system, StageNode& node);
  void emitBurst(StageParticleRef system, Vec3 at, std::optional<Vec3> facing = std::nullopt);
  void sweep(StageNode& node, Vec3 from, Vec3 to, float radius, const std::vector<StageParticleRef>& systems);
  void sky(int size, const std::function<Vec3(Vec3)>& color);

protected:
  explicit PortalStage(double duration);
  // Called by each stage's constructor once its own fields are set.
  void finishConstruction();

  virtual void build() {}
  virtual void update(const StageClock&) {}
  virtual StagePose photoPose(const StageClock&, const StagePose& peek) { return peek; }
  virtual void reset() {}

private:
  void restart();
  StagePose cardPose(const PortalStageInput& input, double arrive) const;

  bool reduce_ = false;
  float screenAspect_ = 1.6f;
  std::set<std::string> fired_;
  std::vector<std::string> cueLog_;
  double lastTime_ = -std::numeric_limits<double>::infinity();
  double particleTime_ = -std::numeric_limits<double>::infinity();  // where the particles have been stepped to
  std::vector<StageParticleRef> kept_;
  std::vector<std::pair<StageNode*, StageParticleRef>> attached_;
  StageMaterialRef photoMaterial_;
  StageNodeRef haloNode_;
  StageNodeRef flashNode_;
  std::optional<std::pair<StageImageRef, double>> photoSource_;
  std::optional<Mat4> calmCamera_;
  StagePose landing_;
  int photoBuilds_ = 0;
  std::uint64_t nextSeed_ = 1;
};

}  // namespace zazur::stage
