/*
 * Checks that version text is either read completely or refused, and that the parts compare as
 * numbers rather than as text.
 */
#include "core/shell/AppVersion.h"

#include <gtest/gtest.h>

using namespace zazur;

TEST(AppVersion, ParsesDottedIntegersAndDescribesThemWithoutLeadingZeros) {
  struct Case {
    const char* text;
    const char* described;  // nullptr: not a version
  };
  // One leading v or sign is dropped, but a sign in a later part is refused. Parts must fit a
  // signed 64-bit integer: 9223372036854775807 is the largest accepted, and one more fails instead
  // of wrapping.
  const Case cases[] = {
      {"2.1", "2.1"},
      {"v2.1", "2.1"},
      {"+2.1", "2.1"},
      {"01.002", "1.2"},
      {"v01.002", "1.2"},
      {"007.0", "7.0"},
      {"0", "0"},
      {"-0.3", "0.3"},
      {"1.2.3.4.5.6.7", "1.2.3.4.5.6.7"},
      {"9223372036854775807", "9223372036854775807"},
      {"V2.1", nullptr},
      {"vv2.1", nullptr},
      {" 2.1", nullptr},
      {"2.1 ", nullptr},
      {"2.1a", nullptr},
      {"2..1", nullptr},
      {"2.1.", nullptr},
      {".1", nullptr},
      {"", nullptr},
      {"v", nullptr},
      {"2.-1", nullptr},
      {"2.+", nullptr},
      {"9223372036854775808", nullptr},
      {"1.99999999999999999999", nullptr},
      {"١.٢", nullptr},  // digits, but not ASCII ones
  };
  for (const auto& c : cases) {
    const auto v = AppVersion::parse(QString::fromUtf8(c.text));
    if (c.described) {
      // A fatal check, because the next line dereferences the result.
      ASSERT_TRUE(v) << c.text;
      EXPECT_EQ(v->description(), QString::fromUtf8(c.described)) << c.text;
    } else {
      EXPECT_FALSE(v) << c.text;
    }
  }
}

TEST(AppVersion, ComparesPartByPartWithMissingPartsAsZero) {
  // Dereferences without a check, so it may only be given text that parses.
  auto v = [](const char* t) { return *AppVersion::parse(QString::fromUtf8(t)); };
  EXPECT_EQ(v("1.0"), v("1"));
  EXPECT_EQ(v("1"), v("1.0.0"));
  EXPECT_FALSE(v("1.0") < v("1"));
  EXPECT_FALSE(v("1") < v("1.0"));
  EXPECT_TRUE(v("1.0") <= v("1") && v("1.0") >= v("1"));
  EXPECT_GT(v("1.0.1"), v("1"));
  // As text "1.9" would sort after "1.10"; as numbers 9 comes before 10.
  EXPECT_LT(v("1.9"), v("1.10"));
  EXPECT_LT(v("0.9.9"), v("1"));
  EXPECT_NE(v("2.0.1"), v("2.1"));
  EXPECT_EQ(v("1.0").parts().size(), 2u);  // equal, yet each keeps its own parts
}
