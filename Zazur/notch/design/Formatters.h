#pragma once
// Display formatting of the views. It does not follow the user's locale:
// dates and hours are formatted for "pt_BR" and numbers are printed as plain
// integers.

#include "core/weather/WeatherCondition.h"

#include <QDateTime>
#include <QString>

#include <cstdint>

namespace zazur {

namespace Formatters {

// Rounds to the nearest integer, halves away from zero (21.5 → 22,
// -0.5 → -1); NaN gives 0 and values beyond 64 bits are clamped.
std::int64_t roundedInteger(double value);

QString degrees(double temperature);   // "22°"
QString windSpeed(double kmh);         // "12 km/h"
QString uvIndex(double index);         // "UV 6"
QString duration(double seconds);      // "62:05"
// The date relative to the reference date, in words ("há 5 minutos",
// "ontem", "em 2 horas").
QString relative(const QDateTime& date, const QDateTime& reference);
QString hour(const QDateTime& date);   // "09h"

// "N por cento" with N = fraction × 100 rounded half away from zero (not
// clamped): the spoken value of bars and sliders.
QString spokenPercent(double fraction);

}  // namespace Formatters

// The system symbol of a weather condition by day or by night.
QString symbolName(WeatherCondition condition, bool isDay);

}  // namespace zazur
