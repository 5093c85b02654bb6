/*
 * Draws a stage on the CPU into an RGB image. collectFrame walks the node tree once and flattens
 * it into a camera, sorted drawables, lights and sprites. render then has prepareMesh transform
 * and light the vertices of each drawable, and cuts the picture into bands of rows that run in
 * parallel through background, meshes, sprites and overlays. The bands share those lists read-only
 * and write to separate rows of one colour and one depth buffer, so they need no locks. Vertices
 * must be complete before a band starts to draw, and a last parallel pass applies the vignette and
 * packs the floats into bytes.
 */
#include "Zazur/portal/stage/StageRenderer.h"

#include "Zazur/portal/PortalFramePainter.h"
#include "Zazur/portal/stage/StageFrame.h"

#include <QThreadPool>

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace zazur {

using namespace stage;
using namespace stageframe;

namespace {

// Each band works on its own copy with the same buffer pointers and a different y0…y1. Whatever
// draws through it must stay inside those rows, or two threads would write the same pixel. A
// larger depth value is nearer, so a buffer cleared to 0 lets everything through.
struct Target {
  int w = 0, h = 0;
  int y0 = 0, y1 = 0;  // the band of rows this pass draws
  float* color = nullptr;  // r g b per pixel, linear in 0… (clamped at the end)
  float* depth = nullptr;  // 1 / view depth, 0 = far away
  float* px(int x, int y) { return color + (std::size_t(y) * w + x) * 3; }
};

// A texel's bytes as the fractions they stand for (the same quotients as
// dividing each time, without the division).
const std::array<float, 256> unit = [] {
  std::array<float, 256> u{};
  for (int i = 0; i < 256; ++i) u[std::size_t(i)] = float(i) / 255.f;
  return u;
}();

// Takes the nearest texel and repeats the image outside 0…1: u = -0.25 becomes 0.75, which is
// column 3 of a 4-pixel-wide image. The min is needed because a tiny negative u can round to
// exactly 1 after the floor is subtracted, one column past the end.
Vec3 sampleTexture(const StageImage& img, Vec2 scale, float u, float v, float& alpha) {
  float fu = u * scale.x, fv = v * scale.y;
  fu -= std::floor(fu);
  fv -= std::floor(fv);
  const int x = std::min(int(fu * img.width), img.width - 1), y = std::min(int(fv * img.height), img.height - 1);
  const std::uint8_t* p = img.pixel(x, y);
  alpha = unit[p[3]];
  return {unit[p[0]], unit[p[1]], unit[p[2]]};
}

// An image wins over a plain colour, and with neither the result is black. Alpha stays 1 unless a
// texel supplies it.
Vec3 contentsColor(const StageContents& c, float u, float v, float& alpha) {
  alpha = 1;
  if (c.image) return sampleTexture(*c.image, c.scale, u, v, alpha);
  if (c.color) return *c.color;
  return {0, 0, 0};
}

// light and shine travel separately because the first is multiplied by the diffuse colour and the
// second by the material's specular. A field added here must also be interpolated in
// Raster::triangle, or vertices cut at the near plane lose it.
struct V {
  Vec3 view;   // view-space position
  Vec2 uv;
  Vec3 light;  // diffuse light factor
  Vec3 shine;
  float fog;   // 0 = none, 1 = all fog
};

struct Raster {
  Target& t;
  const Camera& cam;
  const StageMaterialData& m;
  float opacity;
  Vec3 fogColor;
  bool fog;
  int* triangles;

  // Walks the three edges, keeping the vertices in front of the near plane and adding one where an
  // edge crosses it. One vertex in front gives a triangle and two give a quad, so four slots are
  // enough; none in front leaves n at 0 and nothing is drawn.
  void triangle(V a, V b, V c) {
    // Clip against the near plane.
    V in[3] = {a, b, c};
    V poly[4];
    int n = 0;
    for (int i = 0; i < 3; ++i) {
      const V& p = in[i];
      const V& q = in[(i + 1) % 3];
      // The camera looks down negative z, so "in front" means z at or below -zNear. fill divides
      // by view z and relies on this.
      const bool pin = p.view.z <= -cam.zNear, qin = q.view.z <= -cam.zNear;
      if (pin) poly[n++] = p;
      if (pin != qin && n < 4) {
        // The two ends lie on opposite sides of the plane, so the divisor is not zero. With zNear
        // 1, p at z -3 and q at z 1, k is 2 / 4 = 0.5 and the new vertex lands at z -1.
        const float k = (-cam.zNear - p.view.z) / (q.view.z - p.view.z);
        V r;
        r.view = p.view + (q.view - p.view) * k;
        r.uv = {p.uv.x + (q.uv.x - p.uv.x) * k, p.uv.y + (q.uv.y - p.uv.y) * k};
        r.light = p.light + (q.light - p.light) * k;
        r.shine = p.shine + (q.shine - p.shine) * k;
        r.fog = p.fog + (q.fog - p.fog) * k;
        poly[n++] = r;
      }
    }
    for (int i = 1; i + 1 < n; ++i) fill(poly[0], poly[i], poly[i + 1]);
  }

  // Tests the pixel centres of the triangle's bounding box with barycentric weights, then
  // interpolates, shades and blends those inside. Expects vertices already clipped by triangle().
  void fill(const V& a, const V& b, const V& c) {
    float ax, ay, bx, by, cx, cy;
    cam.screen(a.view, ax, ay);
    cam.screen(b.view, bx, by);
    cam.screen(c.view, cx, cy);
    const float area = (bx - ax) * (cy - ay) - (by - ay) * (cx - ax);
    // area is twice the signed area; a sliver seen edge-on would make its inverse blow up.
    if (std::abs(area) < 1e-9f) return;
    if (!m.doubleSided && area > 0) return;  // counter-clockwise in y-down screen space faces away
    // Counted before the box is cut down to the band, so each band arrives at the same total and
    // render can report that of band 0 alone.
    ++*triangles;
    const int x0 = std::max(0, int(std::floor(std::min({ax, bx, cx})))), x1 = std::min(t.w - 1, int(std::ceil(std::max({ax, bx, cx}))));
    const int y0 = std::max(t.y0, int(std::floor(std::min({ay, by, cy})))), y1 = std::min(t.y1 - 1, int(std::ceil(std::max({ay, by, cy}))));
    if (x0 > x1 || y0 > y1) return;
    const float iza = -1 / a.view.z, izb = -1 / b.view.z, izc = -1 / c.view.z;
    const float inv = 1 / area;
    const bool add = m.blend == StageMaterialData::Blend::add;
    const bool constant = m.lighting == StageMaterialData::Lighting::constant;
    const float alphaBase = opacity * m.transparency;
    for (int y = y0; y <= y1; ++y) {
      const float py = y + 0.5f;
      for (int x = x0; x <= x1; ++x) {
        const float px = x + 0.5f;
        // Dividing by the signed area makes the weights of an inside point positive for either
        // winding, so double-sided materials need no second test.
        float w0 = ((bx - px) * (cy - py) - (by - py) * (cx - px)) * inv;
        float w1 = ((cx - px) * (ay - py) - (cy - py) * (ax - px)) * inv;
        float w2 = 1 - w0 - w1;
        if (w0 < 0 || w1 < 0 || w2 < 0) continue;
        // 1 / depth, unlike depth itself, changes linearly across the screen, so the plain screen
        // weights may be used on it.
        const float iz = w0 * iza + w1 * izb + w2 * izc;
        const std::size_t idx = std::size_t(y) * t.w + x;
        // An equal depth is rejected, so of two surfaces at the same depth the first one drawn
        // stays.
        if (m.readsDepth && iz <= t.depth[idx]) continue;
        // Perspective correction: nearer vertices weigh more. Halfway on screen between depths 1
        // and 3, iz is 2/3, so k0 is 0.5 / (2/3) = 0.75 and k1 is 0.25. Without it textures would
        // swim across slanted surfaces.
        const float k0 = w0 * iza / iz, k1 = w1 * izb / iz, k2 = w2 * izc / iz;
        const float u = k0 * a.uv.x + k1 * b.uv.x + k2 * c.uv.x, v = k0 * a.uv.y + k1 * b.uv.y + k2 * c.uv.y;
        float da = 1, ea = 1;
        const Vec3 diffuse = contentsColor(m.diffuse, u, v, da);
        Vec3 col;
        if (constant) {
          col = diffuse;
        } else {
          const Vec3 light = a.light * k0 + b.light * k1 + c.light * k2;
          const Vec3 shine = a.shine * k0 + b.shine * k1 + c.shine * k2;
          col = diffuse * light + shine * m.specular;
        }
        // Emission is added after lighting, so it shows in the dark, but before multiply and fog,
        // which affect it too.
        if (m.emission.present()) col += contentsColor(m.emission, u, v, ea) * m.emissionIntensity;
        col = col * m.multiply;
        if (fog) {
          const float f = a.fog * k0 + b.fog * k1 + c.fog * k2;
          // An additive surface fades towards black instead of the fog colour, since adding fog on
          // top of what is already there would brighten it.
          if (!add) col = StageMath::mix(col, fogColor, f);
          else col = col * (1 - f);
        }
        float* dst = t.color + idx * 3;
        if (add) {
          const float k = alphaBase;
          dst[0] += col.x * k;
          dst[1] += col.y * k;
          dst[2] += col.z * k;
        } else {
          const float alpha = alphaBase * (m.diffuse.image ? da : 1);
          // Leaves before the depth write as well, so clear texels do not hide what is drawn
          // behind them later.
          if (alpha <= 0.002f) continue;
          dst[0] = dst[0] * (1 - alpha) + col.x * alpha;
          dst[1] = dst[1] * (1 - alpha) + col.y * alpha;
          dst[2] = dst[2] * (1 - alpha) + col.z * alpha;
        }
        // A faded surface leaves the depth alone, so things drawn behind it afterwards still show
        // through.
        if (m.writesDepth && alphaBase >= 0.999f) t.depth[idx] = iz;
      }
    }
  }
};

// Returns the summed diffuse light at point p and puts the highlights in shine. n is expected at
// unit length. Ambient lights add their colour whatever the normal and give no highlight.
Vec3 shade(const std::vector<LightIn>& lights, Vec3 p, Vec3 n, Vec3 eye, float shininess, Vec3& shine) {
  Vec3 sum{};
  shine = {};
  const Vec3 toEye = normalize(eye - p);
  for (const auto& l : lights) {
    if (l.kind == StageLight::Kind::ambient) {
      sum += l.color;
      continue;
    }
    Vec3 L;
    float k = 1;
    if (l.kind == StageLight::Kind::directional) {
      // direction is the way the light travels, while L points from the surface back to the light.
      L = -l.direction;
    } else {
      const Vec3 d = l.position - p;
      const float dist = length(d);
      // A light sitting exactly on the point has no direction; straight up stands in for a
      // division by zero.
      L = dist > 0 ? d / dist : Vec3{0, 1, 0};
      // Linear falloff: with start 2 and end 6, a distance of 3 gives 1 - 1/4 = 0.75. When end is
      // not beyond start the light does not weaken with distance.
      if (l.end > l.start) k = std::clamp(1 - (dist - l.start) / (l.end - l.start), 0.f, 1.f);
    }
    const float nl = dot(n, L);
    // A surface turned away from the light gets no highlight either.
    if (nl <= 0 || k <= 0) continue;
    sum += l.color * (nl * k);
    const Vec3 H = normalize(L + toEye);
    const float nh = std::max(dot(n, H), 0.f);
    // Shininess is scaled to an exponent, 0.25 giving 32; the floor of 1 keeps a zero shininess
    // from turning the highlight into a constant.
    shine += l.color * (std::pow(nh, std::max(shininess * 128, 1.f)) * k);
  }
  return sum;
}

// Does the per-vertex work once for the whole frame, so that the bands only interpolate. Lighting
// is computed here and not per pixel, so a highlight smaller than a triangle can be missed. The
// node must have at least one material, which collect ensures.
std::vector<V> prepareMesh(const Camera& cam, const Drawable& d, const std::vector<LightIn>& lights, const StageScene& scene) {
  const StageGeometry& g = *d.node->geometry;
  const std::size_t n = g.positions.size();
  std::vector<V> verts(n);
  // Normal matrix: the world matrix without its translation, scale undone per axis.
  Vec3 wp, ws;
  Quat wq;
  decompose(d.world, wp, wq, ws);
  // Without a blinn material the normals are skipped and light stays zero, which constant
  // materials never read.
  const bool anyLit = std::any_of(d.node->materials.begin(), d.node->materials.end(),
                                  [](const StageMaterialRef& m) { return m->lighting == StageMaterialData::Lighting::blinn; });
  // Vertices may be shared by triangles of different materials, so the first material's shininess
  // serves the whole mesh.
  const float shininess = d.node->materials[0]->shininess;
  for (std::size_t i = 0; i < n; ++i) {
    const Vec3 world = transformPoint(d.world, g.positions[i]);
    V& v = verts[i];
    v.view = cam.toView(world);
    v.uv = i < g.uvs.size() ? g.uvs[i] : Vec2{};
    if (anyLit) {
      const Vec3 nn = g.normals.size() > i ? g.normals[i] : Vec3{0, 1, 0};
      // With scale (2, 1, 1) the normal (1, 1, 0) becomes (0.5, 1, 0) before it is turned and
      // normalized, keeping it perpendicular to the stretched surface. The floor avoids dividing
      // by zero on a flattened axis.
      const Vec3 normal = normalize(rotate(wq, {nn.x / std::max(ws.x, 1e-6f), nn.y / std::max(ws.y, 1e-6f), nn.z / std::max(ws.z, 1e-6f)}));
      v.light = shade(lights, world, normal, cam.eye, shininess, v.shine);
    }
    if (scene.fog) {
      // Fog goes by distance from the eye and not by view depth, so turning the camera does not
      // change it.
      const float dist = length(world - cam.eye);
      const StageFog& f = *scene.fog;
      float k = f.end > f.start ? std::clamp((dist - f.start) / (f.end - f.start), 0.f, 1.f) : 0;
      // An exponent above 1 holds the fog back near its start: halfway, 2 turns 0.5 into 0.25.
      if (f.exponent != 1) k = std::pow(k, f.exponent);
      v.fog = k;
    }
  }
  return verts;
}

void drawMesh(Target& t, const Camera& cam, const Drawable& d, const std::vector<V>& verts, const StageScene& scene,
              int* triangles) {
  const StageGeometry& g = *d.node->geometry;
  const std::size_t tris = g.indices.size() / 3;
  for (std::size_t k = 0; k < tris; ++k) {
    // elements, when present, needs one entry per triangle. Numbers past the last material use the
    // last one; with no materials the size minus one would wrap around.
    const std::size_t element = g.elements.empty() ? 0 : std::min<std::size_t>(g.elements[k], d.node->materials.size() - 1);
    const StageMaterialData& m = *d.node->materials[std::min(element, d.node->materials.size() - 1)];
    Raster r{t, cam, m, d.opacity, scene.fog ? scene.fog->color : Vec3{}, scene.fog.has_value(), triangles};
    r.triangle(verts[g.indices[3 * k]], verts[g.indices[3 * k + 1]], verts[g.indices[3 * k + 2]]);
  }
}

// Casts a ray through each pixel centre and looks it up in six cube faces, ordered +x, -x, +y, -y,
// +z, -z. It overwrites colour without touching depth, so it must run before the meshes.
void drawBackground(Target& t, const Camera& cam, const StageScene& scene) {
  if (scene.background.size() != 6) return;  // the target starts black
  // Half the width and height of the view at distance 1 from the eye.
  const float tx = 1 / cam.f * cam.aspect, ty = 1 / cam.f;
  for (int y = t.y0; y < t.y1; ++y)
    for (int x = 0; x < t.w; ++x) {
      const float ndcX = ((x + 0.5f) / t.w * 2 - 1) * tx, ndcY = (1 - (y + 0.5f) / t.h * 2) * ty;
      const Vec3 d = rotate(cam.orientation, Vec3{ndcX, ndcY, -1});
      const float ax = std::abs(d.x), ay = std::abs(d.y), az = std::abs(d.z);
      int face;
      float a, b, m;
      // The largest component chooses the face. Dividing the other two by it keeps them in -1…1.
      if (ax >= ay && ax >= az) {
        m = ax;
        face = d.x > 0 ? 0 : 1;
        a = d.x > 0 ? -d.z : d.z;
        b = -d.y;
      } else if (ay >= az) {
        m = ay;
        face = d.y > 0 ? 2 : 3;
        a = d.x;
        b = d.y > 0 ? d.z : -d.z;
      } else {
        m = az;
        face = d.z > 0 ? 4 : 5;
        a = d.z > 0 ? d.x : -d.x;
        b = -d.y;
      }
      const StageImage& img = *scene.background[face];
      // Maps -1…1 to a column: direction (2, 0, -1) hits face 0 with a / m = 0.5, which is column
      // 192 of 256. The clamp catches exactly 1, which would fall one past the edge.
      const int c = std::clamp(int((a / m + 1) / 2 * img.width), 0, img.width - 1);
      const int r = std::clamp(int((b / m + 1) / 2 * img.height), 0, img.height - 1);
      const std::uint8_t* p = img.pixel(c, r);
      float* dst = t.px(x, y);
      dst[0] = unit[p[0]];
      dst[1] = unit[p[1]];
      dst[2] = unit[p[2]];
    }
}

// Draws one particle as a turned square facing the camera. It tests depth but never writes it, so
// particles do not cut holes in one another.
void splat(Target& t, const Camera& cam, const StageImage& img, Vec3 view, float size, float angle, Vec3 color,
           float alpha, bool add) {
  float sx, sy;
  if (!cam.project(view, sx, sy)) return;
  const float iz = -1 / view.z;
  // Half the particle's size in pixels: size 1 at depth 2 with f 1 and 400 rows gives 50. The cap
  // limits the work for a particle right at the camera.
  const float radius = std::min(size * 0.5f * cam.f * iz * cam.h * 0.5f, float(std::max(t.w, t.h)));
  if (radius < 0.35f) {
    if (radius <= 0) return;
  }
  const float r = std::max(radius, 0.5f);
  // A particle below half a pixel in radius is drawn at that radius and dimmed by the ratio of
  // areas instead: radius 0.25 gives a cover of 0.25. Distant particles thus fade out and do not
  // flicker between pixel centres.
  const float cover = radius < 0.5f ? (radius / 0.5f) * (radius / 0.5f) : 1;
  const int x0 = std::max(0, int(sx - r)), x1 = std::min(t.w - 1, int(sx + r));
  const int y0 = std::max(t.y0, int(sy - r)), y1 = std::min(t.y1 - 1, int(sy + r));
  const float ca = std::cos(angle), sa = std::sin(angle);
  for (int y = y0; y <= y1; ++y)
    for (int x = x0; x <= x1; ++x) {
      const std::size_t idx = std::size_t(y) * t.w + x;
      if (iz <= t.depth[idx]) continue;
      const float dx = (x + 0.5f - sx) / r, dy = (y + 0.5f - sy) / r;
      // Turns the pixel's offset into image coordinates; pixels of the box outside the turned
      // square fall out of 0…1 and are skipped.
      const float u = (ca * dx - sa * dy) * 0.5f + 0.5f, v = (sa * dx + ca * dy) * 0.5f + 0.5f;
      if (u < 0 || u >= 1 || v < 0 || v >= 1) continue;
      const std::uint8_t* p = img.pixel(std::min(int(u * img.width), img.width - 1), std::min(int(v * img.height), img.height - 1));
      const float a = unit[p[3]] * alpha * cover;
      if (a <= 0.001f) continue;
      float* dst = t.color + idx * 3;
      if (add) {
        dst[0] += unit[p[0]] * color.x * alpha * cover;
        dst[1] += unit[p[1]] * color.y * alpha * cover;
        dst[2] += unit[p[2]] * color.z * alpha * cover;
      } else {
        // The texel is not multiplied by its own alpha here, because stageImage stores colours
        // premultiplied.
        dst[0] = dst[0] * (1 - a) + unit[p[0]] * color.x * alpha * cover;
        dst[1] = dst[1] * (1 - a) + unit[p[1]] * color.y * alpha * cover;
        dst[2] = dst[2] * (1 - a) + unit[p[2]] * color.z * alpha * cover;
      }
    }
}

}  // namespace

namespace stageframe {
namespace {

// One see-through material puts the whole node among the transparent ones. Alpha inside a texture
// is not considered.
bool isTransparent(const StageNode& n, float opacity) {
  if (opacity < 0.999f) return true;
  for (const auto& m : n.materials)
    if (m->blend == StageMaterialData::Blend::add || !m->writesDepth || m->transparency < 0.999f) return true;
  return false;
}

// Keeps position and scale and replaces the rotation with the camera's.
Mat4 billboarded(const Mat4& world, Quat cameraOrientation) {
  Vec3 p, s;
  Quat q;
  decompose(world, p, q, s);
  return compose(p, cameraOrientation, s);
}

void collect(const StageNode& node, const Mat4& parent, float opacity, const Camera& cam, std::vector<Drawable>& out,
             std::vector<LightIn>& lights, std::vector<std::pair<const StageParticleSystem*, float>>& systems) {
  if (node.hidden) return;
  Mat4 world = parent * node.transform();
  if (node.billboard) world = billboarded(world, cam.orientation);
  const float o = opacity * node.opacity;
  if (node.light && node.light->intensity > 0) {
    const StageLight& l = *node.light;
    // An intensity of 1000 leaves the light's colour unchanged.
    lights.push_back({l.kind, l.color * (l.intensity / 1000.f), transformPoint(world, {}),
                      normalize(transformVector(world, {0, 0, -1})), l.attenuationStart, l.attenuationEnd});
  }
  for (const auto& s : node.particleSystems) systems.push_back({s.get(), o});
  if (node.geometry && !node.geometry->indices.empty() && !node.materials.empty() && o > 0.001f) {
    Mat4 g = world;
    // The pivot shifts only the node's own geometry; its light and children keep using world.
    if (!(node.pivot == Mat4{})) g = world * inverseRigid(node.pivot);
    // Sorting goes by the centre of the bounds, since a mesh may lie far from its node's origin.
    const Vec3 c = transformPoint(g, (node.geometry->boundsMin + node.geometry->boundsMax) * 0.5f);
    out.push_back({&node, g, o, node.renderingOrder, length(c - cam.eye), isTransparent(node, o)});
  }
  for (const auto& child : node.children()) collect(*child, world, o, cam, out, lights, systems);
}

// The list is passed apart from the system because trails and spawned particles live in their
// parent system but take their look from another. The sprites keep pointers to the system's image,
// so the stage must outlive them unchanged.
void collectSprites(const Camera& cam, const StageParticleSystem& s, const std::vector<StageParticle>& list,
                    const StageScene& scene, float opacity, std::vector<Sprite>& out) {
  if (!s.image || list.empty()) return;
  const bool add = s.blend == StageParticleSystem::Blend::add;
  std::vector<std::pair<float, const StageParticle*>> order;
  order.reserve(list.size());
  for (const auto& p : list) order.push_back({cam.toView(p.position).z, &p});
  // View z is negative ahead of the camera, so ascending order is farthest first: -9 comes before
  // -2. Additive particles give the same sum in any order and skip the sort.
  if (!add) std::stable_sort(order.begin(), order.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  for (const auto& [z, p] : order) {
    if (z > -cam.zNear) continue;
    // A particle without a lifetime is read at the end of its curves.
    const float life = p->life > 0 ? std::clamp(p->age / p->life, 0.f, 1.f) : 1;
    const float o = (s.opacityCurve.empty() ? 1 : s.opacityCurve.at(life)) * opacity;
    if (o <= 0.003f) continue;
    const float size = p->size * (s.sizeCurve.empty() ? 1 : s.sizeCurve.at(life));
    Vec3 color = s.colorCurve.empty() ? p->color : s.colorCurve.colorAt(life);
    color = color * s.intensity;
    if (scene.fog) {
      const StageFog& f = *scene.fog;
      const float dist = length(p->position - cam.eye);
      const float k = f.end > f.start ? std::clamp((dist - f.start) / (f.end - f.start), 0.f, 1.f) : 0;
      color = add ? color * (1 - k) : StageMath::mix(color, f.color, k);
    }
    out.push_back({s.image.get(), &s.image, cam.toView(p->position), transformVector(cam.view, p->velocity), size, p->angle, s.stretch,
                   color, o, add});
  }
}

}  // namespace

// Used by both render and project, so a projected point agrees with the picture when both get the
// same size.
Camera cameraOf(const PortalStage& stage, QSize size) {
  Camera cam;
  const Mat4 world = stage.cameraNode->worldTransform();
  cam.view = inverseRigid(world);
  cam.eye = transformPoint(world, {});
  cam.orientation = orientationOf(world);
  // fieldOfView is the full vertical angle in degrees, and dividing by 360 halves it on the way to
  // radians: 90 gives f = 1.
  cam.f = 1 / std::tan(stage.camera().fieldOfView * floatPi / 360);
  cam.aspect = float(size.width()) / float(std::max(size.height(), 1));
  cam.zNear = stage.camera().zNear;
  cam.zFar = stage.camera().zFar;
  cam.w = size.width();
  cam.h = size.height();
  return cam;
}

// Gathers and orders all that a frame needs. The result points into the stage's nodes and images,
// so the stage must not change while the frame is in use.
Frame collectFrame(const PortalStage& stage, QSize size) {
  Frame f;
  f.cam = cameraOf(stage, size);
  std::vector<std::pair<const StageParticleSystem*, float>> systems;
  collect(*stage.scene.root, Mat4{}, 1, f.cam, f.drawables, f.lights, systems);
  // Opaque meshes go first, nearest first, so the depth test can reject hidden pixels before they
  // are shaded. Transparent ones follow farthest first, as blending needs. Within each group the
  // rendering order outranks distance.
  std::stable_sort(f.drawables.begin(), f.drawables.end(), [](const Drawable& a, const Drawable& b) {
    if (a.transparent != b.transparent) return !a.transparent;
    if (a.order != b.order) return a.order < b.order;
    return a.transparent ? a.distance > b.distance : a.distance < b.distance;
  });
  for (const auto& [s, o] : systems) {
    collectSprites(f.cam, *s, s->particles(), stage.scene, o, f.sprites);
    if (s->onLiving) collectSprites(f.cam, *s->onLiving, s->trails(), stage.scene, o, f.sprites);
    if (s->onDying) collectSprites(f.cam, *s->onDying, s->spawned(), stage.scene, o, f.sprites);
  }
  // Particles go after the world and before the overlays drawn on top of everything.
  f.overlays = f.drawables.size();
  // Transparent drawables are already sorted by order, so everything from the first one at 100 or
  // more is an overlay: an opaque mesh followed by orders 0, 5, 100 and 200 gives overlays = 3. An
  // opaque mesh stays in the world whatever its order.
  for (std::size_t i = 0; i < f.drawables.size(); ++i)
    if (f.drawables[i].transparent && f.drawables[i].order >= 100) {
      f.overlays = i;
      break;
    }
  return f;
}

}  // namespace stageframe

// Gives the pixel position of a world point, or nothing when the camera cannot project it.
std::optional<QPointF> StageRenderer::project(const PortalStage& stage, QSize size, Vec3 point) {
  const Camera cam = stageframe::cameraOf(stage, size);
  float x, y;
  if (!cam.project(cam.toView(point), x, y)) return std::nullopt;
  return QPointF(x, y);
}

QImage StageRenderer::render(const PortalStage& stage, QSize size, StageRenderStats* stats) {
  const int w = std::max(size.width(), 1), h = std::max(size.height(), 1);
  Target t;
  t.w = w;
  t.h = h;
  // The buffers stay with the drawing thread from frame to frame (the bands'
  // threads reach them through `t`, never by name: theirs would be their own).
  thread_local std::vector<float> colorBuffer, depthBuffer;
  // assign clears the last frame's values but reuses the memory when the size has not grown.
  colorBuffer.assign(std::size_t(w) * h * 3, 0.f);
  depthBuffer.assign(std::size_t(w) * h, 0.f);
  t.color = colorBuffer.data();
  t.depth = depthBuffer.data();
  t.y1 = h;
  Frame frame = collectFrame(stage, QSize(w, h));
  const Camera& cam = frame.cam;
  const std::vector<Drawable>& drawables = frame.drawables;
  const std::vector<LightIn>& lights = frame.lights;
  const std::vector<Sprite>& sprites = frame.sprites;
  const std::size_t overlays = frame.overlays;
  std::vector<std::vector<V>> vertices(drawables.size());

  // Each band of rows is drawn on its own thread from the same ordered lists, so
  // every pixel sees the same operations in the same order whatever the split.
  const int bands = std::clamp(PortalFramePainter::pool().maxThreadCount() * 2, 1, 8);
  std::vector<int> triangleCounts(bands, 0);
  const auto work = [&](int band, bool prepare) {
    if (prepare) {
      // Bands take every bands-th drawable, so of four bands the second prepares 1, 5, 9 and so
      // on. Each vertex list has a single writer.
      for (std::size_t i = band; i < drawables.size(); i += bands) vertices[i] = prepareMesh(cam, drawables[i], lights, stage.scene);
      return;
    }
    Target part = t;
    // Dividing after multiplying leaves no gap or overlap between bands: 10 rows in 4 bands split
    // at 0, 2, 5, 7 and 10. The packing pass below uses the same split.
    part.y0 = h * band / bands;
    part.y1 = h * (band + 1) / bands;
    drawBackground(part, cam, stage.scene);
    const auto mesh = [&](std::size_t i) { drawMesh(part, cam, drawables[i], vertices[i], stage.scene, &triangleCounts[band]); };
    for (std::size_t i = 0; i < overlays; ++i) mesh(i);
    for (const Sprite& sp : sprites) splat(part, cam, *sp.image, sp.view, sp.size, sp.angle, sp.color, sp.alpha, sp.add);
    for (std::size_t i = overlays; i < drawables.size(); ++i) mesh(i);
  };
  // Two separate passes, because a band draws all the drawables and so needs vertices that other
  // bands prepared.
  for (bool prepare : {true, false}) PortalFramePainter::parallelFor(bands, [&](int band) { work(band, prepare); });
  const int triangles = triangleCounts[0];
  const int particles = int(sprites.size());

  QImage image(w, h, QImage::Format_RGB32);
  const float vignette = stage.camera().vignettingIntensity;
  // Fetched once before the threads start, since the non-const bits() may detach the image's data.
  uchar* const bits = image.bits();
  const qsizetype stride = image.bytesPerLine();
  // The vignette's horizontal term, once per column for every row.
  thread_local std::vector<float> columns;
  columns.resize(std::size_t(w));
  for (int x = 0; x < w; ++x) {
    const float dx = (x + 0.5f) / w * 2 - 1;
    columns[std::size_t(x)] = dx * dx;
  }
  // A plain pointer for the bands to capture: naming columns on another thread would reach that
  // thread's own vector.
  const float* const across = columns.data();
  PortalFramePainter::parallelFor(bands, [&](int band) {
    for (int y = h * band / bands; y < h * (band + 1) / bands; ++y) {
    auto* line = reinterpret_cast<QRgb*>(bits + stride * y);
    const float dy = (y + 0.5f) / h * 2 - 1, dy2 = dy * dy;
    for (int x = 0; x < w; ++x) {
      const float* c = t.color + (std::size_t(y) * w + x) * 3;
      // The squared distance from the centre is 0 in the middle and nearly 2 in the corners, so at
      // intensity 1 the corners keep about 0.75 of their brightness and the middles of the edges
      // about 0.875.
      const float k = 1 - vignette * 0.25f * std::min(across[x] + dy2, 2.f) * 0.5f;
      // A colour that is not a number (a degenerate normal, a zero-length light) draws black.
      const auto byte = [k](float v) { const float c = v * k; return c >= 0 ? int(std::min(c, 1.f) * 255 + 0.5f) : 0; };
      line[x] = qRgb(byte(c[0]), byte(c[1]), byte(c[2]));
    }
    }
  });
  if (stats) *stats = {triangles, particles};
  return image;
}

// Converts to the four-byte premultiplied layout that the samplers read. A null image gives a null
// reference, which contentsColor and collectSprites treat as no image.
StageImageRef stageImage(const QImage& source) {
  if (source.isNull()) return nullptr;
  const QImage img = source.convertToFormat(QImage::Format_RGBA8888_Premultiplied);
  auto out = std::make_shared<StageImage>();
  out->width = img.width();
  out->height = img.height();
  out->rgba.resize(std::size_t(img.width()) * img.height() * 4);
  // Copied row by row because a QImage's rows may be spaced wider than their pixels, while rgba is
  // packed without gaps.
  for (int y = 0; y < img.height(); ++y)
    std::copy_n(img.constScanLine(y), std::size_t(img.width()) * 4, out->rgba.data() + std::size_t(y) * img.width() * 4);
  return out;
}

}  // namespace zazur
