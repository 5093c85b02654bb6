/*
 * Checks the text and font weight of the lock screen clock against fixed instants, locales and
 * time zones. Time and date are formatted from a UTC instant moved into the given zone, so the
 * results do not depend on the settings of the machine. The clock shows no AM or PM, and much of
 * the testing is about what its removal leaves behind. Stored names and weights that match nothing
 * are covered too.
 */
#include "core/lockscreen/LockClockFormat.h"

#include <gtest/gtest.h>

using namespace zazur;

namespace {

// 26 December 2026 is a Saturday, which the date line test relies on.
QDateTime utcAt(int h, int m) { return QDateTime(QDate(2026, 12, 26), QTime(h, m), QTimeZone::utc()); }

// Checks by Unicode category, so no-break and narrow no-break spaces, which some locales put
// beside the day period, are found as well. An empty text counts as having no blank, so callers
// check for that separately.
bool hasEdgeBlank(const QString& s) {
  return !s.isEmpty() && (s.front().category() == QChar::Separator_Space || s.back().category() == QChar::Separator_Space ||
                          s.front() == QLatin1Char('\t') || s.back() == QLatin1Char('\t'));
}

}  // namespace

// In "j:mm" the j stands for the hour in the locale's own cycle; the other two formats fix the
// cycle. Stored names must match exactly, including case.
TEST(LockClockFormat, Templates) {
  EXPECT_EQ(lockClockTemplate(LockClockFormat::system), "j:mm");
  EXPECT_EQ(lockClockTemplate(LockClockFormat::twelveHour), "h:mm");
  EXPECT_EQ(lockClockTemplate(LockClockFormat::twentyFourHour), "HH:mm");
  EXPECT_EQ(fromRaw<LockClockFormat>(QStringLiteral("24h")), std::nullopt);  // the store falls back to system
  EXPECT_EQ(fromRaw<LockClockTypeface>(QStringLiteral("Rounded")), std::nullopt);
  EXPECT_EQ(fromRaw<LockClockTypeface>(QStringLiteral("rounded")), LockClockTypeface::rounded);
}

// An explicit format wins over the locale in both directions, while system follows it. Midnight on
// a 12-hour clock reads 12: 0:07 becomes "12:07".
TEST(LockClockFormat, TimesWithoutDayPeriod) {
  const QLocale us(QLocale::English, QLocale::UnitedStates), br(QLocale::Portuguese, QLocale::Brazil);
  const QTimeZone utc = QTimeZone::utc();
  const struct {
    LockClockFormat format;
    QLocale locale;
    int h, m;
    const char* expected;
  } rows[] = {
      {LockClockFormat::twelveHour, us, 15, 5, "3:05"},  {LockClockFormat::twentyFourHour, us, 9, 5, "09:05"},
      {LockClockFormat::system, br, 15, 5, "15:05"},     {LockClockFormat::system, us, 15, 5, "3:05"},
      {LockClockFormat::system, us, 0, 7, "12:07"},      {LockClockFormat::twelveHour, br, 15, 5, "3:05"},
      {LockClockFormat::twentyFourHour, br, 9, 5, "09:05"},
  };
  for (const auto& r : rows) {
    const QString text = lockClockString(r.format, utcAt(r.h, r.m), r.locale, utc);
    EXPECT_EQ(text, QString::fromLatin1(r.expected)) << r.locale.name().toStdString() << " " << text.toStdString();
  }
}

TEST(LockClockFormat, TimeZoneAndLocalesWithLeadingDayPeriod) {
  const QTimeZone saoPaulo("America/Sao_Paulo");
  // Stops here if the system has no data for this zone, since the conversion below needs it.
  ASSERT_TRUE(saoPaulo.isValid());
  const QLocale br(QLocale::Portuguese, QLocale::Brazil);
  // 15:05 UTC is three hours earlier in São Paulo, so the clock reads 12:05.
  EXPECT_EQ(lockClockString(LockClockFormat::system, utcAt(15, 5), br, saoPaulo), "12:05");
  // Korean and Chinese put the day period before the hour.
  for (const QLocale& locale : {QLocale(QLocale::Korean, QLocale::SouthKorea), QLocale(QLocale::Chinese, QLocale::China),
                                QLocale(QLocale::English, QLocale::UnitedStates)}) {
    const QString text = lockClockString(LockClockFormat::twelveHour, utcAt(15, 5), locale, QTimeZone::utc());
    EXPECT_FALSE(text.isEmpty());
    // Taking out a leading day period can leave its blank at the front, and a trailing one can
    // leave it at the end.
    EXPECT_FALSE(hasEdgeBlank(text)) << text.toStdString();
    EXPECT_TRUE(text.endsWith(QStringLiteral("05"))) << text.toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral("PM"))) << text.toStdString();
  }
}

TEST(LockClockFormat, DateLine) {
  EXPECT_EQ(lockClockDateString(utcAt(15, 5), QLocale(QLocale::Portuguese, QLocale::Brazil), QTimeZone::utc()),
            QStringLiteral("sábado, 26 de dezembro"));
}

// Values go to the nearest hundred with halves going up, so 649 is semibold and 650 bold, and are
// held to 100…900. The extremes are far beyond what an integer holds. NaN has no nearest weight
// and gives semibold, the same as the default of 600.
TEST(LockClockWeight, NineWeights) {
  using W = LockClockFontWeight;
  const struct {
    double value;
    W expected;
  } rows[] = {{100, W::ultraLight}, {600, W::semibold}, {650, W::bold},  {649, W::semibold},
              {900, W::black},      {40, W::ultraLight}, {5000, W::black}, {-1e300, W::ultraLight},
              {std::nan(""), W::semibold}};
  for (const auto& r : rows) EXPECT_EQ(LockClockWeight::weight(r.value), r.expected) << r.value;
  EXPECT_EQ(LockClockWeight::defaultValue, 600);
}
