/*
 * Runs literal JSON answers through the Antigravity parser at a fixed time and checks the ids,
 * order, descriptors, used fractions and reset times of the windows that come back. Three shapes
 * are covered: buckets inside groups, flat buckets with used and limit counters, and flat buckets
 * that are folded by model family. The answers store what remains while the windows store what is
 * used, so most expected fractions are one minus the input. The last test skips JSON and hands
 * ready-made windows to the headline selection.
 */
#include "core/aiusage/AntigravityQuotaParser.h"

#include "AIUsageTestSupport.h"

#include <gtest/gtest.h>

using namespace zazur;
using D = AIUsageWindowDescriptor;
using C = AIQuotaCadence;
using test::utc;

namespace {

// Model buckets are sorted into hourly and weekly by how far their reset lies from this instant,
// so moving it shifts the expected ids in ModelBuckets.
const QDateTime kNow = utc(2026, 4, 1, 12);

std::vector<AIUsageWindow> parse(const char* json) { return AntigravityQuotaParser::parse(QByteArray(json), kNow); }


}  // namespace

TEST(AntigravityQuotaParser, UndecodableAnswersGiveNothing) {
  // Wrong types, missing values and empty lists all end in an empty vector, so a caller cannot
  // tell a malformed answer from one without quotas.
  for (const char* json : {"nope", "[]", R"({"buckets":3})", R"({"groups":[{"buckets":[{"used":"1"}]}]})",
                           R"({"buckets":[{"remaining":{"oneofCase":5}}]})", R"({"summary":{"groups":{}}})", "{}",
                           R"({"buckets":[]})"})
    EXPECT_TRUE(parse(json).empty()) << json;
}

TEST(AntigravityQuotaParser, GroupedQuotas) {
  // The first present group list is taken even when empty.
  EXPECT_TRUE(parse(R"({"response":{"groups":[]},"groups":[{"displayName":"Gemini","buckets":[{"remainingFraction":0.5}]}]})").empty());
  // An empty group list still lets the flat buckets be read. The id gemini-hourly shows that the
  // model bucket was used and not the outer groups, whose bucket has no id. With no modelId the
  // bucketId names the model, and with no reset time it counts as hourly.
  EXPECT_EQ(test::windowIDs(parse(R"({"response":{"groups":[]},"groups":[{"buckets":[{"remainingFraction":0.5}]}],
                          "buckets":[{"bucketId":"gemini-pro","remainingFraction":0.5}]})")),
            QStringList{"gemini-hourly"});

  const auto w = parse(R"({"groups":[
      {"displayName":"Misc","buckets":[{"bucketId":"m","remainingFraction":0.9}]},
      {"displayName":"Claude","buckets":[{"bucketId":"c-weekly","remainingFraction":0.25,"resetTime":"2026-04-08T00:00:00Z"},
                                         {"bucketId":"c-5h","used":5,"limit":10,"remainingFraction":1.2,"displayName":" Five "},
                                         {"bucketId":"off","disabled":true,"remainingFraction":0.1},
                                         {"bucketId":"none"}]},
      {"displayName":"Gemini Models","buckets":[{"remaining":{"oneofCase":"remainingFraction","value":0.4}},
                                                {"bucketId":"x","remaining":{"oneofCase":"other","value":0.4}}]}]})");
  // The order is Gemini, third-party, then other groups, with five-hour before weekly inside a
  // group, whatever the input order. The disabled bucket, the one without a value and the one
  // whose oneofCase is "other" are dropped. The first bucket has neither id nor name, so it takes
  // its group's name as id.
  ASSERT_EQ(test::windowIDs(w), (QStringList{"Gemini Models", "c-5h", "c-weekly", "m"}));
  EXPECT_EQ(w[0].descriptor, D::antigravityBucket(QStringLiteral("gemini"), C::other, QStringLiteral("Gemini Models")));
  // 0.4 remaining becomes 0.6 used.
  EXPECT_DOUBLE_EQ(*w[0].usedFraction, 0.6);
  // No reset time or window field is given here, so the five-hour cadence has to come from the
  // bucket's own naming. The display name is trimmed.
  EXPECT_EQ(w[1].descriptor, D::antigravityBucket(QStringLiteral("third-party"), C::fiveHour, QStringLiteral("Five")));
  // The remainingFraction of 1.2 is passed over and the counters decide: 5 / 10.
  EXPECT_DOUBLE_EQ(*w[1].usedFraction, 0.5);
  // Without a displayName the bucket id serves as the label.
  EXPECT_EQ(w[2].descriptor, D::antigravityBucket(QStringLiteral("third-party"), C::weekly, QStringLiteral("c-weekly")));
  EXPECT_DOUBLE_EQ(*w[2].usedFraction, 0.75);
  EXPECT_EQ(w[2].resetsAt, utc(2026, 4, 8));
  // A group that is neither Gemini nor third-party keeps its display name as the group.
  EXPECT_EQ(w[3].descriptor.group(), QStringLiteral("Misc"));

  // A remaining fraction of 0 is a real value, a used-up quota, and must not be treated as
  // missing. With no name at either level the id falls back to "quota" and the group stays unset.
  const auto anonymous = parse(R"({"quotaGroups":[{"buckets":[{"remainingFraction":0}]}]})");
  ASSERT_EQ(anonymous.size(), 1u);
  EXPECT_EQ(anonymous[0].id, QStringLiteral("quota"));
  EXPECT_FALSE(anonymous[0].descriptor.group());
}

