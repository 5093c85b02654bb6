/*
 * Drives a stage frame by frame. The constructor makes the shared nodes, and the derived
 * constructor then calls finishConstruction() to add its own scene. In apply(), update() must come
 * first, since it places the camera from which the card's poses are computed; photoPose() follows
 * and may change halo, heat and visibility before they are used. Particles are stepped last, with
 * the rates and emitter places of this frame. When time runs backwards, restart() clears what the
 * earlier run left behind.
 */
#include "core/portal/stage/PortalStage.h"

#include "core/portal/PortalMoment.h"

#include <algorithm>
#include <cmath>

namespace zazur::stage {

StageClock StageClock::of(const PortalStageInput& input) {
  StageClock c;
  // The drag counts as complete at 0.92: an input of 0.46 gives 0.5, and anything above 0.92 gives
  // 1.
  c.cross = std::min(input.moment.cross / 0.92, 1.0);
  c.released = input.moment.sinceRelease.has_value();
  c.s = c.released ? *input.moment.sinceRelease : -1;
  c.time = input.moment.time;
  c.reduce = input.reduceMotion;
  return c;
}

StagePose StagePose::blended(const StagePose& o, double tt) const {
  const float t = float(tt);
  StagePose r;
  r.position = StageMath::mix(position, o.position, t);
  r.scale = scale + (o.scale - scale) * t;
  r.stretch = {stretch.x + (o.stretch.x - stretch.x) * t, stretch.y + (o.stretch.y - stretch.y) * t};
  r.orientation = slerp(orientation, o.orientation, t);
  return r;
}

PortalStage::PortalStage(double d) : duration(d) {
  // The rig holds the eye and its direction, while the camera inside it holds only the shake, so
  // shaking does not disturb look().
  rig = scene.root->add();
  rig->name = "rig";
  cameraNode = std::make_shared<StageNode>();
  cameraNode->name = "camera";
  cameraNode->camera = StageCamera{};
  rig->add(cameraNode);

  photoMaterial_ = std::make_shared<StageMaterialData>();
  photoMaterial_->lighting = StageMaterialData::Lighting::constant;
  photoMaterial_->doubleSided = true;
  photo = scene.root->add();
  photo->name = "photo";
  // The plane is 1 high, so the scale of a pose is the card's height in scene units.
  photo->geometry = StagePrimitive::plane(0.75f, 1);
  photo->materials = {photoMaterial_};
  photo->hidden = true;

  transient = scene.root->add();
  transient->name = "transient";

  haloNode_ = std::make_shared<StageNode>();
  haloNode_->name = "halo";
  haloNode_->geometry = StagePrimitive::plane(1.6f, 1.5f);
  haloNode_->materials = {StageMaterial::glow(StageMaterial::image(StageArt::halo()), {1, 1, 1}, 1)};
  haloNode_->position = {0, 0, -0.01f};
  haloNode_->renderingOrder = -1;
  photo->add(haloNode_);

  flashNode_ = std::make_shared<StageNode>();
  flashNode_->name = "flash";
  flashNode_->geometry = StagePrimitive::plane(4, 3);
  auto flashMaterial = StageMaterial::glow(StageMaterial::colour({1, 1, 1}), {1, 1, 1}, 1);
  flashMaterial->readsDepth = false;
  flashNode_->materials = {flashMaterial};
  flashNode_->renderingOrder = 100;
  flashNode_->position = {0, 0, -0.5f};
  flashNode_->opacity = 0;
  cameraNode->add(flashNode_);
}

// The base constructor cannot do this itself: during it, a virtual call would reach only the empty
// PortalStage::build().
void PortalStage::finishConstruction() { build(); }

void PortalStage::setPhoto(StageImageRef image, double aspect) {
  if (photoSource_ && photoSource_->first == image && photoSource_->second == aspect) return;
  photoSource_ = std::make_pair(image, aspect);
  // The phone sends the aspect: anything not finite and positive is drawn as a portrait card.
  const double a = std::isfinite(aspect) && aspect > 0 ? std::min(aspect, 8.0) : 0.75;
  const StageImageRef card = StageArt::card(image.get(), a);
  photoMaterial_->diffuse = StageMaterial::image(card);
  photoMaterial_->emission = StageMaterial::image(card);
  photoMaterial_->emissionIntensity = 0;
  photo->geometry = StagePrimitive::plane(float(a), 1);
  haloNode_->geometry = StagePrimitive::plane(float(a) * 1.5f, 1.45f);
  // This replaces the tinted material; apply() sets haloColor again in the next frame that shows
  // the card.
  haloNode_->materials = {StageMaterial::glow(StageMaterial::image(StageArt::halo()), {1, 1, 1}, 1)};
  ++photoBuilds_;
}

// Systems in kept_ belong to the scenery and are only reset, while bursts are removed with their
// nodes. Clearing fired_ lets the cues run again.
void PortalStage::restart() {
  fired_.clear();
  cueLog_.clear();
  calmCamera_.reset();
  while (!transient->children().empty()) transient->children().front()->removeFromParent();
  for (auto& [node, system] : attached_) node->removeParticles(system);
  attached_.clear();
  for (auto& system : kept_) system->reset();
  reset();
}

// uv starts at the top left, and d is measured along the view. The field of view is in degrees, so
// dividing by 360 gives half the angle in radians. At (0.5, 0.5) a and b are 0 and the point lies
// straight ahead.
Vec3 PortalStage::screenPoint(Vec2 uv, float d) const {
  const float f = std::tan(camera().fieldOfView * floatPi / 360);
  const Mat4 m = cameraNode->worldTransform();
  const float a = (2 * uv.x - 1) * f * screenAspect_ * d, b = (1 - 2 * uv.y) * f * d;
  const Vec3 c0{m.c[0].x, m.c[0].y, m.c[0].z}, c1{m.c[1].x, m.c[1].y, m.c[1].z}, c2{m.c[2].x, m.c[2].y, m.c[2].z},
      c3{m.c[3].x, m.c[3].y, m.c[3].z};
  return c3 + c0 * a + c1 * b - c2 * d;
}

// Like screenPoint(), but for a camera that need not exist. The view must not run straight up or
// down, or the cross product with the y axis has no direction.
Vec3 PortalStage::point(Vec3 eye, Vec3 target, Vec2 uv, float d) const {
  const float f = std::tan(camera().fieldOfView * floatPi / 360);
  const Vec3 forward = normalize(target - eye), right = normalize(cross(forward, {0, 1, 0})), up = cross(right, forward);
  const float a = (2 * uv.x - 1) * f * screenAspect_ * d, b = (1 - 2 * uv.y) * f * d;
  return eye + forward * d + right * a + up * b;
}

StagePose PortalStage::screenPose(Vec2 uv, float h, float d) const {
  const float f = std::tan(camera().fieldOfView * floatPi / 360);
  return {screenPoint(uv, d), cameraNode->worldOrientation(), 2 * f * h * d, {1, 1}};
}

StagePose PortalStage::facing(Vec3 p, float h) const { return {p, cameraNode->worldOrientation(), h, {1, 1}}; }

void PortalStage::look(Vec3 eye, Vec3 target) {
  rig->position = eye;
  rig->look(target, {0, 1, 0}, {0, 0, -1});
}

// Fires in the first frame at or after the given time, so a skipped frame delays a cue but does
// not lose it. Names must differ within a stage.
void PortalStage::once(const std::string& name, const StageClock& clock, double at, const std::function<void()>& body) {
  if (clock.s >= at && !fired_.contains(name)) {
    fired_.insert(name);
    cueLog_.push_back(name);
    body();
  }
}

StageParticleRef PortalStage::keep(StageParticleRef system, StageNode& node) {
  system->seed = nextSeed_++;
  node.particleSystems.push_back(system);
  kept_.push_back(system);
  return system;
}

// Changes the system's seed and perhaps its rate, so pass a fresh one. The rate is cut here for
// reduced motion; a caller that also used rate() would cut it twice.
void PortalStage::emitBurst(StageParticleRef system, Vec3 at, std::optional<Vec3> facingDirection) {
  auto node = std::make_shared<StageNode>();
  node->name = "burst";
  node->position = at;
  if (facingDirection) node->orientation = shortestArc({0, 1, 0}, normalize(*facingDirection));
  if (reduce_) system->birthRate *= 0.25;
  system->seed = nextSeed_++;
  transient->add(node);
  node->particleSystems.push_back(std::move(system));
}

void PortalStage::sweep(StageNode& node, Vec3 a, Vec3 b, float r, const std::vector<StageParticleRef>& systems) {
  const Vec3 v = b - a;
  const float l = length(v);
  node.position = (a + b) * 0.5f;
  // With hardly any movement there is no direction to divide out, so the node keeps its old one.
  if (l > 0.0001f) node.orientation = shortestArc({0, 1, 0}, v / l);
  for (const auto& s : systems) {
    s->shape = StageParticleSystem::Shape::cylinder;
    s->shapeSize = {r, std::max(l, 0.01f), 0};
    s->birthLocation = StageParticleSystem::Birth::volume;
  }
}

void PortalStage::sky(int size, const std::function<Vec3(Vec3)>& color) {
  scene.background = StageArt::skyCube(size, color);
}

// Takes the card's place from the flat card path and lifts it into the scene at restDepth. The
// height is 150 pixels as a share of the screen: 1/6 on a screen 900 high.
StagePose PortalStage::cardPose(const PortalStageInput& input, double arrive) const {
  PortalMoment m;
  m.cross = input.moment.cross;
  m.arrive = arrive;
  const QSizeF screen = input.screen;
  const double h = std::max(screen.height(), 1.0), w = std::max(screen.width(), 1.0);
  const PortalCardPlacement place = PortalCardPath::placement(screen, input.aspect, input.along, m, false);
  const Vec2 uv{float(place.center.x() / w), float(place.center.y() / h)};
  return screenPose(uv, float(150 / h), restDepth);
}

void PortalStage::runParticles(double time) {
  // The negated comparison also turns away NaN, along with times already stepped.
  if (!std::isfinite(particleTime_) || !(time > particleTime_)) return;
  scene.advance(time - particleTime_);
  particleTime_ = time;
}

void PortalStage::apply(const PortalStageInput& input) {
  const double time = input.moment.time;
  const double previous = lastTime_;
  // Steps back of up to 0.05 s count as jitter and do not restart the run.
  const bool rewound = time < lastTime_ - 0.05;
  if (rewound) restart();
  lastTime_ = time;
  reduce_ = input.reduceMotion;
  screenAspect_ = float(input.screen.width() / std::max(input.screen.height(), 1.0));
  const StageClock clock = StageClock::of(input);
  // Cleared before update(), so an effect lasts only while the stage keeps setting it.
  shake = 0;
  halo = 0;
  flash = 0;
  heat = 0;
  photoVisible = 1;
  update(clock);

  float amplitude = shake;
  // The stage has already moved the rig, so it is put back to where it stood in the first reduced
  // frame of this run.
  if (reduce_) {
    if (!calmCamera_) calmCamera_ = rig->transform();
    rig->setTransform(*calmCamera_);
    amplitude = 0;
  }
  const float T = float(time) * 9;
  const float p = 2 * StageNoise::value(T, 0.5f, 0, 0) - 1, q = 2 * StageNoise::value(T, 7.5f, 0, 1) - 1,
              r = 2 * StageNoise::value(T, 13.5f, 0, 2) - 1;
  cameraNode->position = {amplitude * p, amplitude * q, amplitude * r};
  cameraNode->setEuler({0.03f * amplitude * q, 0.03f * amplitude * p, 0.015f * amplitude * r});
  flashNode_->opacity = float(std::min(flash * (reduce_ ? 0.12 : 1.0), 1.0));

  // Particles run on the frames' own time, in fixed steps.
  const auto advanceParticles = [&] {
    // On the first frame or after a rewind the particle clock jumps to the present, so no huge
    // step is simulated.
    if (rewound || !std::isfinite(previous)) particleTime_ = time;
    runParticles(time);
  };

  if (!clock.released) {
    photo->hidden = true;
    advanceParticles();
    return;
  }
  const double s = clock.s;
  photo->hidden = s >= duration;
  landing_ = cardPose(input, 1);
  double H = 0;
  if (reduce_) {
    photo->position = landing_.position;
    photo->orientation = landing_.orientation;
    photo->scale = {landing_.scale, landing_.scale, landing_.scale};
    // The card fades in at its landing place over one second; with a duration of 3.2 that is from
    // 1.6 to 2.6 s.
    const double x = StageMath::clamp01(s - (duration - 1.6));
    photo->opacity = float(x * x * (3 - 2 * x));
    heat = 0;
  } else {
    const StagePose peek = cardPose(input, 0);
    const StagePose P = photoPose(clock, peek);
    // The last settle seconds lead to the landing pose: with 3.2 and 0.8 the blend starts at 2.4 s
    // and is half done at 2.8 s.
    const double x = StageMath::clamp01((s - (duration - settle)) / settle);
    const double w = x * x * (3 - 2 * x);
    const StagePose F = P.blended(landing_, w);
    photo->position = F.position;
    photo->orientation = F.orientation;
    photo->scale = {F.scale * F.stretch.x, F.scale * F.stretch.y, F.scale};
    // Taking the larger value makes the card fully visible on landing, even if the stage still
    // hides it.
    photo->opacity = float(std::max(photoVisible, w));
    H = heat;
  }
  // Heat and halo are gone 0.1 s before the end, so settle must be larger than 0.1.
  const double g = (s - (duration - settle)) / (settle - 0.1);
  const double fade = g < 1 ? 1 - std::max(g, 0.0) : 0;
  H *= fade;
  photoMaterial_->multiply = StageMath::mix({1, 1, 1}, heatColor, 0.75 * H);
  photoMaterial_->emissionIntensity = float(2.2 * H);
  haloNode_->opacity = float(std::max(halo, 0.0) * fade);
  if (!haloNode_->materials.empty()) haloNode_->materials[0]->multiply = haloColor;
  advanceParticles();
}

}  // namespace zazur::stage
