/*
 * Checks the geometry of a small level meter and the choice between its bars and its symbol. The
 * static Waveform functions are called with plain numbers, so sizes and positions can be compared
 * directly. The last test drives a WaveformIndicator through published values and a manual clock,
 * and reads the result straight after a change, with no event loop in between.
 */
#include "Zazur/system/WaveformIndicator.h"

#include "core/shell/Clock.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace zazur;

TEST(WaveformBars, FiveLevelsOnTheSmallCanvas) {
  const QSizeF canvas = Waveform::barsCanvas(12);
  EXPECT_DOUBLE_EQ(canvas.width(), 15.6);
  EXPECT_DOUBLE_EQ(canvas.height(), 12);
  // The canvas width is 12 × 1.3 = 15.6. Four gaps of 2 leave 7.6 for five bars, so a bar is 1.52
  // wide and the next one starts 3.52 further on.
  const auto bars = Waveform::barRects({0.f, 0.5f, 1.f, -0.3f, 2.f}, canvas);
  ASSERT_EQ(bars.size(), 5u);
  for (std::size_t i = 0; i < bars.size(); ++i) {
    EXPECT_NEAR(bars[i].width(), 1.52, 1e-9);
    EXPECT_NEAR(bars[i].left(), double(i) * 3.52, 1e-9);
    EXPECT_NEAR(bars[i].center().y(), 6, 1e-9) << "centred vertically";
  }
  EXPECT_DOUBLE_EQ(bars[0].height(), 2);   // silent: a 2-point sliver
  EXPECT_DOUBLE_EQ(bars[1].height(), 6);
  EXPECT_DOUBLE_EQ(bars[2].height(), 12);  // full height
  EXPECT_DOUBLE_EQ(bars[3].height(), 2);   // negative like silent
  EXPECT_DOUBLE_EQ(bars[4].height(), 12);  // never taller than the canvas
  EXPECT_NEAR(bars[4].right(), 15.6, 1e-9);
}

TEST(WaveformBars, EmptyLevelsDrawNothing) {
  EXPECT_TRUE(Waveform::barRects({}, QSizeF(15.6, 12)).empty());
  EXPECT_TRUE(Waveform::barRects({0.5f}, QSizeF(0, 12)).empty());
}

TEST(WaveformBars, ManyBarsOrANarrowFrameNeverGiveNegativeWidths) {
  // Gaps of 2 do not fit here: 5 bars in 4 points would need 8 for the gaps alone, or (4 - 8) / 5
  // = -0.8 per bar. The gaps have to give way while the last bar still ends at the right edge.
  for (const auto& [count, width] : std::vector<std::pair<int, double>>{{5, 4}, {40, 15.6}, {64, 10}, {3, 1}}) {
    const auto bars = Waveform::barRects(std::vector<float>(std::size_t(count), 0.5f), QSizeF(width, 12));
    ASSERT_EQ(bars.size(), std::size_t(count));
    for (const QRectF& r : bars) {
      EXPECT_GT(r.width(), 0) << count << " bars in " << width;
      EXPECT_GE(r.left(), 0);
      EXPECT_LE(r.right(), width + 1e-9) << count << " bars in " << width;
    }
    EXPECT_NEAR(bars.back().right(), width, 1e-9);
  }
}

TEST(WaveformFace, BarsOnlyWhileAMeterRuns) {
  EXPECT_EQ(Waveform::face(false, false), Waveform::Face::symbol);
  EXPECT_EQ(Waveform::face(false, true), Waveform::Face::symbol);
  EXPECT_EQ(Waveform::face(true, false), Waveform::Face::symbol);
  EXPECT_EQ(Waveform::face(true, true), Waveform::Face::bars);
  EXPECT_FALSE(Waveform::symbolHighlight(false, 0.3));
  ASSERT_TRUE(Waveform::symbolHighlight(true, 0.3));
}

TEST(WaveformIndicatorView, FollowsTheMeter) {
  ManualClock clock;
  Published<std::array<float, 5>> levels{{0, 0, 0, 0, 0}};
  Published<bool> active{false};
  WaveformIndicator noMonitor({}, true, Qt::white, 14, clock);
  EXPECT_EQ(noMonitor.face(), Waveform::Face::symbol);
  // 14 × 1.3 is 18.2, which becomes 19 in whole points: rounded up, not to the nearest.
  EXPECT_EQ(noMonitor.size(), QSize(19, 14));

  WaveformIndicator view({&levels, &active}, true, Qt::white, 12, clock);
  EXPECT_EQ(view.face(), Waveform::Face::symbol);
  active.set(true);
  // The levels are still zero here; when the running flag is given, it decides alone.
  EXPECT_EQ(view.face(), Waveform::Face::bars);
  levels.set({0.1f, 0.2f, 0.3f, 0.4f, 0.5f});
  EXPECT_FLOAT_EQ(view.levels()[4], 0.5f);
  active.set(false);
  EXPECT_EQ(view.face(), Waveform::Face::symbol);

  // Without the running flag, a meter publishing zeros counts as stopped.
  WaveformIndicator levelsOnly({&levels, nullptr}, true, Qt::white, 12, clock);
  // The levels set above, 0.1 to 0.5, are still published, so the meter counts as running although
  // the flag is absent.
  EXPECT_EQ(levelsOnly.face(), Waveform::Face::bars);
  levels.set({0, 0, 0, 0, 0});
  EXPECT_EQ(levelsOnly.face(), Waveform::Face::symbol);
}
