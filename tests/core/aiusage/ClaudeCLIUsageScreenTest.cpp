/*
 * Checks how the text screen of the Claude command line tool is turned into usage windows, reset
 * times and a plan name. Most tests go through parseCLIOutput, which reads labelled percentage
 * lines and fails when it finds none; the date rules are tested directly on parseCLIResetDate. The
 * screen prints dates without a year and sometimes without a zone, so the current time and a
 * fallback zone are passed in to keep the results independent of the machine.
 */
#include "core/aiusage/ClaudeUsageParser.h"

#include "AIUsageTestSupport.h"

#include <gtest/gtest.h>

using namespace zazur;
using D = AIUsageWindowDescriptor;
using test::utc;

namespace {

// Late in the year on purpose for the date tests: a January date seen from here belongs to 2027.
const QDateTime kNow = utc(2026, 10, 1, 12);

// A failed parse becomes an empty vector here, so tests that care about the error call the parser
// themselves.
std::vector<AIUsageWindow> windows(const QString& text, const QDateTime& now = kNow) {
  auto r = ClaudeUsageParser::parseCLIOutput(text, now);
  return r ? r->windows : std::vector<AIUsageWindow>{};
}

}  // namespace

TEST(ClaudeCLIUsageScreen, RecognisedLines) {
  struct Case {
    const char* line;
    const char* id;
    D descriptor;
    double fraction;
  };
  // Labels match in any case, terminal colour codes are removed before the number is read, and the
  // percentage may stand on the line after its label. 120% stays 1.2. "Sonnet only" is not the
  // plain Sonnet limit: it gets an id and a scoped descriptor of its own.
  const Case cases[] = {
      {"Current session: 37% used · resets 5pm (Europe/London)", "session", D::claudeSession(), 0.37},
      {"Current week (all models): 12.5% used · resets Oct 14 at 3:30pm (America/New_York)", "weekly_all",
       D::claudeWeeklyAll(), 0.125},
      {"Current week (Opus): 4% used", "weekly_opus", D::claudeWeeklyOpus(), 0.04},
      {"CURRENT WEEK (OPUS): 4% USED", "weekly_opus", D::claudeWeeklyOpus(), 0.04},
      {"Weekly (Sonnet): 9% used", "weekly_sonnet", D::claudeWeeklySonnet(), 0.09},
      {"Current week (Sonnet only): 1% used", "weekly_sonnet_only", D::claudeWeeklyScoped(QStringLiteral("Sonnet Only")),
       0.01},
      {"Session: 80% used resets Jan 5 at 10am", "session", D::claudeSession(), 0.8},
      {"Current session: \x1b[1m42\x1b[0m% used", "session", D::claudeSession(), 0.42},
      {"Current session: 120% used", "session", D::claudeSession(), 1.2},
      {"Current session:\n  37% used", "session", D::claudeSession(), 0.37},
  };
  for (const auto& c : cases) {
    const auto w = windows(QString::fromUtf8(c.line));
    ASSERT_EQ(w.size(), 1u) << c.line;
    EXPECT_EQ(w[0].id, QString::fromUtf8(c.id)) << c.line;
    EXPECT_EQ(w[0].descriptor, c.descriptor) << c.line;
    EXPECT_DOUBLE_EQ(*w[0].usedFraction, c.fraction) << c.line;
  }
  // A bare time without a month and day gives no reset time, but the window itself is kept.
  EXPECT_FALSE(windows(QStringLiteral("Current session: 37% used · resets 5pm (Europe/London)"))[0].resetsAt);
  EXPECT_EQ(windows(QString::fromUtf8("Current week (all models): 12.5% used · resets Oct 14 at 3:30pm (America/New_York)"))[0]
                .resetsAt,
            utc(2026, 10, 14, 19, 30));  // 15:30 EDT
}

