/*
 * Pins the exact texts shown for weather readings, track times, hours, relative times and
 * percentages, and the symbol chosen for each weather condition. Each test calls static formatters
 * or a free function and compares the result with a literal, so no state passes between tests and
 * their order is free. Inputs that are negative, NaN or infinite are included, because the
 * formatters must return a text for them too.
 */
#include "Zazur/notch/design/Formatters.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace zazur;

// Halves round away from zero: 21.5 gives 22 and -0.5 gives -1. A value that rounds to zero from
// below, such as -0.4, must lose its sign and not read "-0°".
TEST(Formatters, RoundedReadings) {
  struct Case {
    double value;
    const char* degrees;
  } cases[] = {{-0.4, "0°"}, {-0.5, "-1°"}, {21.5, "22°"}, {21.6, "22°"}, {-3.2, "-3°"}};
  for (const auto& c : cases) EXPECT_EQ(Formatters::degrees(c.value), QString::fromUtf8(c.degrees)) << c.value;
  EXPECT_EQ(Formatters::windSpeed(0), QStringLiteral("0 km/h"));
  EXPECT_EQ(Formatters::windSpeed(12.4), QStringLiteral("12 km/h"));
  EXPECT_EQ(Formatters::uvIndex(10.49), QStringLiteral("UV 10"));
  EXPECT_EQ(Formatters::uvIndex(5.5), QStringLiteral("UV 6"));
  // Readings callers should not pass still give a text.
  EXPECT_EQ(Formatters::degrees(std::nan("")), QStringLiteral("0°"));
  EXPECT_FALSE(Formatters::degrees(std::numeric_limits<double>::infinity()).isEmpty());
}

// Seconds are cut, not rounded, so 59.99 stays at 0:59. Minutes never roll over into hours: 3725 s
// is 62 · 60 + 5, hence 62:05. Negative and NaN lengths both read 0:00.
TEST(Formatters, Durations) {
  struct Case {
    double seconds;
    const char* text;
  } cases[] = {{59.99, "0:59"}, {60, "1:00"}, {65.9, "1:05"}, {3725, "62:05"}, {-4, "0:00"}, {std::nan(""), "0:00"}};
  for (const auto& c : cases) EXPECT_EQ(Formatters::duration(c.seconds), QString::fromLatin1(c.text)) << c.seconds;
}

TEST(Formatters, HourAndRelativeInPortuguese) {
  const QDateTime nine = QDateTime(QDate(2026, 3, 1), QTime(9, 0));
  EXPECT_EQ(Formatters::hour(nine), QStringLiteral("09h"));
  EXPECT_EQ(Formatters::hour(nine.addSecs(5 * 3600)), QStringLiteral("14h"));
  // A fixed reference instant keeps the relative texts independent of the machine's clock. One
  // whole day either way becomes a word, not a count.
  const QDateTime ref = QDateTime::fromSecsSinceEpoch(1'767'225'600, Qt::UTC);
  EXPECT_EQ(Formatters::relative(ref.addSecs(-5 * 60), ref), QStringLiteral("há 5 minutos"));
  EXPECT_EQ(Formatters::relative(ref.addSecs(2 * 3600), ref), QStringLiteral("em 2 horas"));
  EXPECT_EQ(Formatters::relative(ref.addDays(-1), ref), QStringLiteral("ontem"));
  EXPECT_EQ(Formatters::relative(ref.addDays(1), ref), QStringLiteral("amanhã"));
}

TEST(Formatters, SpokenPercentIsNotClamped) {
  EXPECT_EQ(Formatters::spokenPercent(0.5), QStringLiteral("50 por cento"));
  EXPECT_EQ(Formatters::spokenPercent(1.234), QStringLiteral("123 por cento"));
  EXPECT_EQ(Formatters::spokenPercent(-0.2), QStringLiteral("-20 por cento"));
  // 0.125 is exact in binary, so this is a true half: 12.5 rounds up to 13.
  EXPECT_EQ(Formatters::spokenPercent(0.125), QStringLiteral("13 por cento"));
}

TEST(Formatters, WeatherSymbolsChangeByNightOnlyForClearAndPartlyCloudy) {
  // Going through all cases makes a newly added condition fail here if its symbol changes by night
  // without being listed. The second argument is true for day.
  for (auto c : allCases<WeatherCondition>()) {
    const bool changes = symbolName(c, true) != symbolName(c, false);
    EXPECT_EQ(changes, c == WeatherCondition::clear || c == WeatherCondition::partlyCloudy) << rawValue(c).toStdString();
  }
  EXPECT_EQ(symbolName(WeatherCondition::clear, true), QStringLiteral("sun.max.fill"));
  EXPECT_EQ(symbolName(WeatherCondition::thunderstorm, false), QStringLiteral("cloud.bolt.rain.fill"));
  EXPECT_EQ(symbolName(WeatherCondition::unknown, true), QStringLiteral("questionmark.circle"));
}
