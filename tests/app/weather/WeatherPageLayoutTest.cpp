/*
 * Checks the weather page in two layers: the functions that turn a snapshot into an arrangement,
 * texts and sparkline geometry, and then the widget that paints from them. One helper builds the
 * snapshots, and its hour count helps to decide which arrangement appears. The view tests hand a
 * shared, const snapshot to setWeather and then read content() or compare grabbed pixels. They
 * create widgets, so a QApplication has to exist before they run.
 */
#include "Zazur/weather/WeatherPageLayout.h"
#include "Zazur/weather/WeatherPageView.h"

#include "Zazur/notch/design/Design.h"

#include <QFontMetricsF>
#include <QImage>

#include <gtest/gtest.h>

using namespace zazur;

namespace {

// The values sit close to rounding and display limits: 21.6 shows as 22, 27.4 as 27 and 14.5 as
// 15, while the hourly chance of 19 stays just below the first percentage shown.
WeatherSnapshot weather(std::size_t hours) {
  WeatherSnapshot w;
  w.temperature = 21.6;
  w.high = 27.4;
  w.low = 14.5;
  w.condition = WeatherCondition::rain;
  for (std::size_t i = 0; i < hours; ++i)
    w.hourly.push_back({QDateTime::fromSecsSinceEpoch(qint64(i) * 3600, Qt::UTC), 20, WeatherCondition::clear, true, 19});
  return w;
}

}  // namespace

// A null snapshot wins over the flag. Without the flag the hours do not matter; with it, their
// presence decides between detailed and centred.
TEST(WeatherPageLayout, Arrangements) {
  const WeatherSnapshot none = weather(0), some = weather(2);
  EXPECT_EQ(weatherArrangement(nullptr, false), WeatherArrangement::unavailable);
  EXPECT_EQ(weatherArrangement(nullptr, true), WeatherArrangement::unavailable);
  EXPECT_EQ(weatherArrangement(&none, false), WeatherArrangement::widget);
  EXPECT_EQ(weatherArrangement(&some, false), WeatherArrangement::widget);
  EXPECT_EQ(weatherArrangement(&some, true), WeatherArrangement::detailed);
  EXPECT_EQ(weatherArrangement(&none, true), WeatherArrangement::centred);

  const auto unavailable = weatherPageContent(nullptr, true);
  EXPECT_EQ(unavailable.unavailableTitle, QStringLiteral("Clima indisponível"));
  EXPECT_EQ(unavailable.unavailableSymbol, QStringLiteral("location.slash"));
  EXPECT_EQ(unavailable.unavailableDescription,
            QStringLiteral("Ative o serviço de localização nas configurações de privacidade do sistema."));
}

TEST(WeatherPageLayout, TextsOfTheWeather) {
  WeatherSnapshot w = weather(1);
  auto c = weatherPageContent(&w, false);
  EXPECT_EQ(c.temperature, QStringLiteral("22°"));
  EXPECT_EQ(c.condition, QStringLiteral("Chuva"));
  // Each limit is rounded on its own, with the half going up: 14.5 becomes 15.
  EXPECT_EQ(c.range, QStringLiteral("Máx. 27°  Mín. 15°"));
  EXPECT_EQ(c.extras, std::nullopt);
  EXPECT_EQ(c.location, std::nullopt);
  EXPECT_EQ(c.windText, std::nullopt);  // no sparkline either
  EXPECT_EQ(c.hours.at(0).precipitation, QStringLiteral(" "));  // 19 %
  EXPECT_EQ(conditionLabel(WeatherCondition::unknown), QStringLiteral("—"));
  EXPECT_EQ(conditionLabel(WeatherCondition::partlyCloudy), QStringLiteral("Parcialmente nublado"));

  w.windSpeed = 12.4;
  // Wind alone brings no separator; the dot appears only once a UV index stands before it.
  EXPECT_EQ(compactExtrasText(w), QStringLiteral("12 km/h"));
  w.uvIndex = 5.6;
  EXPECT_EQ(compactExtrasText(w), QStringLiteral("UV 6 · 12 km/h"));
  w.locationName = QStringLiteral("Olinda");
  c = weatherPageContent(&w, true);
  EXPECT_EQ(c.location, QStringLiteral("Olinda"));
  EXPECT_EQ(c.windText, QStringLiteral("12 km/h"));

  // An unknown chance gives a single space, not an empty string, just like one below 20.
  EXPECT_EQ(precipitationText(std::nullopt), QStringLiteral(" "));
  EXPECT_EQ(precipitationText(20), QStringLiteral("20%"));
  EXPECT_EQ(precipitationText(100), QStringLiteral("100%"));
}

