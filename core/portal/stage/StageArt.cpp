/*
 * Paints the stages' pictures from noise, simple shapes and fixed random seeds, so the same
 * pictures come out on each run. Shade functions return straight colour and alpha; store and
 * Canvas::blend turn these into premultiplied bytes, the form that card and tinted also work on.
 * pixels and skyCube evaluate a function at pixel centres, while Canvas layers shapes, so drawing
 * order decides what covers what. The pictures without arguments are made on first use, kept and
 * shared, so a variant needs a copy, as in tinted.
 */
#include "core/portal/stage/StageArt.h"

#include <algorithm>
#include <cmath>

namespace zazur::stage {

namespace StageNoise {

namespace {
// Hashes a lattice point to 0..1, both ends included. The arithmetic is unsigned, so overflow
// wraps and negative coordinates are well defined. The same point and seed give the same value,
// which lets neighbouring cells agree on their shared corners.
float corner(std::int64_t a, std::int64_t b, std::int64_t c, int seed) {
  std::uint64_t h = std::uint64_t(a) * 374761393ull + std::uint64_t(b) * 668265263ull +
                    std::uint64_t(c) * 1440662683ull + std::uint64_t(std::int64_t(seed)) * 2147483647ull;
  h ^= h >> 13;
  h *= 1274126177ull;
  h ^= h >> 16;
  return float(h % 65536) / 65535.f;
}
float lerp(float a, float b, float t) { return a + (b - a) * t; }
}  // namespace

// Blends the eight corners of the cell around the point. floor, unlike a cast, rounds down for
// negatives: x = -0.25 gives cell -1 and fraction 0.75. The smoothstep weights level out at cell
// borders, which hides creases along the grid.
float value(float x, float y, float z, int seed) {
  const float fi = std::floor(x), fj = std::floor(y), fk = std::floor(z);
  const auto i = std::int64_t(fi), j = std::int64_t(fj), k = std::int64_t(fk);
  const float fx = x - fi, fy = y - fj, fz = z - fk;
  const float sx = fx * fx * (3 - 2 * fx), sy = fy * fy * (3 - 2 * fy), sz = fz * fz * (3 - 2 * fz);
  float plane[2];
  for (int dz = 0; dz < 2; ++dz) {
    const float a = lerp(corner(i, j, k + dz, seed), corner(i + 1, j, k + dz, seed), sx);
    const float b = lerp(corner(i, j + 1, k + dz, seed), corner(i + 1, j + 1, k + dz, seed), sx);
    plane[dz] = lerp(a, b, sy);
  }
  return lerp(plane[0], plane[1], sz);
}

// Sums octaves of halving strength and divides by their total, so the result stays in 0..1: three
// octaves weigh 0.5 + 0.25 + 0.125 = 0.875. The factor 2.03 keeps successive lattices from lining
// up as they would at 2, and the seed step gives each octave its own pattern. Zero octaves return
// 0.
float fbm(float x, float y, float z, int octaves, int seed) {
  float sum = 0, weight = 0, amplitude = 0.5f, frequency = 1;
  for (int o = 0; o < octaves; ++o) {
    sum += amplitude * value(x * frequency, y * frequency, z * frequency, seed + 31 * o);
    weight += amplitude;
    amplitude *= 0.5f;
    frequency *= 2.03f;
  }
  return weight > 0 ? sum / weight : 0;
}

}  // namespace StageNoise

// Steps a linear congruential generator that wraps at 64 bits. The top 53 bits fill a double's
// precision, and the scale of 2^-53 gives values from 0 up to, but not including, 1. The low bits
// are dropped because they repeat with short periods.
double StageRandom::next() {
  state_ = state_ * 6364136223846793005ull + 1442695040888963407ull;
  return double(state_ >> 11) * 0x1.0p-53;
}

namespace StageArt {

namespace {

// Sizes below 1 become 1, so callers can divide by width and height. The zeroed bytes mean fully
// transparent.
std::shared_ptr<StageImage> blank(int w, int h) {
  auto image = std::make_shared<StageImage>();
  image->width = std::max(w, 1);
  image->height = std::max(h, 1);
  image->rgba.assign(std::size_t(image->width) * image->height * 4, 0);
  return image;
}

float clamp01(float v) { return v < 0 ? 0 : (v > 1 ? 1 : v); }

// Premultiplies and drops the fraction: colour 0.5 at alpha 0.5 gives 0.25 * 255 = 63.75, stored
// as 63. Clamping first keeps out-of-range shades from overflowing a byte.
void store(std::uint8_t* p, Vec4 c) {
  const float r = clamp01(c.x), g = clamp01(c.y), b = clamp01(c.z), a = clamp01(c.w);
  p[0] = std::uint8_t(r * a * 255);
  p[1] = std::uint8_t(g * a * 255);
  p[2] = std::uint8_t(b * a * 255);
  p[3] = std::uint8_t(a * 255);
}

// Drawing helpers on a bitmap whose coordinates start at the bottom left, y up.
struct Canvas {
  std::shared_ptr<StageImage> image;
  void fill(Vec3 c, float alpha = 1) { fillRect(0, 0, float(image->width), float(image->height), c, alpha); }
  // Source-over on premultiplied bytes, with y flipped because rows are stored from the top. White
  // at a = 0.5 over opaque black gives 128 and leaves alpha at 255. Points outside the image are
  // ignored; a must not exceed 1, or k turns negative.
  void blend(int x, int y, Vec3 c, float a) {
    if (x < 0 || y < 0 || x >= image->width || y >= image->height || a <= 0) return;
    std::uint8_t* p = image->pixel(x, image->height - 1 - y);
    const float k = 1 - a;
    p[0] = std::uint8_t(std::lround(clamp01(c.x) * a * 255 + p[0] * k));
    p[1] = std::uint8_t(std::lround(clamp01(c.y) * a * 255 + p[1] * k));
    p[2] = std::uint8_t(std::lround(clamp01(c.z) * a * 255 + p[2] * k));
    p[3] = std::uint8_t(std::lround(a * 255 + p[3] * k));
  }
  // Coverage of pixel centres, antialiased along the edges by 1/4-pixel steps.
  void fillRect(float x, float y, float w, float h, Vec3 c, float alpha = 1) {
    const int x0 = std::max(int(std::floor(x)), 0), x1 = std::min(int(std::ceil(x + w)), image->width);
    const int y0 = std::max(int(std::floor(y)), 0), y1 = std::min(int(std::ceil(y + h)), image->height);
    for (int py = y0; py < y1; ++py) {
      // cy and cx are the parts of the pixel that the rectangle covers on each axis, so their
      // product is the covered area: a left edge at x = 2.25 covers 0.75 of pixel 2.
      const float cy = std::max(0.f, std::min(float(py + 1), y + h) - std::max(float(py), y));
      for (int px = x0; px < x1; ++px) {
        const float cx = std::max(0.f, std::min(float(px + 1), x + w) - std::max(float(px), x));
        blend(px, py, c, alpha * cx * cy);
      }
    }
  }
  // The side bars stop where the bottom and top bars begin, so corners are painted once: with y =
  // 40, h = 944 and lw = 6 the bottom bar covers 37 to 43 and the sides 43 to 981.
  void strokeRect(float x, float y, float w, float h, float lw, Vec3 c) {
    fillRect(x - lw / 2, y - lw / 2, w + lw, lw, c);
    fillRect(x - lw / 2, y + h - lw / 2, w + lw, lw, c);
    fillRect(x - lw / 2, y + lw / 2, lw, h - lw, c);
    fillRect(x + w - lw / 2, y + lw / 2, lw, h - lw, c);
  }
  // A disc, antialiased over its last pixel.
  void disc(float cx, float cy, float r, Vec3 c, float alpha = 1) {
    const int x0 = std::max(int(std::floor(cx - r - 1)), 0), x1 = std::min(int(std::ceil(cx + r + 1)), image->width);
    const int y0 = std::max(int(std::floor(cy - r - 1)), 0), y1 = std::min(int(std::ceil(cy + r + 1)), image->height);
    for (int py = y0; py < y1; ++py)
      for (int px = x0; px < x1; ++px) {
        const float d = std::hypot(px + 0.5f - cx, py + 0.5f - cy);
        blend(px, py, c, alpha * std::clamp(r + 0.5f - d, 0.f, 1.f));
      }
  }
  template <typename F>
  void shadeWhere(F coverage, Vec3 c, float alpha = 1) {
    for (int py = 0; py < image->height; ++py)
      for (int px = 0; px < image->width; ++px) {
        const float k = coverage(px + 0.5f, py + 0.5f);
        if (k > 0) blend(px, py, c, alpha * std::min(k, 1.f));
      }
  }
};

// Each lambda has its own type, so each call site gets its own static image; two calls passing the
// same type would share the first one's picture. The language runs the initialiser once even if
// threads arrive together.
template <typename Make>
const StageImageRef& once(Make make) {
  static const StageImageRef image = make();
  return image;
}

Vec4 white(float a) { return {1, 1, 1, a}; }
float centreDistance(float u, float v) { return std::hypot(u - 0.5f, v - 0.5f); }

float crack(float u, float v) {
  const float k = std::pow(std::max(1 - 2 * std::abs(StageNoise::fbm(6 * u, 3 * v, 0, 5, 11) - 0.5f), 0.f), 18.f);
  return k * (v > 0.25f ? 1 : 4 * v);
}

// The lit windows are chosen first and then painted on both images, so colour and glow line up. w
// is drawn just for lit windows, so a changed threshold also reshuffles the windows that follow.
Pair makeWindows() {
  StageRandom random(17418742259747381417ull);
  struct Lit {
    float x, y;
    Vec3 c;
  };
  std::vector<Lit> lit;
  for (int i = 0; i < 32; ++i)
    for (int x = 4; x <= 244; x += 16) {
      const double r = random.next();
      if (r > 0.55) {
        const float w = float(random.next());
        lit.push_back({float(x), float(16 * i + 5), {1, 0.75f + 0.2f * w, 0.4f + 0.4f * w}});
      }
    }
  Canvas color{blank(256, 512)}, emission{blank(256, 512)};
  color.fill({0.05f, 0.06f, 0.1f});
  emission.fill({0, 0, 0});
  for (const auto& l : lit) {
    color.fillRect(l.x, l.y, 8, 8, l.c);
    emission.fillRect(l.x, l.y, 8, 8, l.c);
  }
  return {color.image, emission.image};
}

}  // namespace

// shade gets pixel centres in 0..1, with v growing down the rows, the opposite of Canvas.
StageImageRef pixels(int width, int height, const std::function<Vec4(float, float)>& shade) {
  auto image = blank(width, height);
  for (int r = 0; r < image->height; ++r)
    for (int c = 0; c < image->width; ++c)
      store(image->pixel(c, r), shade((c + 0.5f) / float(image->width), (r + 0.5f) / float(image->height)));
  return image;
}

// Fits a picture into a rounded card 512 high. A NaN, infinite, zero or negative aspect becomes
// 0.75, which gives a width of 384; the cap of 8 limits the width to 4096. A null or empty picture
// leaves a light grey block in the middle.
StageImageRef card(const StageImage* picture, double aspect) {
  if (!std::isfinite(aspect) || aspect <= 0) aspect = 0.75;
  aspect = std::min(aspect, 8.0);
  const int w = std::max(int(std::floor(aspect * 512)), 1), h = 512;
  Canvas canvas{blank(w, h)};
  const float radius = 0.12f * 512, inset = 2;
  // Signed distance to the rounded frame (inside < 0).
  const auto frame = [&](float x, float y) {
    const float hx = w / 2.f - inset, hy = h / 2.f - inset;
    const float qx = std::abs(x - w / 2.f) - (hx - radius), qy = std::abs(y - h / 2.f) - (hy - radius);
    return std::hypot(std::max(qx, 0.f), std::max(qy, 0.f)) + std::min(std::max(qx, qy), 0.f) - radius;
  };
  canvas.shadeWhere([&](float x, float y) { return clamp01(0.5f - frame(x, y)); }, {0.16f, 0.16f, 0.16f});
  if (picture && !picture->empty()) {
    // The larger ratio makes the picture cover the card, and the excess is cropped evenly. A 1000
    // by 500 picture on a 384 by 512 card gets s = 1.024, dw = 1024 and ox = -320.
    const float s = std::max(float(w) / picture->width, float(h) / picture->height);
    const float dw = picture->width * s, dh = picture->height * s;
    const float ox = (w - dw) / 2, oy = (h - dh) / 2;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const float inside = clamp01(0.5f - frame(x + 0.5f, y + 0.5f));
        if (inside <= 0) continue;
        // Bilinear sample of the picture (rows from the top in both images).
        const float sx = (x + 0.5f - ox) / s - 0.5f, sy = (y + 0.5f - oy) / s - 0.5f;
        // Near the border sx can fall below 0 or past the last index; clamping indexes and
        // fractions repeats the edge pixel instead of reading outside the picture.
        const int ix = std::clamp(int(std::floor(sx)), 0, picture->width - 1);
        const int iy = std::clamp(int(std::floor(sy)), 0, picture->height - 1);
        const int jx = std::min(ix + 1, picture->width - 1), jy = std::min(iy + 1, picture->height - 1);
        const float fx = clamp01(sx - ix), fy = clamp01(sy - iy);
        std::uint8_t* out = canvas.image->pixel(x, y);
        for (int k = 0; k < 4; ++k) {
          const float top = picture->pixel(ix, iy)[k] * (1 - fx) + picture->pixel(jx, iy)[k] * fx;
          const float bottom = picture->pixel(ix, jy)[k] * (1 - fx) + picture->pixel(jx, jy)[k] * fx;
          const float src = top * (1 - fy) + bottom * fy;
          const float srcA = (picture->pixel(ix, iy)[3] * (1 - fx) + picture->pixel(jx, iy)[3] * fx) * (1 - fy) +
                             (picture->pixel(ix, jy)[3] * (1 - fx) + picture->pixel(jx, jy)[3] * fx) * fy;
          out[k] = std::uint8_t(std::lround(std::min(255.f, src * inside + out[k] * (1 - srcA / 255.f * inside))));
        }
      }
  } else {
    canvas.fillRect((w - 120) / 2.f, (h - 160) / 2.f, 120, 160, {0.85f, 0.85f, 0.85f});
  }
  // The frame's stroke: white at 0.55, 8 wide, centred on the rounded edge.
  canvas.shadeWhere([&](float x, float y) { return clamp01(4.5f - std::abs(frame(x, y))); }, {1, 1, 1}, 0.55f);
  return canvas.image;
}

// Returns the faces in the order +X, -X, +Y, -Y, +Z, -Z. a and b span -1..1 on a cube of half-size
// 1, and the signs in each case orient the face; flipping one would break the seams with its
// neighbours. color receives a unit vector.
std::vector<StageImageRef> skyCube(int n, const std::function<Vec3(Vec3)>& color) {
  std::vector<StageImageRef> faces;
  for (int face = 0; face < 6; ++face) {
    auto image = blank(n, n);
    for (int r = 0; r < n; ++r)
      for (int c = 0; c < n; ++c) {
        const float a = (c + 0.5f) / n * 2 - 1, b = (r + 0.5f) / n * 2 - 1;
        Vec3 d;
        switch (face) {
          case 0: d = {1, -b, -a}; break;
          case 1: d = {-1, -b, a}; break;
          case 2: d = {a, 1, b}; break;
          case 3: d = {a, -1, -b}; break;
          case 4: d = {a, -b, 1}; break;
          default: d = {-a, -b, -1}; break;
        }
        const Vec3 k = color(normalize(d));
        store(image->pixel(c, r), {k.x, k.y, k.z, 1});
      }
    faces.push_back(image);
  }
  return faces;
}

// Cuts space into cells, 180 to a unit, and gives a cell a star when its noise exceeds 1 - w; how
// far it exceeds sets the brightness from 0.25 to 1. The spot ends 1 / 2.2 = 0.45 cells from the
// centre, within the half-width of 0.5, so no cell border cuts it.
float stars(Vec3 direction, float density, int seed) {
  const Vec3 p = direction * 180.f;
  const Vec3 c{std::floor(p.x), std::floor(p.y), std::floor(p.z)};
  const float h = StageNoise::value(1.37f * c.x, 1.91f * c.y, 1.13f * c.z, seed);
  const float w = 0.035f * density;
  if (h <= 1 - w) return 0;
  const float t = (h - (1 - w)) / w;
  return (0.75f * t * t + 0.25f) * std::max(1 - 2.2f * length(p - (c + Vec3{0.5f, 0.5f, 0.5f})), 0.f);
}

// Works on a copy, since the source may be one of the shared pictures. Alpha is untouched, and as
// the factors are at most 1 the premultiplied colour cannot rise above it. A null image comes back
// as it is.
StageImageRef tinted(const StageImageRef& image, Vec3 color) {
  if (!image) return image;
  auto out = std::make_shared<StageImage>(*image);
  for (std::size_t i = 0; i < out->rgba.size(); i += 4) {
    // Colour × sprite (multiply) inside the sprite's own alpha.
    out->rgba[i + 0] = std::uint8_t(std::lround(clamp01(color.x) * out->rgba[i + 0]));
    out->rgba[i + 1] = std::uint8_t(std::lround(clamp01(color.y) * out->rgba[i + 1]));
    out->rgba[i + 2] = std::uint8_t(std::lround(clamp01(color.z) * out->rgba[i + 2]));
  }
  return out;
}

const StageImageRef& dot() {
  return once([] {
    return pixels(64, 64, [](float u, float v) { return white(std::pow(std::max(1 - 2 * centreDistance(u, v), 0.f), 2.2f)); });
  });
}

const StageImageRef& spark() {
  return once([] {
    return pixels(32, 32, [](float u, float v) {
      const float e = 2 * centreDistance(u, v);
      return white(std::min(0.5f * std::pow(std::max(1 - e, 0.f), 3.f) + 1.5f * std::max(1 - 2.2f * e, 0.f), 1.f));
    });
  });
}

const StageImageRef& flare() {
  return once([] {
    return pixels(128, 128, [](float u, float v) {
      const float ax = 2 * std::abs(u - 0.5f), ay = 2 * std::abs(v - 0.5f);
      // A round glow plus two crossing rays. The factor 18 ends each ray 1/18 of the half-size
      // from its axis, under 4 pixels here, and the other factor tapers it along its length.
      const float a = 1.4f * std::pow(std::max(1 - std::sqrt(ax * ax + ay * ay), 0.f), 3.f) +
                      std::max(1 - ax, 0.f) * std::pow(std::max(1 - 18 * ay, 0.f), 2.f) +
                      std::pow(std::max(1 - 18 * ax, 0.f), 2.f) * std::max(1 - ay, 0.f);
      return white(std::min(a, 1.f));
    });
  });
}

const StageImageRef& ring() {
  return once([] {
    return pixels(256, 256, [](float u, float v) {
      const float e = 2 * centreDistance(u, v);
      const float a = std::exp(-std::pow((e - 0.86f) / 0.06f, 2.f)) + 0.25f * std::exp(-std::pow((e - 0.8f) / 0.18f, 2.f));
      return white(std::min(a, 1.f));
    });
  });
}

const StageImageRef& smoke() {
  return once([] {
    return pixels(128, 128, [](float u, float v) {
      const float d = centreDistance(u, v);
      // The noise multiplier varies between 0.75 and 1.25, so the puff ends at different distances
      // in different directions and gets a ragged outline.
      const float edge = std::max(1 - 2 * d * (0.5f * StageNoise::fbm(5 * u, 5 * v, 0, 4, 3) + 0.75f), 0.f);
      const float g = 0.25f * StageNoise::fbm(7 * u + 3, 7 * v, 0, 3, 9) + 0.75f;
      return Vec4{g, g, g, std::pow(edge, 1.4f)};
    });
  });
}

const StageImageRef& paper() {
  return once([] {
    Canvas c{blank(16, 10)};
    c.fill({1, 1, 1});
    return StageImageRef(c.image);
  });
}

const StageImageRef& halo() {
  return once([] {
    return pixels(128, 128, [](float u, float v) {
      // px and py measure how far the point lies outside a square of half-size 0.62, so the glow
      // follows a rounded square and reaches 0 at 0.62 + 0.38 = 1.
      const float px = std::max(2 * std::abs(u - 0.5f) - 0.62f, 0.f), py = std::max(2 * std::abs(v - 0.5f) - 0.62f, 0.f);
      return white(std::pow(std::max(1 - std::sqrt(px * px + py * py) / 0.38f, 0.f), 2.f));
    });
  });
}

const StageImageRef& rock() {
  return once([] {
    return pixels(512, 512, [](float u, float v) {
      const float m = 0.2f * StageNoise::fbm(18 * u, 18 * v, 0, 5, 5) + 0.12f;
      return Vec4{1.05f * m, 0.92f * m, 0.85f * m, 1};
    });
  });
}

// Both pictures use the same crack function, so the glowing seams of the second lie exactly on
// those of the first.
const Pair& basalt() {
  static const Pair pair{pixels(512, 512,
                                [](float u, float v) {
                                  const float b = 0.12f * StageNoise::fbm(14 * u, 14 * v, 0, 5, 2) + 0.07f;
                                  const float k = crack(u, v);
                                  return Vec4{b + 0.6f * k, 0.9f * b + 0.2f * k, 0.85f * b, 1};
                                }),
                         pixels(512, 512, [](float u, float v) {
                           const float k = crack(u, v);
                           return Vec4{k, 0.35f * k, 0.05f * k, 1};
                         })};
  return pair;
}

const StageImageRef& pitch() {
  return once([] {
    Canvas c{blank(1024, 1024)};
    for (int i = 0; i < 16; ++i)
      c.fillRect(0, 64.f * i, 1024, 64, i % 2 == 0 ? Vec3{0.13f, 0.46f, 0.16f} : Vec3{0.16f, 0.54f, 0.19f});
    const Vec3 line{0.95f, 0.95f, 0.95f};
    c.strokeRect(40, 40, 944, 944, 6, line);
    c.strokeRect(202, 732, 620, 252, 6, line);
    c.strokeRect(371, 900, 282, 84, 6, line);
    c.shadeWhere([](float x, float y) { return clamp01(7.5f - std::hypot(x - 512, y - 816)); }, line);
    const float a0 = 3.8327430373795477f, a1 = 5.592034923389832f;
    c.shadeWhere(
        [&](float x, float y) {
          // atan2 gives negative angles below the spot, so a full turn is added before comparing
          // with a0 and a1. These limits start the arc near y = 726, just outside the box line at
          // 732, so the part inside the box is left out.
          float a = std::atan2(y - 816, x - 512);
          if (a < 0) a += 2 * floatPi;
          if (a < a0 || a > a1) return 0.f;
          return clamp01(3.5f - std::abs(std::hypot(x - 512, y - 816) - 141));
        },
        line);
    return StageImageRef(c.image);
  });
}

const StageImageRef& crowd() {
  // Tiers of seated fans seen from across the pitch: each tier a concrete
  // step and a row of people — shirts mostly in the home colours, heads in
  // skin tones and hair, some arms up and scarves held high.
  return once([] {
    Canvas c{blank(1024, 256)};
    c.fill({0.05f, 0.05f, 0.06f});
    // Yellow and green are listed twice, so each is picked with odds of 2 in 7.
    const Vec3 shirts[7] = {{0.95f, 0.8f, 0.1f}, {0.95f, 0.8f, 0.1f}, {0.1f, 0.55f, 0.25f}, {0.1f, 0.55f, 0.25f},
                            {0.92f, 0.92f, 0.95f}, {0.85f, 0.2f, 0.2f}, {0.15f, 0.3f, 0.75f}};
    const Vec3 skins[5] = {{0.96f, 0.8f, 0.66f}, {0.86f, 0.64f, 0.48f}, {0.66f, 0.45f, 0.3f}, {0.45f, 0.3f, 0.2f},
                           {0.3f, 0.2f, 0.14f}};
    const Vec3 hair[3] = {{0.08f, 0.06f, 0.05f}, {0.3f, 0.2f, 0.1f}, {0.55f, 0.45f, 0.3f}};
    // The seed fixes the whole crowd; adding, removing or reordering a draw in the loop changes
    // the fans after it.
    StageRandom random(8709371129873690709ull);
    constexpr float tier = 16;
    // From the back (top) to the front, so the nearer fans' heads cover the tier behind.
    for (int row = 15; row >= 0; --row) {
      const float y0 = row * tier;  // y up from the bottom of the picture
      c.fillRect(0, y0, 1024, 3, row % 2 ? Vec3{0.2f, 0.2f, 0.22f} : Vec3{0.16f, 0.16f, 0.18f});  // the step
      const float shift = row % 2 ? 5 : 0;
      for (float x = 2 + shift; x < 1024; x += 10) {
        if (random.next() > 0.9) continue;  // an empty seat
        const float jitter = float(random.next() - 0.5) * 1.6f;
        const float cx = x + 4 + jitter;
        const Vec3 shirt = shirts[std::min(int(7 * random.next()), 6)];
        const Vec3 skin = skins[std::min(int(5 * random.next()), 4)];
        const bool standing = random.next() < 0.25;
        // A seated head ends 12.7 above base, which is 15.7 above y0 and just within a tier of 16;
        // standing adds 2.5 and overlaps the row behind.
        const float base = y0 + 3 + (standing ? 2.5f : 0);
        c.fillRect(cx - 3.6f, base, 7.2f, 7.5f, shirt);                    // torso
        c.disc(cx - 2.6f, base + 7.2f, 1.2f, shirt);                       // shoulders
        c.disc(cx + 2.6f, base + 7.2f, 1.2f, shirt);
        c.disc(cx, base + 10.2f, 2.5f, skin);                               // head
        if (random.next() < 0.7) c.fillRect(cx - 2.4f, base + 11.2f, 4.8f, 1.6f, hair[std::min(int(3 * random.next()), 2)]);
        const double gesture = random.next();
        if (gesture < 0.18) {  // arms up
          c.fillRect(cx - 4.6f, base + 7, 1.6f, 7.5f, skin);
          c.fillRect(cx + 3.0f, base + 7, 1.6f, 7.5f, skin);
        } else if (gesture < 0.26) {  // a scarf held over the head
          c.fillRect(cx - 4.6f, base + 7, 1.4f, 6, skin);
          c.fillRect(cx + 3.2f, base + 7, 1.4f, 6, skin);
          c.fillRect(cx - 6, base + 13, 12, 2.2f, row % 3 ? Vec3{0.95f, 0.8f, 0.1f} : Vec3{0.1f, 0.55f, 0.25f});
        }
      }
    }
    return StageImageRef(c.image);
  });
}

const StageImageRef& net() {
  return once([] {
    Canvas c{blank(256, 256)};
    // The first and last lines lie half outside the image, so each border shows one pixel, and
    // copies laid side by side form full 2-pixel lines.
    for (int i = 0; i <= 256; i += 16) {
      c.fillRect(i - 1.f, 0, 2, 256, {1, 1, 1}, 0.75f);
      c.fillRect(0, i - 1.f, 256, 2, {1, 1, 1}, 0.75f);
    }
    return StageImageRef(c.image);
  });
}

const StageImageRef& ball() {
  return once([] {
    std::vector<Vec3> dirs;
    const float g = 1.618f;
    // Collects the 12 corners of an icosahedron by way of the golden ratio. The ball is dark where
    // the dot product with one of them exceeds 0.93, within about 21.6 degrees.
    for (float a : {-1.f, 1.f})
      for (float b : {-g, g}) {
        dirs.push_back(normalize({0, a, b}));
        dirs.push_back(normalize({a, b, 0}));
        dirs.push_back(normalize({b, 0, a}));
      }
    return pixels(512, 256, [dirs](float u, float v) {
      const float lon = 2 * floatPi * u, lat = floatPi * (v - 0.5f);
      const Vec3 p{std::cos(lat) * std::cos(lon), std::sin(lat), std::cos(lat) * std::sin(lon)};
      float m = -2;
      for (const Vec3& d : dirs) m = std::max(m, dot(p, d));
      const float grey = m > 0.93f ? 0.08f : 0.96f;
      return Vec4{grey, grey, grey, 1};
    });
  });
}

const Pair& windows() {
  static const Pair pair = makeWindows();
  return pair;
}

const StageImageRef& disk() {
  return once([] {
    return pixels(512, 512, [](float u, float v) {
      const float px = 2 * u - 1, py = 2 * v - 1, r = std::hypot(px, py);
      // Besides leaving the hole and corners transparent, this return keeps r above 1 away from
      // the pow below, where a negative base with exponent 1.6 would give NaN.
      if (!(r > 0.36f && r < 1)) return Vec4{0, 0, 0, 0};
      const float t = std::pow(1 - (r - 0.36f) / 0.64f, 1.6f);
      const float n = StageNoise::fbm(26 * r, 2.5f * std::atan2(py, px) + 40, 0, 3, 21);
      const float edge = std::min((r - 0.36f) / 0.04f, 1.f) * std::min(4 * (1 - r), 1.f);
      return Vec4{1, 0.55f + 0.4f * t, 0.2f + 0.7f * t * t, edge * (0.55f + 0.45f * n) * (0.35f + 0.65f * t)};
    });
  });
}

const StageImageRef& hull() {
  return once([] {
    Canvas c{blank(512, 512)};
    c.fill({0.93f, 0.93f, 0.93f});
    // The bands run the full width, so the picture can repeat sideways without a visible seam, as
    // when RocketStage sets its scale to 2 by 1.
    for (int y : {64, 160, 256, 352, 448}) c.fillRect(0, y - 1.f, 512, 2, {0.7f, 0.7f, 0.7f});
    c.fillRect(0, 380, 512, 26, {0.85f, 0.15f, 0.2f});
    c.fillRect(0, 30, 512, 14, {0.15f, 0.15f, 0.15f});
    return StageImageRef(c.image);
  });
}

}  // namespace StageArt

}  // namespace zazur::stage
