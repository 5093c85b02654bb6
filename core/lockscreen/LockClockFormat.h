#pragma once

#include "core/lockscreen/LockScreenEnums.h"

#include <QDateTime>
#include <QLocale>
#include <QString>
#include <QTimeZone>

namespace zazur {

// The date-format skeleton of a clock format: "j:mm" (the locale's preferred
// hour cycle), "h:mm" (12-hour) or "HH:mm" (24-hour with a leading zero).
QString lockClockTemplate(LockClockFormat format);

// The time of `date` in the format, localised for `locale` and shown in
// `timeZone`, without a day-period marker (no "AM"/"PM", also when the locale
// puts it first) and without leading or trailing blanks. An invalid time zone
// means the system's.
QString lockClockString(LockClockFormat format, const QDateTime& date, const QLocale& locale,
                        const QTimeZone& timeZone);

// The clock's date line ("EEEEdMMMM": "sexta-feira, 26 de dezembro" in pt_BR).
QString lockClockDateString(const QDateTime& date, const QLocale& locale, const QTimeZone& timeZone);

// `date` formatted from a date-format skeleton, in the locale's own pattern
// for it (empty when the locale has no formatter).
QString formattedFromSkeleton(const QString& skeleton, const QDateTime& date, const QLocale& locale,
                              const QTimeZone& timeZone, bool withoutDayPeriod = false);

// The nine font weights the clock weight setting stands for.
enum class LockClockFontWeight { ultraLight, thin, light, regular, medium, semibold, bold, heavy, black };

struct LockClockWeight {
  static constexpr double rangeMin = 100, rangeMax = 900;  // lockClockWeight
  static constexpr double defaultValue = 600;
  // round((w − 100) / 100), halves away from zero, clamped to the nine
  // weights: 100 ultra-light, 600 semibold, 650 bold, 900 black. A value that
  // is not a number stands for the default.
  static LockClockFontWeight weight(double w);
};

}  // namespace zazur
