/*
 * Checks how synced or plain lyrics become rows of lines and interludes, and how a playback time
 * is turned into the active row, an interlude's progress and the fill of each word. Rows are built
 * once from the lyrics and then queried by index, so a row number counts interludes too and is not
 * the index of the lyric line. The karaoke tests cover the estimates used when a line has no word
 * times or no marked end.
 */
#include "core/lyrics/LyricsTimeline.h"

#include <gtest/gtest.h>

using namespace zazur;

namespace {

using Row = LyricsTimeline::Row;
using Line = SyncedLyrics::Line;
using Word = SyncedLyrics::Word;

// Builds a line without word times, so that words and, unless an end is given, line ends have to
// be estimated.
Line at(double time, const char* text = "la", std::optional<double> end = std::nullopt) {
  return {time, QString::fromUtf8(text), end, std::nullopt};
}

// A fixed instant keeps the elapsed time in the tests independent of the real clock.
const QDateTime t0 = QDateTime::fromSecsSinceEpoch(1'767'225'600, Qt::UTC);

NowPlaying playing(double position, double duration) {
  NowPlaying np;
  np.track = {QStringLiteral("Song"), QStringLiteral("Artist"), QStringLiteral("Album"), duration};
  np.state = PlaybackState::playing;
  np.position = position;
  np.observedAt = t0;
  return np;
}

}  // namespace

TEST(LyricsTimeline, InsertsInterludesIntoLongGaps) {
  // An interlude needs a gap of at least 5 s, counted from the marked end of the line or, without
  // one, from 6 s after its start. Lines at 2 and 9 leave 9 - 8 = 1 s, so there is none; lines at
  // 12 and 40 leave 18 to 40. The time before the first line counts as a gap from 0.
  const struct {
    const char* name;
    std::vector<Line> lines;
    std::vector<Row> rows;
  } cases[] = {
      {"short gaps", {at(2), at(9)}, {Row::line("la", 2), Row::line("la", 9)}},
      {"long unmarked gap",
       {at(12), at(40)},
       {Row::interlude(0, 12), Row::line("la", 12), Row::interlude(18, 40), Row::line("la", 40)}},
      {"marked end, 4 s gap", {at(30, "la", 33), at(37)}, {Row::interlude(0, 30), Row::line("la", 30), Row::line("la", 37)}},
      {"marked end, 5 s gap",
       {at(30, "la", 33), at(38)},
       {Row::interlude(0, 30), Row::line("la", 30), Row::interlude(33, 38), Row::line("la", 38)}},
      {"first line at 5 s", {at(5)}, {Row::interlude(0, 5), Row::line("la", 5)}},
      {"first line at 4.99 s", {at(4.99)}, {Row::line("la", 4.99)}},
      {"no lines", {}, {}},
  };
  for (const auto& c : cases) {
    const LyricsTimeline timeline{SyncedLyrics(c.lines)};
    EXPECT_TRUE(timeline.isTimed());
    EXPECT_EQ(timeline.rows(), c.rows) << c.name;
  }
}

TEST(LyricsTimeline, StoresWordsAndEndsByRow) {
  const LyricsTimeline timeline{SyncedLyrics({at(12), at(40)})};
  EXPECT_EQ(timeline.lineEnd(1), 20.0);
  EXPECT_EQ(timeline.lineEnd(3), 46.0);
  EXPECT_EQ(timeline.lineEnd(0), std::nullopt);  // the interlude
  EXPECT_EQ(timeline.words(1), (std::vector<Word>{{12, "la"}}));
  EXPECT_EQ(timeline.words(2), std::nullopt);
}

TEST(LyricsTimeline, ActiveRowAndInterludeProgress) {
  const LyricsTimeline timeline{SyncedLyrics({at(12), at(40)})};
  const struct {
    double at;
    // The active row is the last one that has started: 18 already belongs to the interlude,
    // although the line before it has its end at 20. Before the first row there is none, and after
    // the last start the last row stays active.
    std::optional<std::size_t> row;
  } cases[] = {{-1, {}}, {0, 0}, {11.9, 0}, {12, 1}, {18, 2}, {40, 3}, {500, 3}};
  for (const auto& c : cases) EXPECT_EQ(timeline.activeRow(c.at), c.row) << c.at;

  // The interlude runs from 18 to 40, so 29 is 11 of 22 seconds, or one half. Times outside the
  // span are held to 0 and 1.
  EXPECT_DOUBLE_EQ(timeline.progress(2, 29), 0.5);
  EXPECT_DOUBLE_EQ(timeline.progress(2, 10), 0);
  EXPECT_DOUBLE_EQ(timeline.progress(2, 50), 1);
  EXPECT_DOUBLE_EQ(timeline.progress(1, 15), 0);   // a line
  EXPECT_DOUBLE_EQ(timeline.progress(9, 15), 0);   // out of range
  EXPECT_DOUBLE_EQ(timeline.progress(2, std::nan("")), 0);

  // With the reading: position 10 observed at t0, 5 s later, offset +1.
  auto np = playing(10, 300);
  np.syncedLyrics = SyncedLyrics({at(12), at(40)});
  // The position becomes 10 + 5 + 1 = 16, which lies in the line from 12 to 18. Without elapsed
  // time and offset it stays 10, still in the opening interlude.
  EXPECT_EQ(timeline.activeRow(np, t0.addSecs(5), 1), 1u);
  EXPECT_EQ(timeline.activeRow(np, t0, 0), 0u);
}

TEST(LyricsTimeline, FromTheReading) {
  auto np = playing(0, 200);
  EXPECT_FALSE(LyricsTimeline::from(np));  // no lyrics at all
  np.lyrics = QStringLiteral("  \n\t\n");
  EXPECT_FALSE(LyricsTimeline::from(np));  // only blank lines
  np.lyrics = QStringLiteral("1\n2\n3\n4\n5\n6\n7\n8\n9\n10");
  np.syncedLyrics = SyncedLyrics();
  EXPECT_FALSE(LyricsTimeline::from(np));  // synced but empty wins over plain

  np.syncedLyrics.reset();
  const auto untimed = LyricsTimeline::from(np);
  ASSERT_TRUE(untimed);
  EXPECT_FALSE(untimed->isTimed());
  ASSERT_EQ(untimed->rows().size(), 10u);
  EXPECT_EQ(untimed->rows()[0], Row::line("1", std::nullopt));
  // A bare time cannot place untimed rows, because the track's duration is needed as well; only
  // the overload that takes the reading can.
  EXPECT_EQ(untimed->activeRow(50), std::nullopt);
  EXPECT_EQ(untimed->words(0), std::nullopt);
  EXPECT_EQ(untimed->lineEnd(0), std::nullopt);
  const struct {
    double seconds;
    std::size_t row;
  } spread[] = {{0, 0}, {19.9, 0}, {20, 1}, {250, 9}};
  for (const auto& c : spread) {
    np.position = c.seconds;
    np.state = PlaybackState::paused;
    EXPECT_EQ(untimed->activeRow(np, t0, 0), c.row) << c.seconds;
  }

  np.syncedLyrics = SyncedLyrics({at(3, "um")});
  const auto timed = LyricsTimeline::from(np);
  ASSERT_TRUE(timed);
  EXPECT_TRUE(timed->isTimed());
  EXPECT_EQ(timed->rows(), (std::vector{Row::line("um", 3)}));
}

TEST(KaraokeTiming, EstimatesWordsAndLineEnds) {
  // The 4 s are shared by letters and digits, leaving punctuation out: 5, 5 and 2 of 12. The
  // second word starts at 10 + 4 * 5 / 12 = 11.667 and the third at 10 + 4 * 10 / 12 = 13.333.
  const auto words = KaraokeTiming::words(at(10, "Hello, world! 42"), 14);
  ASSERT_EQ(words.size(), 3u);
  EXPECT_EQ(words[0].text, "Hello,");
  EXPECT_DOUBLE_EQ(words[0].start, 10);
  EXPECT_NEAR(words[1].start, 11.667, 1e-3);
  EXPECT_NEAR(words[2].start, 13.333, 1e-3);

  const auto marks = KaraokeTiming::words(at(0, "! ? ..."), std::nullopt);  // end 6, weights 1 each
  ASSERT_EQ(marks.size(), 3u);
  EXPECT_DOUBLE_EQ(marks[1].start, 2);
  EXPECT_DOUBLE_EQ(marks[2].start, 4);

  EXPECT_TRUE(KaraokeTiming::words(at(0, ""), 3).empty());
  // Word times that come with the line are returned unchanged, whatever end is passed.
  const Line tagged{1, "a b", std::nullopt, std::vector<Word>{{1, "a"}, {1.2, "b"}}};
  EXPECT_EQ(KaraokeTiming::words(tagged, 9), *tagged.words);

  EXPECT_DOUBLE_EQ(KaraokeTiming::lineEnd(at(10, "x", 11), 30), 11);
  EXPECT_DOUBLE_EQ(KaraokeTiming::lineEnd(at(10), std::nullopt), 16);
  EXPECT_DOUBLE_EQ(KaraokeTiming::lineEnd(at(10), 18), 18);
  // The next line is 8.5 s away, so the 8 s cap applies; at exactly 8 s the next start is used.
  EXPECT_DOUBLE_EQ(KaraokeTiming::lineEnd(at(10), 18.5), 18);
}

TEST(KaraokeTiming, FillsWordsByTheirSpans) {
  const std::vector<Word> words{{10, "a"}, {11, "b"}};
  const struct {
    double at;
    std::vector<double> fills;
  } cases[] = {{10.5, {0.5, 0}}, {12, {1, 0.5}}, {9, {0, 0}}, {14, {1, 1}}};
  // A word lasts until the next one starts and the last until the given end, so at 12 the second
  // word is (12 - 11) / (13 - 11) = 0.5 full.
  for (const auto& c : cases) EXPECT_EQ(KaraokeTiming::fill(words, 13, c.at), c.fills) << c.at;

  // The first word has no length, as both start at 10. It must jump from empty to full at its
  // start rather than divide by zero.
  const std::vector<Word> same{{10, "a"}, {10, "b"}};
  EXPECT_EQ(KaraokeTiming::fill(same, 12, 10), (std::vector<double>{1, 0}));
  EXPECT_EQ(KaraokeTiming::fill(same, 12, 9.9), (std::vector<double>{0, 0}));
  EXPECT_TRUE(KaraokeTiming::fill({}, 12, 10).empty());
}
