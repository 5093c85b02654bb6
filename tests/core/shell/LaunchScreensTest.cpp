/*
 * Covers which screens are shown at launch, decided from a finished flag, the last seen version
 * and the current one, and then the decoding and filtering of changelog entries. Decoding gives
 * the complete list or an error. The filter takes that list and keeps the entries above one
 * version and up to another.
 */
#include "core/shell/Changelog.h"
#include "core/shell/LaunchScreens.h"

#include <gtest/gtest.h>

using namespace zazur;

TEST(LaunchScreensTest, DecisionTable) {
  using S = std::vector<LaunchScreen>;
  const S onboarding{LaunchScreen::onboarding}, whatsNew{LaunchScreen::whatsNew}, none{};
  struct Case {
    bool done;
    std::optional<QString> last;
    QString current;
    S expected;
  };
  // Unfinished onboarding wins over the versions. After that an unreadable current version shows
  // nothing, while a missing or unreadable last version counts as older. 1.2 equals 1.2.0 because
  // an absent part counts as zero.
  const std::vector<Case> cases{
      {false, std::nullopt, "1.0", onboarding},
      {false, "9.9", "not a version", onboarding},  // no version is looked at
      {true, "1.0", "not a version", none},
      {true, std::nullopt, "1.0", whatsNew},
      {true, "garbage", "1.0", whatsNew},
      {true, "1.1", "1.2", whatsNew},
      {true, "1.2", "1.10", whatsNew},  // numeric, not textual
      {true, "1.2", "1.2.0", none},
      {true, "1.2", "1.2", none},
      {true, "2.0", "1.2", none},  // a downgrade
  };
  for (const auto& c : cases)
    EXPECT_EQ(LaunchScreens::toShow(c.done, c.last, c.current), c.expected)
        << c.done << " " << c.last.value_or("<none>").toStdString() << " " << c.current.toStdString();
}

TEST(ChangelogTest, DecodesTheFormat) {
  // Unknown members such as extra are ignored, and an empty date or item list is valid; only
  // absence or a wrong type is an error.
  const auto ok = Changelog::decode(R"([
    {"version": "1.3", "date": "3 de março", "items": ["Um", "Dois"], "extra": 1},
    {"version": "1.2", "date": "", "items": []}
  ])");
  ASSERT_TRUE(ok.has_value());
  EXPECT_EQ(*ok, (std::vector<ChangelogEntry>{{"1.3", "3 de março", {"Um", "Dois"}}, {"1.2", "", {}}}));
  EXPECT_TRUE(Changelog::decode("[]").value().empty());
}

TEST(ChangelogTest, OneBadEntryRejectsTheWholeFile) {
  const char* bad[] = {
      R"([{"version":"1.0","date":"x","items":[]},{"version":"1.1","items":[]}])",  // missing date
      R"([{"version":"1.0","date":null,"items":[]}])",
      R"([{"version":1.0,"date":"x","items":[]}])",
      R"([{"version":"1.0","date":"x","items":["a",2]}])",
      R"([{"version":"1.0","date":"x","items":"a"}])",
      R"([{"version":"1.0","date":"x","items":[]}, 5])",
      R"({"version":"1.0","date":"x","items":[]})",
      R"([{"version":"1.0","date":"x","items":[]})",
      "",
  };
  for (const char* text : bad) {
    const auto r = Changelog::decode(text);
    EXPECT_FALSE(r.has_value()) << text;
    if (!r) {
      EXPECT_FALSE(r.error().description().isEmpty());
    }
  }
}

TEST(ChangelogTest, FilterKeepsFileOrderBetweenTheBounds) {
  // The list is unsorted on purpose of the check, with an unreadable version and a repeated one.
  // The repeat has a date, which versions() marks with a star to tell the copies apart.
  const std::vector<ChangelogEntry> all{
      {"1.3", "", {}}, {"1.2", "", {}}, {"bad", "", {}}, {"1.1", "", {}}, {"1.2", "dup", {}}, {"2.0", "", {}}};
  const auto versions = [](const std::vector<ChangelogEntry>& e) {
    QStringList out;
    for (const auto& x : e) out << x.version + (x.date.isEmpty() ? "" : "*");
    return out;
  };
  // The lower bound is exclusive and the upper inclusive: 1.1 is left out, both 1.2 entries stay.
  EXPECT_EQ(versions(Changelog::entries(all, "1.1", "1.2")), (QStringList{"1.2", "1.2*"}));
  EXPECT_EQ(versions(Changelog::entries(all, "1.1", "1.3")), (QStringList{"1.3", "1.2", "1.2*"}));
  EXPECT_EQ(versions(Changelog::entries(all, std::nullopt, "1.3")), (QStringList{"1.3", "1.2", "1.1", "1.2*"}));
  EXPECT_EQ(versions(Changelog::entries(all, "junk", "1.1")), (QStringList{"1.1"}));  // no lower bound
  // An unreadable upper bound admits nothing, unlike an unreadable lower one.
  EXPECT_TRUE(Changelog::entries(all, std::nullopt, "junk").empty());
  EXPECT_TRUE(Changelog::entries(all, "2.0", "2.0").empty());
}
