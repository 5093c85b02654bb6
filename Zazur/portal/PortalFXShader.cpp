/*
 * Holds the effect's formulas twice: as GLSL sources for the GPU and as C++ functions that compute
 * the same pixels on the CPU. Both read the same ten uniform vectors, and both treat positions as
 * pixels from the top left and colours as premultiplied. In the C++ half,
 * PortalFXReference::render walks the target's pixels, calls backdrop, cardFragment and
 * makeParticle, and blends each result over what is already there. A change to a constant or
 * formula on one side needs the same change on the other, or the two drawings drift apart.
 */
#include "Zazur/portal/PortalFXShader.h"

#include <algorithm>
#include <cmath>

namespace zazur {

// --- GLSL ------------------------------------------------------------------
//
// fx[0] screen (W, H, pixels per point, time)   fx[5] cardFx (opacity, rotation, split, glow)
// fx[1] env (intensity, approach, burst, ripple) fx[6] cardTex (aspect, has picture, radius, seed)
// fx[2] env2 (flash, veil, distortion, particles) fx[7] picture (unit rectangle)
// fx[3] edge (x, y, along, look)                 fx[8] misc (windows, has wallpaper, reduce, since)
// fx[4] card (centre, half size, pixels)         fx[9] tint (light colour, landing)

namespace {

// Prelude of each shader. fx has ten vectors in the layout listed above, and the C++ side uploads
// them as one array. toClip maps top-left pixel positions to clip space and flips y: in an 800
// wide frame x = 200 becomes -0.5, and y = 0 becomes +1.
constexpr const char* common = R"(#version 330 core
uniform vec4 fx[10];
float sq(float x) { return x * x; }
float sat(float x) { return clamp(x, 0.0, 1.0); }
float hash11(float n) { return fract(sin(91.3458 * n) * 47453.5453); }
float hash21(vec2 q) {
  q = fract(q * vec2(123.34, 456.21));
  q += dot(q, q + 45.32);
  return fract(q.x * q.y);
}
float noise2(vec2 q) {
  vec2 i = floor(q);
  vec2 f = fract(q);
  vec2 w = f * f * (3.0 - 2.0 * f);
  float a = hash21(i), b = hash21(i + vec2(1.0, 0.0)), c = hash21(i + vec2(0.0, 1.0)), d = hash21(i + vec2(1.0, 1.0));
  return mix(mix(a, b, w.x), mix(c, d, w.x), w.y);
}
float fbm(vec2 q) {
  float v = 0.0;
  float amp = 0.5;
  for (int i = 0; i < 4; ++i) {
    v += amp * noise2(q);
    q = q * 2.03 + vec2(17.1, 9.2);
    amp *= 0.5;
  }
  return v;
}
vec4 toClip(vec2 p) { return vec4(2.0 * p.x / fx[0].x - 1.0, 1.0 - 2.0 * p.y / fx[0].y, 0.0, 1.0); }
)";

// The prelude goes in front because GLSL wants #version before any other code.
std::string withCommon(const char* body) { return std::string(common) + body; }

// Vertices 0, 1 and 2 become corners (0,0), (2,0) and (0,2), which is -1 to 3 in clip space. That
// single triangle covers the whole viewport without a diagonal seam.
const std::string screenVertexSource = withCommon(R"(
out vec2 uv;
void main() {
  vec2 corner = vec2(float((gl_VertexID * 2) & 2), float(gl_VertexID & 2));
  gl_Position = vec4(2.0 * corner - 1.0, 0.0, 1.0);
  uv = vec2(corner.x, 1.0 - corner.y);
}
)");

// Counterpart of backdrop() below, where the steps are explained. gl_FragCoord counts from the
// bottom, so y is flipped first to get top-left pixels. The window loop has a fixed bound of 16,
// the size of the uniform array, and stops early at the real count.
const std::string backdropSource = withCommon(R"(
uniform vec4 windows[16];
uniform sampler2D picture;
in vec2 uv;
out vec4 outColor;
void main() {
  float W = fx[0].x, H = fx[0].y, s = fx[0].z, t = fx[0].w;
  float a = fx[1].y;
  vec2 e = fx[3].xy;
  vec2 p = vec2(gl_FragCoord.x, H - gl_FragCoord.y);
  vec2 at = p / vec2(W, H);
  float motion = 1.0 - fx[8].z;
  vec2 disp = vec2(0.0);
  float chroma = 0.0;
  vec3 light = vec3(0.0);

  float dx = max(W - p.x, 0.0), dy = p.y - e.y;
  float R = (120.0 + 260.0 * a) * s;
  float band = exp(-sq(dy / (0.75 * R)));
  float push = exp(-dx / (0.45 * R)) * band;
  float waves = sin(dy / (14.0 * s) - 7.0 * t) * exp(-dx / (50.0 * s)) * exp(-sq(dy / (1.4 * R)));
  disp.x += (70.0 * push + 6.0 * waves) * s * a * fx[2].z;
  chroma += 1.5 * push * a * fx[2].z;

  float rim = 1.3 * exp(-dx / (5.0 * s)) + 0.55 * exp(-dx / (28.0 * s)) + 0.25 * exp(-dx / (0.5 * R));
  float far = sat(abs(dy) / R);
  vec3 cool = mix(vec3(1.0), mix(vec3(0.35, 0.85, 1.0), vec3(0.62, 0.45, 1.0), far), sat(abs(dy) / (0.4 * R)));
  float flicker = 0.85 + 0.15 * sin(11.0 * t + 0.02 * dy);
  light += cool * rim * band * a * flicker;

  vec2 d = p - e;
  float r = length(d);
  float mist = fbm(d / (90.0 * s) + vec2(0.6 * t, -0.4 * t));
  light += vec3(0.45, 0.75, 1.0) * exp(-sq(r / (0.7 * R))) * (0.35 + 0.5 * mist) * a;

  float progress = fx[1].z;
  if (progress > 0.0 && progress < 1.0) {
    float rr = progress * 1.05 * W;
    float w = exp(-sq((r - rr) / (46.0 * s))) * (1.0 - progress);
    vec2 dir = r > 0.001 ? d / r : vec2(-1.0, 0.0);
    disp += dir * w * 34.0 * s * motion;
    chroma += 2.5 * w * motion;
    light += mix(vec3(0.5, 0.85, 1.0), vec3(0.85, 0.6, 1.0), progress) * w * 0.55;
  }

  float ripple = fx[1].w;
  if (ripple > 0.0 && ripple < 1.0) {
    vec2 dc = p - fx[4].xy;
    float rc = length(dc);
    float rr = ripple * 900.0 * s;
    float envelope = exp(-sq((rc - rr) / (150.0 * s))) * (1.0 - ripple);
    float wave = sin((rc - rr) / (15.0 * s));
    vec2 dir = rc > 0.001 ? dc / rc : vec2(0.0);
    disp += dir * wave * envelope * 16.0 * s * motion;
    light += vec3(0.55, 0.9, 1.0) * pow(max(wave, 0.0), 3.0) * envelope * 0.4;
  }

  light += vec3(0.8, 0.92, 1.0) * fx[2].x * exp(-r / (0.55 * H)) * 0.9;

  float moved = length(disp) / s + 3.0 * chroma;
  float wallA = sat(moved / 3.0) * fx[8].y;
  vec2 origin = fx[7].xy;
  vec2 extent = max(fx[7].zw, vec2(0.0001));
  vec2 q = (p + disp) / vec2(W, H);
  vec2 split = (length(disp) > 0.01 ? normalize(disp) : vec2(1.0, 0.0)) * chroma * s / vec2(W, H);
  vec3 rgb = vec3(texture(picture, (q + split - origin) / extent).r, texture(picture, (q - origin) / extent).g,
                  texture(picture, (q - split - origin) / extent).b);
  vec2 rel = (at - origin) / extent;
  if (rel.x < 0.0 || rel.x > 1.0 || rel.y < 0.0 || rel.y > 1.0) wallA = 0.0;
  int n = int(floor(fx[8].x + 0.5));
  for (int i = 0; i < 16; ++i) {
    if (i >= n) break;
    vec4 w = windows[i];
    if (at.x >= w.x && at.x <= w.x + w.z && at.y >= w.y && at.y <= w.y + w.w) wallA = 0.0;
  }
  float veilA = sat(fx[2].y);
  vec3 colour = rgb * wallA * (1.0 - veilA);
  float alpha = wallA + veilA - wallA * veilA;
  colour += light;
  alpha = sat(alpha + 0.3 * max(light.r, max(light.g, light.b)));
  outColor = vec4(min(colour, vec3(1.0)), alpha);
}
)");

// The quad is 70 points larger than the card on each side, leaving room for glow and shadow. Only
// the position is rotated; local stays in the card's own unrotated axes, in pixels from its
// centre, which is what the fragment shader measures with.
const std::string cardVertexSource = withCommon(R"(
out vec2 local;
void main() {
  vec2 corner = vec2(float(gl_VertexID & 1), float((gl_VertexID >> 1) & 1)) * 2.0 - 1.0;
  local = corner * (fx[4].zw + 70.0 * fx[0].z);
  float c = cos(fx[5].y), s = sin(fx[5].y);
  gl_Position = toClip(fx[4].xy + vec2(c * local.x - s * local.y, s * local.x + c * local.y));
}
)");

// Counterpart of cardFragment() below. The output is premultiplied and scaled as a whole by the
// card's opacity.
const std::string cardFragmentSource = withCommon(R"(
uniform sampler2D picture;
in vec2 local;
out vec4 outColor;
void main() {
  float s = fx[0].z;
  vec2 half_ = max(fx[4].zw, vec2(1.0));
  float radius = min(fx[6].z, min(half_.x, half_.y));
  vec2 b = abs(local) - half_ + radius;
  float sd = length(max(b, 0.0)) + min(max(b.x, b.y), 0.0) - radius;
  vec2 uv = local / (2.0 * half_) + 0.5;
  float cardAspect = half_.x / half_.y;
  float imageAspect = max(fx[6].x, 0.01);
  if (imageAspect > cardAspect) uv.x = (uv.x - 0.5) * cardAspect / imageAspect + 0.5;
  else uv.y = (uv.y - 0.5) * imageAspect / cardAspect + 0.5;
  vec3 colour = vec3(0.16);
  if (fx[6].y >= 0.5) {
    float k = fx[5].z * 7.0 * s / (2.0 * half_.x);
    colour = vec3(texture(picture, uv + vec2(k, 0.0)).r, texture(picture, uv).g, texture(picture, uv - vec2(k, 0.0)).b);
  }
  float since = fx[8].w;
  if (since >= 0.0 && since < 0.8) {
    float sweep = (since / 0.8) * (half_.x + half_.y) * 2.6 - (half_.x + half_.y) * 1.3;
    colour += 0.45 * exp(-sq((0.8 * local.x + 0.6 * local.y - sweep) / (16.0 * s)));
  }
  float inside = smoothstep(0.75 * s, -0.75 * s, sd);
  float border = smoothstep(1.6 * s, 0.0, abs(sd + 0.8 * s)) * 0.4;
  colour = mix(colour, vec3(1.0), border) * inside;
  float alpha = inside;
  float outside = max(sd, 0.0);
  float shadow = exp(-max(outside - 4.0 * s, 0.0) / (16.0 * s)) * 0.42 * (1.0 - inside);
  float glow = exp(-outside / (14.0 * s)) * fx[5].w * (1.0 - inside);
  colour += fx[9].rgb * glow;
  alpha = alpha + shadow * (1.0 - alpha);
  outColor = vec4(colour * fx[5].x, alpha * fx[5].x);
}
)");

// Counterpart of makeParticle() below, plus the quad around the particle: its long axis follows
// the direction of travel, and local runs from -1 to 1 on both axes. A particle that is idle keeps
// size 0 far off screen, so its quad has no area.
const std::string particleVertexSource = withCommon(R"(
out vec2 local;
out vec3 tint;
out float alpha;
out float streak;
void main() {
  float s = fx[0].z, t = fx[0].w, W = fx[0].x;
  float a = fx[1].y;
  vec2 e = fx[3].xy;
  float index = float(gl_InstanceID);
  float fi = index + 1000.0 * fx[6].w;
  float h1 = hash11(1.13 * fi), h2 = hash11(2.71 * fi + 3.0), h3 = hash11(4.33 * fi + 7.0);
  float h4 = hash11(6.07 * fi + 11.0), h5 = hash11(8.91 * fi + 13.0);
  vec2 at = vec2(-1000.0);
  vec2 dir = vec2(1.0, 0.0);
  float size = 0.0, len = 0.0;
  tint = vec3(0.0);
  alpha = 0.0;
  float R = (120.0 + 260.0 * a) * s;
  const float pi = 3.14159;
  if (gl_InstanceID < 320) {
    float life = fract(0.55 * t + h1);
    float angle = pi * (0.5 + h2) + 1.6 * life * (h3 - 0.5);
    float radius = mix(2.4 * R, 6.0 * s, pow(life, 1.4));
    at = e + vec2(cos(angle), sin(angle)) * radius;
    dir = normalize(e - at + 0.001);
    size = (1.4 + 2.6 * h4) * s;
    len = size * (1.0 + 7.0 * life);
    tint = mix(vec3(0.45, 0.85, 1.0), vec3(1.0), h5);
    alpha = a * sin(pi * life) * (0.4 + 0.6 * h5);
  } else if (fx[1].z > 0.0 && fx[1].z < 1.0) {
    float angle = pi * (0.5 + h2);
    float distance_ = fx[1].z * 1.05 * W * (0.9 + 0.2 * h3);
    dir = vec2(cos(angle), sin(angle));
    at = e + dir * distance_;
    size = (1.5 + 2.5 * h4) * s;
    len = size * (3.0 + 10.0 * (1.0 - fx[1].z));
    tint = mix(vec3(0.5, 0.85, 1.0), vec3(0.85, 0.6, 1.0), h5);
    alpha = 1.0 - fx[1].z;
  }
  alpha *= fx[2].w;
  vec2 corner = vec2(float(gl_VertexID & 1), float((gl_VertexID >> 1) & 1)) * 2.0 - 1.0;
  vec2 axis = normalize(dir + vec2(0.00001, 0.0));
  vec2 across = vec2(-axis.y, axis.x);
  float l = max(len, size);
  gl_Position = toClip(at + axis * corner.x * l / 2.0 + across * corner.y * size / 2.0);
  local = corner;
  streak = l / max(size, 0.001);
}
)");

// Long particles get a streak that tapers to both ends, short ones a round spot. Alpha is half the
// shape's strength because the colour is added as light and should cover little of what is
// beneath.
const std::string particleFragmentSource = withCommon(R"(
in vec2 local;
in vec3 tint;
in float alpha;
in float streak;
out vec4 outColor;
void main() {
  vec2 l = local;
  float shape = streak > 1.5 ? exp(-4.0 * l.y * l.y) * (1.0 - abs(l.x)) * (0.6 + 0.4 * (0.5 * l.x + 0.5))
                             : exp(-3.5 * dot(l, l));
  float a = shape * alpha;
  outColor = vec4(tint * a, 0.5 * a);
}
)");

}  // namespace

