/*
 * Pins how forecast and location answers in JSON become typed results, and how the forecast URL is
 * built. The forecast tests take one complete fixture, edit a single block, serialise it and
 * decode it, so a failure points at that edit. Required fields that are absent or of the wrong
 * type give an error with the field's path, while absent optional parts only leave parts of the
 * snapshot empty. The location decoder returns a variant as its error, which separates an
 * unavailable place from malformed data.
 */
#include "core/weather/IPGeolocation.h"
#include "core/weather/OpenMeteo.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrlQuery>

#include <functional>

using namespace zazur;

namespace {

// This instant is 22:00 UTC, 79'200 seconds into the UTC day. A decoder that cut days at UTC
// midnight would therefore pick other hours for today than one that uses the daily times.
constexpr qint64 day = 1'766'700'000;  // the place's midnight in these fixtures
constexpr qint64 hour = 3600;

QJsonArray series(std::initializer_list<QJsonValue> values) { return QJsonArray(values); }

// A complete answer: current time at day + 10 h, hours 0..29 of the day.
QJsonObject answer() {
  // These are parallel arrays: one index stands for the same hour in all of them. The series
  // follow different formulas, so mixed-up fields or indices show as wrong numbers.
  QJsonArray time, temp, code, isDay, precip, wind;
  // Thirty hours run six past the end of the day, which lets the tests see today's wind stop while
  // the coming hours go on.
  for (int i = 0; i < 30; ++i) {
    time.append(day + i * hour);
    temp.append(10.0 + i);
    code.append(i % 2 ? 61 : 0);
    isDay.append(i >= 6 && i < 18 ? 1 : 0);
    precip.append(i * 3);
    wind.append(double(i));
  }
  // The current time falls exactly on an hourly point, which tests the boundary between now and
  // the coming hours. The second daily entry is tomorrow, so today's values must come from index
  // 0.
  return QJsonObject{
      {"current", QJsonObject{{"time", day + 10 * hour}, {"temperature_2m", 21.4}, {"weather_code", 2},
                              {"is_day", 1}, {"wind_speed_10m", 12.5}, {"uv_index", 3.2}}},
      {"daily", QJsonObject{{"time", series({day, day + 24 * hour})},
                            {"temperature_2m_max", series({27.0, 25.0})},
                            {"temperature_2m_min", series({14.5, 13.0})}}},
      {"hourly", QJsonObject{{"time", time}, {"temperature_2m", temp}, {"weather_code", code}, {"is_day", isDay},
                             {"precipitation_probability", precip}, {"wind_speed_10m", wind}}},
  };
}

QByteArray bytes(const QJsonObject& o) { return QJsonDocument(o).toJson(QJsonDocument::Compact); }

// Edits one object on a path ("current", "hourly"…) of the fixture.
QJsonObject edited(const QString& block, const std::function<void(QJsonObject&)>& edit) {
  // A new fixture is built on each call, so an edit cannot leak into the next case.
  QJsonObject root = answer();
  // An empty block name edits the root, which is how whole blocks are removed or replaced.
  if (block.isEmpty()) {
    edit(root);
    return root;
  }
  // toObject returns a copy, so the edited block has to be put back into the root or the edit
  // would be lost.
  QJsonObject inner = root.value(block).toObject();
  edit(inner);
  root[block] = inner;
  return root;
}

QDateTime at(qint64 secs) { return QDateTime::fromSecsSinceEpoch(secs, Qt::UTC); }

}  // namespace

