// Scenes of the weather page in the expanded notch's page area: the widget,
// the detailed row with the coming hours, the centred block and the
// unavailable state.

#include "SampleContent.h"
#include "SceneRegistry.h"

#include "Zazur/weather/WeatherPageView.h"

#include <QPainter>

namespace {

using namespace zazur;

class WeatherOnNotch : public QWidget {
 public:
  explicit WeatherOnNotch(snapshot::SceneContext& ctx) {
    const auto& o = ctx.options;
    resize(348, 154);
    page_ = new WeatherPageView(this);
    page_->setGeometry(16, 32, 316, 110);
    std::shared_ptr<const WeatherSnapshot> weather;
    if (!o.flag(QStringLiteral("unavailable")))
      weather = std::make_shared<const WeatherSnapshot>(snapshot::sampleWeather(o, ctx.clock.now()));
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
