/*
 * Checks how lyrics are laid out and followed, from word wrapping and the lit part of each word to
 * the scrolling lock-screen view. The layout functions take a timeline, a reading and a time and
 * return frames, places and looks, so most tests need no widget. The last test puts them together:
 * the view finds the active row from the reading and the manual clock, and a click goes through
 * the row under the pointer to the seek callback. Times are in seconds and lengths in points.
 */
#include "Zazur/lyrics/KaraokeLineView.h"
#include "Zazur/lyrics/LockLyricsLayout.h"
#include "Zazur/lyrics/LockLyricsView.h"
#include "Zazur/lyrics/WordFlowLayout.h"

#include <QMouseEvent>
#include <QCoreApplication>

#include <gtest/gtest.h>

using namespace zazur;
using Row = LyricsTimeline::Row;
using Rows = std::vector<WordFlowLayout::Row>;

namespace {

// A line with only a start time; its two optional fields stay empty.
SyncedLyrics::Line at(double time, const char* text = "la") { return {time, QString::fromUtf8(text), std::nullopt, std::nullopt}; }

// Line i starts at 1 + 3 × i seconds. The gaps are too short for interludes, so row numbers equal
// line numbers.
LyricsTimeline manyLines(int n) {
  std::vector<SyncedLyrics::Line> lines;
  for (int i = 0; i < n; ++i) lines.push_back(at(1 + 3 * i));
  return LyricsTimeline(SyncedLyrics(lines));
}

// The duration defaults to 300 seconds so that it does not cap the position unless a test asks for
// it.
NowPlaying reading(PlaybackState state, double position, const QDateTime& observed, double duration = 300) {
  NowPlaying np;
  np.track = {QStringLiteral("Song"), QStringLiteral("Artist"), {}, duration};
  np.state = state;
  np.position = position;
  np.observedAt = observed;
  return np;
}

// Sends the events straight to the widget, so it need not be shown or have the focus. The release
// reports no button still held, as a real one does.
void click(QWidget& w, QPointF at) {
  QMouseEvent press(QEvent::MouseButtonPress, at, w.mapToGlobal(at), Qt::LeftButton, Qt::LeftButton, {});
  QMouseEvent release(QEvent::MouseButtonRelease, at, w.mapToGlobal(at), Qt::LeftButton, Qt::NoButton, {});
  QCoreApplication::sendEvent(&w, &press);
  QCoreApplication::sendEvent(&w, &release);
}

}  // namespace

// Words are 10 points apart and rows 4. The first two need 40 + 10 + 50 = 100, which just fits 100
// and no longer fits 99. A word wider than the row stands alone in it and is not cut.
TEST(WordFlowLayout, FillsRowsGreedily) {
  const WordFlowLayout layout{10, 4};
  const std::vector<QSizeF> words{{40, 20}, {50, 24}, {30, 20}};
  EXPECT_EQ(layout.arrange(words, 100), (Rows{{{0, 1}, 100, 24}, {{2}, 30, 20}}));
  EXPECT_EQ(layout.arrange(words, 99), (Rows{{{0}, 40, 20}, {{1, 2}, 90, 24}}));
  EXPECT_EQ(layout.arrange({{150, 20}}, 100), (Rows{{{0}, 150, 20}}));
  EXPECT_TRUE(layout.arrange({}, 100).empty());

  EXPECT_EQ(layout.sizeThatFits({}, std::nullopt), QSizeF(0, 0));
  // With no width given, everything goes on one row: 40 + 10 + 50 + 10 + 30 = 140.
  EXPECT_EQ(layout.sizeThatFits(words, std::nullopt), QSizeF(140, 24));
  // A given width is returned as it is, although the widest row takes only 90.
  EXPECT_EQ(layout.sizeThatFits(words, 99.0), QSizeF(99, 20 + 4 + 24));
  const auto frames = layout.place(words, QRectF(5, 7, 99, 100));
  EXPECT_EQ(frames[0], QRectF(5, 7, 40, 20));
  EXPECT_EQ(frames[1], QRectF(5, 31, 50, 24));  // second row 20 + 4 below
  // The third word starts at 5 + 50 + 10 = 65 and sits at the top of its row, not centred in the
  // 24 points.
  EXPECT_EQ(frames[2], QRectF(65, 31, 30, 20));
}

TEST(KaraokeLineView, LightsEachWordToItsFraction) {
  const std::vector<QSizeF> sizes{{40, 20}, {50, 20}, {30, 20}};
  EXPECT_EQ(KaraokeLineView::litWidths(sizes, {1, 0.5, 0}), (std::vector<double>{40, 25, 0}));
  // A word without a fraction counts as unlit, so a short list is allowed.
  EXPECT_EQ(KaraokeLineView::litWidths(sizes, {1, 0.5}), (std::vector<double>{40, 25, 0}));
  const auto layout = KaraokeLineView::layout(20);
  // Both gaps grow with the font: 0.28 × 20 and 0.08 × 20.
  EXPECT_DOUBLE_EQ(layout.spacing, 5.6);
  EXPECT_DOUBLE_EQ(layout.lineSpacing, 1.6);

  KaraokeLineView view;
  view.setLine({"um", "dois", "três"}, {1, 0.5}, 20);
  EXPECT_GT(view.heightForWidth(40), view.heightForWidth(400));  // wraps into rows
}

