/*
 * Tests the Codex parser on its two inputs: the sign-in file with its tokens, and the usage answer
 * with its rate windows, plan and credit limit. The helpers build sign-in files and signed-token
 * text, so a test changes just the claim it is about. A fixed current time decides whether a token
 * has expired and anchors resets given as a number of seconds from now. The failure tests keep
 * apart an answer that cannot be read and a readable one that reports no limits.
 */
#include "core/aiusage/CodexUsageParser.h"

#include "AIUsageTestSupport.h"

#include <gtest/gtest.h>

using namespace zazur;
using D = AIUsageWindowDescriptor;
using test::utc;

namespace {

// Both token expiry and reset_after_seconds are measured from this instant.
const QDateTime kNow = utc(2026, 6, 1, 12);

// Leaving out the last argument omits id_token altogether, which differs from the wrong type
// tested further down.
QByteArray authFile(const QString& access, const QString& account, const std::optional<QString>& idToken = {}) {
  QJsonObject tokens{{QStringLiteral("access_token"), access}, {QStringLiteral("account_id"), account}};
  if (idToken) tokens.insert(QStringLiteral("id_token"), *idToken);
  return json::compact(QJsonObject{{QStringLiteral("tokens"), tokens}});
}

// The spaces around the address and the lower-case plan are there so that tests can see the
// trimming and capitalising.
QString idToken() {
  return test::jwt({{QStringLiteral("email"), QStringLiteral(" me@example.com ")},
                    {CodexUsageParser::authClaimKey(), QJsonObject{{QStringLiteral("chatgpt_plan_type"), QStringLiteral("plus")}}}});
}

// On failure the expectation reports the input and an empty result is returned. Tests that expect
// an error call the parser directly.
CodexUsageParser::Usage usage(const char* json) {
  auto r = CodexUsageParser::parseUsageJSON(QByteArray(json), kNow);
  EXPECT_TRUE(r) << json;
  return r ? *r : CodexUsageParser::Usage{};
}

}  // namespace

TEST(CodexUsageParser, AuthCredential) {
  const double nowSeconds = double(kNow.toSecsSinceEpoch());
  const auto ok = CodexUsageParser::parseAuthJSON(authFile(QStringLiteral("\n tok \n"), QStringLiteral(" acc "), idToken()), kNow);
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->accessToken.reveal(), QStringLiteral("tok"));
  EXPECT_EQ(ok->accountID, QStringLiteral("acc"));
  EXPECT_EQ(ok->email, QStringLiteral("me@example.com"));
  EXPECT_EQ(ok->plan, QStringLiteral("Plus"));

  // "tok" is not a decodable token, so no expiry can be read from it and it is accepted as it is.
  // Without an id token the email and plan stay unset.
  const auto bare = CodexUsageParser::parseAuthJSON(authFile(QStringLiteral("tok"), QStringLiteral("acc")), kNow);
  ASSERT_TRUE(bare);
  EXPECT_FALSE(bare->email);
  EXPECT_FALSE(bare->plan);

  // A token that expires exactly now is already expired, and one second more is enough to pass. An
  // expiry written as text is not read as a number, so "0" does not reject the token.
  const QString expiresNow = test::jwt({{QStringLiteral("exp"), nowSeconds}});
  const QString expiresLater = test::jwt({{QStringLiteral("exp"), nowSeconds + 1}});
  const QString textExp = test::jwt({{QStringLiteral("exp"), QStringLiteral("0")}});
  EXPECT_EQ(CodexUsageParser::parseAuthJSON(authFile(expiresNow, QStringLiteral("a")), kNow).error(),
            AIUsageFetchError::credentialExpired());
  EXPECT_TRUE(CodexUsageParser::parseAuthJSON(authFile(expiresLater, QStringLiteral("a")), kNow));
  EXPECT_TRUE(CodexUsageParser::parseAuthJSON(authFile(textExp, QStringLiteral("a")), kNow));

  // The access token and account id must both be non-blank text. The id token may be absent, but a
  // number in its place fails the whole credential.
  for (const QByteArray& bad : {authFile(QStringLiteral("t"), QStringLiteral("  ")), authFile(QStringLiteral(""), QStringLiteral("a")),
                                QByteArray(R"({"tokens":{"access_token":"t"}})"), QByteArray(R"({"tokens":"x"})"),
                                QByteArray(R"({"tokens":{"access_token":"t","account_id":"a","id_token":3}})"),
                                QByteArray("{}"), QByteArray("garbage")})
    EXPECT_EQ(CodexUsageParser::parseAuthJSON(bad, kNow).error(), AIUsageFetchError::needsAuth()) << bad.constData();
}

