#pragma once
// The forecast web service (the Open-Meteo forecast API, path "/v1/forecast"):
// the request URL and the decoder that turns its answer into a snapshot.
// Pure functions, usable from any thread.

#include "core/shell/Json.h"
#include "core/weather/WeatherSnapshot.h"

#include <QByteArray>
#include <QUrl>

#include <expected>
#include <optional>
#include <utility>

namespace zazur::OpenMeteo {

inline constexpr int coordinateDecimals = 2;         // about a kilometre
inline constexpr int preciseCoordinateDecimals = 4;  // precise location
inline constexpr int hourlyCount = 6;                // coming hours kept in a snapshot

// "https://api.open-meteo.com/v1/forecast", made once.
const QUrl& endpoint();

// Each value rounded to `decimals`, halves away from zero.
std::pair<double, double> roundedLocation(double latitude, double longitude, int decimals);
// The rounded value as fixed-point text with exactly `decimals` digits.
QString rounded(double value, int decimals);

// The forecast request for a position; `base` is the endpoint (another
// server answering the same API in tests).
QUrl forecastURL(double latitude, double longitude, int decimals, const QUrl& base = endpoint());

// The snapshot of a forecast answer. A malformed answer, a missing required
// key or a value of the wrong type gives the decoder's error; empty daily
// maxima or minima give "Missing daily range".
std::expected<WeatherSnapshot, JsonError> decode(const QByteArray& answer,
                                                 const std::optional<QString>& locationName);

}  // namespace zazur::OpenMeteo
