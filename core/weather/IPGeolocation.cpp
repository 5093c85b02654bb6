/*
 * Turns the geolocation service's answer into a location or a failure. decode() keeps two failures
 * apart: a malformed answer carries the JSON error, while a well-formed one without a place
 * becomes Unavailable with the service's reason. describe() puts either into words.
 */
#include "core/weather/IPGeolocation.h"

namespace zazur::IPGeolocation {

const QUrl& endpoint() {
  static const QUrl url(QStringLiteral("https://ipapi.co/json/"));
  return url;
}

QString describe(const Failure& failure) {
  if (const auto* u = std::get_if<Unavailable>(&failure))
    return u->reason ? QStringLiteral("unavailable: ") + *u->reason : QStringLiteral("unavailable");
  return std::get<JsonError>(failure).description();
}

std::expected<IPLocation, Failure> decode(const QByteArray& answer) {
  auto root = json::parseObject(answer);
  if (!root) return std::unexpected(Failure(root.error()));
  JsonReader r(*root);
  const auto error = r.optionalBoolean(QStringLiteral("error"));
  const auto reason = r.optionalString(QStringLiteral("reason"));
  const auto city = r.optionalString(QStringLiteral("city"));
  const auto latitude = r.optionalNumber(QStringLiteral("latitude"));
  const auto longitude = r.optionalNumber(QStringLiteral("longitude"));
  if (!r.ok()) return std::unexpected(Failure(r.error()));
  // The coordinates are read as optional so that a refusal without them gets this far and keeps
  // its reason.
  if (error.value_or(false) || !latitude || !longitude) return std::unexpected(Failure(Unavailable{reason}));
  return IPLocation{*latitude, *longitude, city};
}

}  // namespace zazur::IPGeolocation
