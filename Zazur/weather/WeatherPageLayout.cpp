/*
 * Turns a weather snapshot into the texts, symbol names and positions a weather page shows.
 * weatherPageContent is the main entry: it picks the arrangement, then fills the content from the
 * snapshot, or fills a notice when there is none. The sparkline and range functions work only on
 * the numbers and sizes passed in, and no state is kept between calls.
 */
#include "Zazur/weather/WeatherPageLayout.h"

#include "Zazur/notch/CollapsedNotchLayout.h"
#include "Zazur/notch/design/Formatters.h"

#include <QStringList>

#include <algorithm>
#include <cmath>

namespace zazur {

// Hourly data matters only in the alternate layout; the widget arrangement is chosen even when the
// hours are empty.
WeatherArrangement weatherArrangement(const WeatherSnapshot* weather, bool alternateLayout) {
  if (!weather) return WeatherArrangement::unavailable;
  if (!alternateLayout) return WeatherArrangement::widget;
  return weather->hourly.empty() ? WeatherArrangement::centred : WeatherArrangement::detailed;
}

QString conditionLabel(WeatherCondition condition) { return spokenName(condition); }

// Presence is tested, not the value, so a UV index of 0 is still listed.
std::optional<QString> compactExtrasText(const WeatherSnapshot& w) {
  QStringList parts;
  if (w.uvIndex) parts << Formatters::uvIndex(*w.uvIndex);
  if (w.windSpeed) parts << Formatters::windSpeed(*w.windSpeed);
  if (parts.isEmpty()) return std::nullopt;
  return parts.join(QStringLiteral(" · "));
}

QString precipitationText(std::optional<int> probability) {
  // 20 gives "20%", while 19 and an unknown probability both give a single space.
  if (probability && *probability >= 20) return QString::number(*probability) + QLatin1Char('%');
  return QStringLiteral(" ");
}

std::vector<QPointF> sparklinePoints(const std::vector<double>& values, QSizeF frame) {
  std::vector<QPointF> points;
  const std::size_t n = values.size();
  // A single value would make the step below divide by n - 1 = 0.
  if (n < 2) return points;
  // The floor of 0.1 avoids dividing by zero, so an all-zero series lies flat at the frame's
  // height. Values 0, 2, 4 in a 100 × 40 frame give (0, 40), (50, 20) and (100, 0); negative
  // values count as 0.
  const double peak = std::max(*std::max_element(values.begin(), values.end()), 0.1);
  for (std::size_t i = 0; i < n; ++i)
    points.emplace_back(double(i) * frame.width() / double(n - 1),
                        frame.height() * (1 - std::max(values[i], 0.0) / peak));
  return points;
}

std::optional<QPointF> sparklineDot(const std::vector<double>& values, std::optional<int> currentIndex, QSizeF frame) {
  const auto points = sparklinePoints(values, frame);
  // The negative test must precede the cast, which would turn -1 into a huge index. With fewer
  // than two values there are no points, so even index 0 gives none.
  if (!currentIndex || *currentIndex < 0 || std::size_t(*currentIndex) >= points.size()) return std::nullopt;
  return points[std::size_t(*currentIndex)];
}

double temperatureRangeFraction(double low, double high, double current) {
  // Low 10, high 20 and current 14 give 0.4; 25 is held at 1. The floor of 0.1 covers equal low
  // and high.
  const double f = (current - low) / std::max(high - low, 0.1);
  // std::clamp would pass a NaN through unchanged.
  if (std::isnan(f)) return 0;
  return std::clamp(f, 0.0, 1.0);
}

double temperatureRangeKnobOffset(double fraction, QSizeF bar) {
  // A 60 × 4 bar leaves 53 of travel, so fraction 0.5 gives 26.5.
  return fraction * (bar.width() - bar.height() - 3);
}

WeatherPageContent weatherPageContent(const WeatherSnapshot* w, bool alternateLayout) {
  WeatherPageContent c;
  c.arrangement = weatherArrangement(w, alternateLayout);
  // Returns before anything reads the snapshot; only the arrangement and the notice's fields are
  // set.
  if (!w) {
    c.unavailableTitle = QStringLiteral("Clima indisponível");
    c.unavailableDescription = QStringLiteral("Ative o serviço de localização nas configurações de privacidade do sistema.");
    c.unavailableSymbol = QStringLiteral("location.slash");
    c.accessibleText = c.unavailableTitle + QStringLiteral(", ") + c.unavailableDescription;
    return c;
  }
  c.symbol = symbolName(w->condition, w->isDay);
  c.temperature = Formatters::degrees(w->temperature);
  c.condition = conditionLabel(w->condition);
  c.range = QStringLiteral("Máx. ") + Formatters::degrees(w->high) + QStringLiteral("  Mín. ") +
            Formatters::degrees(w->low);
  c.extras = compactExtrasText(*w);
  c.location = w->locationName;
  if (w->uvIndex) c.uvText = Formatters::uvIndex(*w->uvIndex);
  if (w->windSpeed) c.windText = Formatters::windSpeed(*w->windSpeed);
  c.lowText = Formatters::degrees(w->low);
  c.highText = Formatters::degrees(w->high);
  c.rangeFraction = temperatureRangeFraction(w->low, w->high, w->temperature);
  for (const auto& h : w->hourly)
    c.hours.push_back({Formatters::hour(h.time), symbolName(h.condition, h.isDay), Formatters::degrees(h.temperature),
                       precipitationText(h.precipitationProbability)});
  // Location and extras join only when present, so the spoken text has no empty entries between
  // commas.
  QStringList spoken;
  if (c.location) spoken << *c.location;
  spoken << c.temperature << c.condition << c.range;
  if (c.extras) spoken << *c.extras;
  c.accessibleText = spoken.join(QStringLiteral(", "));
  return c;
}

}  // namespace zazur