namespace PortalFXShader {
// The pointers returned by these six belong to the file's static strings: callers must not free
// them.
const char* screenVertex() { return screenVertexSource.c_str(); }
const char* backdropFragment() { return backdropSource.c_str(); }
const char* cardVertex() { return cardVertexSource.c_str(); }
const char* cardFragment() { return cardFragmentSource.c_str(); }
const char* particleVertex() { return particleVertexSource.c_str(); }
const char* particleFragment() { return particleFragmentSource.c_str(); }
}  // namespace PortalFXShader

// --- C++ reference -----------------------------------------------------------

namespace {

struct V2 {
  float x = 0, y = 0;
};
struct V3 {
  float x = 0, y = 0, z = 0;
};
V2 operator+(V2 a, V2 b) { return {a.x + b.x, a.y + b.y}; }
V2 operator-(V2 a, V2 b) { return {a.x - b.x, a.y - b.y}; }
V2 operator*(V2 a, float k) { return {a.x * k, a.y * k}; }
// Component by component, as GLSL multiplies vectors.
V2 operator*(V2 a, V2 b) { return {a.x * b.x, a.y * b.y}; }
V2 operator/(V2 a, V2 b) { return {a.x / b.x, a.y / b.y}; }
V2 operator/(V2 a, float k) { return {a.x / k, a.y / k}; }
V3 operator+(V3 a, V3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
V3 operator*(V3 a, float k) { return {a.x * k, a.y * k, a.z * k}; }
float length(V2 a) { return std::sqrt(a.x * a.x + a.y * a.y); }
float dot(V2 a, V2 b) { return a.x * b.x + a.y * b.y; }
// A zero vector would divide by zero, so callers either test the length first or add a tiny
// offset.
V2 normalize(V2 a) { return a / length(a); }
// Built on floor, so negative values wrap upward as in GLSL: -0.25 gives 0.75.
float fract(float x) { return x - std::floor(x); }
V2 fract(V2 a) { return {fract(a.x), fract(a.y)}; }
float mix(float a, float b, float t) { return a + (b - a) * t; }
V3 mix(V3 a, V3 b, float t) { return {mix(a.x, b.x, t), mix(a.y, b.y, t), mix(a.z, b.z, t)}; }
float sq(float x) { return x * x; }
float sat(float x) { return std::clamp(x, 0.0f, 1.0f); }
// The edges may be given in falling order, which the card uses for masks: from 0.75 down to -0.75,
// x = -0.75 gives 1, 0 gives 0.5 and 0.75 gives 0.
float smoothstep(float e0, float e1, float x) {
  const float t = std::clamp((x - e0) / (e1 - e0), 0.0f, 1.0f);
  return t * t * (3 - 2 * t);
}
float hash11(float n) { return fract(std::sin(91.3458f * n) * 47453.5453f); }
// Pseudo-random value in 0 to 1 that depends on q alone, so a lattice point gets the same value in
// every pixel and frame. The dot product is added to both components, as GLSL does when adding a
// scalar to a vector.
float hash21(V2 q) {
  q = fract(q * V2{123.34f, 456.21f});
  const float k = dot(q, q + V2{45.32f, 45.32f});
  q = q + V2{k, k};
  return fract(q.x * q.y);
}
// Value noise: the hashes of the four surrounding lattice points, blended by position in the cell.
// The weight 3f² - 2f³ has no slope at 0 and 1, so neighbouring cells join without creases.
float noise2(V2 q) {
  const V2 i{std::floor(q.x), std::floor(q.y)};
  const V2 f = fract(q);
  const V2 w = f * f * (V2{3, 3} - f * 2.0f);
  const float a = hash21(i), b = hash21(i + V2{1, 0}), c = hash21(i + V2{0, 1}), d = hash21(i + V2{1, 1});
  return mix(mix(a, b, w.x), mix(c, d, w.x), w.y);
}
// Four layers of noise, each about twice as fine and half as strong as the last. The weights 0.5,
// 0.25, 0.125 and 0.0625 add up to 0.9375, so the result stays below 1. The shift keeps the
// layers' lattices from lining up.
float fbm(V2 q) {
  float v = 0, amp = 0.5f;
  for (int i = 0; i < 4; ++i) {
    v += amp * noise2(q);
    q = q * 2.03f + V2{17.1f, 9.2f};
    amp *= 0.5f;
  }
  return v;
}

// Linear filtering with the edge pixels repeated, as the GPU's sampler.
struct Sampler {
  const QImage* image = nullptr;
  // One colour channel (0 red, 1 green, otherwise blue) at a unit position, scaled to 0 to 1.
  // Channels are fetched singly because the colour split reads each at a different place. Without
  // a picture the result is 0.
  float channel(V2 uv, int c) const {
    if (!image || image->isNull()) return 0;
    const int w = image->width(), h = image->height();
    // Pixel centres lie at half positions: in a 4 pixel wide picture uv.x = 0.5 gives x = 1.5, an
    // even blend of pixels 1 and 2.
    const float x = uv.x * w - 0.5f, y = uv.y * h - 0.5f;
    const float fx = std::floor(x), fy = std::floor(y);
    const float tx = x - fx, ty = y - fy;
    auto at = [&](int px, int py) {
      px = std::clamp(px, 0, w - 1);
      py = std::clamp(py, 0, h - 1);
      const QRgb v = reinterpret_cast<const QRgb*>(image->constScanLine(py))[px];
      const int byte = c == 0 ? qRed(v) : c == 1 ? qGreen(v) : qBlue(v);
      return byte / 255.0f;
    };
    const int ix = int(fx), iy = int(fy);
    return mix(mix(at(ix, iy), at(ix + 1, iy), tx), mix(at(ix, iy + 1), at(ix + 1, iy + 1), tx), ty);
  }
};

struct Rgba {
  float r = 0, g = 0, b = 0, a = 0;
};

Rgba load(const QRgb* px) {
  const QRgb v = *px;
  return {qRed(v) / 255.0f, qGreen(v) / 255.0f, qBlue(v) / 255.0f, qAlpha(v) / 255.0f};
}
void store(QRgb* px, Rgba c) {
  auto b = [](float v) { return int(std::lround(std::clamp(v, 0.0f, 1.0f) * 255)); };
  // Premultiplied storage keeps colour at most alpha.
  const int a = b(c.a);
  *px = qRgba(std::min(b(c.r), 255), std::min(b(c.g), 255), std::min(b(c.b), 255), a);
}
// Source-over for premultiplied values, the same sum the GPU's blend function makes. A source
// alpha of 0.25 keeps 0.75 of the destination.
Rgba over(Rgba src, Rgba dst) {
  const float k = 1 - src.a;
  return {src.r + dst.r * k, src.g + dst.g * k, src.b + dst.b * k, src.a + dst.a * k};
}

using U = PortalFXUniforms;

// Premultiplied colour of the backdrop at one pixel. The sections before the picture lookup only
// gather three things: disp, how far to shift the lookup; chroma, how far to split the colours;
// and light, which is added on top. The wallpaper shows up only where these distort it, and
// elsewhere the pixel stays transparent apart from light and veil.
Rgba backdrop(const U& u, V2 p, const QList<QRectF>& windows, const Sampler& picture) {
  const float W = u.screen[0], H = u.screen[1], s = u.screen[2], t = u.screen[3];
  const float a = u.env[1];
  const V2 e{u.edge[0], u.edge[1]};
  const V2 at = p / V2{W, H};
  // With reduced motion set to 1 this is 0, which stops the shifts of burst and ripple while their
  // light remains.
  const float motion = 1 - u.misc[2];
  V2 disp;
  float chroma = 0;
  V3 light;

  const float dx = std::max(W - p.x, 0.0f), dy = p.y - e.y;
  // Reach of the glow, growing with approach: at one pixel per point it goes from 120 at a = 0 to
  // 380 at a = 1.
  const float R = (120 + 260 * a) * s;
  // Bell curve around the height of e: 1 at dy = 0, about 0.37 at 0.75 R.
  const float band = std::exp(-sq(dy / (0.75f * R)));
  const float push = std::exp(-dx / (0.45f * R)) * band;
  const float waves = std::sin(dy / (14 * s) - 7 * t) * std::exp(-dx / (50 * s)) * std::exp(-sq(dy / (1.4f * R)));
  // A positive shift makes the lookup read further right, so the picture seems to be drawn left,
  // away from the right edge. It peaks at that edge, where push alone is worth 70 points at full
  // approach and distortion.
  disp.x += (70 * push + 6 * waves) * s * a * u.env2[2];
  chroma += 1.5f * push * a * u.env2[2];

  // A thin bright line, a softer halo and a wide haze, each fading with distance from the right
  // edge; together they reach 2.1 on it.
  const float rim = 1.3f * std::exp(-dx / (5 * s)) + 0.55f * std::exp(-dx / (28 * s)) + 0.25f * std::exp(-dx / (0.5f * R));
  const float far = sat(std::abs(dy) / R);
  // White at the centre height, turning coloured by 0.4 R away, and shifting from cyan towards
  // violet as far nears 1.
  const V3 cool = mix(V3{1, 1, 1}, mix(V3{0.35f, 0.85f, 1}, V3{0.62f, 0.45f, 1}, far), sat(std::abs(dy) / (0.4f * R)));
  const float flicker = 0.85f + 0.15f * std::sin(11 * t + 0.02f * dy);
  light = light + cool * (rim * band * a * flicker);

  const V2 d = p - e;
  const float r = length(d);
  // Time moves the noise coordinates, so the mist drifts while its glow stays centred on e.
  const float mist = fbm(d / (90 * s) + V2{0.6f * t, -0.4f * t});
  light = light + V3{0.45f, 0.75f, 1} * (std::exp(-sq(r / (0.7f * R))) * (0.35f + 0.5f * mist) * a);

  const float progress = u.env[2];
  // Both ends are excluded: progress of 0 or 1 means no burst is running.
  if (progress > 0 && progress < 1) {
    // Radius of the ring travelling out from e. With W = 1000 it is 525 at half progress and
    // passes the full width at the end, while the 1 - progress factor fades it to nothing.
    const float rr = progress * 1.05f * W;
    const float w = std::exp(-sq((r - rr) / (46 * s))) * (1 - progress);
    // At the very centre there is no direction to normalise, so a fixed one avoids dividing by
    // zero.
    const V2 dir = r > 0.001f ? d / r : V2{-1, 0};
    disp = disp + dir * (w * 34 * s * motion);
    chroma += 2.5f * w * motion;
    light = light + mix(V3{0.5f, 0.85f, 1}, V3{0.85f, 0.6f, 1}, progress) * (w * 0.55f);
  }

  const float ripple = u.env[3];
  if (ripple > 0 && ripple < 1) {
    // Unlike the burst, the ripple spreads from the card's centre.
    const V2 dc = p - V2{u.card[0], u.card[1]};
    const float rc = length(dc);
    const float rr = ripple * 900 * s;
    const float envelope = std::exp(-sq((rc - rr) / (150 * s))) * (1 - ripple);
    const float wave = std::sin((rc - rr) / (15 * s));
    const V2 dir = rc > 0.001f ? dc / rc : V2{0, 0};
    disp = disp + dir * (wave * envelope * 16 * s * motion);
    // Negative half-waves are cut and the rest cubed, so light gathers in narrow lines on the
    // crests.
    light = light + V3{0.55f, 0.9f, 1} * (std::pow(std::max(wave, 0.0f), 3.0f) * envelope * 0.4f);
  }

  light = light + V3{0.8f, 0.92f, 1} * (u.env2[0] * std::exp(-r / (0.55f * H)) * 0.9f);

  const float moved = length(disp) / s + 3 * chroma;
  // Opacity follows distortion: a shift of 1.5 points without colour split gives 0.5, and 3 points
  // or more give 1. The flag in misc[1] forces 0 when there is no wallpaper.
  float wallA = sat(moved / 3) * u.misc[1];
  const V2 origin{u.picture[0], u.picture[1]};
  // The floor keeps an empty picture rectangle from dividing by zero below.
  const V2 extent{std::max(u.picture[2], 0.0001f), std::max(u.picture[3], 0.0001f)};
  const V2 q = (p + disp) / V2{W, H};
  // Red and blue are read on opposite sides of green along the shift; chroma 2 at two pixels per
  // point puts each 4 pixels away. Without a usable shift the split runs horizontally.
  const V2 split = (length(disp) > 0.01f ? normalize(disp) : V2{1, 0}) * (chroma * s) / V2{W, H};
  float rgb[3] = {0, 0, 0};
  // The samples are multiplied by wallA later, so at 0 the three lookups can be skipped without
  // changing the pixel.
  if (wallA > 0) {
    rgb[0] = picture.channel((q + split - origin) / extent, 0);
    rgb[1] = picture.channel((q - origin) / extent, 1);
    rgb[2] = picture.channel((q - split - origin) / extent, 2);
  }
  // Tested with the unshifted position, so distortion cannot make the picture spill outside its
  // own rectangle.
  const V2 rel = (at - origin) / extent;
  if (rel.x < 0 || rel.x > 1 || rel.y < 0 || rel.y > 1) wallA = 0;
  const int n = int(std::floor(u.misc[0] + 0.5f));
  // Window rectangles are in unit coordinates of the frame, and the distorted wallpaper is left
  // out inside them. The list's size also bounds the loop, so a larger count in the uniforms
  // cannot index past its end.
  for (int i = 0; i < std::min<int>(n, int(windows.size())); ++i) {
    const QRectF& w = windows[i];
    if (at.x >= float(w.x()) && at.x <= float(w.x() + w.width()) && at.y >= float(w.y()) && at.y <= float(w.y() + w.height()))
      wallA = 0;
  }
  const float veilA = sat(u.env2[1]);
  Rgba out;
  // The veil adds alpha but no colour, so it works as black laid over the wallpaper; light is
  // added after it and is not dimmed.
  out.r = rgb[0] * wallA * (1 - veilA) + light.x;
  out.g = rgb[1] * wallA * (1 - veilA) + light.y;
  out.b = rgb[2] * wallA * (1 - veilA) + light.z;
  // Light also raises alpha by 30% of its strongest channel: a light of 0.5 on an otherwise empty
  // pixel gives alpha 0.15.
  out.a = sat(wallA + veilA - wallA * veilA + 0.3f * std::max({light.x, light.y, light.z}));
  out.r = std::min(out.r, 1.0f);
  out.g = std::min(out.g, 1.0f);
  out.b = std::min(out.b, 1.0f);
  return out;
}

// Premultiplied colour of the card at a point given in pixels from its centre, in its unrotated
// axes. Points outside the outline still matter, since they carry shadow and glow.
Rgba cardFragment(const U& u, V2 local, const Sampler& picture) {
  const float s = u.screen[2];
  const V2 half{std::max(u.card[2], 1.0f), std::max(u.card[3], 1.0f)};
  // A radius above the shorter half side would break the distance formula, so it is capped there.
  const float radius = std::min({u.cardTex[2], half.x, half.y});
  const V2 b{std::abs(local.x) - half.x + radius, std::abs(local.y) - half.y + radius};
  // Signed distance to the rounded outline, negative inside. For half sides 100 and 150 with
  // radius 20, the centre gives -100 and the point (100, 0) gives exactly 0.
  const float sd = length(V2{std::max(b.x, 0.0f), std::max(b.y, 0.0f)}) + std::min(std::max(b.x, b.y), 0.0f) - radius;
  V2 uv = local / (half * 2.0f) + V2{0.5f, 0.5f};
  const float cardAspect = half.x / half.y;
  const float imageAspect = std::max(u.cardTex[0], 0.01f);
  // Fills the card by cropping the picture around its centre, keeping its proportions. A picture
  // of aspect 1.5 on a card of 0.75 uses uv.x from 0.25 to 0.75; a narrower picture is cropped in
  // y instead.
  if (imageAspect > cardAspect) uv.x = (uv.x - 0.5f) * cardAspect / imageAspect + 0.5f;
  else uv.y = (uv.y - 0.5f) * imageAspect / cardAspect + 0.5f;
  V3 colour{0.16f, 0.16f, 0.16f};
  if (u.cardTex[1] >= 0.5f) {
    // The split is 7 points at full strength, turned into a fraction of the card's width because
    // uv is in those units.
    const float k = u.cardFx[2] * 7 * s / (2 * half.x);
    colour = {picture.channel(uv + V2{k, 0}, 0), picture.channel(uv, 1), picture.channel(uv - V2{k, 0}, 2)};
  }
  const float since = u.misc[3];
  if (since >= 0 && since < 0.8f) {
    // A diagonal band of light crosses the card in 0.8 units of time. It runs from -1.3 to 1.3
    // times the sum of the half sides, so its centre starts and ends beyond the corners, and
    // passes the middle at 0.4.
    const float sweep = (since / 0.8f) * (half.x + half.y) * 2.6f - (half.x + half.y) * 1.3f;
    const float shine = 0.45f * std::exp(-sq((0.8f * local.x + 0.6f * local.y - sweep) / (16 * s)));
    colour = colour + V3{shine, shine, shine};
  }
  // The edge is softened over 1.5 points, centred on the outline.
  const float inside = smoothstep(0.75f * s, -0.75f * s, sd);
  // A faint white line, strongest 0.8 points inside the outline and at most 40% white.
  const float border = smoothstep(1.6f * s, 0, std::abs(sd + 0.8f * s)) * 0.4f;
  colour = mix(colour, V3{1, 1, 1}, border) * inside;
  float alpha = inside;
  const float outside = std::max(sd, 0.0f);
  // Holds its full 0.42 for the first 4 points outside, then fades. The factor 1 - inside keeps it
  // from darkening the card's face.
  const float shadow = std::exp(-std::max(outside - 4 * s, 0.0f) / (16 * s)) * 0.42f * (1 - inside);
  const float glow = std::exp(-outside / (14 * s)) * u.cardFx[3] * (1 - inside);
  // Glow adds colour without alpha, so it reads as light, while the shadow on the next line adds
  // alpha without colour and so darkens.
  colour = colour + V3{u.tint[0], u.tint[1], u.tint[2]} * glow;
  alpha = alpha + shadow * (1 - alpha);
  return {colour.x * u.cardFx[0], colour.y * u.cardFx[0], colour.z * u.cardFx[0], alpha * u.cardFx[0]};
}

// The defaults describe an idle particle: off screen, with no size and no alpha, so it draws
// nothing unless makeParticle fills it in.
struct Particle {
  V2 at{-1000, -1000}, dir{1, 0};
  float size = 0, length = 0;
  V3 colour;
  float alpha = 0;
};

// Works out a particle from its index, the seed and the time alone. Nothing is carried between
// frames, so the same uniforms always give the same particles. The five hashes give each particle
// its own phase, angle, spread, size and tint.
Particle makeParticle(const U& u, int index) {
  const float s = u.screen[2], t = u.screen[3], W = u.screen[0];
  const float a = u.env[1];
  const V2 e{u.edge[0], u.edge[1]};
  const float fi = float(index) + 1000 * u.cardTex[3];
  const float h1 = hash11(1.13f * fi), h2 = hash11(2.71f * fi + 3), h3 = hash11(4.33f * fi + 7);
  const float h4 = hash11(6.07f * fi + 11), h5 = hash11(8.91f * fi + 13);
  Particle p;
  const float R = (120 + 260 * a) * s;
  constexpr float pi = 3.14159f;
  // The first 320 particles stream towards e all the time; the others appear only while a burst is
  // running.
  if (index < 320) {
    // Position within a repeating life from 0 to 1, restarting about every 1.8 units of time, with
    // h1 giving each particle its own phase.
    const float life = fract(0.55f * t + h1);
    // The base angle lies between a half and one and a half pi, the side left of e. The second
    // term bends the path by up to 0.8 radians over a life.
    const float angle = pi * (0.5f + h2) + 1.6f * life * (h3 - 0.5f);
    // Falls from 2.4 R to 6 points; the exponent above 1 makes the approach slow at first and
    // faster near the end.
    const float radius = mix(2.4f * R, 6 * s, std::pow(life, 1.4f));
    p.at = e + V2{std::cos(angle), std::sin(angle)} * radius;
    p.dir = normalize(e - p.at + V2{0.001f, 0.001f});
    p.size = (1.4f + 2.6f * h4) * s;
    p.length = p.size * (1 + 7 * life);
    p.colour = mix(V3{0.45f, 0.85f, 1}, V3{1, 1, 1}, h5);
    // The sine is 0 at both ends of a life, which hides the jump back to the start.
    p.alpha = a * std::sin(pi * life) * (0.4f + 0.6f * h5);
  } else if (u.env[2] > 0 && u.env[2] < 1) {
    const float angle = pi * (0.5f + h2);
    // Follows the radius of the backdrop's burst ring, within 10% either way, so the sparks travel
    // with it.
    const float distance = u.env[2] * 1.05f * W * (0.9f + 0.2f * h3);
    p.dir = {std::cos(angle), std::sin(angle)};
    p.at = e + p.dir * distance;
    p.size = (1.5f + 2.5f * h4) * s;
    // Streaks shorten as the burst ages, from 13 times the size down to 3.
    p.length = p.size * (3 + 10 * (1 - u.env[2]));
    p.colour = mix(V3{0.5f, 0.85f, 1}, V3{0.85f, 0.6f, 1}, h5);
    p.alpha = 1 - u.env[2];
  }
  p.alpha *= u.env2[3];
  return p;
}

}  // namespace

namespace PortalFXReference {

// Draws the chosen passes into target in place, over whatever it holds, in the same order as the
// GPU. The uniforms must have been made for the target's size, since positions in them are in its
// pixels.
void render(QImage& target, const PortalFXUniforms& u, const QList<QRectF>& windows, const QImage* wallpaper,
            const QImage* card, unsigned passes) {
  if (target.format() != QImage::Format_ARGB32_Premultiplied) target = target.convertToFormat(QImage::Format_ARGB32_Premultiplied);
  const int w = target.width(), h = target.height();
  // As on the GPU, the uniforms' flags decide whether a picture is used, and a null one samples as
  // black.
  const Sampler wall{u.misc[1] > 0.5f ? wallpaper : nullptr};
  const Sampler face{u.cardTex[1] > 0.5f ? card : nullptr};

  if (passes & backdropPass) {
    for (int y = 0; y < h; ++y) {
      auto* row = reinterpret_cast<QRgb*>(target.scanLine(y));
      for (int x = 0; x < w; ++x) {
        // Half a pixel is added to evaluate at pixel centres, where the GPU evaluates its
        // fragments.
        const Rgba src = backdrop(u, {x + 0.5f, y + 0.5f}, windows, wall);
        store(row + x, over(src, load(row + x)));
      }
    }
  }

  if ((passes & cardPass) && u.cardFx[0] > 0.001f) {
    const float s = u.screen[2];
    const V2 c{u.card[0], u.card[1]};
    // The same 70 point margin as the card's quad in the vertex shader, so shadow and glow end at
    // the same place.
    const V2 reach{u.card[2] + 70 * s, u.card[3] + 70 * s};
    const float rot = u.cardFx[1], cr = std::cos(rot), sr = std::sin(rot);
    // For a rotated card the half diagonal covers any angle: reaches of 300 and 400 give 500.
    // Unrotated, the loops use the tighter reach of each axis.
    const float extent = std::abs(rot) > 0 ? length(reach) : std::max(reach.x, reach.y);
    const int x0 = std::max(0, int(std::floor(c.x - (rot != 0 ? extent : reach.x))));
    const int x1 = std::min(w - 1, int(std::ceil(c.x + (rot != 0 ? extent : reach.x))));
    const int y0 = std::max(0, int(std::floor(c.y - (rot != 0 ? extent : reach.y))));
    const int y1 = std::min(h - 1, int(std::ceil(c.y + (rot != 0 ? extent : reach.y))));
    for (int y = y0; y <= y1; ++y) {
      auto* row = reinterpret_cast<QRgb*>(target.scanLine(y));
      for (int x = x0; x <= x1; ++x) {
        const V2 d = V2{x + 0.5f, y + 0.5f} - c;
        // Turns the pixel's offset back by the card's rotation, the inverse of what the vertex
        // shader does, to get the card's own axes.
        const V2 local{cr * d.x + sr * d.y, -sr * d.x + cr * d.y};
        // The loops cover an upright box, so pixels outside the rotated quad are dropped here.
        if (std::abs(local.x) > reach.x || std::abs(local.y) > reach.y) continue;
        store(row + x, over(cardFragment(u, local, face), load(row + x)));
      }
    }
  }

  if ((passes & particlePass) && u.env2[3] > 0.001f) {
    for (int i = 0; i < PortalFX::particleCount; ++i) {
      const Particle p = makeParticle(u, i);
      // Idle particles stop here, before the divisions by size further down.
      if (p.alpha <= 0 || p.size <= 0) continue;
      // The same tiny offset as in the shader, so both get the same axis.
      const V2 axis = normalize(p.dir + V2{0.00001f, 0});
      const V2 across{-axis.y, axis.x};
      const float len = std::max(p.length, p.size);
      const float streak = len / std::max(p.size, 0.001f);
      // Half the length plus half the thickness is at least as far as the rotated quad extends on
      // either axis, so the box misses no pixel of it.
      const float reach = len / 2 + p.size / 2;
      const int x0 = std::max(0, int(std::floor(p.at.x - reach))), x1 = std::min(w - 1, int(std::ceil(p.at.x + reach)));
      const int y0 = std::max(0, int(std::floor(p.at.y - reach))), y1 = std::min(h - 1, int(std::ceil(p.at.y + reach)));
      for (int y = y0; y <= y1; ++y) {
        auto* row = reinterpret_cast<QRgb*>(target.scanLine(y));
        for (int x = x0; x <= x1; ++x) {
          const V2 d = V2{x + 0.5f, y + 0.5f} - p.at;
          // Position in the particle's quad, from -1 to 1 along its travel and across it, as the
          // shader's local.
          const V2 l{dot(d, axis) / (len / 2), dot(d, across) / (p.size / 2)};
          if (std::abs(l.x) > 1 || std::abs(l.y) > 1) continue;
          // A streak fades to nothing at both ends and is weighted towards the front, from 0.6 at
          // the tail to 1 at the head. Below a ratio of 1.5 a round spot is drawn.
          const float shape = streak > 1.5f ? std::exp(-4 * l.y * l.y) * (1 - std::abs(l.x)) * (0.6f + 0.4f * (0.5f * l.x + 0.5f))
                                            : std::exp(-3.5f * dot(l, l));
          const float a = shape * p.alpha;
          Rgba dst = load(row + x);
          // Colour adds light; alpha composes over.
          dst = {dst.r + p.colour.x * a, dst.g + p.colour.y * a, dst.b + p.colour.z * a, 0.5f * a + dst.a * (1 - 0.5f * a)};
          store(row + x, dst);
        }
      }
    }
  }
}

}  // namespace PortalFXReference
}  // namespace zazur
