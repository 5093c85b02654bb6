/*
 * Checks the lens values for one frame, the staggered rings and the drifting dust, all computed
 * from the arguments alone. Because the dust depends only on seed, time, strength and the motion
 * flag, a frame can be drawn again and come out identical.
 */
#include "core/portal/RainbowLens.h"

#include <gtest/gtest.h>

#include <limits>

namespace zazur {
namespace {

TEST(RainbowLens, FrameRingsAndDust) {
  const auto f = RainbowLens::frame(0.5, 1.4, false);
  EXPECT_DOUBLE_EQ(f.centerY, 1);
  EXPECT_NEAR(f.radius, 0.34, 1e-12);
  EXPECT_DOUBLE_EQ(f.strength, 0.5);
  EXPECT_NEAR(f.veil, 0.175, 1e-12);
  EXPECT_DOUBLE_EQ(f.glow, 0.5);
  EXPECT_DOUBLE_EQ(f.spin, 0.15);
  EXPECT_TRUE(f.paintsWallpaper);
  const auto reduced = RainbowLens::frame(std::numeric_limits<double>::quiet_NaN(), 0.3, true);
  // NaN strength must become 0; a leaked NaN would fail this comparison, since NaN never equals
  // itself.
  EXPECT_EQ(reduced, (RainbowLensFrame{0.3, 0.34, 0, 0, 0, 0, false}));

  // Rings start 0.12 apart and take 0.6 each: 0.36 / 0.6 = 0.6, then 0.24 / 0.6 = 0.4 and 0.12 /
  // 0.6 = 0.2.
  EXPECT_EQ(RainbowLens::rings(0.36), (std::vector<double>{0.6, 0.4, 0.2}));
  EXPECT_EQ(RainbowLens::rings(1), (std::vector<double>{1, 1, 1}));
  const auto rings = RainbowLens::landingRings(0.12, false);
  EXPECT_EQ(rings[0], (LandingRing{0.2, 0.8}));
  EXPECT_EQ(rings[1], (LandingRing{0, 0}));  // not started: a gap
  const auto still = RainbowLens::landingRings(0.36, true);
  EXPECT_DOUBLE_EQ(still[2].spread, 0.32);
  EXPECT_DOUBLE_EQ(still[2].opacity, 0.8);

  EXPECT_TRUE(RainbowLens::dust(7, 1, 1, true).empty());
  const auto motes = RainbowLens::dust(7, 1.25, 0.5, false);
  ASSERT_EQ(motes.size(), 40u);
  EXPECT_EQ(motes, RainbowLens::dust(7, 1.25, 0.5, false));
  EXPECT_NE(motes, RainbowLens::dust(8, 1.25, 0.5, false));
  for (const auto& m : motes) {
    EXPECT_GT(m.x, 0.1 - 1e-12);
    EXPECT_LE(m.x, 1);
    EXPECT_GE(m.y, 0.05);
    EXPECT_LE(m.y, 0.95);
    // No mote may be more opaque than the strength passed in, here 0.5.
    EXPECT_LE(m.opacity, 0.5);
  }
  // A mote comes back to the same place after 1 / 0.35 s.
  EXPECT_NEAR(RainbowLens::dust(7, 1.25 + 1 / 0.35, 0.5, false)[3].x, motes[3].x, 1e-9);
}

}  // namespace
}  // namespace zazur
