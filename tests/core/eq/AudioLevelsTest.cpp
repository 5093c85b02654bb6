// Bar levels of a block and their smoothing.

#include "core/eq/AudioLevels.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

namespace zazur {
namespace {

TEST(AudioLevels, RMSMapping) {
  const struct {
    float rms, level;
  } cases[] = {{1, 1}, {2, 1}, {0.1f, 0.6f}, {std::pow(10.f, -2.5f), 0}, {1e-4f, 0}, {0, 0}, {-1, 0},
               {std::numeric_limits<float>::quiet_NaN(), 0}, {std::numeric_limits<float>::infinity(), 0}};
  for (const auto& c : cases) EXPECT_NEAR(AudioLevels::level(c.rms), c.level, 1e-5) << c.rms;
}

TEST(AudioLevels, BarChunks) {
  EXPECT_EQ(AudioLevels::barLevels({}, 5), std::vector<float>(5, 0));
  EXPECT_TRUE(AudioLevels::barLevels(std::vector<float>{0.5f}, 0).empty());

  // 1024 samples: bars 0…3 take 204 each, bar 4 samples 816…1023. Marking
  // where each bar starts and ends shows the boundaries.
  std::vector<float> block(1024, 0.0f);
  for (std::size_t i = 816; i < 1024; ++i) block[i] = 1.0f;
  auto bars = AudioLevels::barLevels(block, 5);
  EXPECT_EQ(bars, (std::vector<float>{0, 0, 0, 0, 1}));
  block.assign(1024, 0.0f);
  block[815] = 1.0f;  // the last sample of bar 3
  bars = AudioLevels::barLevels(block, 5);
  EXPECT_GT(bars[3], 0);
  EXPECT_EQ(bars[4], 0);
  EXPECT_EQ(bars[2], 0);

  // Three samples in five bars: one sample each, the rest silent.
  bars = AudioLevels::barLevels(std::vector<float>{1, 0.1f, 0}, 5);
  EXPECT_NEAR(bars[0], 1, 1e-6);
  EXPECT_NEAR(bars[1], 0.6f, 1e-5);
  EXPECT_EQ(bars[2], 0);
  EXPECT_EQ(bars[3], 0);
  EXPECT_EQ(bars[4], 0);

  // A full-scale sine sits near -3 dBFS.
  std::vector<float> sine(4800);
  for (std::size_t n = 0; n < sine.size(); ++n) sine[n] = float(std::sin(2 * std::numbers::pi * 1000 * n / 48000.0));
  for (float b : AudioLevels::barLevels(sine, 5)) EXPECT_NEAR(b, 0.94f, 0.005);
}

TEST(LevelSmoother, AttackAndRelease) {
  LevelSmoother s(5, 0.6f, 0.15f);
  EXPECT_EQ(s.levels, std::vector<float>(5, 0));
  const std::vector<float> full(5, 1.0f);
  EXPECT_NEAR(s.update(full)[0], 0.6f, 1e-6);
  EXPECT_NEAR(s.update(full)[0], 0.84f, 1e-6);
  s.levels.assign(5, 1.0f);
  const auto& fell = s.update(std::vector<float>{1, 1});  // fewer targets: the rest fall
  EXPECT_EQ(fell[1], 1);
  EXPECT_NEAR(fell[2], 0.85f, 1e-6);
  s.reset();
  EXPECT_EQ(s.levels, std::vector<float>(5, 0));
  EXPECT_TRUE(LevelSmoother(0, 0.6f, 0.15f).levels.empty());
}

}  // namespace
}  // namespace zazur