TEST(ClaudeCLIUsageScreen, UnrecognisedAndRepeatedLines) {
  // A label must start its line, so leading spaces or a box-drawing bar hide it. A screen without
  // a recognised line is an error, not an empty success.
  for (const char* text : {"  Current session: 80% used", "│ Current session: 80% used", "Please sign in", ""}) {
    const auto r = ClaudeUsageParser::parseCLIOutput(QString::fromUtf8(text), kNow);
    ASSERT_FALSE(r) << text;
    EXPECT_EQ(r.error(), AIUsageFetchError::badResponse(0));
  }
  // A plan name in the header is not enough for success without a usage line.
  EXPECT_FALSE(ClaudeUsageParser::parseCLIOutput(QStringLiteral("Claude Max\nnothing here"), kNow));

  // For a repeated limit the first line wins: session keeps 1% over 2%, and Sonnet keeps 5% over
  // 9% although the later label is worded differently. The windows come back in display order, not
  // screen order.
  const auto w = windows(QStringLiteral("Current week (Sonnet): 5% used\nCurrent session: 1% used\n"
                                        "Current session: 2% used\nWeekly (sonnet): 9% used\r\n"
                                        "Current week (all models): 3% used"));
  ASSERT_EQ(w.size(), 3u);
  EXPECT_EQ(w[0].id, QStringLiteral("session"));
  EXPECT_DOUBLE_EQ(*w[0].usedFraction, 0.01);
  EXPECT_EQ(w[1].id, QStringLiteral("weekly_all"));
  EXPECT_EQ(w[2].id, QStringLiteral("weekly_sonnet"));
  EXPECT_DOUBLE_EQ(*w[2].usedFraction, 0.05);
}

TEST(ClaudeCLIUsageScreen, ResetDates) {
  // Lisbon is at UTC in winter and one hour ahead in summer, so the same zone exercises both
  // offsets below.
  const QTimeZone lisbon("Europe/Lisbon");
  const auto at = [&](const char* text, const QDateTime& now) {
    return ClaudeUsageParser::parseCLIResetDate(QString::fromUtf8(text), now, QTimeZone::utc());
  };
  // The leading "at" is optional. January 2 of 2026 is nine months gone, so the next year is
  // chosen.
  EXPECT_EQ(at("at Jan 2 at 9am", kNow), utc(2027, 1, 2, 9));
  // An unknown zone name falls back to the zone passed in, here UTC, and does not reject the date.
  EXPECT_EQ(at("Jan 2 at 9am (Mars/Base)", utc(2026, 12, 31, 10)), utc(2027, 1, 2, 9));
  // Half an hour into the new year, December 31 means the day just past and not one almost a year
  // ahead.
  EXPECT_EQ(at("Dec 31 at 11:59pm", utc(2026, 1, 1, 0, 30)), utc(2025, 12, 31, 23, 59));
  EXPECT_EQ(at("Jan 5 at 10AM (Europe/Lisbon)", utc(2026, 1, 1)), utc(2026, 1, 5, 10));
  EXPECT_EQ(at("Jul 5 at 10:15am (Europe/Lisbon)", utc(2026, 7, 1)), utc(2026, 7, 5, 9, 15));
  // With no zone in the text the fallback applies: 10:15 in Lisbon in July is 09:15 UTC.
  EXPECT_EQ(ClaudeUsageParser::parseCLIResetDate(QStringLiteral("Jul 5 at 10:15am"), utc(2026, 7, 1), lisbon),
            utc(2026, 7, 5, 9, 15));
  // A time alone, an unknown month, an out-of-range day, hour or minute, and an unclosed zone
  // bracket each give no date.
  for (const char* none : {"3pm", "5PM", "Foo 3 at 3pm", "Jan 40 at 3pm", "Jan 3 at 13pm", "Jan 3 at 3:70pm", "",
                           "Jan 2 at 9am (Europe/Lisbon"})
    EXPECT_FALSE(at(none, kNow)) << none;
}

TEST(ClaudeCLIUsageScreen, PlanFromTheHeader) {
  // The added session line makes the parse succeed whatever the header says. The "<failed>" marker
  // keeps a failed parse apart from a missing plan.
  const auto plan = [](const char* text) {
    auto r = ClaudeUsageParser::parseCLIOutput(QString::fromUtf8(text) + QStringLiteral("\nCurrent session: 1% used"), kNow);
    return r ? r->plan : std::optional<QString>(QStringLiteral("<failed>"));
  };
  EXPECT_EQ(plan("Claude Max 20x"), QStringLiteral("Max 20x"));
  // The plan text is taken as written on the screen, so the lower case stays.
  EXPECT_EQ(plan("Plan: max 5x"), QStringLiteral("max 5x"));
  // The plan word is also found inside a longer word, regardless of case.
  EXPECT_EQ(plan("Projects"), QStringLiteral("Pro"));
  EXPECT_EQ(plan("\n\nAccount\n\nOrg\nx\ny\n\nTeam"), std::nullopt);  // fifth non-empty line
  // The fourth non-empty line is still searched, which fixes the limit from the other side.
  EXPECT_EQ(plan("Account\nOrg\nx\nTeam"), QStringLiteral("Team"));
}
