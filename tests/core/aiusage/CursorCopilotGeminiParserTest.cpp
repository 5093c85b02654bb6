/*
 * Feeds literal JSON, YAML and JSONL text to the Cursor, Copilot and Gemini CLI usage parsers and
 * compares the windows, plans, dates and errors that come back. A result is either a value holding
 * windows or an AIUsageFetchError, so the tests assert which one they have before looking inside.
 * Well-formed input with nothing to show gives nothingMetered, while input of the wrong shape
 * gives badResponse. The Gemini part differs: it sums log records into a Summary, whose windows
 * are finally sent through AIUsageCache and read back.
 */
#include "core/aiusage/AIUsageCache.h"
#include "core/aiusage/CopilotUsageParser.h"
#include "core/aiusage/CursorUsageParser.h"
#include "core/aiusage/GeminiCLIUsageParser.h"

#include "AIUsageTestSupport.h"

#include <gtest/gtest.h>

using namespace zazur;
using D = AIUsageWindowDescriptor;
using test::utc;

// Checks which windows a usage reply yields, in what order, and how full they are. A personal plan
// or on-demand window suppresses the "included" one made from "overall"; a team window does not,
// as the row with both "included" and "team_on_demand" shows.
TEST(CursorUsageParser, Windows) {
  struct Case {
    const char* json;
    QStringList ids;
    // Fractions line up with ids by index. They are shares of one, so 45 percent is 0.45, and
    // usage past the limit is kept: 130 percent is 1.3 and 150 of 100 is 1.5. A negative
    // percentage becomes 0.
    std::vector<double> fractions;
  };
  // Zero usage is treated differently by window. "auto" and the personal "on_demand" stay at 0,
  // but "api" at 0 beside "auto" and a team on-demand of 0 are left out. An unlimited account that
  // still reports a plan percentage gets its window.
  const Case cases[] = {
      {R"({"individualUsage":{"plan":{"autoPercentUsed":0}}})", {"auto"}, {0}},
      {R"({"individualUsage":{"plan":{"autoPercentUsed":-5,"apiPercentUsed":0}}})", {"auto"}, {0}},
      {R"({"individualUsage":{"plan":{"apiPercentUsed":45}}})", {"api"}, {0.45}},
      {R"({"individualUsage":{"plan":{"apiPercentUsed":130}}})", {"api"}, {1.3}},
      {R"({"individualUsage":{"onDemand":{"enabled":true,"limit":2000,"used":500}}})", {"on_demand"}, {0.25}},
      {R"({"individualUsage":{"onDemand":{"enabled":true,"limit":2000,"used":0},"overall":{"enabled":true,"limit":1,"used":1}}})",
       {"on_demand"}, {0}},
      {R"({"individualUsage":{"overall":{"enabled":true,"limit":100,"used":150}}})", {"included"}, {1.5}},
      {R"({"individualUsage":{"plan":{"autoPercentUsed":10},"overall":{"enabled":true,"limit":100,"used":50}}})", {"auto"}, {0.1}},
      {R"({"individualUsage":{"plan":{"autoPercentUsed":10}},"teamUsage":{"onDemand":{"enabled":true,"limit":10,"used":0}}})",
       {"auto"}, {0.1}},
      {R"({"teamUsage":{"onDemand":{"enabled":true,"limit":10,"used":5}},"individualUsage":{"overall":{"enabled":true,"limit":4,"used":1}}})",
       {"included", "team_on_demand"}, {0.25, 0.5}},
      {R"({"isUnlimited":true,"individualUsage":{"plan":{"autoPercentUsed":10}}})", {"auto"}, {0.1}},
  };
  for (const auto& c : cases) {
    const auto r = CursorUsageParser::parseUsageJSON(c.json);
    ASSERT_TRUE(r) << c.json;
    QStringList ids;
    for (std::size_t i = 0; i < r->windows.size(); ++i) {
      ids << r->windows[i].id;
      // A surplus window must not index past the expected fractions; it shows up in the id
      // comparison below instead.
      if (i < c.fractions.size()) {
        EXPECT_DOUBLE_EQ(*r->windows[i].usedFraction, c.fractions[i]) << c.json;
      }
    }
    // Comparing the whole list after the loop catches missing, extra and reordered windows alike.
    EXPECT_EQ(ids, c.ids) << c.json;
  }
  // The end of the billing cycle becomes the reset date of the window, 3 percent becomes 0.03, and
  // the plan name is capitalised.
  const auto full = CursorUsageParser::parseUsageJSON(
      R"({"billingCycleEnd":"2026-05-01T00:00:00.000Z","membershipType":"pro","individualUsage":{"plan":{"autoPercentUsed":3}}})");
  ASSERT_TRUE(full);
  EXPECT_EQ(full->plan, QStringLiteral("Pro"));
  EXPECT_EQ(full->windows[0], AIUsageWindow(QStringLiteral("auto"), D::cursorAuto(), 0.03, utc(2026, 5, 1), std::nullopt,
                                            std::nullopt));
}