TEST(WeatherCondition, WmoCodeTable) {
  using C = WeatherCondition;
  // The rows probe the edges of the ranges: 67 is rain but 68 is unknown, 70 is unknown but 71 is
  // snow. Gaps inside a group, such as 46 between the two fog codes, are unknown as well. The last
  // code must not be narrowed: the low 32 bits of INT64_MIN / 2 are zero, which would read as
  // clear.
  const std::vector<std::pair<qint64, C>> table = {
      {0, C::clear},         {1, C::partlyCloudy},  {2, C::partlyCloudy}, {3, C::cloudy},       {4, C::unknown},
      {45, C::fog},          {46, C::unknown},      {48, C::fog},         {50, C::unknown},     {51, C::drizzle},
      {52, C::drizzle},      {54, C::drizzle},      {57, C::drizzle},     {58, C::unknown},     {61, C::rain},
      {67, C::rain},         {68, C::unknown},      {70, C::unknown},     {71, C::snow},        {77, C::snow},
      {78, C::unknown},      {80, C::rain},         {82, C::rain},        {83, C::unknown},     {84, C::unknown},
      {85, C::snow},         {86, C::snow},         {87, C::unknown},     {95, C::thunderstorm}, {99, C::thunderstorm},
      {100, C::unknown},     {-1, C::unknown},      {INT64_MIN / 2, C::unknown}};
  for (const auto& [code, condition] : table)
    EXPECT_EQ(weatherCondition(code), condition) << code;
}

TEST(OpenMeteo, RoundingAndForecastURL) {
  // -0.125 is exact in binary and so a true tie. Rounding half away from zero gives -0.13, where
  // half to even would give -0.12.
  EXPECT_EQ(OpenMeteo::roundedLocation(12.3456, -0.125, 2), std::make_pair(12.35, -0.13));
  EXPECT_EQ(OpenMeteo::roundedLocation(12.3456, 10, 4), std::make_pair(12.3456, 10.0));
  // The text form keeps its trailing zeros, so the number of decimals in the URL is fixed.
  EXPECT_EQ(OpenMeteo::rounded(10, 4), QStringLiteral("10.0000"));

  const QUrl url = OpenMeteo::forecastURL(-0.125, 10, 2);
  EXPECT_EQ(url.scheme(), QStringLiteral("https"));
  EXPECT_EQ(url.path(), QStringLiteral("/v1/forecast"));
  // The items come back in URL order, so comparing the lists fixes the order of the parameters
  // too. Full decoding allows the commas to be written plainly below.
  const auto items = QUrlQuery(url).queryItems(QUrl::FullyDecoded);
  const QList<QPair<QString, QString>> expected = {
      {"latitude", "-0.13"},
      {"longitude", "10.00"},
      {"current", "temperature_2m,weather_code,is_day,wind_speed_10m,uv_index"},
      {"hourly", "temperature_2m,weather_code,is_day,precipitation_probability,wind_speed_10m"},
      {"daily", "temperature_2m_max,temperature_2m_min"},
      {"forecast_days", "2"},
      {"timezone", "auto"},
      {"timeformat", "unixtime"}};
  EXPECT_EQ(items, expected);
  // Another server answering the same API keeps its own host and path.
  const QUrl local = OpenMeteo::forecastURL(1, 2, 4, QUrl("http://127.0.0.1:9/v1/forecast"));
  EXPECT_EQ(local.host(), QStringLiteral("127.0.0.1"));
  EXPECT_EQ(QUrlQuery(local).queryItemValue("latitude"), QStringLiteral("1.0000"));
}

