/*
 * Turns weather values, durations and dates into short display strings, and picks a symbol name
 * for a weather condition. Measurements and percentages go through roundedInteger before they are
 * printed, so they share its handling of halves, NaN and huge values, while duration floors
 * instead. Past and future dates are worded by ICU, and the hour by a Qt locale that is built once
 * and kept.
 */
#include "Zazur/notch/design/Formatters.h"

#include <QLocale>

#include <unicode/ureldatefmt.h>
#include <unicode/udisplaycontext.h>

#include <cmath>
#include <limits>

namespace zazur {

namespace Formatters {

std::int64_t roundedInteger(double value) {
  if (std::isnan(value)) return 0;
  const double r = std::round(value);
  // The bound is the largest double below 2^63, so the final cast only receives values that fit;
  // infinities are clamped here too.
  if (r >= 9.2233720368547748e18) return std::numeric_limits<std::int64_t>::max();
  if (r <= -9.2233720368547748e18) return std::numeric_limits<std::int64_t>::min();
  return std::int64_t(r);
}

QString degrees(double temperature) { return QString::number(roundedInteger(temperature)) + QChar(0x00B0); }

QString windSpeed(double kmh) { return QString::number(roundedInteger(kmh)) + QStringLiteral(" km/h"); }

QString uvIndex(double index) { return QStringLiteral("UV ") + QString::number(roundedInteger(index)); }

QString duration(double seconds) {
  // NaN and negative lengths become 0, and the cap keeps the cast within 64 bits. Minutes are not
  // split into hours: 3725.9 floors to 3725 and gives "62:05".
  double v = std::isnan(seconds) ? 0 : std::max(seconds, 0.0);
  v = std::min(v, 9.0e18);
  const auto s = std::int64_t(std::floor(v));
  return QStringLiteral("%1:%2").arg(s / 60).arg(s % 60, 2, 10, QLatin1Char('0'));
}

QString spokenPercent(double fraction) {
  return QString::number(roundedInteger(fraction * 100)) + QStringLiteral(" por cento");
}

QString relative(const QDateTime& date, const QDateTime& reference) {
  // The largest calendar unit in which the two dates differ decides, as the
  // platform's relative formatter does; named style ("ontem", "agora").
  const qint64 secs = reference.secsTo(date);
  // The size of the gap picks the unit and the signed value keeps the direction. Division
  // truncates towards zero: 36 hours ago is -129600 s, which selects days and gives -1, worded
  // "ontem".
  const qint64 a = std::llabs(secs);
  URelativeDateTimeUnit unit = UDAT_REL_UNIT_SECOND;
  double amount = double(secs);
  if (a >= 365LL * 86400) {
    unit = UDAT_REL_UNIT_YEAR;
    amount = double(secs / (365LL * 86400));
  } else if (a >= 30LL * 86400) {
    unit = UDAT_REL_UNIT_MONTH;
    amount = double(secs / (30LL * 86400));
  } else if (a >= 7LL * 86400) {
    unit = UDAT_REL_UNIT_WEEK;
    amount = double(secs / (7LL * 86400));
  } else if (a >= 86400) {
    unit = UDAT_REL_UNIT_DAY;
    amount = double(secs / 86400);
  } else if (a >= 3600) {
    unit = UDAT_REL_UNIT_HOUR;
    amount = double(secs / 3600);
  } else if (a >= 60) {
    unit = UDAT_REL_UNIT_MINUTE;
    amount = double(secs / 60);
  }
  UErrorCode status = U_ZERO_ERROR;
  URelativeDateTimeFormatter* fmt =
      ureldatefmt_open("pt_BR", nullptr, UDAT_STYLE_LONG, UDISPCTX_CAPITALIZATION_NONE, &status);
  if (U_FAILURE(status) || !fmt) return {};
  UChar buffer[128];
  const int32_t len = ureldatefmt_format(fmt, amount, unit, buffer, 128, &status);
  ureldatefmt_close(fmt);
  // A text longer than the buffer also sets a failing status, so it yields an empty string. The
  // formatter is already closed by now on both paths.
  if (U_FAILURE(status) || len <= 0) return {};
  return QString(reinterpret_cast<const QChar*>(buffer), std::min(len, 127));
}

QString hour(const QDateTime& date) {
  static const QLocale locale(QStringLiteral("pt_BR"));
  return locale.toString(date.toLocalTime(), QStringLiteral("HH'h'"));
}

}  // namespace Formatters

QString symbolName(WeatherCondition condition, bool isDay) {
  // Only clear and partly cloudy depend on isDay. The return after the switch covers values
  // outside the enum.
  switch (condition) {
    case WeatherCondition::clear: return isDay ? QStringLiteral("sun.max.fill") : QStringLiteral("moon.stars.fill");
    case WeatherCondition::partlyCloudy:
      return isDay ? QStringLiteral("cloud.sun.fill") : QStringLiteral("cloud.moon.fill");
    case WeatherCondition::cloudy: return QStringLiteral("cloud.fill");
    case WeatherCondition::fog: return QStringLiteral("cloud.fog.fill");
    case WeatherCondition::drizzle: return QStringLiteral("cloud.drizzle.fill");
    case WeatherCondition::rain: return QStringLiteral("cloud.rain.fill");
    case WeatherCondition::snow: return QStringLiteral("cloud.snow.fill");
    case WeatherCondition::thunderstorm: return QStringLiteral("cloud.bolt.rain.fill");
    case WeatherCondition::unknown: return QStringLiteral("questionmark.circle");
  }
  return QStringLiteral("questionmark.circle");
}

}  // namespace zazur
