/*
 * Implements the rotation, transform and curve arithmetic under the scene graph and the particles.
 * Products read right to left: in a * b, b acts first, for quaternions and matrices alike.
 * compose() builds translation · rotation · scale, and decompose() takes it apart again for
 * orientationOf() and inverseRigid(). Degenerate input such as zero-length axes mostly falls back
 * to a neutral result rather than dividing by zero.
 */
#include "core/portal/stage/StageMath.h"

#include <algorithm>

namespace zazur::stage {

Quat operator*(Quat a, Quat b) {
  return {a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y, a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x,
          a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w, a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z};
}

// Expands q·v·q⁻¹ into two cross products. That holds only for a unit quaternion, so callers
// normalise first.
Vec3 rotate(Quat q, Vec3 v) {
  const Vec3 u{q.x, q.y, q.z};
  const Vec3 t = cross(u, v) * 2.f;
  return v + t * q.w + cross(u, t);
}

// A zero axis leaves the vector part zero, and rotate() then returns its input unchanged.
Quat axisAngle(Vec3 axis, float angle) {
  const Vec3 a = normalize(axis);
  const float s = std::sin(angle / 2);
  return {a.x * s, a.y * s, a.z * s, std::cos(angle / 2)};
}

Quat normalized(Quat q) {
  const float l = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
  // Written as a negated test so that a NaN length also gives the identity.
  if (!(l > 0)) return {};
  return {q.x / l, q.y / l, q.z / l, q.w / l};
}

Quat shortestArc(Vec3 a, Vec3 b) {
  a = normalize(a);
  b = normalize(b);
  const float d = dot(a, b);
  // For nearly opposite vectors both the cross product and 1 + d vanish, so the axis has to be
  // picked. x serves unless a lies along it, then z does.
  if (d < -0.999999f) {
    Vec3 axis = cross(Vec3{1, 0, 0}, a);
    if (length(axis) < 1e-6f) axis = cross(Vec3{0, 0, 1}, a);
    return axisAngle(axis, floatPi);
  }
  const Vec3 c = cross(a, b);
  // The parts are sin θ and 1 + cos θ, whose ratio is tan(θ/2), so normalising yields the
  // half-angle form. Turning x onto y gives (0, 0, 1, 1) / √2, a quarter turn about z.
  return normalized({c.x, c.y, c.z, 1 + d});
}

Quat fromEuler(Vec3 e) {
  return axisAngle({0, 0, 1}, e.z) * axisAngle({0, 1, 0}, e.y) * axisAngle({1, 0, 0}, e.x);
}

Quat slerp(Quat q0, Quat q1, float t) {
  // q and -q are the same rotation; flipping the sign takes the shorter way round. It also keeps
  // the angle below at most a quarter turn, so s cannot reach zero.
  if (q0.x * q1.x + q0.y * q1.y + q0.z * q1.z + q0.w * q1.w < 0) q1 = {-q1.x, -q1.y, -q1.z, -q1.w};
  const auto len = [](float a, float b, float c, float d) { return std::sqrt(a * a + b * b + c * c + d * d); };
  // The atan2 form stays accurate for nearly equal quaternions, where an arc cosine loses
  // precision.
  const float angle = 2 * std::atan2(len(q0.x - q1.x, q0.y - q1.y, q0.z - q1.z, q0.w - q1.w),
                                     len(q0.x + q1.x, q0.y + q1.y, q0.z + q1.z, q0.w + q1.w));
  const auto sinc = [](float x) { return x == 0 ? 1.f : std::sin(x) / x; };
  // sin(k·angle)/sin(angle) written through sin(x)/x so equal quaternions stay finite.
  const float s = sinc(angle);
  const float w0 = (1 - t) * sinc((1 - t) * angle) / s;
  const float w1 = t * sinc(t * angle) / s;
  return normalized({w0 * q0.x + w1 * q1.x, w0 * q0.y + w1 * q1.y, w0 * q0.z + w1 * q1.z, w0 * q0.w + w1 * q1.w});
}

Mat4 operator*(const Mat4& a, const Mat4& b) {
  Mat4 r;
  for (int j = 0; j < 4; ++j) {
    const Vec4& bc = b.c[j];
    const float k[4] = {bc.x, bc.y, bc.z, bc.w};
    Vec4 out{};
    for (int i = 0; i < 4; ++i) {
      out.x += a.c[i].x * k[i];
      out.y += a.c[i].y * k[i];
      out.z += a.c[i].z * k[i];
      out.w += a.c[i].w * k[i];
    }
    r.c[j] = out;
  }
  return r;
}

Vec3 transformPoint(const Mat4& m, Vec3 p) {
  return {m.c[0].x * p.x + m.c[1].x * p.y + m.c[2].x * p.z + m.c[3].x,
          m.c[0].y * p.x + m.c[1].y * p.y + m.c[2].y * p.z + m.c[3].y,
          m.c[0].z * p.x + m.c[1].z * p.y + m.c[2].z * p.z + m.c[3].z};
}

// Leaves out the translation but keeps the scale, so a direction needs normalising afterwards.
Vec3 transformVector(const Mat4& m, Vec3 v) {
  return {m.c[0].x * v.x + m.c[1].x * v.y + m.c[2].x * v.z, m.c[0].y * v.x + m.c[1].y * v.y + m.c[2].y * v.z,
          m.c[0].z * v.x + m.c[1].z * v.y + m.c[2].z * v.z};
}

Mat4 compose(Vec3 p, Quat q, Vec3 s) {
  const Vec3 x = rotate(q, {s.x, 0, 0}), y = rotate(q, {0, s.y, 0}), z = rotate(q, {0, 0, s.z});
  Mat4 m;
  m.c[0] = {x.x, x.y, x.z, 0};
  m.c[1] = {y.x, y.y, y.z, 0};
  m.c[2] = {z.x, z.y, z.z, 0};
  m.c[3] = {p.x, p.y, p.z, 1};
  return m;
}

Mat4 translation(Vec3 t) { return compose(t, {}, {1, 1, 1}); }

Quat orientationOf(const Mat4& m) {
  Vec3 p, s;
  Quat q;
  decompose(m, p, q, s);
  return q;
}

// The scale is read from the column lengths and is therefore never negative; a mirrored transform
// is not recovered.
void decompose(const Mat4& m, Vec3& p, Quat& q, Vec3& s) {
  p = {m.c[3].x, m.c[3].y, m.c[3].z};
  Vec3 x{m.c[0].x, m.c[0].y, m.c[0].z}, y{m.c[1].x, m.c[1].y, m.c[1].z}, z{m.c[2].x, m.c[2].y, m.c[2].z};
  s = {length(x), length(y), length(z)};
  x = normalize(x);
  y = normalize(y);
  z = normalize(z);
  // Each branch divides by four times a quaternion component that is well away from zero. The
  // identity has tr = 3, so k = 4 and w = 1. A half turn about x has tr = -1 and takes the second
  // branch, with k = 4 and x = 1.
  const float tr = x.x + y.y + z.z;
  if (tr > 0) {
    const float k = std::sqrt(tr + 1) * 2;
    q = {(y.z - z.y) / k, (z.x - x.z) / k, (x.y - y.x) / k, 0.25f * k};
  } else if (x.x > y.y && x.x > z.z) {
    const float k = std::sqrt(1 + x.x - y.y - z.z) * 2;
    q = {0.25f * k, (y.x + x.y) / k, (z.x + x.z) / k, (y.z - z.y) / k};
  } else if (y.y > z.z) {
    const float k = std::sqrt(1 + y.y - x.x - z.z) * 2;
    q = {(y.x + x.y) / k, 0.25f * k, (z.y + y.z) / k, (z.x - x.z) / k};
  } else {
    const float k = std::sqrt(1 + z.z - x.x - y.y) * 2;
    q = {(z.x + x.z) / k, (z.y + y.z) / k, 0.25f * k, (x.y - y.x) / k};
  }
  q = normalized(q);
}

Mat4 inverseRigid(const Mat4& m) {
  Vec3 p, s;
  Quat q;
  decompose(m, p, q, s);
  const Quat qi{-q.x, -q.y, -q.z, q.w};
  // A collapsed axis gets 0 instead of an infinite inverse scale.
  const Vec3 si{s.x > 0 ? 1 / s.x : 0, s.y > 0 ? 1 / s.y : 0, s.z > 0 ? 1 / s.z : 0};
  // (T·R·S)⁻¹ = S⁻¹·R⁻¹·T⁻¹
  Mat4 r = compose({}, qi, {1, 1, 1});
  // The inverse scale must act after the rotation, while compose() applies scale first, so the two
  // need separate matrices.
  Mat4 sc = compose({}, {}, si);
  return sc * r * translation(-p);
}

Vec3 hsb(float h, float s, float v) {
  // The double fmod wraps negative hues too: -0.25 becomes 0.75, which lands halfway through
  // sector 4.
  h = std::fmod(std::fmod(h, 1.f) + 1.f, 1.f) * 6;
  const int k = int(h) % 6;
  const float f = h - std::floor(h), p = v * (1 - s), q = v * (1 - s * f), t = v * (1 - s * (1 - f));
  switch (k) {
    case 0: return {v, t, p};
    case 1: return {q, v, p};
    case 2: return {p, v, t};
    case 3: return {p, q, v};
    case 4: return {t, p, v};
    default: return {v, p, q};
  }
}

namespace StageMath {

Vec3 mix(Vec3 a, Vec3 b, double t) { return a + (b - a) * float(t); }

Vec3 spline(const std::vector<Vec3>& points, double t) {
  if (points.empty()) return {};
  if (points.size() == 1) return points[0];
  // NaN would pass through the min and max below and make the conversion to int undefined.
  if (std::isnan(t)) t = 0;
  const double n = double(points.size() - 1);
  // Staying just under n keeps points[i + 1] in range at t = 1.
  const double g = std::max(std::min(t * n, n - 0.000001), 0.0);
  const int i = int(std::floor(g));
  const float s = float(g - i);
  const int last = int(points.size()) - 1;
  // The end points stand in for their missing neighbours.
  const Vec3 p0 = points[std::max(i - 1, 0)], p1 = points[i], p2 = points[i + 1], p3 = points[std::min(i + 2, last)];
  return (p1 * 2.f + (p2 - p0) * s + (p0 * 2.f - p1 * 5.f + p2 * 4.f - p3) * (s * s) +
          (p1 * 3.f - p0 - p2 * 3.f + p3) * (s * s * s)) *
         0.5f;
}

}  // namespace StageMath

}  // namespace zazur::stage
