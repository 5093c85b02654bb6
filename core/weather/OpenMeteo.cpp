/*
 * Builds the forecast request and turns the JSON answer into a WeatherSnapshot. decode() first has
 * decodeResponse() check the field types and copy the answer into plain structs, then derives the
 * snapshot from those: the day's range, the coming hours through nextHours() and the day's wind
 * through windOfDay(). The hourly fields are parallel arrays in which one position stands for one
 * hour, so nulls stay in place as empty values. Times are compared as Unix seconds, the format
 * forecastURL() asks for.
 */
#include "core/weather/OpenMeteo.h"

#include <QUrlQuery>

#include <algorithm>
#include <climits>
#include <cmath>

namespace zazur::OpenMeteo {

namespace {

constexpr qint64 secondsPerDay = 86'400;

// One element of an array that must be a number (or null where allowed).
std::optional<double> numberAt(const QJsonValue& v, bool nullable, bool& ok) {
  // An allowed null returns an empty value and leaves ok alone; a wrong type clears ok, which is
  // how the caller tells the two apart.
  if (v.isNull() && nullable) return std::nullopt;
  if (!v.isDouble()) {
    ok = false;
    return std::nullopt;
  }
  return v.toDouble();
}

std::optional<qint64> integerAt(const QJsonValue& v, bool nullable, bool& ok) {
  if (v.isNull() && nullable) return std::nullopt;
  auto i = v.isDouble() ? json::toInteger(v) : std::nullopt;
  if (!i) ok = false;
  return i;
}

// An array field of numbers / integers; a missing key or a mistyped element
// records an error in the reader.
std::vector<std::optional<double>> numbers(JsonReader& r, const QString& key, bool nullable) {
  std::vector<std::optional<double>> out;
  const QJsonArray a = r.array(key);
  // Testing r.ok() stops at the first bad element, so the error names that position.
  for (int i = 0; i < a.size() && r.ok(); ++i) {
    bool ok = true;
    out.push_back(numberAt(a.at(i), nullable, ok));
    if (!ok) r.fail(QStringLiteral("%1[%2]").arg(key).arg(i), QStringLiteral("expected a number"));
  }
  return out;
}

std::vector<std::optional<qint64>> integers(JsonReader& r, const QString& key, bool nullable) {
  std::vector<std::optional<qint64>> out;
  const QJsonArray a = r.array(key);
  for (int i = 0; i < a.size() && r.ok(); ++i) {
    bool ok = true;
    out.push_back(integerAt(a.at(i), nullable, ok));
    if (!ok) r.fail(QStringLiteral("%1[%2]").arg(key).arg(i), QStringLiteral("expected an integer"));
  }
  return out;
}

struct Current {
  std::optional<qint64> time;
  double temperature = 0;
  qint64 weatherCode = 0;
  qint64 isDay = 0;
  std::optional<double> windSpeed;
  std::optional<double> uvIndex;
};

struct Daily {
  // Optional because the key may be missing; the day's start is then unknown and the wind list
  // stays empty.
  std::optional<std::vector<std::optional<qint64>>> time;
  std::vector<std::optional<double>> temperatureMax;
  std::vector<std::optional<double>> temperatureMin;
};

struct Hourly {
  std::vector<std::optional<qint64>> time;
  std::vector<std::optional<double>> temperature;
  std::vector<std::optional<qint64>> weatherCode;
  std::vector<std::optional<qint64>> isDay;
  std::vector<std::optional<qint64>> precipitationProbability;
  std::vector<std::optional<double>> windSpeed;

