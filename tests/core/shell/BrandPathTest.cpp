/*
 * Checks a small reader for path outlines and the brand shapes built on it. Text becomes a list of
 * move, line, curve and close commands, and whatever does not fit is dropped without an error. The
 * built-in mark and wordmark are then measured against their declared boxes, so an outline and its
 * size cannot drift apart unnoticed.
 */
#include "core/shell/BrandPath.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace zazur;
using namespace zazur::BrandPath;

namespace {

struct ParseCase {
  const char* text;
  std::vector<Command> expected;
};

}  // namespace

TEST(BrandPathTest, ParsesTheSubsetAndDropsWhatItCannotUse) {
  // Only capital letters are commands, and each takes its numbers once: "L 1 2 3 4" gives one line
  // and discards 3 and 4. Too few numbers drop the command. A minus sign also starts a new number,
  // so "10-20" is two, while a malformed "1.5.5" is skipped as a whole and the next numbers take
  // its place.
  const std::vector<ParseCase> cases{
      {"", {}},
      {"M 10 20 L 30 40 Z", {Move{10, 20}, Line{30, 40}, Close{}}},
      {"M10-20", {Move{10, -20}}},
      {"M1,2", {Move{1, 2}}},
      {"m 1 2", {}},
      {"L 1 2 3 4", {Line{1, 2}}},
      {"C 1 2 3 4 5", {}},
      {"M 1.5.5 2 3", {Move{2, 3}}},
      {"10 20 M 1 2", {Move{1, 2}}},
      {"C1 2 3 4 5 6Z", {Curve{1, 2, 3, 4, 5, 6}, Close{}}},
      {"M .5 -.25 L 5. -3", {Move{0.5, -0.25}, Line{5, -3}}},
      {"M - . 7 8", {Move{7, 8}}},
      {"Z 1 2 3", {Close{}}},
      {"M\t1\n2\r\nL3;4", {Move{1, 2}, Line{3, 4}}},
      {"M 1 2 x 3 4 L 5 6", {Move{1, 2}, Line{5, 6}}},
      {"M \u00bd 2 3", {Move{2, 3}}},  // a numeric character that is not a plain digit
      {"M 1 2 \u00e9 L 3 4", {Move{1, 2}, Line{3, 4}}},
      {"M 99999999999999999999 1", {Move{1e20, 1}}},
  };
  for (const auto& c : cases) EXPECT_EQ(parse(QString::fromUtf8(c.text)), c.expected) << c.text;
}

TEST(BrandPathTest, LineBreaksSeparateNumbersInAMultiLineOutline) {
  QString text = QStringLiteral("M 0 0\n");
  // Each curve breaks the line before its last number, so a break that joined 4 and 5 would leave
  // the curve one number short.
  for (int i = 0; i < 60; ++i) text += QStringLiteral("C %1 1 2 3 4\n5\n").arg(i);
  text += QStringLiteral("Z");
  const auto commands = parse(text);
  // One move, 60 curves and one close.
  ASSERT_EQ(commands.size(), 62u);
  EXPECT_EQ(commands[1], Command(Curve{0, 1, 2, 3, 4, 5}));
}

TEST(BrandPathTest, MarkIsOneClosedOutlineOfSixtyCurvesFillingItsBox) {
  const auto& m = mark();
  ASSERT_EQ(m.size(), 62u);
  EXPECT_TRUE(std::holds_alternative<Move>(m.front()));
  EXPECT_TRUE(std::holds_alternative<Close>(m.back()));
  EXPECT_EQ(std::count_if(m.begin(), m.end(), [](const Command& c) { return std::holds_alternative<Curve>(c); }), 60);
  EXPECT_EQ(markText().count(QLatin1Char('\n')), 23);  // 24 lines

  double minX = 1e9, maxX = -1e9, minY = 1e9, maxY = -1e9;
  for (const auto& c : m) {
    // Only the end points are measured, since control points may lie outside the shape.
    if (const auto* curve = std::get_if<Curve>(&c)) {
      minX = std::min(minX, curve->x);
      maxX = std::max(maxX, curve->x);
      minY = std::min(minY, curve->y);
      maxY = std::max(maxY, curve->y);
    }
  }
  EXPECT_NEAR(minX, 0, 0.02);
  EXPECT_NEAR(maxX, markSize.width, 0.02);
  EXPECT_NEAR(minY, 0, 0.02);
  EXPECT_NEAR(maxY, markSize.height, 0.02);
}

TEST(BrandPathTest, WordmarkIsClosedOutlinesInsideItsBox) {
  const auto& w = wordmark();
  int moves = 0, closes = 0;
  // Tracks whether an outline is open, so a move before the previous close, or a close without a
  // move, is caught.
  bool open = false;
  for (const auto& c : w) {
    if (std::holds_alternative<Move>(c)) {
      EXPECT_FALSE(open);
      open = true;
      ++moves;
    } else if (std::holds_alternative<Close>(c)) {
      EXPECT_TRUE(open);
      open = false;
      ++closes;
    } else if (const auto* curve = std::get_if<Curve>(&c)) {
      EXPECT_GE(curve->x, -0.01);
      EXPECT_LE(curve->x, wordmarkSize.width + 0.01);
      EXPECT_GE(curve->y, -0.01);
      EXPECT_LE(curve->y, wordmarkSize.height + 0.01);
    } else {
      ADD_FAILURE() << "the wordmark uses only moves, curves and closes";
    }
  }
  EXPECT_EQ(moves, 6);
  EXPECT_EQ(closes, 6);
}

TEST(BrandPathTest, SizesAndGradient) {
  // The wordmark ends exactly at the right edge of the lockup.
  EXPECT_DOUBLE_EQ(wordmarkOffset.x + wordmarkSize.width, lockupSize.width);
  EXPECT_EQ(lockupSize.height, markSize.height);
  const auto& g = markGradient();
  ASSERT_EQ(g.size(), 15u);
  EXPECT_EQ(g.front(), (BrandColorStop{0, 0x7A59F9}));
  EXPECT_EQ(g[8], (BrandColorStop{0.536, 0xBC9FFA}));
  EXPECT_EQ(g.back(), (BrandColorStop{1, 0x5F33FA}));
  EXPECT_TRUE(std::is_sorted(g.begin(), g.end(), [](auto& a, auto& b) { return a.location < b.location; }));
}
