/*
 * Covers the Claude parser for everything but the terminal screen: the usage JSON, the stored
 * credential, the account file and the names of the keychain entries. Usage JSON may carry a list
 * of limits, older named windows and a spend block, and these end up as one ordered list of
 * windows. A malformed field fails the whole answer, whereas an absent or unusable one simply adds
 * no window. Percentages become fractions by dividing by 100.
 */
#include "core/aiusage/ClaudeUsageParser.h"

#include "AIUsageTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace zazur;
using D = AIUsageWindowDescriptor;
using test::utc;

namespace {

// The expectation inside matters because a failed parse also returns an empty vector: without it,
// tests that expect no windows would pass on an error.
std::vector<AIUsageWindow> parse(const char* json, const QDateTime& now = utc(2026, 5, 10, 12)) {
  auto r = ClaudeUsageParser::parseUsageJSON(QByteArray(json), now);
  EXPECT_TRUE(r) << json << " " << (r ? "" : r.error().description().toStdString());
  return r ? *r : std::vector<AIUsageWindow>{};
}


}  // namespace

TEST(ClaudeUsageParser, LimitsAndOlderWindows) {
  // An absent or null limits list is a valid answer with nothing to show.
  EXPECT_TRUE(parse("{}").empty());
  EXPECT_TRUE(parse(R"({"limits":null})").empty());

  // When the limits list has entries, the older five_hour field is ignored, so the result is 0.2
  // and not 0.9.
  auto w = parse(R"({"limits":[{"kind":"session","percent":20}],"five_hour":{"utilization":90}})");
  ASSERT_EQ(w.size(), 1u);
  EXPECT_EQ(w[0].usedFraction, 0.2);

  // The older windows are read in both snake case and camel case. A null resets_at is allowed and
  // leaves the reset time unset.
  w = parse(R"({"five_hour":{"utilization":12,"resets_at":"2026-05-10T15:00:00Z"},"sevenDay":{"utilization":40,"resets_at":null}})");
  ASSERT_EQ(w.size(), 2u);
  EXPECT_EQ(w[0], AIUsageWindow(QStringLiteral("session"), D::claudeSession(), 0.12, utc(2026, 5, 10, 15),
                                std::nullopt, std::nullopt));
  EXPECT_EQ(w[1].id, QStringLiteral("weekly_all"));
  EXPECT_EQ(w[1].descriptor, D::claudeWeeklyAll());
  EXPECT_FALSE(w[1].resetsAt);
}

TEST(ClaudeUsageParser, LimitDescriptorsAndFractions) {
  struct Case {
    const char* limit;
    D descriptor;
    double fraction;
  };
  // A model name in the scope is trimmed and overrides the kind, but a blank one falls back to it.
  // An unknown weekly kind loses its prefix and becomes words, so weekly_team_models gives "Team
  // Models". Percentages over 100 are kept (150 gives 1.5) and negative ones are raised to 0.
  const Case cases[] = {
      {R"({"kind":"weekly_opus","percent":5,"scope":{"model":{"display_name":" Opus 4 "}}})",
       D::claudeModel(QStringLiteral("Opus 4")), 0.05},
      {R"({"kind":"weekly_opus","percent":5,"scope":{"model":{"display_name":"   "}}})", D::claudeWeeklyOpus(), 0.05},
      {R"({"kind":"weekly_sonnet","percent":0})", D::claudeWeeklySonnet(), 0},
      {R"({"kind":"weekly_scoped","percent":1})", D::claudeWeeklyScoped(QString()), 0.01},
      {R"({"kind":"scoped","percent":1,"scope":{}})", D::claudeWeeklyScoped(QString()), 0.01},
      {R"({"kind":"weekly_team_models","percent":150})", D::claudeWeeklyScoped(QStringLiteral("Team Models")), 1.5},
      {R"({"kind":"session","percent":-3})", D::claudeSession(), 0},
  };
  for (const auto& c : cases) {
    // The temporary byte array lives until the end of this statement, so the pointer stays valid
    // for the whole parse call.
    const auto w = parse(QByteArray(R"({"limits":[)" + QByteArray(c.limit) + "]}").constData());
    ASSERT_EQ(w.size(), 1u) << c.limit;
    EXPECT_EQ(w[0].descriptor, c.descriptor) << c.limit;
    EXPECT_DOUBLE_EQ(*w[0].usedFraction, c.fraction) << c.limit;
  }
  // Limits are not de-duplicated.
  EXPECT_EQ(parse(R"({"limits":[{"kind":"x","percent":1},{"kind":"x","percent":2}]})").size(), 2u);
}

