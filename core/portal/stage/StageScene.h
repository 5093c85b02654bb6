#pragma once
// The stages' small scene graph: nodes with transforms, geometry, materials,
// lights, a camera and particle systems that advance in fixed steps, so the
// same sequence of frames always gives the same particles.

#include "core/portal/stage/StageArt.h"
#include "core/portal/stage/StageMath.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace zazur::stage {

struct StageGeometry {
  enum class Kind { mesh, plane, box, sphere, cylinder, cone, torus, text };
  Kind kind = Kind::mesh;
  std::vector<Vec3> positions;
  std::vector<Vec3> normals;
  std::vector<Vec2> uvs;
  std::vector<std::uint32_t> indices;
  // Per-triangle material element (index into the node's materials), empty for one element.
  std::vector<std::uint8_t> elements;
  Vec3 size;            // width, height, length of the primitive it was made from
  std::string text;     // the string of a text geometry
  Vec3 boundsMin, boundsMax;
  void computeBounds();
};
using StageGeometryRef = std::shared_ptr<StageGeometry>;

namespace StagePrimitive {
StageGeometryRef plane(float width, float height);
StageGeometryRef box(float width, float height, float length, float chamfer = 0);
StageGeometryRef sphere(float radius, int segments = 24);
StageGeometryRef cylinder(float radius, float height, int segments = 24);
StageGeometryRef cone(float topRadius, float bottomRadius, float height, int segments = 24);
StageGeometryRef torus(float ringRadius, float pipeRadius, int segments = 48, int sides = 8);
// Extruded block letters of the string, in the x-y plane, the base on y = 0.
StageGeometryRef text(const std::string& string, float size, float depth);
}  // namespace StagePrimitive

struct StageContents {
  std::optional<Vec3> color;  // a colour, or
  StageImageRef image;        // an image
  Vec2 scale{1, 1};           // texture transform (a scale)
  bool present() const { return color.has_value() || image != nullptr; }
};

struct StageMaterialData {
  enum class Lighting { constant, blinn };
  enum class Blend { alpha, add };
  Lighting lighting = Lighting::blinn;
  StageContents diffuse{Vec3{1, 1, 1}, nullptr, {1, 1}};
  StageContents emission;
  float emissionIntensity = 1;
  Vec3 multiply{1, 1, 1};
  Vec3 specular{1, 1, 1};
  float shininess = 1;
  Blend blend = Blend::alpha;
  bool writesDepth = true;
  bool readsDepth = true;
  bool doubleSided = false;
  float transparency = 1;
};
using StageMaterialRef = std::shared_ptr<StageMaterialData>;

struct StageLight {
  enum class Kind { ambient, directional, omni };
  Kind kind = Kind::omni;
  Vec3 color{1, 1, 1};
  float intensity = 1000;
  float attenuationStart = 0;
  float attenuationEnd = 0;  // 0: no fall-off
};

struct StageCamera {
  float fieldOfView = 45;  // degrees, vertical
  float zNear = 0.05f;
  float zFar = 2000;
  bool wantsHDR = true;
  bool exposureAdaptation = false;
  float bloomIntensity = 0.9f;
  float bloomThreshold = 1.1f;
  float bloomBlurRadius = 10;
  float vignettingIntensity = 0.6f;
  float vignettingPower = 0.8f;
  float saturation = 1.1f;
  float contrast = 0.08f;
};

struct StageKeyframes {
  std::vector<float> values;       // scalars (size, opacity)
  std::vector<Vec3> colors;        // or colours
  std::vector<float> keyTimes;     // empty: evenly spaced
  float at(float t) const;
  Vec3 colorAt(float t) const;
  bool empty() const { return values.empty() && colors.empty(); }
};

struct StageParticle {
  Vec3 position;
  Vec3 velocity;
  float age = 0;
  float life = 1;
  float size = 1;
  float angle = 0;
  float spin = 0;
  Vec3 color{1, 1, 1};
  float trailClock = 0;
};

class StageNode;

class StageParticleSystem {
public:
  enum class Blend { alpha, add };
  enum class Shape { point, box, sphere, cylinder, torus };
  enum class Birth { surface, volume, vertex };