TEST(CodexUsageParser, AuthIdentity) {
  // The identity depends on the account id alone: blank, numeric or missing means no identity.
  EXPECT_FALSE(CodexUsageParser::parseAuthIdentity("{}"));
  EXPECT_FALSE(CodexUsageParser::parseAuthIdentity(R"({"tokens":{"account_id":" "}})"));
  EXPECT_FALSE(CodexUsageParser::parseAuthIdentity(R"({"tokens":{"account_id":5}})"));
  EXPECT_EQ(CodexUsageParser::parseAuthIdentity(R"({"tokens":{"account_id":"a"}})"),
            (CodexUsageParser::Identity{QStringLiteral("a"), std::nullopt, std::nullopt}));
  // The access token is empty here and the identity is still read, whereas parseAuthJSON refuses
  // such a file.
  EXPECT_EQ(CodexUsageParser::parseAuthIdentity(authFile(QString(), QStringLiteral("a"), idToken())),
            (CodexUsageParser::Identity{QStringLiteral("a"), QStringLiteral("me@example.com"), QStringLiteral("Plus")}));
}

TEST(CodexUsageParser, WindowLengths) {
  // Seconds are rounded to minutes, and a full day or more makes the window weekly. 86340 s is
  // 1439 minutes and stays a session; 86370 s is 1439.5, rounds to 1440 and becomes one day. 20 s
  // rounds to 0 minutes. Zero and negative lengths count as unknown, and 1e300 is weekly but has
  // no usable day count.
  const std::pair<double, D> lengths[] = {
      {18000, D::codexSession(300)}, {604800, D::codexWeekly(7)},  {86340, D::codexSession(1439)},
      {86370, D::codexWeekly(1)},    {20, D::codexSession(0)},      {0, D::codexSession(std::nullopt)},
      {-5, D::codexSession(std::nullopt)}, {1e300, D::codexWeekly(std::nullopt)}};
  for (const auto& [seconds, descriptor] : lengths) {
    // Seventeen significant digits carry a double through text without loss, so the parser sees
    // the exact length from the table.
    const QByteArray body = QStringLiteral(R"({"rate_limit":{"primary_window":{"used_percent":1,"limit_window_seconds":%1}}})")
                                .arg(seconds, 0, 'g', 17)
                                .toUtf8();
    const auto u = usage(body.constData());
    ASSERT_EQ(u.windows.size(), 1u);
    EXPECT_EQ(u.windows[0].descriptor, descriptor) << seconds;
  }
  // When no length is given the slot decides, and the secondary one is taken as weekly.
  EXPECT_EQ(usage(R"({"rate_limit":{"secondary_window":{"used_percent":1}}})").windows[0].descriptor,
            D::codexWeekly(std::nullopt));
}