TEST(ClaudeUsageParser, MalformedAnswersFailWhole) {
  struct Case {
    const char* json;
    const char* message;
  };
  // A null message means that only the failure is checked. Percent and utilization are required, a
  // date without a time is refused, and an exponent must be a whole number. The extra_usage case
  // shows that a bad type fails the answer even with no spend block to use it.
  const Case cases[] = {
      {R"({"limits":[{"kind":"session"}]})", nullptr},
      {R"({"five_hour":{}})", nullptr},
      {R"({"limits":[{"kind":"session","percent":1,"resets_at":"soon"}]})", "Invalid ISO8601 date soon"},
      {R"({"seven_day":{"utilization":1,"resets_at":"2026-05-10"}})", "Invalid ISO8601 date 2026-05-10"},
      {R"({"limits":[{"kind":1,"percent":1}]})", nullptr},
      {R"({"spend":{"used":{"amount_minor":"12"}}})", nullptr},
      {R"({"spend":{"limit":{"amount_minor":1,"exponent":2.5}}})", nullptr},
      {R"({"extra_usage":{"monthly_limit":"x"}})", nullptr},
      {R"([])", nullptr},
      {"not json", nullptr},
  };
  for (const auto& c : cases) {
    const auto r = ClaudeUsageParser::parseUsageJSON(QByteArray(c.json), utc(2026, 1, 1));
    ASSERT_FALSE(r) << c.json;
    if (c.message) {
      EXPECT_EQ(r.error().message, QString::fromUtf8(c.message));
    }
  }
}

TEST(ClaudeUsageParser, SpendWindow) {
  // Amounts are in minor units with two decimals unless an exponent says otherwise: 1234 is 12.34,
  // 5000 is 50, and 12.34 / 50 is 0.2468. The currency is taken from the limit here, as the used
  // amount has none, and is put in upper case.
  auto w = parse(R"({"spend":{"used":{"amount_minor":1234},"limit":{"amount_minor":5000,"currency":"eur"}}})");
  ASSERT_EQ(w.size(), 1u);
  EXPECT_EQ(w[0].id, QStringLiteral("spend"));
  EXPECT_EQ(w[0].descriptor, D::claudeExtraSpend(12.34, 50.0, QStringLiteral("EUR")));
  EXPECT_DOUBLE_EQ(*w[0].usedFraction, 0.2468);
  EXPECT_FALSE(w[0].resetsAt);

  // These parse without error but give no window: spending switched off, a zero limit that could
  // not be divided by, or an amount that is missing. In the last two the negative exponent
  // multiplies, for example 5 times 10 to the 400th, which no double can hold.
  for (const char* none : {R"({"spend":{"enabled":false,"used":{"amount_minor":1},"limit":{"amount_minor":5}}})",
                           R"({"spend":{"used":{"amount_minor":1},"limit":{"amount_minor":0}}})",
                           R"({"spend":{"limit":{"amount_minor":5000}}})",
                           R"({"spend":{"used":{},"limit":{"amount_minor":5000}}})",
                           // amounts too large for a finite value never reach a window
                           R"({"spend":{"used":{"amount_minor":1e300,"exponent":-100},"limit":{"amount_minor":5}}})",
                           R"({"spend":{"used":{"amount_minor":1},"limit":{"amount_minor":5,"exponent":-400}}})"})
    EXPECT_TRUE(parse(none).empty()) << none;

  // The exponent belongs to its own amount: 10 with the default becomes 0.1, while 5000 with
  // exponent 0 stays 5000.
  w = parse(R"({"spend":{"enabled":true,"used":{"amount_minor":10,"currency":"brl"},"limit":{"amount_minor":5000,"exponent":0}}})");
  ASSERT_EQ(w.size(), 1u);
  EXPECT_EQ(w[0].descriptor, D::claudeExtraSpend(0.1, 5000, QStringLiteral("BRL")));
  w = parse(R"({"spend":{"used":{"amount_minor":10},"limit":{"amount_minor":50}}})");
  // With no currency on either amount, US dollars are assumed.
  EXPECT_EQ(w[0].descriptor.currency(), QStringLiteral("USD"));

  // A monthly limit gives the spend window a reset at the start of the next UTC month. The two
  // times below check the step into a new year and the last minute of a 31-day month.
  const char* monthly = R"({"spend":{"used":{"amount_minor":10},"limit":{"amount_minor":50}},"extra_usage":{"monthly_limit":5}})";
  EXPECT_EQ(parse(monthly, utc(2026, 12, 15, 22))[0].resetsAt, utc(2027, 1, 1));
  EXPECT_EQ(parse(monthly, utc(2026, 3, 31, 23, 59))[0].resetsAt, utc(2026, 4, 1));
  // A null monthly limit counts as none, so there is no reset date.
  EXPECT_FALSE(parse(R"({"spend":{"used":{"amount_minor":10},"limit":{"amount_minor":50}},"extra_usage":{"monthly_limit":null}})")[0].resetsAt);
}

