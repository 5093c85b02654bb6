#pragma once
// The stages' images, all computed in code: value noise, the seeded
// generator, sprites, surface textures, sky cubes, stars and the picture card.
// Images are 8-bit RGBA with premultiplied alpha, rows from the top.

#include "core/portal/stage/StageMath.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace zazur::stage {

struct StageImage {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgba;  // premultiplied, 4 bytes a pixel, row 0 at the top
  const std::uint8_t* pixel(int x, int y) const { return rgba.data() + (std::size_t(y) * width + x) * 4; }
  std::uint8_t* pixel(int x, int y) { return rgba.data() + (std::size_t(y) * width + x) * 4; }
  bool empty() const { return width <= 0 || height <= 0; }
};
using StageImageRef = std::shared_ptr<const StageImage>;

namespace StageNoise {
float value(float x, float y, float z, int seed);
float fbm(float x, float y, float z, int octaves, int seed);
}  // namespace StageNoise

class StageRandom {
public:
  explicit StageRandom(std::uint64_t seed) : state_(seed) {}
  double next();
  double in(double a, double b) { return a + (b - a) * next(); }

private:
  std::uint64_t state_;
};

namespace StageArt {
StageImageRef pixels(int width, int height, const std::function<Vec4(float, float)>& shade);
// The picture card: floor(aspect·512) × 512, the picture filling a rounded
// frame, or a grey placeholder without a picture. A non-finite or
// non-positive aspect is drawn as 0.75.
StageImageRef card(const StageImage* image, double aspect);
std::vector<StageImageRef> skyCube(int size, const std::function<Vec3(Vec3)>& color);
float stars(Vec3 direction, float density, int seed);
StageImageRef tinted(const StageImageRef& image, Vec3 color);

struct Pair {
  StageImageRef color;
  StageImageRef emission;
};

const StageImageRef& dot();
const StageImageRef& spark();
const StageImageRef& flare();
const StageImageRef& ring();
const StageImageRef& smoke();
const StageImageRef& paper();
const StageImageRef& halo();
const StageImageRef& rock();
const Pair& basalt();
const StageImageRef& pitch();
const StageImageRef& crowd();
const StageImageRef& net();
const StageImageRef& ball();
const Pair& windows();
const StageImageRef& disk();
const StageImageRef& hull();
}  // namespace StageArt

}  // namespace zazur::stage
