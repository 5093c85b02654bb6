/*
 * Checks the reading of LRC lyrics, from a single time tag up to whole texts, and the lookup of
 * the line for a given time. Parsing yields lines sorted by time, each with an optional end and
 * optional word times, or nothing when no line has text. The lookup relies on that order, which is
 * why lines handed in directly are sorted as well.
 */
#include "core/lyrics/SyncedLyrics.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace zazur;

namespace {

using Line = SyncedLyrics::Line;
using Word = SyncedLyrics::Word;

// Builds an expected line that carries no word times.
Line plain(double time, const char* text, std::optional<double> end = std::nullopt) {
  return {time, QString::fromUtf8(text), end, std::nullopt};
}

}  // namespace

TEST(LRCTimestamp, ReadsMinutesAndSecondsOnly) {
  // Minutes have no upper limit short of overflow, so 120:00.5 is 7200.5 s, but seconds must stay
  // below 60. A leading plus is accepted on the minutes; minus signs, spaces, a decimal comma, a
  // third field and words such as "inf" are refused.
  const struct {
    const char* tag;
    std::optional<double> seconds;
  } cases[] = {
      {"00:12.34", 12.34}, {"1:05", 65},         {"120:00.5", 7200.5},  {"+1:00", 60},
      {"00:12.345", 12.345}, {"00:59.999", 59.999}, {"00:60.00", {}},    {"00:-1", {}},
      {"00:12,34", {}},    {"01:02:03", {}},     {"ar:Someone", {}},    {"", {}},
      {":12", {}},         {"00:", {}},          {"-1:00", {}},         {" 0:12", {}},
      {"0:12 ", {}},       {"0:inf", {}},        {"0:nan", {}},         {"99999999999999999999:00", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(lrc::timestamp(QString::fromUtf8(c.tag)), c.seconds) << c.tag;
}

TEST(SyncedLyrics, ParsesLRCText) {
  // Several time tags in a row repeat the text at each time, and then word times are dropped. A
  // blank timed line ends the line before it, so 10 followed by a blank 14 gives an end of 14,
  // unless both have the same time; of several blanks the first counts. A word tag with nothing
  // after it sets the line's end. The offset tag does not shift any time.
  const struct {
    const char* lrc;
    std::optional<std::vector<Line>> lines;
  } cases[] = {
      {"[00:12.34]Hello", std::vector{plain(12.34, "Hello")}},
      {"[01:02.5][01:30.00]La la", std::vector{plain(62.5, "La la"), plain(90, "La la")}},
      {"[ar:Someone]\n[ti:Song]\n[offset:+250]\nno tag\n[00:05.00][xx]Hi", std::vector{plain(5, "[xx]Hi")}},
      {"  \u00a0[00:05.00] [00:06.00]Hi", std::vector{plain(5, "[00:06.00]Hi")}},
      {"[00:10.00]<00:10.00>Hel <00:10.40>lo<00:11.00>",
       std::vector{Line{10, "Hel lo", 11.0, std::vector<Word>{{10, "Hel"}, {10.4, "lo"}}}}},
      {"[00:10.00]Intro <00:10.50>word", std::vector{Line{10, "Intro word", std::nullopt, std::vector<Word>{{10.5, "word"}}}}},
      {"[00:10.00]<00:10.00>a <1:2:3> b", std::vector{Line{10, "a <1:2:3> b", std::nullopt, std::vector<Word>{{10, "a <1:2:3> b"}}}}},
      {"[00:10.00]<1:2:3>a <00:11.00>b", std::vector{plain(10, "<1:2:3>a <00:11.00>b")}},
      {"[00:10.00]I <3 you", std::vector{plain(10, "I <3 you")}},
      {"[00:01.00][00:02.00]<00:02.00>a<00:03.00>", std::vector{plain(1, "a"), plain(2, "a")}},
      {"[00:10.00]Hello\n[00:14.00]\n[00:20.00]World", std::vector{plain(10, "Hello", 14), plain(20, "World")}},
      {"[00:10.00]Hello\n[00:10.00]\n[00:20.00]World", std::vector{plain(10, "Hello"), plain(20, "World")}},
      {"[00:10.00]Hello\n[00:14.00]\n[00:16.00]  \n[00:20.00]World", std::vector{plain(10, "Hello", 14), plain(20, "World")}},
      {"[00:01.00]\n[00:03.00]Only", std::vector{plain(3, "Only")}},
      // Real-world files: a byte-order mark, CRLF and other line breaks, out of order.
      {"\ufeff[00:02.00]Two\r\n[00:01.00]One\r\n", std::vector{plain(1, "One"), plain(2, "Two")}},
      {"[00:01.00]a\u2028[00:02.00]b\u0085[00:03.00]c\r[00:04.00]d", std::vector{plain(1, "a"), plain(2, "b"), plain(3, "c"), plain(4, "d")}},
      {"[00:05.00]line\n[00:05.00]tradução", std::vector{plain(5, "line"), plain(5, "tradução")}},
      // Malformed lines contribute nothing, never stop the rest.
      {"[00:01.00\n[0:1]x\n[00:0a]y\n<00:01>z\n[00:02.00]ok", std::vector{plain(1, "x"), plain(2, "ok")}},
      {"[ar:Someone]\n[ti:Song]", std::nullopt},
      {"[00:01.00]\n[00:02.00]   ", std::nullopt},
      {"[00:01.00]<00:01.00><00:02.00>", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto parsed = SyncedLyrics::fromLRC(QString::fromUtf8(c.lrc));
    // No expected lines means that the parser must return nothing, not an empty set of lyrics.
    if (!c.lines) {
      EXPECT_FALSE(parsed) << c.lrc;
      continue;
    }
    ASSERT_TRUE(parsed) << c.lrc;
    EXPECT_EQ(parsed->lines, *c.lines) << c.lrc;
  }
}

TEST(SyncedLyrics, WordStartsAtTheLastOfSeveralTags) {
  // A tag followed by another tag or only by a space starts no word, so 1.0 and 2.0 give way to
  // 1.5 and 2.5.
  const auto parsed = SyncedLyrics::fromLRC(u"[00:01.00]<00:01.00><00:01.50>a <00:02.00> <00:02.50>b");
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->lines[0].words, (std::vector<Word>{{1.5, "a"}, {2.5, "b"}}));
}

TEST(SyncedLyrics, GivenLinesAreSortedStably) {
  // The lines b and c share the time 10 and must keep their given order, as a line and its
  // translation would.
  const SyncedLyrics lyrics({plain(10, "b"), plain(5, "a"), plain(10, "c")});
  EXPECT_EQ(lyrics.lines, (std::vector{plain(5, "a"), plain(10, "b"), plain(10, "c")}));
}

TEST(SyncedLyrics, IndexFindsTheCurrentLine) {
  const SyncedLyrics lyrics({plain(5, "a"), plain(10, "b"), plain(10, "c")});
  // Among lines with equal times the last one is current, so 10 gives index 2 and never 1.
  // Not-a-number finds no line, while positive infinity finds the last.
  const struct {
    double at;
    std::optional<std::size_t> index;
  } cases[] = {{4.9, {}}, {5, 0}, {9.99, 0}, {10, 2}, {1000, 2}, {std::nan(""), {}},
               {std::numeric_limits<double>::infinity(), 2}, {-std::numeric_limits<double>::infinity(), {}}};
  for (const auto& c : cases) EXPECT_EQ(lyrics.index(c.at), c.index) << c.at;
  EXPECT_EQ(SyncedLyrics().index(3), std::nullopt);
}