// Separates replies that are valid but meter nothing from replies that cannot be read, then checks
// what is taken from the session token.
TEST(CursorUsageParser, FailuresAndTokens) {
  // Only a real JSON true counts as unlimited; the string "true" falls through to
  // noLimitsReported. An on-demand block gives no window when it is disabled, has a limit of 0 or
  // lacks "used". A root that is an array is as bad as text that is not JSON.
  const std::pair<const char*, AIUsageFetchError> cases[] = {
      {R"({"isUnlimited":true})", AIUsageFetchError::nothingMetered(AIUnmeteredReason::cursorUnlimited)},
      {R"({"isUnlimited":"true"})", AIUsageFetchError::nothingMetered(AIUnmeteredReason::noLimitsReported)},
      {"{}", AIUsageFetchError::nothingMetered(AIUnmeteredReason::noLimitsReported)},
      {R"({"individualUsage":{"onDemand":{"enabled":false,"limit":5,"used":1}}})",
       AIUsageFetchError::nothingMetered(AIUnmeteredReason::noLimitsReported)},
      {R"({"individualUsage":{"onDemand":{"enabled":true,"limit":0,"used":1}}})",
       AIUsageFetchError::nothingMetered(AIUnmeteredReason::noLimitsReported)},
      {R"({"individualUsage":{"onDemand":{"enabled":true,"limit":5}}})",
       AIUsageFetchError::nothingMetered(AIUnmeteredReason::noLimitsReported)},
      {"[1]", AIUsageFetchError::badResponse(0)},
      {"nope", AIUsageFetchError::badResponse(0)}};
  for (const auto& [json, error] : cases) {
    const auto r = CursorUsageParser::parseUsageJSON(json);
    ASSERT_FALSE(r) << json;
    EXPECT_EQ(r.error(), error) << json;
  }
  const QDateTime now = utc(2026, 1, 1);
  const double nowSeconds = double(now.toSecsSinceEpoch());
  // The subject is trimmed, and a numeric one is refused rather than turned into text.
  EXPECT_EQ(CursorUsageParser::subject(test::jwt({{QStringLiteral("sub"), QStringLiteral(" user_1 ")}})), QStringLiteral("user_1"));
  EXPECT_FALSE(CursorUsageParser::subject(test::jwt({{QStringLiteral("sub"), 5}})));
  EXPECT_FALSE(CursorUsageParser::subject(QStringLiteral("garbage")));
  // A token expires at the very second of "exp": equal to now is expired, one second later is not.
  // An expiry that is not a number, or a token that cannot be decoded, counts as not expired.
  EXPECT_TRUE(CursorUsageParser::isJWTExpired(test::jwt({{QStringLiteral("exp"), nowSeconds}}), now));
  EXPECT_FALSE(CursorUsageParser::isJWTExpired(test::jwt({{QStringLiteral("exp"), nowSeconds + 1}}), now));
  EXPECT_FALSE(CursorUsageParser::isJWTExpired(test::jwt({{QStringLiteral("exp"), QStringLiteral("0")}}), now));
  EXPECT_FALSE(CursorUsageParser::isJWTExpired(QStringLiteral("garbage"), now));
}