  StageImageRef image;
  Blend blend = Blend::add;
  bool sorting = false;
  bool loops = true;
  double birthRate = 0;
  float emissionDuration = 1;
  Vec3 emittingDirection{0, 1, 0};
  bool lightingEnabled = false;
  float life = 1, lifeVariation = 0;
  float velocity = 1, velocityVariation = 0;
  float spreadingAngle = 0;  // degrees
  float size = 1, sizeVariation = 0;
  float intensity = 1;
  Vec3 color{1, 1, 1};
  Vec4 colorVariation{};  // hue, saturation, brightness, alpha
  float angleVariation = 0;
  float angularVelocity = 0, angularVelocityVariation = 0;
  bool freeOrientation = false;
  Vec3 acceleration{};
  float damping = 0;
  float stretch = 0;
  Shape shape = Shape::point;
  Vec3 shapeSize;  // box w, h, l; sphere r; cylinder r, h; torus ring, pipe
  Birth birthLocation = Birth::volume;
  bool birthAlongNormal = false;
  StageKeyframes colorCurve, sizeCurve, opacityCurve;
  std::shared_ptr<StageParticleSystem> onLiving;  // spawned along every living particle
  std::shared_ptr<StageParticleSystem> onDying;   // burst where every particle dies
  std::uint64_t seed = 1;

  static constexpr double step = 1.0 / 60;
  // Advances by whole fixed steps; the emitter's world transform gives new
  // particles their place and direction.
  void advance(double seconds, const Mat4& emitter);
  void reset();
  const std::vector<StageParticle>& particles() const { return particles_; }
  const std::vector<StageParticle>& spawned() const { return spawned_; }  // of onDying
  const std::vector<StageParticle>& trails() const { return trails_; }    // of onLiving
  std::uint64_t born() const { return born_; }

private:
  void tick(const Mat4& emitter);
  StageParticle make(const StageParticleSystem& recipe, const Mat4& emitter, std::uint64_t index, Vec3 at,
                     bool placed) const;
  void simulate(std::vector<StageParticle>& list, const StageParticleSystem& recipe, float dt);
  double clock_ = 0;        // seconds since the system started emitting
  double pending_ = 0;      // time not yet stepped
  double owed_ = 0;         // fractional births carried to the next step
  std::uint64_t born_ = 0;  // particles born so far (their random index)
  std::vector<StageParticle> particles_;
  std::vector<StageParticle> spawned_;
  std::vector<StageParticle> trails_;
  std::uint64_t spawnedBorn_ = 0;
};
using StageParticleRef = std::shared_ptr<StageParticleSystem>;

class StageNode {
public:
  std::string name;
  Vec3 position;
  Quat orientation;
  Vec3 scale{1, 1, 1};
  Mat4 pivot;
  bool hidden = false;
  float opacity = 1;
  int renderingOrder = 0;
  bool billboard = false;
  StageGeometryRef geometry;
  std::vector<StageMaterialRef> materials;
  std::optional<StageLight> light;
  std::optional<StageCamera> camera;
  std::vector<StageParticleRef> particleSystems;

  void setEuler(Vec3 e) { orientation = fromEuler(e); }
  Mat4 transform() const { return compose(position, orientation, scale); }
  void setTransform(const Mat4& m);
  Mat4 worldTransform() const;
  Vec3 worldPosition() const { return transformPoint(worldTransform(), {}); }
  Quat worldOrientation() const { return orientationOf(worldTransform()); }
  // Turns the node to look at a world point (local front −z unless given).
  void look(Vec3 target, Vec3 up = {0, 1, 0}, Vec3 localFront = {0, 0, -1});

  StageNode* add(std::shared_ptr<StageNode> child);
  std::shared_ptr<StageNode> add();
  void removeFromParent();
  void removeParticles(const StageParticleRef& system);
  StageNode* parent() const { return parent_; }
  const std::vector<std::shared_ptr<StageNode>>& children() const { return children_; }
  bool visibleInWorld() const;
  float worldOpacity() const;

private:
  StageNode* parent_ = nullptr;
  std::vector<std::shared_ptr<StageNode>> children_;
};
using StageNodeRef = std::shared_ptr<StageNode>;

struct StageFog {
  Vec3 color;
  float start = 0, end = 0;
  float exponent = 1;
};

struct StageScene {
  StageNodeRef root = std::make_shared<StageNode>();
  std::vector<StageImageRef> background;  // six cube faces +X −X +Y −Y +Z −Z
  std::optional<StageFog> fog;
  // Steps every particle system of the tree.
  void advance(double seconds);
};

}  // namespace zazur::stage