TEST(WeatherPageLayout, SparklineAndRange) {
  const QSizeF frame(60, 16);
  // A single value spans no interval, so there is no line to draw.
  EXPECT_TRUE(sparklinePoints({5}, frame).empty());
  // With a maximum of zero there is nothing to scale by, so the line has to lie on the bottom
  // edge, y = 16. Three values share the width in two steps of 30.
  EXPECT_EQ(sparklinePoints({0, 0, 0}, frame), (std::vector<QPointF>{{0, 16}, {30, 16}, {60, 16}}));
  // Negative values count as zero and the largest reaches the top: 5 of 10 gives 16 - 16 * 5 / 10
  // = 8.
  EXPECT_EQ(sparklinePoints({-3, 10, 5}, frame), (std::vector<QPointF>{{0, 16}, {30, 0}, {60, 8}}));
  EXPECT_EQ(sparklineDot({1, 2}, 1, frame), QPointF(60, 0));
  // An index outside the values gives no dot, and neither does a series too short for a line.
  EXPECT_EQ(sparklineDot({1, 2}, -1, frame), std::nullopt);
  EXPECT_EQ(sparklineDot({1, 2}, 2, frame), std::nullopt);
  EXPECT_EQ(sparklineDot({1}, 0, frame), std::nullopt);

  EXPECT_EQ(temperatureRangeFraction(10, 20, 15), 0.5);
  EXPECT_EQ(temperatureRangeFraction(10, 20, 5), 0.0);
  EXPECT_EQ(temperatureRangeFraction(10, 20, 25), 1.0);
  EXPECT_EQ(temperatureRangeFraction(10, 10, 10), 0.0);   // high equal to low divides by 0.1
  // 0.2 / 0.1 is 2, which is then limited to 1.
  EXPECT_EQ(temperatureRangeFraction(10, 10, 10.2), 1.0);
  // NaN fails every ordering comparison and would slip through a plain clamp, so it needs its own
  // result.
  EXPECT_EQ(temperatureRangeFraction(10, 20, std::nan("")), 0.0);
  // The knob's travel is 8 points shorter than the bar: 120 - 8 = 112 at the full fraction.
  EXPECT_EQ(temperatureRangeKnobOffset(1, QSizeF(120, 5)), 112);
  EXPECT_EQ(temperatureRangeKnobOffset(0, QSizeF(120, 5)), 0);
}

TEST(WeatherPageView, FollowsItsInputs) {
  WeatherPageView view;
  view.resize(316, 110);
  EXPECT_EQ(view.content().arrangement, WeatherArrangement::unavailable);
  view.setWeather(std::make_shared<const WeatherSnapshot>(weather(3)), true);
  EXPECT_EQ(view.content().arrangement, WeatherArrangement::detailed);
  EXPECT_EQ(view.content().hours.size(), 3u);
  EXPECT_TRUE(view.accessibleName().contains(QStringLiteral("Chuva")));
  // grab() paints the widget into a pixmap without showing it, so painting runs here although no
  // window opens.
  EXPECT_FALSE(view.grab().isNull());  // every arrangement paints
  view.setWeather(std::make_shared<const WeatherSnapshot>(weather(0)), true);
  EXPECT_FALSE(view.grab().isNull());
  view.setWeather(nullptr, false);
  EXPECT_FALSE(view.grab().isNull());
}

// The place name has its location arrow before it, at the name's size.
TEST(WeatherPageView, PlaceNameHasItsArrow) {
  // Both renders share everything but the place name, so differing pixels come from the name and
  // what is drawn with it.
  auto render = [](std::optional<QString> place) {
    WeatherSnapshot w = weather(0);
    w.locationName = place;
    WeatherPageView view;
    view.resize(316, 110);
    view.setWeather(std::make_shared<const WeatherSnapshot>(w), false);
    return view.grab().toImage();
  };
  const QImage with = render(QStringLiteral("A")), without = render(std::nullopt);
  ASSERT_EQ(with.size(), without.size());
  // Starting with the bounds crossed makes identical images end with right below left, which the
  // assertion after the loop catches.
  int left = with.width(), right = -1;
  for (int y = 0; y < with.height(); ++y)
    for (int x = 0; x < with.width(); ++x)
      if (with.pixel(x, y) != without.pixel(x, y)) {
        left = std::min(left, x);
        right = std::max(right, x);
      }
  ASSERT_GE(right, left);
  // The name by itself covers roughly its advance width. Arrow and gap add about 18 points, so
  // asking for 10 more proves the arrow is there and leaves room for uneven glyph edges.
  const double name = QFontMetricsF(Design::font(11)).horizontalAdvance(QStringLiteral("A"));
  EXPECT_DOUBLE_EQ(Design::pointSize(Design::font(11)), 11.0);
  // The arrow is about 14 points wide, 4 points before the name.
  EXPECT_GT(right - left + 1, name + 10) << "drawn from " << left << " to " << right;
}
