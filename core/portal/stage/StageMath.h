#pragma once
// Small float vector, quaternion and matrix types of the 3D stages, with the
// stages' path maths: linear mixing and a Catmull-Rom spline.

#include <array>
#include <cmath>
#include <vector>

namespace zazur::stage {

struct Vec2 {
  float x = 0, y = 0;
  bool operator==(const Vec2&) const = default;
};

struct Vec3 {
  float x = 0, y = 0, z = 0;
  Vec3 operator+(Vec3 o) const { return {x + o.x, y + o.y, z + o.z}; }
  Vec3 operator-(Vec3 o) const { return {x - o.x, y - o.y, z - o.z}; }
  Vec3 operator-() const { return {-x, -y, -z}; }
  Vec3 operator*(float k) const { return {x * k, y * k, z * k}; }
  Vec3 operator*(Vec3 o) const { return {x * o.x, y * o.y, z * o.z}; }
  Vec3 operator/(float k) const { return {x / k, y / k, z / k}; }
  Vec3& operator+=(Vec3 o) { return *this = *this + o; }
  bool operator==(const Vec3&) const = default;
};
inline Vec3 operator*(float k, Vec3 v) { return v * k; }

struct Vec4 {
  float x = 0, y = 0, z = 0, w = 0;
  bool operator==(const Vec4&) const = default;
};

inline float dot(Vec3 a, Vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline Vec3 cross(Vec3 a, Vec3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
inline float length(Vec3 a) { return std::sqrt(dot(a, a)); }
inline Vec3 normalize(Vec3 a) {
  const float l = length(a);
  return l > 0 ? a / l : Vec3{};
}

// Unit quaternion, vector part (x, y, z) and real part w.
struct Quat {
  float x = 0, y = 0, z = 0, w = 1;
  bool operator==(const Quat&) const = default;
};
Quat operator*(Quat a, Quat b);
Vec3 rotate(Quat q, Vec3 v);
Quat axisAngle(Vec3 axis, float angle);
// The shortest-arc rotation turning the unit vector a onto the unit vector b;
// for opposite vectors a half turn about an axis perpendicular to a.
Quat shortestArc(Vec3 a, Vec3 b);
Quat fromEuler(Vec3 euler);  // x, then y, then z applied as z·y·x
Quat normalized(Quat q);
Quat slerp(Quat a, Quat b, float t);

// Column-major 4 × 4 matrix: c[0..3] are the columns.
struct Mat4 {
  std::array<Vec4, 4> c{Vec4{1, 0, 0, 0}, Vec4{0, 1, 0, 0}, Vec4{0, 0, 1, 0}, Vec4{0, 0, 0, 1}};
  bool operator==(const Mat4&) const = default;
};
Mat4 operator*(const Mat4& a, const Mat4& b);
Vec3 transformPoint(const Mat4& m, Vec3 p);
Vec3 transformVector(const Mat4& m, Vec3 v);
Mat4 compose(Vec3 position, Quat orientation, Vec3 scale);
Mat4 translation(Vec3 t);
// Splits a transform without shear into position, orientation and scale.
void decompose(const Mat4& m, Vec3& position, Quat& orientation, Vec3& scale);
Quat orientationOf(const Mat4& m);
Mat4 inverseRigid(const Mat4& m);  // inverse of a rotation and translation (and positive scale)

inline constexpr float floatPi = 3.1415925f;

// Colour of a hue, saturation and brightness (all 0…1).
Vec3 hsb(float hue, float saturation, float brightness);

namespace StageMath {
Vec3 mix(Vec3 a, Vec3 b, double t);
Vec3 spline(const std::vector<Vec3>& points, double t);
inline double clamp01(double v) { return v < 0 ? 0 : (v > 1 ? 1 : v); }
inline double smooth(double x) { return (3 - 2 * x) * x * x; }
}  // namespace StageMath

}  // namespace zazur::stage