TEST(AntigravityQuotaParser, LegacyCounters) {
  // A zero limit yields no window, which avoids a division by zero. Once a counter bucket has
  // given a window, the gemini-pro model bucket is not folded in as well.
  const auto w = parse(R"({"buckets":[{"name":"daily","used":15,"limit":10,"window":"Weekly"},{"name":"z","used":1,"limit":0},
                                      {"bucketId":"gemini-pro","remainingFraction":0.5}]})");
  ASSERT_EQ(w.size(), 1u);
  EXPECT_EQ(w[0].id, QStringLiteral("daily"));
  // 15 / 10 stays at 1.5, because overuse is not capped.
  EXPECT_EQ(w[0].usedFraction, 1.5);
  // The cadence comes from the window field, matched without regard to case, and not from the name
  // "daily".
  EXPECT_EQ(w[0].descriptor, D::antigravityBucket(std::nullopt, C::weekly, QStringLiteral("daily")));
}

TEST(AntigravityQuotaParser, ModelBuckets) {
  auto w = parse(R"({"buckets":[{"modelId":"gemini-2.5-pro","remainingFraction":0.8,"resetTime":"2026-04-01T14:00:00Z"},
                                {"modelId":"GEMINI_FLASH","remainingFraction":0.3,"resetTime":"2026-04-01T15:00:00Z"},
                                {"modelId":"chat_gemini","remainingFraction":0.0},
                                {"bucketId":"other","modelId":"claude-opus","remainingFraction":0.0},
                                {"modelId":"claude-opus","remainingFraction":0.9,"resetTime":"2026-04-02T12:00:01Z"},
                                {"modelId":"gpt-5","remainingFraction":0.7,"resetTime":"2026-04-02T12:00:00Z"},
                                {"modelId":"gemini-x","remainingFraction":1.5}]})");
  // Had chat_gemini or the bucket with id "other" been counted, their 0.0 remaining would have
  // pushed a family to fully used. The 1.5 of gemini-x is out of range and leaves the result
  // unchanged.
  ASSERT_EQ(test::windowIDs(w), (QStringList{"gemini-hourly", "3p-hourly", "3p-weekly"}));
  // The bucket with the least remaining speaks for its family: 0.3 beats 0.8, giving 0.7 used, and
  // the reset time below is that same bucket's.
  EXPECT_DOUBLE_EQ(*w[0].usedFraction, 0.7);
  EXPECT_EQ(w[0].resetsAt, utc(2026, 4, 1, 15));
  EXPECT_EQ(w[0].descriptor, D::antigravityBucket(QStringLiteral("gemini"), C::fiveHour, std::nullopt));
  EXPECT_DOUBLE_EQ(*w[1].usedFraction, 0.3);  // exactly one day ahead is still hourly
  EXPECT_DOUBLE_EQ(*w[2].usedFraction, 0.1);  // one second more is weekly
  EXPECT_EQ(w[2].descriptor, D::antigravityBucket(QStringLiteral("third-party"), C::weekly, std::nullopt));
}

TEST(AntigravityQuotaParser, HeadlineAndSecondary) {
  using S = AntigravityQuotaParser::Selection;
  const auto w = [](const char* id, std::optional<double> f) { return test::window(QString::fromUtf8(id), f); };
  // A window that is not weekly takes the headline even though the weekly one is fuller (0.9
  // against 0.2).
  EXPECT_EQ(AntigravityQuotaParser::selectHeadlineAndSecondary({w("gemini-hourly", 0.2), w("gemini-weekly", 0.9)}),
            (S{QStringLiteral("gemini-hourly"), QStringLiteral("gemini-weekly")}));
  EXPECT_EQ(AntigravityQuotaParser::selectHeadlineAndSecondary({w("a", 0.2)}), (S{QStringLiteral("a"), std::nullopt}));
  // With nothing but weekly windows, the same one fills both places.
  EXPECT_EQ(AntigravityQuotaParser::selectHeadlineAndSecondary({w("a-weekly", 0.9), w("b-weekly", 0.2)}),
            (S{QStringLiteral("a-weekly"), QStringLiteral("a-weekly")}));
  // Without a weekly window the fullest leads and the next fullest follows. The window without a
  // fraction is passed over.
  EXPECT_EQ(AntigravityQuotaParser::selectHeadlineAndSecondary({w("a", 0.2), w("b", 0.5), w("c", std::nullopt)}),
            (S{QStringLiteral("b"), QStringLiteral("a")}));
  // A window with no fraction cannot be the headline but may still be the secondary.
  EXPECT_EQ(AntigravityQuotaParser::selectHeadlineAndSecondary({w("c", std::nullopt)}), (S{std::nullopt, QStringLiteral("c")}));
  EXPECT_EQ(AntigravityQuotaParser::selectHeadlineAndSecondary({}), (S{}));
}
