/*
 * Checks provider kinds, the colour bands for a used fraction, and how a usage window and its
 * descriptor are built, shown and converted to and from JSON. Two ways of making a window are held
 * apart: the constructor corrects a bad fraction, while reading JSON keeps a negative one and
 * leaves the clamping to display. The descriptor tests cover the written form, the round trip
 * through text and the inputs that must be refused.
 */
#include "core/aiusage/AIUsageWindow.h"

#include "AIUsageTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace zazur;
using D = AIUsageWindowDescriptor;

TEST(AIProviderKind, NamesOrderAndRawValues) {
  EXPECT_EQ(displayName(AIProviderKind::geminiCLI), QStringLiteral("Gemini CLI"));
  EXPECT_EQ(shortName(AIProviderKind::geminiCLI), QStringLiteral("Gemini"));
  EXPECT_EQ(shortName(AIProviderKind::claude), QStringLiteral("Claude"));
  EXPECT_TRUE(supportsInteractiveKeychainAccess(AIProviderKind::cursor));
  EXPECT_FALSE(supportsInteractiveKeychainAccess(AIProviderKind::codex));
  EXPECT_EQ(aiProviderPosition(AIProviderKind::geminiCLI), 5);
  // Raw names are separate from display names and are matched with case, so "Claude" is not found.
  EXPECT_EQ(fromRaw<AIProviderKind>(QStringLiteral("gemini-cli")), AIProviderKind::geminiCLI);
  EXPECT_FALSE(fromRaw<AIProviderKind>(QStringLiteral("Claude")));
  const auto cases = allCases<AIProviderKind>();
  // This form of std::equal takes its length from the first range, so the default order must hold
  // at least as many entries as there are kinds.
  EXPECT_TRUE(std::equal(cases.begin(), cases.end(), aiProviderDefaultOrder.begin()));
}

TEST(AIUsageBand, Thresholds) {
  EXPECT_EQ(bandForUsedFraction(std::nullopt), AIUsageBand::neutral);
  // Lower bounds are inclusive: 0.6 is already a warning, 0.8499 still is, and 0.85 is critical.
  // NaN compares false with each bound and ends as normal; only a missing fraction is neutral.
  const std::pair<double, AIUsageBand> cases[] = {
      {-0.2, AIUsageBand::normal},   {0, AIUsageBand::normal},       {0.59, AIUsageBand::normal},
      {0.6, AIUsageBand::warning},   {0.8499, AIUsageBand::warning}, {0.85, AIUsageBand::critical},
      {1.7, AIUsageBand::critical},  {std::nan(""), AIUsageBand::normal}};
  for (const auto& [f, band] : cases) EXPECT_EQ(bandForUsedFraction(f), band) << f;
}

TEST(AIUsageWindow, ConstructionClampsOnlyBelowZeroAndNeverKeepsNonFinite) {
  const auto w = [](std::optional<double> f) { return test::window(QStringLiteral("w"), f); };
  EXPECT_EQ(w(-0.5).usedFraction, 0.0);
  EXPECT_EQ(w(std::nan("")).usedFraction, 0.0);
  EXPECT_EQ(w(-std::numeric_limits<double>::infinity()).usedFraction, 0.0);
  // Infinity becomes the largest finite double, so the window keeps its overrun and can still be
  // written as JSON.
  EXPECT_EQ(w(std::numeric_limits<double>::infinity()).usedFraction, std::numeric_limits<double>::max());
  const auto over = w(1.4);
  // The stored value keeps the overrun, and only the displayed one is limited to the range 0 to 1.
  // So 1.4 shows as 1.0 used and 0.0 remaining.
  EXPECT_EQ(over.usedFraction, 1.4);
  EXPECT_EQ(over.displayedFraction(AIUsageDisplayMode::used), 1.0);
  EXPECT_EQ(over.displayedFraction(AIUsageDisplayMode::remaining), 0.0);
  EXPECT_EQ(over.band(), AIUsageBand::critical);
  const auto none = w(std::nullopt);
  EXPECT_FALSE(none.displayedFraction(AIUsageDisplayMode::used));
  EXPECT_FALSE(none.displayedFraction(AIUsageDisplayMode::remaining));
  EXPECT_EQ(none.band(), AIUsageBand::neutral);
}

TEST(AIUsageWindow, ReadKeepsNegativeFractionButShowsItClamped) {
  // Reading does not apply the constructor's correction, so −0.1 is kept. Display clamps it first,
  // which makes the remaining part 1.0 and not 1.1. A reset date of 0 is the start of 2001, not a
  // missing date.
  const auto o = json::parseObject(
                     R"({"id":"x","descriptor":{"cursorAPI":{}},"usedFraction":-0.1,"resetsAt":0,"usedCount":3})")
                     .value();
  const auto w = AIUsageWindow::fromJson(o);
  ASSERT_TRUE(w);
  EXPECT_EQ(w->usedFraction, -0.1);
  EXPECT_EQ(w->displayedFraction(AIUsageDisplayMode::used), 0.0);
  EXPECT_EQ(w->displayedFraction(AIUsageDisplayMode::remaining), 1.0);
  EXPECT_EQ(w->resetsAt, test::utc(2001, 1, 1));
  EXPECT_EQ(w->usedCount, 3);
  EXPECT_EQ(w->descriptor, D::cursorAPI());
}