TEST(OpenMeteo, DecodesACompleteAnswer) {
  auto s = OpenMeteo::decode(bytes(answer()), QStringLiteral("Campinas"));
  ASSERT_TRUE(s.has_value()) << s.error().description().toStdString();
  EXPECT_EQ(s->temperature, 21.4);
  EXPECT_EQ(s->high, 27.0);
  EXPECT_EQ(s->low, 14.5);
  EXPECT_EQ(s->condition, WeatherCondition::partlyCloudy);
  EXPECT_TRUE(s->isDay);
  EXPECT_EQ(s->locationName, QStringLiteral("Campinas"));
  EXPECT_EQ(s->uvIndex, 3.2);
  EXPECT_EQ(s->windSpeed, 12.5);
  // The hour equal to the current time is not a coming hour; six are kept.
  ASSERT_EQ(s->hourly.size(), 6u);
  // Traced through the fixture, hour 11 has 10.0 + 11 = 21.0 degrees, code 61 as an odd index,
  // daylight since it lies in 6 to 17, and 11 * 3 = 33 percent.
  EXPECT_EQ(s->hourly[0], (HourlyForecast{at(day + 11 * hour), 21.0, WeatherCondition::rain, true, 33}));
  // Six hours starting at 11 end at 16, although the fixture has data up to hour 29.
  EXPECT_EQ(s->hourly[5].time, at(day + 16 * hour));
  // Today's wind: hours 0..23 (day + 24 h belongs to tomorrow); now is hour 10.
  ASSERT_EQ(s->windToday.size(), 24u);
  EXPECT_EQ(s->windToday.front(), 0.0);
  EXPECT_EQ(s->windToday.back(), 23.0);
  EXPECT_EQ(s->windNowIndex, 10);
}

TEST(OpenMeteo, HourlyEdges) {
  // Nulls skip an hour; the shortest array limits every step.
  auto s = OpenMeteo::decode(bytes(edited("hourly",
                                          [](QJsonObject& h) {
                                            // Hour 11 loses its temperature and hour 12 its code,
                                            // and both drop out. The later edits show the
                                            // contrast: an hour stays when only its day flag or
                                            // its rain chance is null.
                                            QJsonArray t = h["temperature_2m"].toArray();
                                            t[11] = QJsonValue::Null;
                                            h["temperature_2m"] = t;
                                            QJsonArray c = h["weather_code"].toArray();
                                            c[12] = QJsonValue::Null;
                                            h["weather_code"] = c;
                                            QJsonArray d = h["is_day"].toArray();
                                            d[13] = QJsonValue::Null;
                                            h["is_day"] = d;
                                            QJsonArray p = h["precipitation_probability"].toArray();
                                            p[14] = QJsonValue::Null;
                                            while (p.size() > 16) p.removeLast();
                                            // Only hours 0 to 15 remain in this one series. That
                                            // also shortens today's wind to 16 points, although
                                            // the wind array itself is still complete.
                                            h["precipitation_probability"] = p;
                                          })),
                             std::nullopt);
  ASSERT_TRUE(s.has_value()) << s.error().description().toStdString();
  ASSERT_EQ(s->hourly.size(), 3u);  // hours 13, 14, 15
  EXPECT_EQ(s->hourly[0].time, at(day + 13 * hour));
  EXPECT_FALSE(s->hourly[0].isDay);  // a null is_day counts as night
  // This is hour 14: an unknown chance stays unknown and does not become zero.
  EXPECT_EQ(s->hourly[1].precipitationProbability, std::nullopt);
  EXPECT_EQ(s->windToday.size(), 16u);
  EXPECT_EQ(s->locationName, std::nullopt);

  // Now before every wind point: no index; now at the last point: the last.
  auto early = OpenMeteo::decode(
      bytes(edited("current", [](QJsonObject& c) { c["time"] = day - 1; })), std::nullopt);
  ASSERT_TRUE(early.has_value());
  EXPECT_EQ(early->windNowIndex, std::nullopt);
  // One second before midnight, hour 0 is still to come and opens the list.
  EXPECT_EQ(early->hourly.front().time, at(day));
  auto late = OpenMeteo::decode(
      bytes(edited("current", [](QJsonObject& c) { c["time"] = day + 23 * hour; })), std::nullopt);
  ASSERT_TRUE(late.has_value());
  // This is the last of today's 24 points, so the index still lies inside the list.
  EXPECT_EQ(late->windNowIndex, 23);
}