TEST(CodexUsageParser, UsageWindows) {
  // The credit limit is present too, but it adds no window when rate windows exist, hence two
  // results.
  auto u = usage(R"({"plan_type":"pro","rate_limit":{
      "primary_window":{"used_percent":150,"reset_at":1780000000,"reset_after_seconds":60},
      "secondary_window":{"used_percent":-5,"reset_after_seconds":3600}},
      "spend_control":{"individual_limit":{"used_percent":50}}})");
  ASSERT_EQ(u.windows.size(), 2u);
  EXPECT_EQ(u.plan, QStringLiteral("Pro"));
  EXPECT_EQ(u.windows[0].id, QStringLiteral("primary"));
  EXPECT_EQ(u.windows[0].usedFraction, 1.5);
  // The absolute reset_at wins over reset_after_seconds, which would have given a minute after
  // kNow. It lies some days before kNow and is kept all the same.
  EXPECT_EQ(u.windows[0].resetsAt, QDateTime::fromSecsSinceEpoch(1780000000, QTimeZone::utc()));
  EXPECT_EQ(u.windows[1].id, QStringLiteral("secondary"));
  // A negative percentage is raised to 0, while the 150 above stays at 1.5.
  EXPECT_EQ(u.windows[1].usedFraction, 0.0);
  EXPECT_EQ(u.windows[1].resetsAt, kNow.addSecs(3600));

  // A window without used_percent is skipped even though its length and reset time are there.
  u = usage(R"({"rate_limit":{"primary_window":{"limit_window_seconds":18000,"reset_at":1},"secondary_window":{"used_percent":3}}})");
  ASSERT_EQ(u.windows.size(), 1u);
  EXPECT_EQ(u.windows[0].id, QStringLiteral("secondary"));
  EXPECT_FALSE(u.plan);

  // The credit limit is read leniently: a percentage may be text, and an unreadable reset time is
  // dropped without failing the answer.
  u = usage(R"({"spend_control":{"individual_limit":{"used_percent":"42.5","reset_at":"x"}}})");
  ASSERT_EQ(u.windows.size(), 1u);
  EXPECT_EQ(u.windows[0], AIUsageWindow(QStringLiteral("credits"), D::codexCredits(), 0.425, std::nullopt,
                                        std::nullopt, std::nullopt));
  // Unlike rate windows, credits are held between 0 and 1, so 150% gives 1.0.
  EXPECT_EQ(usage(R"({"spend_control":{"individual_limit":{"used_percent":150}}})").windows[0].usedFraction, 1.0);
  EXPECT_EQ(usage(R"({"spend_control":{"individual_limit":{"used_percent":-5}}})").windows[0].usedFraction, 0.0);
  // A reset time beyond any calendar gives no date instead of a wrapped one.
  EXPECT_FALSE(usage(R"({"rate_limit":{"primary_window":{"used_percent":1,"reset_at":1e300}}})").windows[0].resetsAt);
}

TEST(CodexUsageParser, UsageFailures) {
  // A well-formed answer with no usable limit is reported as nothing metered; a boolean credit
  // percentage falls under this as well. Rate windows are strict, so the text "5" that credits
  // would accept makes the whole answer a bad response, as does a plan of the wrong type.
  const std::pair<const char*, AIUsageFetchError> cases[] = {
      {"{}", AIUsageFetchError::nothingMetered(AIUnmeteredReason::noLimitsReported)},
      {R"({"spend_control":{"individual_limit":{"used_percent":true}}})",
       AIUsageFetchError::nothingMetered(AIUnmeteredReason::noLimitsReported)},
      {"not json", AIUsageFetchError::badResponse(0)},
      {"[]", AIUsageFetchError::badResponse(0)},
      {R"({"rate_limit":{"primary_window":{"used_percent":"5"}}})", AIUsageFetchError::badResponse(0)},
      {R"({"rate_limit":3})", AIUsageFetchError::badResponse(0)},
      {R"({"plan_type":3})", AIUsageFetchError::badResponse(0)},
  };
  for (const auto& [json, error] : cases) {
    const auto r = CodexUsageParser::parseUsageJSON(QByteArray(json), kNow);
    ASSERT_FALSE(r) << json;
    EXPECT_EQ(r.error(), error) << json;
  }
}
