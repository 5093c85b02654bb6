#pragma once
// The current weather at one place with the coming hours and today's wind,
// as the forecast answer gives it. Plain values.

#include "core/weather/WeatherCondition.h"

#include <QDateTime>
#include <QString>

#include <optional>
#include <vector>

namespace zazur {

// One forecast hour.
struct HourlyForecast {
  QDateTime time;  // UTC, from Unix seconds
  double temperature = 0;
  WeatherCondition condition = WeatherCondition::unknown;
  bool isDay = false;
  std::optional<int> precipitationProbability;  // percent

  bool operator==(const HourlyForecast&) const = default;
};

struct WeatherSnapshot {
  double temperature = 0;  // degrees Celsius, at 2 m
  double high = 0;         // today's maximum
  double low = 0;          // today's minimum
  WeatherCondition condition = WeatherCondition::unknown;
  bool isDay = false;
  std::optional<QString> locationName;  // the locality or the IP city
  std::vector<HourlyForecast> hourly;   // at most six coming hours, in time order
  std::optional<double> uvIndex;
  std::optional<double> windSpeed;  // km/h at 10 m
  std::vector<double> windToday;    // today's hourly wind speeds, in time order
  std::optional<int> windNowIndex;  // index into windToday of the current hour

  bool operator==(const WeatherSnapshot&) const = default;
};

}  // namespace zazur