TEST(OpenMeteo, MissingOptionalPartsNeverFail) {
  struct Case {
    const char* name;
    QString block;
    // The edit prepares the answer and the check looks at the snapshot; the loop at the end runs
    // the check only if decoding succeeded.
    std::function<void(QJsonObject&)> edit;
    std::function<void(const WeatherSnapshot&)> check;
  };
  const std::vector<Case> cases = {
      {"no hourly", "", [](QJsonObject& o) { o.remove("hourly"); },
       [](const WeatherSnapshot& s) {
         EXPECT_TRUE(s.hourly.empty());
         EXPECT_TRUE(s.windToday.empty());
         EXPECT_EQ(s.windNowIndex, std::nullopt);
       }},
      {"no daily times", "daily", [](QJsonObject& d) { d.remove("time"); },
       [](const WeatherSnapshot& s) {
         // Without daily times the bounds of today are unknown, so no wind point can be assigned
         // to it. The coming hours need the current time alone and stay complete.
         EXPECT_TRUE(s.windToday.empty());
         EXPECT_EQ(s.hourly.size(), 6u);
       }},
      {"no current time", "current", [](QJsonObject& c) { c.remove("time"); },
       [](const WeatherSnapshot& s) {
         // The reverse case: nothing can be called coming without a current time, yet the day's
         // bounds still select 24 wind points. Only the mark for now is missing.
         EXPECT_TRUE(s.hourly.empty());
         EXPECT_EQ(s.windNowIndex, std::nullopt);
         EXPECT_EQ(s.windToday.size(), 24u);
       }},
      {"no wind or uv", "current",
       [](QJsonObject& c) {
         c.remove("wind_speed_10m");
         c.remove("uv_index");
       },
       [](const WeatherSnapshot& s) {
         EXPECT_EQ(s.windSpeed, std::nullopt);
         EXPECT_EQ(s.uvIndex, std::nullopt);
       }},
      {"is_day 2 is not day", "current", [](QJsonObject& c) { c["is_day"] = 2; },
       [](const WeatherSnapshot& s) { EXPECT_FALSE(s.isDay); }},
      {"two future hours", "current", [](QJsonObject& c) { c["time"] = day + 27 * hour; },
       [](const WeatherSnapshot& s) { EXPECT_EQ(s.hourly.size(), 2u); }},
  };
  for (const auto& c : cases) {
    // The checks do not know the case name, so the trace adds it to failures raised inside them.
    SCOPED_TRACE(c.name);
    auto s = OpenMeteo::decode(bytes(edited(c.block, c.edit)), std::nullopt);
    ASSERT_TRUE(s.has_value()) << s.error().description().toStdString();
    c.check(*s);
  }
}