TEST(ClaudeUsageParser, DisplayOrderAndHeadline) {
  // The limits are listed out of order on purpose. The result must follow the fixed display order,
  // with spend last.
  const auto w = parse(R"({"limits":[{"kind":"weekly_sonnet","percent":1},{"kind":"weekly_all","percent":1},
      {"kind":"session","percent":1},{"kind":"weekly_opus","percent":1}],
      "spend":{"used":{"amount_minor":1},"limit":{"amount_minor":2}}})");
  EXPECT_EQ(test::windowIDs(w), (QStringList{"session", "weekly_all", "weekly_opus", "weekly_sonnet", "spend"}));

  // The result is an id and not a window, so it can name a session that is not in the list.
  // Callers must be ready for the lookup to find nothing.
  EXPECT_EQ(ClaudeUsageParser::headlineID({}), QStringLiteral("session"));
  const std::vector<AIUsageWindow> noSession{test::window(QStringLiteral("weekly_all")),
                                             test::window(QStringLiteral("weekly_opus"), 0.3)};
  // Without a session, the window with a known fraction is chosen over the one listed first.
  EXPECT_EQ(ClaudeUsageParser::headlineID(noSession), QStringLiteral("weekly_opus"));
  // A session wins wherever it stands in the list.
  EXPECT_EQ(ClaudeUsageParser::headlineID({test::window(QStringLiteral("a")), test::window(QStringLiteral("session"))}),
            QStringLiteral("session"));
  EXPECT_EQ(ClaudeUsageParser::headlineID({test::window(QStringLiteral("a"))}), QStringLiteral("session"));
}

TEST(ClaudeUsageParser, KeychainPayload) {
  // The expiry is in milliseconds: 1700000000000 is 1700000000 seconds, which is 22:13:20 on 14
  // November 2023. No current time is passed in, so an expiry in the past is still returned and
  // judging it is left to the caller.
  const auto ok = ClaudeUsageParser::parseKeychainPayload(
      R"({"claudeAiOauth":{"accessToken":" tok ","expiresAt":1700000000000,"subscriptionType":"max"}})");
  ASSERT_TRUE(ok);
  // The token is handed on exactly as stored, spaces included, although a blank one is refused
  // below.
  EXPECT_EQ(ok->accessToken.reveal(), QStringLiteral(" tok "));
  EXPECT_EQ(ok->expiresAt, utc(2023, 11, 14, 22, 13, 20));
  EXPECT_EQ(ok->subscriptionType, QStringLiteral("Max"));
  const auto noPlan =
      ClaudeUsageParser::parseKeychainPayload(R"({"claudeAiOauth":{"accessToken":"t","expiresAt":1}})");
  ASSERT_TRUE(noPlan);
  EXPECT_FALSE(noPlan->subscriptionType);

  // A credential that is present but has a blank token is reported as signed out by its owner. A
  // missing expiry, one too large for a date, or an unreadable payload asks for a new sign-in
  // instead.
  const std::pair<const char*, AIUsageFetchError> failures[] = {
      {R"({"claudeAiOauth":{"accessToken":"t"}})", AIUsageFetchError::needsAuth()},
      {R"({"other":{}})", AIUsageFetchError::needsAuth()},
      {R"(garbage)", AIUsageFetchError::needsAuth()},
      {R"({"claudeAiOauth":{"accessToken":"t","expiresAt":1e300}})", AIUsageFetchError::needsAuth()},
      {R"({"claudeAiOauth":{"accessToken":"  ","expiresAt":1}})", AIUsageFetchError::signedOutByOwner()},
  };
  for (const auto& [json, error] : failures) {
    const auto r = ClaudeUsageParser::parseKeychainPayload(json);
    ASSERT_FALSE(r) << json;
    EXPECT_EQ(r.error(), error) << json;
  }
}