TEST(LockLyricsLayout, WindowAndActiveRow) {
  const QDateTime t0 = QDateTime::fromSecsSinceEpoch(1'767'225'600, Qt::UTC);
  const auto timeline = manyLines(40);  // lines at 1, 4, 7, … (no interludes)
  const auto at = [&](double position) {
    return LockLyricsLayout::frame(timeline, reading(PlaybackState::paused, position, t0), t0, 0);
  };
  // The window reaches 5 rows before the active one and ends 12 after it, `end` not included,
  // within the lines there are: row 2 gives 0 to 14, and row 30 gives 25 to 40 instead of 42.
  auto f = at(7.5);  // row 2
  EXPECT_EQ(f.active, 2u);
  EXPECT_EQ(f.first, 0u);
  EXPECT_EQ(f.end, 14u);
  f = at(91);  // row 30
  EXPECT_EQ(f.first, 25u);
  EXPECT_EQ(f.end, 40u);
  f = at(0);  // before the first line
  EXPECT_EQ(f.active, std::nullopt);
  EXPECT_EQ(f.anchor, 0u);

  // Playing: the position moves with the clock, capped at the duration; an
  // observation in the future counts as no time elapsed.
  EXPECT_DOUBLE_EQ(LockLyricsLayout::lyricPosition(reading(PlaybackState::playing, 10, t0), t0.addSecs(5), 0.5), 15.5);
  EXPECT_DOUBLE_EQ(LockLyricsLayout::lyricPosition(reading(PlaybackState::playing, 10, t0.addSecs(60)), t0, 0), 10);
  EXPECT_DOUBLE_EQ(LockLyricsLayout::lyricPosition(reading(PlaybackState::playing, 10, t0, 12), t0.addSecs(60), 0), 12);
  // Paused time does not count, but the offset still does: 10 + 1 = 11.
  EXPECT_DOUBLE_EQ(LockLyricsLayout::lyricPosition(reading(PlaybackState::paused, 10, t0), t0.addSecs(60), 1), 11);

  // Without lines the window is empty and there is no text to read out; neither call may reach for
  // a row.
  const LyricsTimeline empty(SyncedLyrics{});
  const auto none = LockLyricsLayout::frame(empty, reading(PlaybackState::playing, 3, t0), t0, 0);
  EXPECT_EQ(none.first, none.end);
  EXPECT_EQ(LockLyricsLayout::accessibilityValue(empty, none.active), "");
}

TEST(LockLyricsLayout, RowPlacesAroundTheAnchor) {
  // interlude 0–12, line 12, interlude 18–40, line 40
  const LyricsTimeline timeline(SyncedLyrics({at(12, "um"), at(40, "dois")}));
  const double f = 20;
  // The frame holds the active row, the anchor, the first row, the end and the position. The
  // anchor's top is placed at 30 % of the height: 0.3 × 1000 = 300.
  LockLyricsLayout::Frame frame{1, 1, 0, 4, 13};
  const auto tops = LockLyricsLayout::rowTops(timeline, frame, {{1, 30.0}}, f, 1000);
  EXPECT_DOUBLE_EQ(tops.at(1), 300);
  EXPECT_DOUBLE_EQ(tops.at(0), 300);                    // inactive interlude: no room
  EXPECT_DOUBLE_EQ(tops.at(2), 300 + 30 + 0.62 * f);   // measured line
  EXPECT_DOUBLE_EQ(tops.at(3), 300 + 30 + 0.62 * f);   // the interlude before it is collapsed
  frame = {2, 2, 0, 4, 20};
  const auto during = LockLyricsLayout::rowTops(timeline, frame, {}, f, 1000);
  // A row not yet measured is taken as 1.25 × 20 = 25 high, with a gap of 0.62 × 20 = 12.4, so row
  // 1 starts at 262.6. The active interlude takes the same room, which puts row 3 at 337.4.
  EXPECT_DOUBLE_EQ(during.at(1), 300 - (1.25 * f + 0.62 * f));  // unmeasured line
  EXPECT_DOUBLE_EQ(during.at(3), 300 + 1.25 * f + 0.62 * f);    // active interlude
  EXPECT_EQ(LockLyricsLayout::accessibilityValue(timeline, 2), "");
  EXPECT_EQ(LockLyricsLayout::accessibilityValue(timeline, 1), "um");

  // Rows below the anchor start moving one after another, 0.035 seconds apart and at most 0.21:
  // row 12 is 9 away, but 9 × 0.035 = 0.315 is capped. Rows above do not wait, and the last flag
  // removes the delay.
  EXPECT_DOUBLE_EQ(LockLyricsLayout::moveDelay(4, 3, false), 0.035);
  EXPECT_DOUBLE_EQ(LockLyricsLayout::moveDelay(12, 3, false), 0.21);
  EXPECT_DOUBLE_EQ(LockLyricsLayout::moveDelay(1, 3, false), 0);
  EXPECT_DOUBLE_EQ(LockLyricsLayout::moveDelay(9, 3, true), 0);
}

TEST(LockLyricsLayout, LooksOfLinesAndDots) {
  using Look = LockLyricsLayout::LineLook;
  EXPECT_EQ(LockLyricsLayout::lineLook(0L, true, false), (Look{1, 1, 0}));
  EXPECT_EQ(LockLyricsLayout::lineLook(std::nullopt, true, false), (Look{0.32, 0.965, 0}));
  // The blur is 0.9 for each row of distance in either direction, up to 3.6, which is reached at 4
  // rows.
  EXPECT_NEAR(LockLyricsLayout::lineLook(-3L, true, false).blur, 2.7, 1e-9);
  EXPECT_DOUBLE_EQ(LockLyricsLayout::lineLook(4L, true, false).blur, 3.6);
  EXPECT_DOUBLE_EQ(LockLyricsLayout::lineLook(9L, true, false).blur, 3.6);
  EXPECT_EQ(LockLyricsLayout::lineLook(3L, false, false).blur, 0);  // hovering
  EXPECT_EQ(LockLyricsLayout::lineLook(3L, true, true), (Look{0.32, 1, 0}));

  const auto half = LockLyricsLayout::dotsLook(0.5, true, false);
  EXPECT_DOUBLE_EQ(half.opacity[0], 1);
  // The dots fill in turn: at the half the first is full, the third still at its lowest, 0.3, and
  // the second on its way.
  EXPECT_NEAR(half.opacity[1], 0.74, 0.01);
  EXPECT_DOUBLE_EQ(half.opacity[2], 0.3);
  EXPECT_EQ(half.scale, 1);
  const auto late = LockLyricsLayout::dotsLook(0.95, true, true);
  EXPECT_EQ(late.opacity, (std::array<double, 3>{1, 1, 1}));
  EXPECT_EQ(late.scale, 0.6);
  EXPECT_EQ(LockLyricsLayout::dotsLook(0.3, true, true).scale, 1.12);
  EXPECT_EQ(LockLyricsLayout::dotsLook(0.3, false, true).groupOpacity, 0);

  // A click aims 0.05 past the line's start, less the offset: 12 − 0.5 + 0.05 = 11.55. For a line
  // at 0 this would be negative, so it stops at 0.
  EXPECT_NEAR(*LockLyricsLayout::seekTarget(12.0, 0.5), 11.55, 1e-9);
  EXPECT_EQ(LockLyricsLayout::seekTarget(0.0, 1.0), 0.0);
  EXPECT_EQ(LockLyricsLayout::seekTarget(std::nullopt, 1.0), std::nullopt);
}

TEST(LockLyricsView, TicksWhilePlayingAndSeeksOnClick) {
  ManualClock clock;
  const QDateTime now = clock.now();
  std::vector<double> seeks;
  // The offset of 0.5 makes the lyric position 4.5 + 0.5 = 5, which lies in the line at 4.
  LockLyricsView view(manyLines(10), reading(PlaybackState::paused, 4.5, now), {0.5, 20, true, false,
                      [&](double s) { seeks.push_back(s); }}, clock);
  view.resize(320, 400);
  EXPECT_FALSE(view.isTicking());
  EXPECT_EQ(view.accessibilityValue(), "la");
  view.setNowPlaying(reading(PlaybackState::playing, 4.5, now));
  EXPECT_TRUE(view.isTicking());
  view.setNowPlaying(reading(PlaybackState::paused, 4.5, now));
  // The active row (1, at 4 s) sits at 30 % of the height: 120.
  const auto row = view.rowAt(QPointF(20, 125));
  ASSERT_EQ(row, 1u);
  click(view, QPointF(20, 125));
  ASSERT_EQ(seeks.size(), 1u);
  // The seek takes the offset off again, so that the clicked line is the active one after it.
  EXPECT_NEAR(seeks[0], 4 - 0.5 + 0.05, 1e-9);

  // Untimed lyrics do not seek.
  NowPlaying plain = reading(PlaybackState::paused, 0, now);
  plain.lyrics = QStringLiteral("um\ndois");
  view.setTimeline(*LyricsTimeline::from(plain));
  click(view, QPointF(20, 125));
  EXPECT_EQ(seeks.size(), 1u);
}
