// Scenes of the weather page in the expanded notch's page area: the widget,
// the detailed row with the coming hours, the centred block and the
// unavailable state.

#include "SceneRegistry.h"

#include "Zazur/weather/WeatherPageView.h"

#include <QPainter>

namespace {

using namespace zazur;

WeatherSnapshot sampleWeather(const snapshot::SceneOptions& o, const QDateTime& now) {
  WeatherSnapshot w;
  w.temperature = o.number(QStringLiteral("temp"), 23.4);
  w.high = 27;
  w.low = 16;
  w.condition = fromRaw<WeatherCondition>(o.string(QStringLiteral("condition"), QStringLiteral("partlyCloudy")))
                    .value_or(WeatherCondition::partlyCloudy);
  w.isDay = !o.flag(QStringLiteral("night"));
  if (o.string(QStringLiteral("place"), QStringLiteral("São Paulo")) != QLatin1String("none"))
    w.locationName = o.string(QStringLiteral("place"), QStringLiteral("São Paulo"));
  if (!o.flag(QStringLiteral("noExtras"))) {
    w.uvIndex = 6;
    w.windSpeed = 14;
    w.windToday = {4, 5, 6, 5, 7, 9, 12, 14, 16, 15, 13, 11, 10, 9, 8, 8, 7, 6, 6, 5, 5, 4, 4, 3};
    w.windNowIndex = 9;
  }
  const int hours = int(o.number(QStringLiteral("hours"), 6));
  const WeatherCondition codes[] = {WeatherCondition::partlyCloudy, WeatherCondition::cloudy, WeatherCondition::rain,
                                    WeatherCondition::thunderstorm, WeatherCondition::rain, WeatherCondition::clear};
  const int rain[] = {10, 20, 60, 85, 40, 0};
  for (int i = 0; i < hours && i < 6; ++i)
    w.hourly.push_back({now.addSecs(3600 * (i + 1)), 23.0 - i, codes[i], i < 4, rain[i]});
  return w;
}

class WeatherOnNotch : public QWidget {
 public:
  explicit WeatherOnNotch(snapshot::SceneContext& ctx) {
    const auto& o = ctx.options;
    resize(348, 154);
    page_ = new WeatherPageView(this);
    page_->setGeometry(16, 32, 316, 110);
    std::shared_ptr<const WeatherSnapshot> weather;
    if (!o.flag(QStringLiteral("unavailable")))
      weather = std::make_shared<const WeatherSnapshot>(sampleWeather(o, ctx.clock.now()));
    page_->setWeather(weather, o.flag(QStringLiteral("alternate")));
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.fillRect(rect(), Qt::black);
  }

 private:
  WeatherPageView* page_;
};

const zazur::snapshot::SceneRegistration weatherPage{
    "weather.page",
    "The weather page in the open notch (alternate=1 for the detailed row, hours=0 for the centred block)",
    {"alternate=1", "hours=0..6", "unavailable=1", "place=none|<name>", "noExtras=1", "night=1",
     "condition=clear|partlyCloudy|cloudy|fog|drizzle|rain|snow|thunderstorm|unknown", "temp=23.4"},
    [](zazur::snapshot::SceneContext& ctx) -> std::unique_ptr<QWidget> {
      ctx.backdrop = QStringLiteral("black");
      return std::make_unique<WeatherOnNotch>(ctx);
    }};

}  // namespace
