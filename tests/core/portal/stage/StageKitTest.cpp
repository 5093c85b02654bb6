/*
 * Pins the building blocks that stages are made of: noise, random numbers, images, meshes, splines
 * and particle systems. Inputs are small enough for the results to be worked out by hand, and
 * exact equality is used where a result must repeat bit for bit. Meshes are checked through their
 * shared layout, where indices pick out positions and normals in threes. Particle systems are
 * driven by repeated calls that advance time, with the birth rate and seed set beforehand.
 */
#include "core/portal/stage/StageKit.h"

#include <gtest/gtest.h>

#include <cmath>

namespace zazur::stage {
namespace {

TEST(StageNoise, LatticeSeedsAndRange) {
  // Seed 0 at the origin gives exactly zero, so this point can be compared without a tolerance.
  EXPECT_EQ(StageNoise::value(0, 0, 0, 0), 0.f);
  const float a = StageNoise::value(3, -2, 5, 7);
  EXPECT_EQ(a, StageNoise::value(3, -2, 5, 7));
  EXPECT_NE(a, StageNoise::value(3, -2, 5, 8));
  // Between lattice points the value stays within the range and is continuous.
  float last = StageNoise::value(0.0f, 0.3f, 0.7f, 1);
  // The walk covers x from 0 to 2 in steps of 0.01 and so crosses the lattice plane at x = 1,
  // where a mismatch between neighbouring cells would show as a jump.
  for (int i = 1; i <= 200; ++i) {
    const float v = StageNoise::value(i * 0.01f, 0.3f, 0.7f, 1);
    EXPECT_GE(v, 0.f);
    EXPECT_LE(v, 1.f);
    EXPECT_LT(std::abs(v - last), 0.05f);
    last = v;
  }
  const float f = StageNoise::fbm(1.3f, 2.7f, 0, 4, 3);
  EXPECT_GE(f, 0.f);
  EXPECT_LE(f, 1.f);
}

TEST(StageRandom, LinearCongruentialSequence) {
  StageRandom r(0);
  // From seed 0 the multiplied term vanishes, so the first state is the increment alone. Dropping
  // 11 bits leaves the 53 that a double holds exactly, and scaling by 2^-53 puts the result in [0,
  // 1), here about 0.078.
  const double expected = double(1442695040888963407ull >> 11) * 0x1.0p-53;
  EXPECT_DOUBLE_EQ(r.next(), expected);
  StageRandom a(42), b(42);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(a.next(), b.next());
}

TEST(StageArt, PixelsStorePremultipliedClampedBytes) {
  // Colour is clamped before it is multiplied by alpha, and bytes are truncated. Red 2 becomes 1,
  // then 0.5 * 255 = 127.5 gives 127; multiplying first would give 255. Blue is 0.25 * 255 =
  // 63.75, stored as 63.
  const auto image = StageArt::pixels(2, 1, [](float, float) { return Vec4{2, -1, 0.5f, 0.5f}; });
  const std::uint8_t* p = image->pixel(0, 0);
  EXPECT_EQ(p[0], 127);
  EXPECT_EQ(p[1], 0);
  EXPECT_EQ(p[2], 63);
  EXPECT_EQ(p[3], 127);
}

TEST(StageArt, CardPlaceholderAndCrop) {
  const auto empty = StageArt::card(nullptr, 0.75);
  // The height is fixed at 512 and the width follows the aspect: 512 * 0.75 = 384.
  EXPECT_EQ(empty->width, 384);
  EXPECT_EQ(empty->height, 512);
  EXPECT_NEAR(empty->pixel(192, 256)[0], 0.85 * 255, 1.5);  // the grey placeholder
  EXPECT_NEAR(empty->pixel(40, 256)[0], 0.16 * 255, 1.5);
  // A portrait picture: red top, green middle, blue bottom thirds.
  StageImage portrait;
  portrait.width = 30;
  portrait.height = 90;
  portrait.rgba.resize(30 * 90 * 4);
  for (int y = 0; y < 90; ++y)
    for (int x = 0; x < 30; ++x) {
      std::uint8_t* p = portrait.pixel(x, y);
      p[0] = y < 30 ? 255 : 0;
      p[1] = y >= 30 && y < 60 ? 255 : 0;
      p[2] = y >= 60 ? 255 : 0;
      p[3] = 255;
    }
  // The card is filled and the excess cropped evenly. At aspect 2 the full width of 30 needs only
  // 15 of the 90 rows, about 37 to 52, which all lie in the green band.
  const auto wide = StageArt::card(&portrait, 2);
  EXPECT_EQ(wide->width, 1024);
  for (int y : {40, 256, 470}) {
    const std::uint8_t* p = wide->pixel(512, y);
    EXPECT_GT(p[1], 200) << y;  // only the middle band shows
    EXPECT_LT(p[0], 60) << y;
    EXPECT_LT(p[2], 60) << y;
  }
  // A phone-sent aspect that is not finite or not positive still gives a card.
  for (double bad : {std::nan(""), -1.0, 0.0}) EXPECT_EQ(StageArt::card(nullptr, bad)->width, 384);
}

TEST(StageArt, StarsAndWindows) {
  for (int i = 0; i < 2000; ++i) {
    const Vec3 d = normalize({std::sin(i * 0.37f), std::cos(i * 0.11f), std::sin(i * 0.05f + 1)});
    EXPECT_EQ(StageArt::stars(d, 0, 5), 0.f);
  }
  const auto& w = StageArt::windows();
  // Equal sizes are required before the loop uses one index for both buffers.
  ASSERT_EQ(w.color->rgba.size(), w.emission->rgba.size());
  int lit = 0;
  for (std::size_t i = 0; i < w.emission->rgba.size(); i += 4) {
    const bool black = w.emission->rgba[i] == 0 && w.emission->rgba[i + 1] == 0 && w.emission->rgba[i + 2] == 0;
    if (!black) {
      ++lit;
      // Emission is a masked copy of the colour image: a pixel is either black or identical in all
      // four channels.
      for (int k = 0; k < 4; ++k) EXPECT_EQ(w.emission->rgba[i + k], w.color->rgba[i + k]);
    }
  }
  // Without this count an entirely black emission image would pass the loop above.
  EXPECT_GT(lit, 1000);
  // Images are built once and shared.
  EXPECT_EQ(StageArt::dot().get(), StageArt::dot().get());
}

TEST(StageMesh, GridOrderNormalsAndLathe) {
  const auto quad = StageMesh::grid(2, 2, [](int r, int c) { return Vec3{float(c), 0, float(r)}; }, [](int, int) { return Vec2{}; });
  EXPECT_EQ(quad->positions.size(), 4u);
  // Rows run along z and columns along x, so the corners are numbered 0 and 1, then 2 and 3 behind
  // them. Both triangles wind so that their cross product points to +y, the side the normals must
  // agree with.
  EXPECT_EQ(quad->indices, (std::vector<std::uint32_t>{0, 2, 1, 1, 2, 3}));
  const auto flat = StageMesh::terrain(10, 6, 2, [](float, float) { return 0.f; });
  for (const Vec3& n : flat->normals) EXPECT_EQ(n, (Vec3{0, 1, 0}));
  // One row encloses no cells, so there are no triangles to derive normals from and they fall back
  // to straight up.
  const auto row = StageMesh::grid(1, 5, [](int, int c) { return Vec3{float(c), float(c * c), 0}; }, [](int, int) { return Vec2{}; });
  EXPECT_TRUE(row->indices.empty());
  for (const Vec3& n : row->normals) EXPECT_EQ(n, (Vec3{0, 1, 0}));
  const std::vector<LatheRow> profile{{1, 0}, {2, 1}, {1.5f, 2}, {1, 3}, {0.2f, 4}};
  // The radius wave makes three whole periods per turn, so it agrees at both ends of the sweep.
  const auto lathe = StageMesh::lathe(profile, 40, 2 * floatPi, [](float t, float) { return 1 + 0.1f * std::sin(3 * t); });
  // Forty segments need 41 vertices per ring, because the seam is stored twice, once for each end
  // of the texture. The two copies must coincide or the surface shows a gap.
  ASSERT_EQ(lathe->positions.size(), 5u * 41);
  for (int i = 0; i < 5; ++i) {
    const Vec3 first = lathe->positions[i * 41], last = lathe->positions[i * 41 + 40];
    EXPECT_NEAR(first.x, last.x, 1e-5);
    EXPECT_NEAR(first.z, last.z, 1e-5);
  }
  EXPECT_EQ(lathe->uvs[0].y, 1.f);
  EXPECT_EQ(lathe->uvs[4 * 41].y, 0.f);
}

TEST(StageMesh, TheTitleIsExtrudedWithAChamfer) {
  const auto title = StagePrimitive::text("GOL!", 3.4f, 0.9f);
  // Each triangle has one element number saying which part of the solid it belongs to.
  ASSERT_EQ(title->elements.size(), title->indices.size() / 3);
  // Fronts face the camera, backs away, and the chamfers lean between them
  // and the sides: one solid per stroke, not a grid of cubes.
  int chamfers = 0;
  for (std::size_t t = 0; t < title->elements.size(); ++t) {
    const Vec3 n = title->normals[title->indices[3 * t]];
    switch (title->elements[t]) {
      case 0: EXPECT_NEAR(n.z, 1, 1e-5); break;
      case 1: EXPECT_NEAR(n.z, -1, 1e-5); break;
      case 3:
        ++chamfers;
        // A 45 degree chamfer would give about 0.71; the limits exclude faces that are nearly side
        // or nearly front.
        EXPECT_GT(std::abs(n.z), 0.3f);
        EXPECT_LT(std::abs(n.z), 0.95f);
        break;
      default: break;
    }
    // Counter-clockwise seen from outside: fronts, backs and sides (a chamfer
    // sliver inside the G's tight inner corner may twist).
    const Vec3 a = title->positions[title->indices[3 * t]], b = title->positions[title->indices[3 * t + 1]],
               c = title->positions[title->indices[3 * t + 2]];
    const Vec3 face = cross(b - a, c - a);
    // Triangles with almost no area are skipped, since their cross product has no usable
    // direction. For the rest, a dot product above 0.5 means the winding agrees with the stored
    // normal to within 60 degrees.
    if (title->elements[t] != 3 && length(face) > 1e-6f) {
      EXPECT_GT(dot(normalize(face), n), 0.5f) << t;
    }
  }
  EXPECT_GT(chamfers, 100);
  EXPECT_NEAR(title->boundsMax.y - title->boundsMin.y, 3.4f, 0.05f);
  EXPECT_NEAR(title->boundsMax.z - title->boundsMin.z, 0.9f, 1e-4);
  // The O's counter is open: no face crosses its middle.
  const float oCentreX = 0.72f * 3.4f + 0.14f * 3.4f + 0.36f * 3.4f;
  for (std::size_t t = 0; t < title->elements.size(); ++t) {
    if (title->elements[t] != 0) continue;
    const Vec3 a = title->positions[title->indices[3 * t]];
    // The window is 0.6 wide and 1 high, centred on x = 4.148 and on y = 1.7, half the text
    // height.
    EXPECT_FALSE(std::abs(a.x - oCentreX) < 0.3f && std::abs(a.y - 1.7f) < 0.5f);
  }
}

TEST(StageMath, SplineAndMix) {
  const std::vector<Vec3> pts{{0, 0, 0}, {1, 2, 0}, {4, 0, 1}};
  EXPECT_EQ(StageMath::spline(pts, 0), pts[0]);
  const Vec3 end = StageMath::spline(pts, 1);
  EXPECT_NEAR(end.x, 4, 1e-4);
  EXPECT_NEAR(end.z, 1, 1e-4);
  // With three points, half way lands on the middle one, so the curve passes through its points
  // instead of only being pulled towards them.
  const Vec3 mid = StageMath::spline(pts, 0.5);
  EXPECT_NEAR(mid.x, 1, 1e-5);
  EXPECT_NEAR(mid.y, 2, 1e-5);
  EXPECT_EQ(StageMath::spline(pts, std::nan("")), pts[0]);
  // The factor is not clamped: 1.5 continues past the second point to one and a half times the
  // distance.
  EXPECT_EQ(StageMath::mix({0, 0, 0}, {2, 4, 6}, 1.5), (Vec3{3, 6, 9}));
}

TEST(StageFX, PresetsAndFixedStepParticles) {
  auto fire = StageFX::fire(1, 2, 0.5f, 10);
  fire->advance(1, Mat4{});
  EXPECT_TRUE(fire->particles().empty());  // no birth rate yet
  const auto run = [](std::uint64_t seed) {
    auto s = StageFX::sparks({1, 0.5f, 0.2f}, 1, 5, 0.1f, 2);
    s->seed = seed;
    s->birthRate = 300;
    // Thirty steps of 1/60 s make 0.5 s, and at 300 births per second that is 150 particles, none
    // of them expired yet.
    for (int i = 0; i < 30; ++i) s->advance(1.0 / 60, compose({1, 2, 3}, {}, {1, 1, 1}));
    return s;
  };
  const auto a = run(3), b = run(3), c = run(4);
  ASSERT_EQ(a->particles().size(), b->particles().size());
  EXPECT_EQ(a->particles().size(), 150u);
  for (std::size_t i = 0; i < a->particles().size(); ++i) EXPECT_EQ(a->particles()[i].position, b->particles()[i].position);
  // The seed has to reach the particles, otherwise every system would emit the same pattern.
  EXPECT_NE(a->particles()[0].velocity, c->particles()[0].velocity);
  // A one-shot burst stops after its emission duration.
  auto burst = StageFX::burst(StageFX::sparks({1, 1, 1}, 2, 5, 0.1f, 0), 6000);
  burst->advance(0.5, Mat4{});
  // At 6000 per second, 300 births correspond to 0.05 s of emission, although time advanced by 0.5
  // s.
  EXPECT_EQ(burst->born(), 300u);
  EXPECT_EQ(fire->opacityCurve.at(0.08f), 1.f);
  EXPECT_NEAR(fire->sizeCurve.at(0.75f), 1.3f, 1e-5);
}

}  // namespace
}  // namespace zazur::stage