TEST(AIUsageWindow, JsonRoundTripOfEveryDescriptor) {
  // Cases with optional values appear both with and without them, since an absent value takes a
  // different path through writing and reading. A new descriptor has to be added here by hand to
  // be covered.
  const D descriptors[] = {
      D::claudeSession(),      D::claudeWeeklyAll(),   D::claudeWeeklyOpus(),   D::claudeWeeklySonnet(),
      D::claudeWeeklyScoped(QString()), D::claudeExtraSpend(12.34, 50, QStringLiteral("EUR")),
      D::claudeModel(QStringLiteral("Opus 4")),        D::codexSession(300),    D::codexSession(std::nullopt),
      D::codexWeekly(7),       D::codexCredits(),
      D::antigravityBucket(QStringLiteral("gemini"), AIQuotaCadence::weekly, QStringLiteral("Pro")),
      D::antigravityBucket(std::nullopt, AIQuotaCadence::other, std::nullopt),
      D::antigravityLocalRequests(12), D::cursorAuto(), D::cursorAPI(), D::cursorOnDemand(), D::cursorIncluded(),
      D::cursorTeamOnDemand(), D::copilotPremium(), D::copilotChat(), D::copilotCompletions(),
      D::copilotQuota(QStringLiteral("alpha")), D::localTokensToday(5), D::localTokensMonth(50, 2),
      D::custom(QStringLiteral("x"))};
  for (const auto& d : descriptors) {
    // One count is set and the other missing, so the trip checks both forms. It goes through
    // compact text and not just the JSON object, which also covers how numbers are printed and
    // parsed.
    const AIUsageWindow w(QStringLiteral("id"), d, 0.25, test::utc(2026, 3, 1, 8, 30), 4, std::nullopt);
    const auto back = AIUsageWindow::fromJson(json::parseObject(json::compact(w.toJson())).value());
    ASSERT_TRUE(back) << d.caseName().toStdString();
    EXPECT_EQ(*back, w) << d.caseName().toStdString();
  }
  EXPECT_NE(D::claudeExtraSpend(1, 2, QStringLiteral("EUR")), D::claudeExtraSpend(1, 2, QStringLiteral("USD")));
  // An absent optional value is left out of the object and not written as null.
  EXPECT_EQ(json::compact(D::codexSession(std::nullopt).toJson()), QByteArray(R"({"codexSession":{}})"));
  EXPECT_EQ(json::compact(D::antigravityBucket(std::nullopt, AIQuotaCadence::weekly, std::nullopt).toJson()),
            QByteArray(R"({"antigravityBucket":{"cadence":"weekly"}})"));
}

TEST(AIUsageWindowDescriptor, ReadingRules) {
  struct Case {
    const char* json;
    std::optional<D> expected;  // none: the read fails
    // Left null, the row checks only that the read fails and not the wording of the error.
    const char* message = nullptr;
  };
  // Exactly one known key must be present, and an unknown one is ignored whatever its value. For
  // an optional value null equals absent, but a wrong type still fails, so 1.5 minutes is refused
  // and not rounded. The cadence is required and must be a known name. Even a case without values
  // needs an object, which is why the number 3 fails.
  const Case cases[] = {
      {R"({"claudeSession":{},"cursorAPI":{}})", std::nullopt, "Invalid number of keys found, expected one."},
      {R"({})", std::nullopt, "Invalid number of keys found, expected one."},
      {R"({"claudeSession":{},"other":1})", D::claudeSession()},
      {R"({"codexSession":{}})", D::codexSession(std::nullopt)},
      {R"({"codexSession":{"minutes":null}})", D::codexSession(std::nullopt)},
      {R"({"codexSession":{"minutes":1.5}})", std::nullopt},
      {R"({"antigravityBucket":{}})", std::nullopt},
      {R"({"antigravityBucket":{"cadence":"daily"}})", std::nullopt},
      {R"({"antigravityBucket":{"cadence":"fiveHour"}})",
       D::antigravityBucket(std::nullopt, AIQuotaCadence::fiveHour, std::nullopt)},
      {R"({"claudeModel":{}})", std::nullopt},
      {R"({"claudeModel":{"_0":3}})", std::nullopt},
      {R"({"claudeSession":3})", std::nullopt},
      {R"({"localTokensMonth":{"tokens":10,"calls":2,"extra":true}})", D::localTokensMonth(10, 2)},
  };
  for (const auto& c : cases) {
    const auto d = D::fromJson(json::parseObject(c.json).value());
    if (c.expected) {
      ASSERT_TRUE(d) << c.json;
      EXPECT_EQ(*d, *c.expected) << c.json;
    } else {
      // Stops the test here if the read succeeded, because only a failed result has an error to
      // look at below.
      ASSERT_FALSE(d) << c.json;
      if (c.message) {
        EXPECT_EQ(d.error().message, QString::fromUtf8(c.message));
      }
    }
  }
}

TEST(AIUsageWindow, RequiredMembersAndBadDates) {
  // The first two texts each lack a required member. In the others an optional member is present
  // but unusable, and that fails the whole read instead of counting as absent: a date given as
  // text, a date far out of range, and a count too large for a 64-bit integer.
  for (const char* text : {R"({"descriptor":{"cursorAPI":{}}})", R"({"id":"x"})",
                           R"({"id":"x","descriptor":{"cursorAPI":{}},"resetsAt":"soon"})",
                           R"({"id":"x","descriptor":{"cursorAPI":{}},"resetsAt":1e300})",
                           R"({"id":"x","descriptor":{"cursorAPI":{}},"remainingCount":1e300})"})
    EXPECT_FALSE(AIUsageWindow::fromJson(json::parseObject(text).value())) << text;
}
