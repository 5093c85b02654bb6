#include "core/aiusage/AIUsageDateParser.h"
#include "core/aiusage/AIUsageFetchError.h"
#include "core/aiusage/AIUsageFormatting.h"
#include "core/aiusage/JWTParser.h"

#include "AIUsageTestSupport.h"

#include <gtest/gtest.h>

using namespace zazur;
using test::utc;

TEST(AIUsageDateParser, ISO8601NeedsAZone) {
  EXPECT_EQ(AIUsageDateParser::parseISO8601(QStringLiteral("2026-03-01T10:00:00.250Z")),
            utc(2026, 3, 1, 10).addMSecs(250));
  EXPECT_EQ(AIUsageDateParser::parseISO8601(QStringLiteral("2026-03-01T10:00:00Z")), utc(2026, 3, 1, 10));
  EXPECT_EQ(AIUsageDateParser::parseISO8601(QStringLiteral("2026-03-01T12:00:00+02:00")), utc(2026, 3, 1, 10));
  EXPECT_FALSE(AIUsageDateParser::parseISO8601(QStringLiteral("2026-03-01T10:00:00")));
  EXPECT_FALSE(AIUsageDateParser::parseISO8601(QStringLiteral("2026-03-01")));
  EXPECT_FALSE(AIUsageDateParser::parseISO8601(QStringLiteral(" 2026-03-01T10:00:00Z")));
}

TEST(AIUsageDateParser, NumbersOutOfRangeGiveNoDate) {
  EXPECT_EQ(AIUsageDateParser::fromUnixSeconds(1700000000), utc(2023, 11, 14, 22, 13, 20));
  EXPECT_EQ(AIUsageDateParser::fromReferenceSeconds(0), utc(2001, 1, 1));
  for (double bad : {1e300, -1e300, std::numeric_limits<double>::infinity(), std::nan("")}) {
    EXPECT_FALSE(AIUsageDateParser::fromUnixSeconds(bad));
    EXPECT_FALSE(AIUsageDateParser::fromReferenceSeconds(bad));
  }
}

TEST(JWTParser, Claims) {
  const auto claimsOf = [](const QByteArray& payload) {
    return JWTParser::claims(QStringLiteral("h.") + QString::fromLatin1(payload) + QStringLiteral(".s"));
  };
  const QJsonObject object{{QStringLiteral("sub"), QStringLiteral("u-1")}};
  EXPECT_EQ(JWTParser::claims(test::jwt(object)), object);
  // {"a":1} is 7 bytes: 10 characters unpadded (remainder 2); {"ab":1} remainder 3.
  EXPECT_TRUE(claimsOf(QByteArray(R"({"a":1})").toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals)));
  EXPECT_TRUE(claimsOf(QByteArray(R"({"ab":1})").toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals)));
  EXPECT_FALSE(claimsOf("eyJhIjoxfQA"));     // remainder 3 but trailing garbage byte decodes to non-JSON
  EXPECT_FALSE(claimsOf("eyJhIjoxfQAAA"));   // remainder 1
  EXPECT_FALSE(claimsOf("eyJh Ijox"));       // white space
  EXPECT_FALSE(claimsOf(QByteArray("[1]").toBase64()));  // not an object
  EXPECT_FALSE(JWTParser::claims(QStringLiteral("nodots")));
  // Header, empty piece, signature: the signature is taken as the payload.
  const QString sig = QString::fromLatin1(QByteArray(R"({"x":true})").toBase64(QByteArray::Base64UrlEncoding));
  EXPECT_EQ(JWTParser::claims(QStringLiteral("h..") + sig), (QJsonObject{{QStringLiteral("x"), true}}));
  // URL-safe characters are mapped: payload with '-' and '_'.
  const QByteArray urlSafe = QByteArray(R"({"k":"??>>"})").toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
  ASSERT_TRUE(urlSafe.contains('_') || urlSafe.contains('-'));
  EXPECT_TRUE(claimsOf(urlSafe));
}

TEST(AIUsageFormatting, NonEmptyAndPlanNames) {
  EXPECT_FALSE(AIUsageFormatting::nonEmpty(std::nullopt));
  EXPECT_FALSE(AIUsageFormatting::nonEmpty(QStringLiteral(" \n\t ")));
  EXPECT_EQ(AIUsageFormatting::nonEmpty(QStringLiteral("  a b \n")), QStringLiteral("a b"));
  const std::pair<const char*, const char*> plans[] = {
      {"pro", "Pro"},          {"  team \n", "Team"},   {"max_20x", "max_20x"}, {"plus1", "plus1"},
      {" free tier ", "free tier"}, {"Pro", "Pro"}, {"ßig", "SSig"}, {"", nullptr}, {"   ", nullptr}};
  for (const auto& [raw, expected] : plans) {
    const auto got = AIUsageFormatting::formatPlanName(QString::fromUtf8(raw));
    if (expected)
      EXPECT_EQ(got, QString::fromUtf8(expected)) << raw;
    else
      EXPECT_FALSE(got) << raw;
  }
  EXPECT_FALSE(AIUsageFormatting::formatPlanName(std::nullopt));
}

TEST(AIUsageFetchError, Equality) {
  EXPECT_EQ(AIUsageFetchError::rateLimited(60), AIUsageFetchError::rateLimited(60));
  EXPECT_NE(AIUsageFetchError::rateLimited(60), AIUsageFetchError::rateLimited(30));
  EXPECT_NE(AIUsageFetchError::needsAuth(), AIUsageFetchError::signedOutByOwner());
  EXPECT_EQ(AIUsageFetchError::nothingMetered(AIUnmeteredReason::cursorUnlimited),
            AIUsageFetchError::nothingMetered(AIUnmeteredReason::cursorUnlimited));
  EXPECT_NE(AIUsageFetchError::badResponse(0), AIUsageFetchError::badResponse(500));
  EXPECT_EQ(AIUsageFetchError::rateLimited(std::nan("")).retryAfter(), 0);
}