// Covers a full reply first, then single quotas one at a time to pin down the arithmetic.
TEST(CopilotUsageParser, Quotas) {
  // Used share is what is gone from the entitlement: (300 - 240) / 300 = 0.2. The two unlimited
  // quotas give no window, which leaves one.
  const auto r = CopilotUsageParser::parseUsageJSON(R"({"copilot_plan":"individual","quota_reset_date":"2026-06-01T00:00:00Z",
      "quota_snapshots":{"premium_interactions":{"entitlement":300,"remaining":240},"chat":{"unlimited":true},
      "completions":{"unlimited":true}}})");
  ASSERT_TRUE(r);
  ASSERT_EQ(r->windows.size(), 1u);
  EXPECT_EQ(r->windows[0], AIUsageWindow(QStringLiteral("premium_interactions"), D::copilotPremium(), 0.2, utc(2026, 6, 1),
                                         std::nullopt, std::nullopt));
  EXPECT_EQ(r->plan, QStringLiteral("Individual"));

  // Expected window for one quota. With a positive entitlement a fraction is expected and the
  // counts stay empty; without one, a count takes its place. When window is false the sole quota
  // yields nothing, so the parse as a whole fails.
  struct Case {
    const char* quota;
    std::optional<double> fraction;
    std::optional<qint64> remaining, used;
    bool window = true;
  };
  // With an entitlement of 100, using 130 gives 1.3, but 130 remaining is held at 0 instead of
  // going negative. Counts are rounded with halves going up: 12.5 becomes 13, 12.4 becomes 12 and
  // 2.5 becomes 3. A negative remaining count is passed over in favour of "used", and 1e300 is
  // dropped because it does not fit a qint64.
  const Case cases[] = {
      {R"({"entitlement":100,"used":130})", 1.3, {}, {}},
      {R"({"entitlement":100,"remaining":130})", 0.0, {}, {}},
      {R"({"entitlement":100})", 0.0, {}, {}},
      {R"({"entitlement":0,"remaining":50})", {}, {}, {}, false},
      {R"({"remaining":12.5})", {}, 13, {}},
      {R"({"remaining":12.4})", {}, 12, {}},
      {R"({"remaining":-3,"used":7})", {}, {}, 7},
      {R"({"entitlement":-1,"used":2.5})", {}, {}, 3},
      {R"({"remaining":1e300})", {}, {}, {}, false},
      {R"({"remaining":-1})", {}, {}, {}, false},
      {R"("x")", {}, {}, {}, false},
  };
  for (const auto& c : cases) {
    // The quota is placed under a name the parser has no special window for, so the rows exercise
    // the general path.
    const QByteArray body = QByteArray(R"({"quota_snapshots":{"q":)") + c.quota + "}}";
    const auto u = CopilotUsageParser::parseUsageJSON(body);
    if (!c.window) {
      ASSERT_FALSE(u) << c.quota;
      EXPECT_EQ(u.error(), AIUsageFetchError::nothingMetered(AIUnmeteredReason::noLimitsReported));
      // A failed result holds no windows, so the checks below must not run.
      continue;
    }
    ASSERT_TRUE(u) << c.quota;
    // Comparing the optionals themselves also proves that a value expected to be absent is absent.
    EXPECT_EQ(u->windows[0].usedFraction, c.fraction) << c.quota;
    EXPECT_EQ(u->windows[0].remainingCount, c.remaining) << c.quota;
    EXPECT_EQ(u->windows[0].usedCount, c.used) << c.quota;
  }
}

