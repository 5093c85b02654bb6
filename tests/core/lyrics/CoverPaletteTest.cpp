#include "core/lyrics/CoverPalette.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace zazur;

namespace {

std::vector<PaletteColor> fill(std::initializer_list<std::pair<int, PaletteColor>> parts) {
  std::vector<PaletteColor> out;
  for (const auto& [n, c] : parts) out.insert(out.end(), std::size_t(n), c);
  return out;
}

using Three = std::array<PaletteColor, 3>;

// Bucket means are sums divided by counts: compare them with a tolerance.
bool same(const Three& a, const Three& b) {
  for (std::size_t i = 0; i < 3; ++i)
    if (std::abs(a[i].red - b[i].red) > 1e-9 || std::abs(a[i].green - b[i].green) > 1e-9 ||
        std::abs(a[i].blue - b[i].blue) > 1e-9)
      return false;
  return true;
}
constexpr PaletteColor red{1, 0, 0}, blue{0, 0, 1}, black{0, 0, 0};

}  // namespace

TEST(CoverPalette, PicksDistinctSaturatedColours) {
  EXPECT_EQ(CoverPalette::colors({}), (Three{CoverPalette::fallback, CoverPalette::fallback, CoverPalette::fallback}));
  EXPECT_EQ(CoverPalette::colors(fill({{576, red}})), (Three{red, red, red}));
  // 80 % black scores below 20 % saturated blue.
  EXPECT_EQ(CoverPalette::colors(fill({{460, black}, {116, blue}})), (Three{blue, black, blue}));
  // A grey bucket scores 0.15 per pixel, a saturated one 2.15.
  const PaletteColor grey{0.6, 0.6, 0.6};
  EXPECT_TRUE(same(CoverPalette::colors(fill({{100, grey}, {8, red}})), Three{red, grey, red}));
  EXPECT_TRUE(same(CoverPalette::colors(fill({{100, grey}, {6, red}})), Three{grey, red, grey}));
  EXPECT_EQ(CoverPalette::colors(fill({{10, red}, {5, blue}})), (Three{red, blue, red}));
}

TEST(CoverPalette, SkipsCandidatesTooCloseToAnAcceptedOne) {
  const PaletteColor near{1, 0.29, 0};  // 0.29 from red, scored second
  const auto colors = CoverPalette::colors(fill({{100, red}, {90, near}, {80, PaletteColor{0, 0.8, 0}}}));
  EXPECT_TRUE(same(colors, Three{red, PaletteColor{0, 0.8, 0}, red}));
  const PaletteColor exact{0.7, 0, 0};  // 0.3 from red (a single pixel keeps its mean exact)
  EXPECT_EQ(CoverPalette::colors(fill({{100, red}, {1, exact}}))[1], exact);
}

TEST(CoverPalette, GroupsByLevelNotByValue) {
  // Red levels 3 and 2: two buckets, means 0.07 apart, so only one survives.
  const PaletteColor a{0.52, 0.1, 0.1}, b{0.45, 0.12, 0.14};
  const auto colors = CoverPalette::colors(fill({{10, a}, {9, b}}));
  EXPECT_TRUE(same(colors, Three{a, a, a}));
}
