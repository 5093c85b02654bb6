/*
 * Formats the lock screen's time and date through ICU and maps a numeric weight to a font weight.
 * Time and date share one path: a skeleton is turned into the locale's own pattern, the pattern
 * loses its day-period letters if asked, and a formatter applies it in the chosen zone. ICU
 * failures come out as an empty string, not as an error.
 */
#include "core/lockscreen/LockClockFormat.h"

#include <QRegularExpression>

#include <unicode/udat.h>
#include <unicode/udatpg.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace zazur {

namespace {

// QString stores UTF-16, as ICU expects, so no copy is made. The pointer lasts only while the
// string lives unchanged.
const UChar* uchars(const QString& s) { return reinterpret_cast<const UChar*>(s.utf16()); }

QString fromUChars(const std::vector<UChar>& buffer, int32_t length) {
  return QString(reinterpret_cast<const QChar*>(buffer.data()), std::clamp<int32_t>(length, 0, int32_t(buffer.size())));
}

// Runs an ICU "preflight then fill" call.
template <class F>
QString icuString(F&& call) {
  std::vector<UChar> buffer(64);
  UErrorCode status = U_ZERO_ERROR;
  int32_t length = call(buffer.data(), int32_t(buffer.size()), &status);
  // On overflow ICU reports the length it needs, so the second call gets exactly that plus room
  // for the terminator.
  if (status == U_BUFFER_OVERFLOW_ERROR) {
    buffer.assign(std::size_t(length) + 1, 0);
    // ICU functions return at once when handed a failed status, so it has to be cleared before the
    // retry.
    status = U_ZERO_ERROR;
    length = call(buffer.data(), int32_t(buffer.size()), &status);
  }
  if (U_FAILURE(status)) return {};
  return fromUChars(buffer, length);
}

// The space category includes the no-break and narrow no-break spaces, which a test for the plain
// space would miss.
bool isBlank(QChar c) { return c == QLatin1Char('\t') || c.category() == QChar::Separator_Space; }

QString trimmedBlanks(const QString& s) {
  qsizetype begin = 0, end = s.size();
  while (begin < end && isBlank(s[begin])) ++begin;
  while (end > begin && isBlank(s[end - 1])) --end;
  return s.mid(begin, end - begin);
}

}  // namespace

QString lockClockTemplate(LockClockFormat format) {
  switch (format) {
    case LockClockFormat::twelveHour: return QStringLiteral("h:mm");
    case LockClockFormat::twentyFourHour: return QStringLiteral("HH:mm");
    case LockClockFormat::system: break;
  }
  // The system format leaves the switch to end here, so a value outside the enumerators also gets
  // the locale's hour cycle.
  return QStringLiteral("j:mm");
}

QString formattedFromSkeleton(const QString& skeleton, const QDateTime& date, const QLocale& locale,
                              const QTimeZone& timeZone, bool withoutDayPeriod) {
  const QByteArray localeID = locale.name().toUtf8();
  const QString zoneID = QString::fromUtf8(timeZone.isValid() ? timeZone.id() : QTimeZone::systemTimeZoneId());

  UErrorCode status = U_ZERO_ERROR;
  UDateTimePatternGenerator* generator = udatpg_open(localeID.constData(), &status);
  if (U_FAILURE(status)) return {};
  QString pattern = icuString([&](UChar* out, int32_t cap, UErrorCode* st) {
    return udatpg_getBestPattern(generator, uchars(skeleton), int32_t(skeleton.size()), out, cap, st);
  });
  // Closed ahead of the empty check, so that the early return does not leak the generator.
  udatpg_close(generator);
  if (pattern.isEmpty()) return {};

  // Both "h:mm a" and "a h:mm" become "h:mm". Working on the pattern avoids having to know each
  // locale's words for AM and PM.
  if (withoutDayPeriod) {
    // Every run of day-period letters goes, with the blanks around it (the
    // narrow no-break space some locales use included).
    static const QRegularExpression dayPeriod(QStringLiteral("\\s*[abB]+\\s*"),
                                              QRegularExpression::UseUnicodePropertiesOption);
    pattern.remove(dayPeriod);
  }

  status = U_ZERO_ERROR;
  // UDAT_PATTERN in both style places tells ICU to use the pattern passed in instead of a
  // predefined style.
  UDateFormat* formatter = udat_open(UDAT_PATTERN, UDAT_PATTERN, localeID.constData(), uchars(zoneID),
                                     int32_t(zoneID.size()), uchars(pattern), int32_t(pattern.size()), &status);
  if (U_FAILURE(status)) return {};
  // UDate counts milliseconds since the epoch, so only the instant of the date matters; the zone
  // shown is the formatter's.
  const UDate when = UDate(date.toMSecsSinceEpoch());
  QString text = icuString([&](UChar* out, int32_t cap, UErrorCode* st) {
    return udat_format(formatter, when, out, cap, nullptr, st);
  });
  udat_close(formatter);
  return trimmedBlanks(text);
}

QString lockClockString(LockClockFormat format, const QDateTime& date, const QLocale& locale,
                        const QTimeZone& timeZone) {
  return formattedFromSkeleton(lockClockTemplate(format), date, locale, timeZone, true);
}

QString lockClockDateString(const QDateTime& date, const QLocale& locale, const QTimeZone& timeZone) {
  return formattedFromSkeleton(QStringLiteral("EEEEdMMMM"), date, locale, timeZone);
}

LockClockFontWeight LockClockWeight::weight(double w) {
  // NaN would pass through both the rounding and the clamp, and converting it to an int is
  // undefined.
  if (std::isnan(w)) w = defaultValue;
  // 640 gives 5.4, rounds to 5 and means semibold; 1000 gives 9 and is held at 8, black. Clamping
  // before the cast also keeps infinite values convertible.
  const double index = std::clamp(std::round((w - 100) / 100), 0.0, 8.0);
  return LockClockFontWeight(int(index));
}

}  // namespace zazur
