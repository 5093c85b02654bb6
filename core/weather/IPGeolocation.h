#pragma once
// The IP geolocation web service: a plain GET of "/json/" answers with the
// caller's approximate place. Pure functions, usable from any thread.

#include "core/shell/Json.h"

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <expected>
#include <optional>
#include <variant>

namespace zazur {

struct IPLocation {
  double latitude = 0;
  double longitude = 0;
  std::optional<QString> city;
  bool operator==(const IPLocation&) const = default;
};

namespace IPGeolocation {

// "https://ipapi.co/json/", made once.
const QUrl& endpoint();

// The service said it has no place for us (its "error" flag, or no
// coordinates), with its reason when it gave one.
struct Unavailable {
  std::optional<QString> reason;
  bool operator==(const Unavailable&) const = default;
};

// Unavailable, or the decoder's error for a malformed answer.
using Failure = std::variant<Unavailable, JsonError>;
QString describe(const Failure& failure);

std::expected<IPLocation, Failure> decode(const QByteArray& answer);

}  // namespace IPGeolocation
}  // namespace zazur
