/*
 * Checks the portal effect in two steps: a moment of the presentation becomes a frame of
 * strengths, and a whole input becomes the numbers handed to the shader. The strengths are
 * compared row by row with values worked out by hand. The uniforms test starts from one input and
 * changes it as it goes, so its later checks depend on the flags set before them.
 */
#include "core/portal/PortalFX.h"

#include <gtest/gtest.h>

#include <limits>

namespace zazur {
namespace {

// The fifth member stays at 2.0 throughout, so rows differ only in the values they pass.
PortalMoment moment(double cross, double arrive, double land, double leave, std::optional<double> since) {
  return {cross, arrive, land, leave, 2.0, since};
}

TEST(PortalFX, StrengthsAlongThePresentation) {
  struct Case {
    const char* what;
    PortalMoment m;
    bool reduce;
    PortalFXFrame expected;
  };
  // Intensity is the larger of cross and arrive, faded by land and leave: landing gives 1 × (1 −
  // 0.25) = 0.75, and leaving 0.8 × (1 − 0.5) = 0.4. The veil is 0.32 of it, so 0.24 on landing.
  // Reduced motion halves the flash and removes distortion and particles. A release time slightly
  // below zero is treated as zero.
  const Case cases[] = {
      // intensity approach burst ripple flash veil distortion particles
      {"dragging", moment(0.6, 0.2, 0, 0, std::nullopt), false, {0.6, 0.6, 0, 0, 0, 0.32 * 0.6, 0.6, 0.6}},
      {"release", moment(1, 0.1, 0, 0, 0.0), false, {1, 1, 0, 0, 1, 0.32, 1, 1}},
      {"release, reduced", moment(1, 0.1, 0, 0, 0.0), true, {1, 1, 0, 0, 0.5, 0.32, 0, 0}},
      {"half a second on", moment(0.2, 0.3, 0, 0, 0.5), false, {0.3, 0.5, 0.5, 0, 0, 0.32 * 0.3, 0.3, 0.5}},
      {"burst done", moment(0, 0, 0, 0, 1.5), false, {0, 0, 1, 0, 0, 0, 0, 0}},
      {"landing", moment(1, 1, 0.25, 0, 3.0), false, {0.75, 0, 1, 0.25, 0, 0.24, 0.75, 0.75}},
      {"leaving", moment(0.8, 0, 0, 0.5, std::nullopt), false, {0.4, 0.4, 0, 0, 0, 0.32 * 0.4, 0.4, 0.4}},
      {"before the phone's clock", moment(1, 0, 0, 0, -0.1), false, {1, 1, 0, 0, 1, 0.32, 1, 1}},
  };
  for (const auto& c : cases) {
    const PortalFXFrame f = PortalFX::frame(c.m, c.reduce);
    EXPECT_NEAR(f.intensity, c.expected.intensity, 1e-12) << c.what;
    EXPECT_NEAR(f.approach, c.expected.approach, 1e-12) << c.what;
    EXPECT_NEAR(f.burst, c.expected.burst, 1e-12) << c.what;
    EXPECT_NEAR(f.ripple, c.expected.ripple, 1e-12) << c.what;
    EXPECT_NEAR(f.flash, c.expected.flash, 1e-12) << c.what;
    EXPECT_NEAR(f.veil, c.expected.veil, 1e-12) << c.what;
    EXPECT_NEAR(f.distortion, c.expected.distortion, 1e-12) << c.what;
    EXPECT_NEAR(f.particles, c.expected.particles, 1e-12) << c.what;
  }
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // NaN and negative inputs count as no strength, so they cannot reach the drawing.
  EXPECT_TRUE(PortalFX::isAtRest(PortalFX::frame(moment(nan, -1, nan, nan, std::nullopt), false)));
  EXPECT_TRUE(PortalFX::isAtRest(PortalFX::frame(moment(0, 0, 0, 0, 2.0), false)));
  // All four inputs are zero, but the burst is still halfway, so drawing must go on.
  EXPECT_FALSE(PortalFX::isAtRest(PortalFX::frame(moment(0, 0, 0, 0, 0.5), false)));
}

TEST(PortalFX, UniformsOfOneFrame) {
  PortalFXInput in;
  in.screen = {1440, 900};
  in.moment = moment(1, 0.2, 0, 0, 0.2);
  in.along = 0.5;
  in.seed = 1000;
  for (int i = 0; i < 20; ++i) in.windows.append(QRectF(0, 0, 0.1, 0.1));
  in.picture = QRectF(-0.1, 0, 1.2, 1);
  const auto u = PortalFX::uniforms(in, {2880, 1800}, true, false, 0.75);
  EXPECT_FLOAT_EQ(u.screen[2], 2);  // pixels per point
  EXPECT_FLOAT_EQ(u.edge[0], 2880);
  // Halfway down 900 points, at 2 pixels per point.
  EXPECT_FLOAT_EQ(u.edge[1], 900 * 0.5 * 2);
  // The seed is wrapped at 997 before scaling: 1000 leaves 3.
  EXPECT_FLOAT_EQ(u.cardTex[3], 3.0f / 997);
  EXPECT_FLOAT_EQ(u.cardTex[1], 0);
  // 20 windows were added; the count stops at 16.
  EXPECT_FLOAT_EQ(u.misc[0], 16);
  EXPECT_FLOAT_EQ(u.misc[1], 1);
  EXPECT_FLOAT_EQ(u.misc[3], 0.2f);
  EXPECT_FLOAT_EQ(u.picture[0], -0.1f);
  EXPECT_GT(u.cardFx[2], 0);  // the colour split right after the release
  EXPECT_FLOAT_EQ(u.env2[1], 0.32f);
  in.brief = true;
  const auto brief = PortalFX::uniforms(in, {2880, 1800}, true, false, 0.75);
  EXPECT_FLOAT_EQ(brief.env2[1], 0);
  // A brief portal loses its veil, while the strengths in env stay the same.
  EXPECT_EQ(brief.env, u.env);
  in.brief = false;
  in.reduceMotion = true;
  EXPECT_FLOAT_EQ(PortalFX::uniforms(in, {2880, 1800}, true, false, 0.75).cardFx[2], 0);
  in.moment.sinceRelease.reset();
  // −1 stands for not released, since 0 is a real time.
  EXPECT_FLOAT_EQ(PortalFX::uniforms(in, {2880, 1800}, true, false, 0.75).misc[3], -1);
}

}  // namespace
}  // namespace zazur
