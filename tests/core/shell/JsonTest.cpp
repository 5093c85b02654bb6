/*
 * Exercises a field reader that keeps its error inside itself while an object is read, and the
 * number and date parsers that report failure through an empty optional. With the reader, a caller
 * reads the fields first and asks for the outcome afterwards.
 */
#include "core/shell/Json.h"

#include <gtest/gtest.h>

using namespace zazur;

TEST(JsonReader, ReportsTheFirstFailingField) {
  const auto o = json::parseObject(R"({"a":"x","b":1.5,"c":[1],"n":3})").value();
  JsonReader r(o, QStringLiteral("root"));
  EXPECT_EQ(r.string(QStringLiteral("a")), QStringLiteral("x"));
  EXPECT_EQ(r.integer(QStringLiteral("n"), 0, 10), 3);
  EXPECT_TRUE(r.ok());
  // Reading may go on after a failure. The missing field in the next call must not replace the
  // stored error, so the path stays root.b.
  r.integer(QStringLiteral("b"));  // not integral
  r.string(QStringLiteral("missing"));
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().path, QStringLiteral("root.b"));
}

TEST(JsonInteger, RejectsNonIntegralNonFiniteAndOutOfRange) {
  EXPECT_EQ(json::toInteger(42.0), 42);
  EXPECT_FALSE(json::toInteger(4.5));
  EXPECT_FALSE(json::toInteger(1e300));
  EXPECT_FALSE(json::toInteger(-1.0, 0, 10));
  EXPECT_FALSE(json::toInteger(QJsonValue(QStringLiteral("1"))));
  // Bounds without an exact double: 2^62 is one past the default maximum, and
  // 2^63 fits no 64-bit integer at all.
  EXPECT_FALSE(json::toInteger(0x1p62));
  // The lower end is inclusive: -2^62 equals INT64_MIN / 2 and passes under the default bounds.
  EXPECT_EQ(json::toInteger(-0x1p62), INT64_MIN / 2);
  EXPECT_FALSE(json::toInteger(0x1p63, INT64_MIN, INT64_MAX));
  EXPECT_EQ(json::toInteger(-0x1p63, INT64_MIN, INT64_MAX), INT64_MIN);
}

TEST(JsonISO8601, RequiresAZoneAndAValidDate) {
  struct Case {
    const char* text;
    bool ok;
    qint64 msecs;
  };
  // 05:04:05 at +02:00 is 03:04:05 UTC, hence the same milliseconds.
  const Case cases[] = {
      {"2026-01-02T03:04:05Z", true, 1767323045000},
      {"2026-01-02T03:04:05.250Z", true, 1767323045250},
      {"2026-01-02T05:04:05+02:00", true, 1767323045000},
      {"2026-01-02T03:04:05", false, 0},
      {"2026-02-30T03:04:05Z", false, 0},
      {"2026-01-02 03:04:05Z", false, 0},
      {" 2026-01-02T03:04:05Z", false, 0},
      {"", false, 0},
  };
  for (const auto& c : cases) {
    const auto t = json::parseISO8601(QString::fromLatin1(c.text));
    EXPECT_EQ(t.has_value(), c.ok) << c.text;
    if (t && c.ok) {
      EXPECT_EQ(t->toMSecsSinceEpoch(), c.msecs) << c.text;
    }
  }
}
