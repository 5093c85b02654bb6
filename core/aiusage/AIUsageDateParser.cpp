/*
 * Converts numeric times to UTC QDateTime values and back, with milliseconds since 1970 as the
 * common form. Both numeric readers end in one helper that holds the range check, while ISO texts
 * go to the JSON helper. The two writers do no checks, so they need a valid time.
 */
#include "core/aiusage/AIUsageDateParser.h"

#include "core/shell/Json.h"

#include <QTimeZone>

#include <cmath>

namespace zazur {

namespace {
constexpr qint64 referenceEpochMs = 978307200000LL;  // 2001-01-01T00:00:00Z
constexpr double earliestUnixSeconds = -62135596800.0;  // 0001-01-01T00:00:00Z
constexpr double latestUnixSeconds = 253402300799.0;    // 9999-12-31T23:59:59Z

std::optional<QDateTime> fromUnixMs(double ms) {
  // The range test must come before the rounding, because llround has no defined result for a
  // double beyond its integer type.
  if (!std::isfinite(ms) || ms < earliestUnixSeconds * 1000.0 || ms > latestUnixSeconds * 1000.0)
    return std::nullopt;
  return QDateTime::fromMSecsSinceEpoch(qint64(std::llround(ms)), QTimeZone::utc());
}
}  // namespace

std::optional<QDateTime> AIUsageDateParser::parseISO8601(const QString& text) { return json::parseISO8601(text); }

std::optional<QDateTime> AIUsageDateParser::fromUnixSeconds(double seconds) {
  if (!std::isfinite(seconds)) return std::nullopt;
  return fromUnixMs(seconds * 1000.0);
}

std::optional<QDateTime> AIUsageDateParser::fromReferenceSeconds(double secondsSince2001) {
  if (!std::isfinite(secondsSince2001)) return std::nullopt;
  // Shifts the 2001 origin to 1970: an input of 0 becomes 978307200000 ms.
  return fromUnixMs(secondsSince2001 * 1000.0 + double(referenceEpochMs));
}

double AIUsageDateParser::referenceSeconds(const QDateTime& time) {
  return double(time.toMSecsSinceEpoch() - referenceEpochMs) / 1000.0;
}

double AIUsageDateParser::unixSeconds(const QDateTime& time) { return double(time.toMSecsSinceEpoch()) / 1000.0; }

}  // namespace zazur
