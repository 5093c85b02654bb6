/*
 * Checks which screens get a pill and how its sizes are computed and limited. Screen selection
 * returns ids in display order with fallbacks for a missing built-in or main screen, and the size
 * functions keep odd input, such as not-a-number, from reaching the layout.
 */
#include "core/notch/NotchSizing.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace zazur;
using Ids = std::vector<std::uint32_t>;

TEST(PillScreens, SelectTable) {
  // The flags mark a as the main screen and b as the built-in one. With all screens selected, the
  // built-in one comes first and the rest keep their order.
  const ScreenDescriptor a{1, false, true}, b{2, true, false}, c{3, false, false};
  struct Row {
    std::vector<ScreenDescriptor> screens;
    PillDisplayMode mode;
    Ids ids;
  };
  const Row rows[] = {
      {{a, b}, PillDisplayMode::all, {2, 1}},
      {{a, b, c}, PillDisplayMode::builtIn, {2}},
      {{a, b, c}, PillDisplayMode::main, {1}},
      {{a, c}, PillDisplayMode::builtIn, {1}},                                 // no notch: the main screen
      {{{5, false, false}, {6, false, false}}, PillDisplayMode::builtIn, {5}},  // no main: the first
      {{{5, false, false}, {6, false, false}}, PillDisplayMode::main, {5}},
      {{a, b, {2, false, false}, c}, PillDisplayMode::all, {2, 1, 3}},  // a duplicated number once, first
      {{}, PillDisplayMode::all, {}},
      {{}, PillDisplayMode::builtIn, {}},
  };
  for (const auto& r : rows) EXPECT_EQ(PillScreens::select(r.screens, r.mode), r.ids) << rawValue(r.mode).toStdString();
}

TEST(NotchSizing, DrawnSizeCapAndClamp) {
  EXPECT_EQ(NotchSizing::drawnSize({204, 38}, true, {0, 0}), QSizeF(194, 38));
  // The height would be 24 - 24 = 0, so it is raised to the minimum of 1.
  EXPECT_EQ(NotchSizing::drawnSize({190, 24}, false, {-24, -24}), QSizeF(166, 1));
  EXPECT_EQ(NotchSizing::drawnSize({190, 24}, false, {4, 2}), QSizeF(194, 26));
  EXPECT_EQ(NotchSizing::drawnSize({std::nan(""), 24}, false, {0, 0}), QSizeF(1, 24));

  EXPECT_DOUBLE_EQ(NotchCap::height(32, 200, true), 148);
  EXPECT_DOUBLE_EQ(NotchCap::height(32, 200, false), 48);
  EXPECT_DOUBLE_EQ(NotchCap::height(32, 40, false), 40);
  // At 200 the result was 52 less, but here that would leave 8, so the height stays at 32.
  EXPECT_DOUBLE_EQ(NotchCap::height(32, 60, true), 32);

  EXPECT_DOUBLE_EQ(Adjustment::clamped(30, Adjustment::notchSize), 24);
  EXPECT_DOUBLE_EQ(Adjustment::clamped(-100, Adjustment::notchSize), -24);
  EXPECT_DOUBLE_EQ(Adjustment::clamped(7.5, Adjustment::notchSize), 7.5);
  // Infinity is not held to the limit of 24 but replaced by 0, as is not-a-number.
  EXPECT_DOUBLE_EQ(Adjustment::clamped(std::numeric_limits<double>::infinity(), Adjustment::notchSize), 0);
  EXPECT_DOUBLE_EQ(Adjustment::clamped(std::nan(""), Adjustment::lyricsOffset), 0);
  EXPECT_DOUBLE_EQ(Adjustment::clamped(-20, Adjustment::lyricsOffset), -15);
}