TEST(ClaudeUsageParser, AccountFileAndPlanName) {
  EXPECT_FALSE(ClaudeUsageParser::parseAccountFile("nope"));
  EXPECT_FALSE(ClaudeUsageParser::parseAccountFile(R"({"x":1})"));
  EXPECT_FALSE(ClaudeUsageParser::parseAccountFile(R"({"oauthAccount":null})"));
  // An empty account object is a record with nothing set, unlike a null or missing one, which
  // gives no record.
  const auto empty = ClaudeUsageParser::parseAccountFile(R"({"oauthAccount":{}})");
  ASSERT_TRUE(empty);
  EXPECT_EQ(*empty, ClaudeUsageParser::AccountRecord{});
  // Values are trimmed, and one that is blank after trimming counts as unset.
  const auto r = ClaudeUsageParser::parseAccountFile(
      R"({"oauthAccount":{"accountUuid":" a-1 ","emailAddress":"  ","organizationUuid":"o","organizationType":"claude_max"}})");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->accountUUID, QStringLiteral("a-1"));
  EXPECT_FALSE(r->email);
  EXPECT_EQ(r->organizationUUID, QStringLiteral("o"));
  EXPECT_EQ(r->planName(), QStringLiteral("Max"));

  // The claude_ prefix is removed only in lower case, after which the rest is capitalised.
  // "Claude_max" therefore comes through unchanged.
  const std::pair<std::optional<QString>, std::optional<QString>> plans[] = {
      {QStringLiteral("claude_team"), QStringLiteral("Team")},
      {QStringLiteral("Claude_max"), QStringLiteral("Claude_max")},
      {QStringLiteral("   "), std::nullopt},
      {std::nullopt, std::nullopt}};
  for (const auto& [type, plan] : plans) {
    ClaudeUsageParser::AccountRecord record;
    record.organizationType = type;
    EXPECT_EQ(record.planName(), plan);
  }
}

TEST(ClaudeUsageParser, KeychainServices) {
  const QString path = QStringLiteral("/Users/me/.claude");
  // With true as the second argument the plain service name is added after the hashed one, so a
  // caller that tries them in order reaches the path-specific entry first.
  const QStringList d = ClaudeUsageParser::keychainServices(path, true);
  ASSERT_EQ(d.size(), 2);
  EXPECT_EQ(d[1], QStringLiteral("Claude Code-credentials"));
  // The first four bytes of SHA-256 of "/Users/me/.claude".
  EXPECT_EQ(d[0], QStringLiteral("Claude Code-credentials-0bd83d07"));
  // The path is hashed as given. A trailing slash makes a different name, so callers must pass the
  // same spelling each time.
  const QStringList other = ClaudeUsageParser::keychainServices(path + QLatin1Char('/'), false);
  ASSERT_EQ(other.size(), 1);
  EXPECT_NE(other[0], d[0]);
}

TEST(ClaudeUsageParser, HugeNumbersNeverBecomeNonFinite) {
  // The values break at different points: 1e400 does not fit a double at all, 1.7e308 is close to
  // the largest one, and the spend amounts are finite by themselves but their quotient is not.
  for (const char* json : {R"({"limits":[{"kind":"x","percent":1e400}]})", R"({"limits":[{"kind":"x","percent":-1e400}]})",
                           R"({"five_hour":{"utilization":1.7e308}})",
                           R"({"spend":{"used":{"amount_minor":1e308},"limit":{"amount_minor":1e-300,"exponent":0}}})"}) {
    // The parse helper is bypassed because it would record a failure for a refused answer, which
    // is acceptable here.
    const auto r = ClaudeUsageParser::parseUsageJSON(QByteArray(json), utc(2026, 1, 1));
    if (!r) continue;  // the reader may refuse the number outright
    for (const auto& w : *r) {
      ASSERT_TRUE(w.usedFraction) << json;
      EXPECT_TRUE(std::isfinite(*w.usedFraction)) << json;
      EXPECT_TRUE(std::isfinite(w.descriptor.spendUsed()) && std::isfinite(w.descriptor.spendLimit())) << json;
    }
  }
}