  // The usable positions: up to the shortest of the six arrays.
  std::size_t count() const {
    // Positions below this minimum exist in all six arrays, which lets nextHours() and windOfDay()
    // index them without further checks.
    return std::min({time.size(), temperature.size(), weatherCode.size(), isDay.size(),
                     precipitationProbability.size(), windSpeed.size()});
  }
};

struct Response {
  Current current;
  Daily daily;
  std::optional<Hourly> hourly;
};

std::expected<Response, JsonError> decodeResponse(const QByteArray& answer) {
  auto root = json::parseObject(answer);
  if (!root) return std::unexpected(root.error());
  JsonReader top(*root);
  Response out;

  JsonReader c(top.objectField(QStringLiteral("current")), QStringLiteral("current"));
  if (!top.ok()) return std::unexpected(top.error());
  out.current.time = c.optionalInteger(QStringLiteral("time"));
  out.current.temperature = c.number(QStringLiteral("temperature_2m"));
  out.current.weatherCode = c.integer(QStringLiteral("weather_code"));
  out.current.isDay = c.integer(QStringLiteral("is_day"));
  out.current.windSpeed = c.optionalNumber(QStringLiteral("wind_speed_10m"));
  out.current.uvIndex = c.optionalNumber(QStringLiteral("uv_index"));
  if (!c.ok()) return std::unexpected(c.error());

  JsonReader d(top.objectField(QStringLiteral("daily")), QStringLiteral("daily"));
  if (!top.ok()) return std::unexpected(top.error());
  if (d.has(QStringLiteral("time"))) out.daily.time = integers(d, QStringLiteral("time"), false);
  // Nulls are refused in the daily arrays, so decode() can dereference their first elements once
  // it knows they are not empty.
  out.daily.temperatureMax = numbers(d, QStringLiteral("temperature_2m_max"), false);
  out.daily.temperatureMin = numbers(d, QStringLiteral("temperature_2m_min"), false);
  if (!d.ok()) return std::unexpected(d.error());

  // An answer without this block is still accepted; the coming hours and the wind then stay empty.
  if (auto hourly = top.optionalObject(QStringLiteral("hourly"))) {
    JsonReader h(*hourly, QStringLiteral("hourly"));
    Hourly block;
    block.time = integers(h, QStringLiteral("time"), false);
    block.temperature = numbers(h, QStringLiteral("temperature_2m"), true);
    block.weatherCode = integers(h, QStringLiteral("weather_code"), true);
    block.isDay = integers(h, QStringLiteral("is_day"), true);
    block.precipitationProbability = integers(h, QStringLiteral("precipitation_probability"), true);
    block.windSpeed = numbers(h, QStringLiteral("wind_speed_10m"), true);
    if (!h.ok()) return std::unexpected(h.error());
    out.hourly = std::move(block);
  }
  if (!top.ok()) return std::unexpected(top.error());
  return out;
}

QDateTime instant(qint64 unixSeconds) { return QDateTime::fromSecsSinceEpoch(unixSeconds, Qt::UTC); }

std::vector<HourlyForecast> nextHours(const std::optional<Hourly>& hourly, std::optional<qint64> now) {
  std::vector<HourlyForecast> out;
  if (!hourly || !now) return out;
  const std::size_t n = hourly->count();
  for (std::size_t i = 0; i < n && out.size() < std::size_t(hourlyCount); ++i) {
    const auto t = hourly->time[i];
    // Hours must lie strictly after now: at 14:20 the first is 15:00, and at exactly 15:00 it is
    // 16:00.
    if (!t || *t <= *now) continue;
    const auto temperature = hourly->temperature[i];
    const auto code = hourly->weatherCode[i];
    // An hour lacking either value is skipped without counting towards hourlyCount, so a later one
    // takes its place.
    if (!temperature || !code) continue;
    std::optional<int> precipitation;
    // A probability outside the range of int is left empty, not narrowed to a wrong number; the
    // hour itself is kept.
    if (const auto p = hourly->precipitationProbability[i]; p && *p >= INT_MIN && *p <= INT_MAX) precipitation = int(*p);
    // A null day flag compares unequal to 1 and so gives false.
    out.push_back(HourlyForecast{instant(*t), *temperature, weatherCondition(*code),
                                 hourly->isDay[i] == std::optional<qint64>(1), precipitation});
  }
  return out;
}

struct WindPoint {
  qint64 time;
  double speed;
};

std::vector<WindPoint> windOfDay(const std::optional<Hourly>& hourly, std::optional<qint64> dayStart) {
  std::vector<WindPoint> out;
  if (!hourly || !dayStart) return out;
  // The request covers two days, so the list needs an end. The window is half open: with hourly
  // points from dayStart on, position 24 falls exactly on the end and is left out.
  const qint64 end = *dayStart + secondsPerDay;
  const std::size_t n = hourly->count();
  for (std::size_t i = 0; i < n; ++i) {
    const auto t = hourly->time[i];
    const auto w = hourly->windSpeed[i];
    if (t && w && *t >= *dayStart && *t < end) out.push_back({*t, *w});
  }
  return out;
}

}  // namespace

const QUrl& endpoint() {
  static const QUrl url(QStringLiteral("https://api.open-meteo.com/v1/forecast"));
  return url;
}

std::pair<double, double> roundedLocation(double latitude, double longitude, int decimals) {
  const double p = std::pow(10.0, decimals);
  // Scales up, rounds and scales back: -23.5505 with 2 decimals becomes -2355.05, then -2355, then
  // -23.55.
  return {std::round(latitude * p) / p, std::round(longitude * p) / p};
}

QString rounded(double value, int decimals) {
  const double p = std::pow(10.0, decimals);
  const double r = std::round(value * p) / p;
  // Fixed notation keeps trailing zeros, so 10 with 2 decimals is sent as "10.00".
  return QString::number(r, 'f', decimals);
}

QUrl forecastURL(double latitude, double longitude, int decimals, const QUrl& base) {
  QUrlQuery query;
  // The names have to match the keys decodeResponse() reads, as a missing hourly array fails the
  // whole answer. Two forecast days let nextHours() run past midnight.
  query.setQueryItems({
      {QStringLiteral("latitude"), rounded(latitude, decimals)},
      {QStringLiteral("longitude"), rounded(longitude, decimals)},
      {QStringLiteral("current"), QStringLiteral("temperature_2m,weather_code,is_day,wind_speed_10m,uv_index")},
      {QStringLiteral("hourly"),
       QStringLiteral("temperature_2m,weather_code,is_day,precipitation_probability,wind_speed_10m")},
      {QStringLiteral("daily"), QStringLiteral("temperature_2m_max,temperature_2m_min")},
      {QStringLiteral("forecast_days"), QStringLiteral("2")},
      {QStringLiteral("timezone"), QStringLiteral("auto")},
      {QStringLiteral("timeformat"), QStringLiteral("unixtime")},
  });
  QUrl url = base;
  url.setQuery(query);
  return url;
}

std::expected<WeatherSnapshot, JsonError> decode(const QByteArray& answer, const std::optional<QString>& locationName) {
  auto response = decodeResponse(answer);
  if (!response) return std::unexpected(response.error());
  const Response& r = *response;
  // Both lists need a first day for the range; this also makes the front() calls below valid.
  if (r.daily.temperatureMax.empty() || r.daily.temperatureMin.empty())
    return std::unexpected(JsonError{QString(), QStringLiteral("Missing daily range")});

  std::optional<qint64> dayStart;
  if (r.daily.time && !r.daily.time->empty()) dayStart = r.daily.time->front();
  const auto wind = windOfDay(r.hourly, dayStart);
  const auto now = r.current.time;

  WeatherSnapshot s;
  s.temperature = r.current.temperature;
  s.high = *r.daily.temperatureMax.front();
  s.low = *r.daily.temperatureMin.front();
  s.condition = weatherCondition(r.current.weatherCode);
  s.isDay = r.current.isDay == 1;
  s.locationName = locationName;
  s.hourly = nextHours(r.hourly, now);
  s.uvIndex = r.current.uvIndex;
  s.windSpeed = r.current.windSpeed;
  for (const auto& p : wind) s.windToday.push_back(p.speed);
  // Searches backwards for the last wind point not after now, which relies on the answer listing
  // its times in ascending order. Points at 13:00, 14:00 and 15:00 with now at 14:20 give index 1.
  // If every point is later, or there are none, the index is not set. The decrement sits in the
  // condition so that the unsigned counter reaches 0 and then stops.
  if (now)
    for (std::size_t i = wind.size(); i-- > 0;)
      if (wind[i].time <= *now) {
        s.windNowIndex = int(i);
        break;
      }
  return s;
}

}  // namespace zazur::OpenMeteo