TEST(CopilotUsageParser, OrderDatesPlanAndFailures) {
  // The quotas arrive as zeta, alpha, chat but come out with the known chat first and the others
  // by name. A numeric copilot_plan is skipped in favour of "plan". The reset_at of 1 in alpha is
  // not used even though its reset_date is null.
  auto r = CopilotUsageParser::parseUsageJSON(R"({"copilot_plan":3,"plan":"business","quota_reset_date":1780000000,
      "quota_snapshots":{"zeta":{"remaining":1},"alpha":{"remaining":1,"reset_date":null,"reset_at":1},"chat":{"remaining":1,"resets_at":1780000000000}}})");
  ASSERT_TRUE(r);
  ASSERT_EQ(r->windows.size(), 3u);
  EXPECT_EQ(r->windows[0].descriptor, D::copilotChat());
  EXPECT_EQ(r->windows[1].descriptor, D::copilotQuota(QStringLiteral("alpha")));
  EXPECT_EQ(r->windows[2].descriptor, D::copilotQuota(QStringLiteral("zeta")));
  // 1780000000 seconds and 1780000000000 milliseconds are the same instant, so one expected date
  // serves the three windows.
  const QDateTime root = QDateTime::fromSecsSinceEpoch(1780000000, QTimeZone::utc());
  EXPECT_EQ(r->windows[0].resetsAt, root);  // milliseconds read as the same date
  EXPECT_EQ(r->windows[1].resetsAt, root);  // null reset_date falls back to the root date
  EXPECT_EQ(r->windows[2].resetsAt, root);
  EXPECT_EQ(r->plan, QStringLiteral("Business"));

  // A missing quota_snapshots, or one that is an array, is a malformed reply. An empty object has
  // the right shape and so reports nothing metered, as checked next.
  for (const char* bad : {"[]", "{}", R"({"quota_snapshots":[]})", "x"})
    EXPECT_EQ(CopilotUsageParser::parseUsageJSON(bad).error(), AIUsageFetchError::badResponse(0)) << bad;
  EXPECT_EQ(CopilotUsageParser::parseUsageJSON(R"({"quota_snapshots":{}})").error(),
            AIUsageFetchError::nothingMetered(AIUnmeteredReason::noLimitsReported));
}

TEST(CopilotUsageParser, HostsFile) {
  // Only the github.com block counts: the token of the host before it and the user of the host
  // after it are ignored. Within the block the nested token comes later and replaces the first
  // one, and its quotes are stripped.
  auto h = CopilotUsageParser::parseHostsYAML(QStringLiteral(
      "enterprise.example:\n    user: other\n    oauth_token: nope\ngithub.com:\n    user: octo\n"
      "    oauth_token: \"gho_abc\"\n    git_protocol: https\n    users:\n        octo:\n            oauth_token: 'gho_new'\n"
      "other.host:\n    user: x\n"));
  EXPECT_EQ(h.username, QStringLiteral("octo"));
  ASSERT_TRUE(h.token);
  EXPECT_EQ(h.token->reveal(), QStringLiteral("gho_new"));

  // An empty line ends the block, so neither the user nor the token after it is read.
  h = CopilotUsageParser::parseHostsYAML(QStringLiteral("github.com:\n\n    user: octo\n    oauth_token: t\n"));
  EXPECT_FALSE(h.username);
  EXPECT_FALSE(h.token);
  h = CopilotUsageParser::parseHostsYAML(QStringLiteral("github.com:\r\n    user: octo\r\n"));  // CR LF leaves an empty line
  EXPECT_FALSE(h.username);
  h = CopilotUsageParser::parseHostsYAML(QStringLiteral("  github.com:  \n\tuser: a\n\tuser: \"\"\n"));
  EXPECT_FALSE(h.username);
  EXPECT_FALSE(CopilotUsageParser::parseHostsYAML(QString()).token);
}

