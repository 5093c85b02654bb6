#pragma once
// Times as the AI tools and the usage cache write them: ISO 8601 texts that
// carry a zone, seconds since 1970, and the cache's seconds since 2001. Every
// reader refuses values that are not finite or lie outside years 1 to 9999,
// so an odd number from outside never becomes an invalid or wrapped time.

#include <QDateTime>
#include <QString>

#include <optional>

namespace zazur {

class AIUsageDateParser {
 public:
  // Date and time joined by "T", with seconds, optional fraction, and the zone
  // "Z" or "±hh:mm". No trimming; anything else gives none.
  static std::optional<QDateTime> parseISO8601(const QString& text);

  static std::optional<QDateTime> fromUnixSeconds(double seconds);
  static std::optional<QDateTime> fromReferenceSeconds(double secondsSince2001);
  // Seconds since 2001-01-01 00:00:00 UTC, the form the usage cache stores.
  static double referenceSeconds(const QDateTime& time);
  static double unixSeconds(const QDateTime& time);
};

}  // namespace zazur
