/*
 * Checks how a computer name is cleaned and shortened for display and as a service name, without
 * cutting a character in half.
 */
#include "core/phonelink/PlatformDevice.h"

#include <gtest/gtest.h>

using namespace zazur;

TEST(PlatformDevice, CleansTheComputerName) {
  EXPECT_EQ(PlatformDevice::cleanName(std::nullopt), QStringLiteral("Mac"));
  // Control characters are removed, not turned into spaces.
  EXPECT_EQ(PlatformDevice::cleanName(QStringLiteral("Mac\tde\nAna")), QStringLiteral("MacdeAna"));
  EXPECT_EQ(PlatformDevice::cleanName(QStringLiteral("   ")), QStringLiteral("Mac"));
  EXPECT_EQ(PlatformDevice::cleanName(QString(150, QLatin1Char('a'))), QString(100, QLatin1Char('a')));
  const QString flag = QString::fromUtf8("\U0001F1E7\U0001F1F7");  // two scalars, one character
  // 99 letters and the flag's two scalars pass the limit of 100, so the flag is dropped whole.
  EXPECT_EQ(PlatformDevice::cleanName(QString(99, QLatin1Char('b')) + flag), QString(99, QLatin1Char('b')));
  EXPECT_EQ(PlatformDevice::make(QStringLiteral("X"), QString()).appVersion, QStringLiteral("0"));
}

TEST(PlatformDevice, ServiceNameFitsSixtyThreeBytes) {
  EXPECT_EQ(PlatformDevice::serviceName(QStringLiteral("MacBook")), QStringLiteral("MacBook"));
  const QString accents(40, QChar(0x00E9));  // 80 bytes
  const QString cut = PlatformDevice::serviceName(accents);
  // 31 × 2 is 62 bytes; one more accent would make 64.
  EXPECT_EQ(cut, QString(31, QChar(0x00E9)));
  EXPECT_LE(cut.toUtf8().size(), 63);
}