TEST(OpenMeteo, BrokenAnswersFailWithAClearError) {
  struct Case {
    const char* name;
    QByteArray body;
    QString path;  // the failing field's path ("" for a document error)
  };
  auto without = [](const QString& block, const QString& key) {
    return bytes(edited(block, [key](QJsonObject& o) { o.remove(key); }));
  };
  // The value is a QJsonValue so that a row can plant text, a fraction, a boolean or an array
  // where another type is required.
  auto with = [](const QString& block, const QString& key, QJsonValue v) {
    return bytes(edited(block, [key, v](QJsonObject& o) { o[key] = v; }));
  };
  // The hourly block may be absent as a whole, but once present it must be well formed: a missing
  // series or a null time is an error, unlike a null temperature. Errors in a list name the
  // element, so the null at position 1 gives hourly.time[1].
  const std::vector<Case> cases = {
      {"not JSON", "<html>", ""},
      {"an array", "[]", ""},
      {"empty", "", ""},
      {"no current", without("", "current"), "current"},
      {"no daily", without("", "daily"), "daily"},
      {"no temperature", without("current", "temperature_2m"), "current.temperature_2m"},
      {"no weather code", without("current", "weather_code"), "current.weather_code"},
      {"text temperature", with("current", "temperature_2m", "21"), "current.temperature_2m"},
      {"fractional code", with("current", "weather_code", 2.5), "current.weather_code"},
      {"boolean is_day", with("current", "is_day", true), "current.is_day"},
      {"hourly without is_day", without("hourly", "is_day"), "hourly.is_day"},
      {"hourly time with null", with("hourly", "time", series({day, QJsonValue::Null})), "hourly.time[1]"},
      {"hourly code as text", with("hourly", "weather_code", series({"61"})), "hourly.weather_code[0]"},
      {"daily max not an array", with("daily", "temperature_2m_max", 27), "daily.temperature_2m_max"},
      {"current is a list", with("", "current", QJsonArray()), "current"},
  };
  for (const auto& c : cases) {
    auto s = OpenMeteo::decode(c.body, std::nullopt);
    ASSERT_FALSE(s.has_value()) << c.name;
    // Rows with an empty path describe a failure of the document itself, so only the presence of a
    // description is checked for them.
    if (!c.path.isEmpty()) {
      EXPECT_TRUE(s.error().path.startsWith(c.path)) << c.name << ": " << s.error().path.toStdString();
    }
    EXPECT_FALSE(s.error().description().isEmpty()) << c.name;
  }
  // Empty daily maxima: "Missing daily range", also with everything else in place.
  auto empty = OpenMeteo::decode(with("daily", "temperature_2m_max", QJsonArray()), std::nullopt);
  ASSERT_FALSE(empty.has_value());
  // The path is empty because the error is about the range as a whole; empty minima fail too, as
  // the next line checks.
  EXPECT_EQ(empty.error(), (JsonError{QString(), QStringLiteral("Missing daily range")}));
  EXPECT_FALSE(OpenMeteo::decode(with("daily", "temperature_2m_min", QJsonArray()), std::nullopt).has_value());
}

TEST(IPGeolocation, Answers) {
  using IPGeolocation::Unavailable;
  // An unknown member is ignored, and an error flag of false counts as no refusal.
  auto ok = IPGeolocation::decode(R"({"city":"Recife","latitude":-8.05,"longitude":-34.9,"ip":"x","error":false})");
  ASSERT_TRUE(ok.has_value());
  EXPECT_EQ(*ok, (IPLocation{-8.05, -34.9, QStringLiteral("Recife")}));
  // The coordinates are enough, and whole numbers serve as well as fractions.
  auto noCity = IPGeolocation::decode(R"({"latitude":1,"longitude":2})");
  ASSERT_TRUE(noCity.has_value());
  EXPECT_EQ(noCity->city, std::nullopt);

  // The refusal outranks the data: usable coordinates in the same answer do not turn it into a
  // success, and the reason is passed on.
  auto refused = IPGeolocation::decode(R"({"error":true,"reason":"RateLimited","latitude":1,"longitude":2})");
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(), IPGeolocation::Failure(Unavailable{QStringLiteral("RateLimited")}));
  EXPECT_EQ(IPGeolocation::describe(refused.error()), QStringLiteral("unavailable: RateLimited"));
  // An absent coordinate counts as an unavailable place without a reason, not as malformed data.
  auto noPlace = IPGeolocation::decode(R"({"city":"Recife","latitude":1})");
  ASSERT_FALSE(noPlace.has_value());
  EXPECT_EQ(noPlace.error(), IPGeolocation::Failure(Unavailable{}));

  // Wrong types take the other branch of the variant: a latitude given as text is a JsonError,
  // where an absent one is not. The city may be left out, but a number in its place is refused.
  for (const char* broken : {"", "nope", "[1]", R"({"latitude":"1","longitude":2})", R"({"error":"yes"})",
                             R"({"city":5,"latitude":1,"longitude":2})"}) {
    auto r = IPGeolocation::decode(broken);
    ASSERT_FALSE(r.has_value()) << broken;
    EXPECT_TRUE(std::holds_alternative<JsonError>(r.error())) << broken;
  }
}