// Runs one log through the filters and totals by local day and month. Today is a (250) + h (5) =
// 255; the month adds d (40) and k (1) for 296 tokens in 4 calls.
TEST(GeminiCLIUsageParser, CountsTodayAndTheMonth) {
  const QTimeZone zone("America/Sao_Paulo");
  const QDateTime now = utc(2026, 3, 15, 15);  // 12:00 in São Paulo
  // A later line with the same id replaces the earlier one, so a counts 250 and not 350. The type
  // must match in case, the timestamp must be in ISO form with a zone, and the total must be a
  // whole number above zero. The same month of another year is left out, while k counts although
  // it lies after now. CR LF endings and a last line without a newline are accepted.
  const QString text = QStringLiteral(
      R"({"id":"a","type":"gemini","timestamp":"2026-03-15T13:00:00Z","tokens":{"total":100}})" "\r\n"
      R"({"id":"a","type":"gemini","timestamp":"2026-03-15T13:00:00.5Z","tokens":{"total":250}})" "\n"
      R"({"id":"b","type":"Gemini","timestamp":"2026-03-15T13:00:00Z","tokens":{"total":7}})" "\n"
      R"({"id":"c","type":"user","timestamp":"2026-03-15T13:00:00Z","tokens":{"total":7}})" "\n"
      R"({"id":"d","type":"gemini","timestamp":"2026-03-15T02:00:00Z","tokens":{"total":40}})" "\n"  // 14th locally
      R"({"id":"e","type":"gemini","timestamp":"2025-03-15T13:00:00Z","tokens":{"total":1000}})" "\n"
      R"({"id":"f","type":"gemini","timestamp":"2026-03-15T13:00:00Z","tokens":{"total":0}})" "\n"
      R"({"id":"g","type":"gemini","timestamp":"2026-03-15 13:00","tokens":{"total":9}})" "\n"
      R"({"id":"h","type":"gemini","timestamp":"2026-03-15T13:00:00Z","tokens":{"total":5}})" "\n"
      R"({"id":"h","type":"gemini","timestamp":"2026-03-15T13:00:00Z"})" "\n"  // no tokens: dropped, h stays
      R"({"id":"i","type":"gemini","timestamp":"2026-03-15T13:00:00Z","tokens":{"total":5}})" "\n"
      R"({"id":"i","type":"gemini","timestamp":"2026-03-15T13:00:00Z","tokens":{}})" "\n"  // replaces i, counts nothing
      R"({"id":"j","type":"gemini","timestamp":"2026-03-15T13:00:00Z","tokens":{"total":1.5}})" "\n"
      "not json\n"
      R"({"id":"k","type":"gemini","timestamp":"2026-03-31T12:00:00Z","tokens":{"total":1}})");
  // The zone decides the day: 02:00 UTC on the 15th is 23:00 on the 14th in São Paulo, so d
  // belongs to the month but not to today.
  const auto s = GeminiCLIUsageParser::parseSessionJSONL(text, now, zone);
  EXPECT_EQ(s, (GeminiCLIUsageParser::Summary{255, 296, 4}));
  EXPECT_EQ(s.windows()[0], AIUsageWindow(QStringLiteral("today"), D::localTokensToday(255), std::nullopt, std::nullopt,
                                          std::nullopt, std::nullopt));
  EXPECT_EQ(s.windows()[1].descriptor, D::localTokensMonth(296, 4));
  const auto empty = GeminiCLIUsageParser::parseSessionJSONL(QString(), now, zone);
  EXPECT_EQ(empty, (GeminiCLIUsageParser::Summary{}));
  // An empty log still yields both windows, with zero counts.
  EXPECT_EQ(empty.windows().size(), 2u);
}

// Adding counts near the top of qint64 must stop at the maximum, since signed overflow is
// undefined in C++.
TEST(GeminiCLIUsageParser, SumsSaturate) {
  const QDateTime now = utc(2026, 3, 15);
  // One below the maximum, so the value itself is valid but adding it to itself is not.
  const qint64 big = std::numeric_limits<qint64>::max() - 1;
  const auto s = GeminiCLIUsageParser::summarize({{now, big, 1}, {now, big, 1}}, now, QTimeZone::utc());
  EXPECT_EQ(s.tokensThisMonth, std::numeric_limits<qint64>::max());
  EXPECT_EQ(s.tokensToday, std::numeric_limits<qint64>::max());
  GeminiCLIUsageParser::Summary total{big, big, big};
  // Merging two summaries saturates as well: the calls already stand at the maximum less one, and
  // those of s push them over.
  total += s;
  EXPECT_EQ(total.callsThisMonth, std::numeric_limits<qint64>::max());
  // The windows keep the largest count JSON holds exactly, so the cache reads back.
  const auto windows = total.windows();
  EXPECT_EQ(windows[1].descriptor, D::localTokensMonth(aiusage::maxCount, aiusage::maxCount));
  const AIProviderSnapshot snapshot(QStringLiteral("gemini-cli"), AIProviderKind::geminiCLI, std::nullopt, QStringLiteral("Local"),
                                    std::nullopt, std::nullopt, std::nullopt, std::nullopt, AIProviderStatus::ok(), windows,
                                    std::nullopt, std::nullopt, now);
  // Encoding and decoding must return an equal snapshot even for these extreme counts. A count
  // that JSON rounded would make the two differ.
  EXPECT_EQ(AIUsageCache::decode(AIUsageCache::encode({snapshot}).value()), std::vector<AIProviderSnapshot>{snapshot});
}
