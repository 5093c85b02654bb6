/*
 * Checks how AppInfo answers when a value is present, absent or not a string, and how
 * BundledResource turns a name and an extension into a qrc URL or path, with an empty result and a
 * log line when nothing is found.
 */
#include "Zazur/shell/AppInfo.h"
#include "Zazur/shell/BundledResource.h"

#include "support/LogCapture.h"

#include <QFile>

#include <gtest/gtest.h>

using namespace zazur;

TEST(AppInfo, VersionComesFromTheGeneratedInfoDictionary) {
  EXPECT_EQ(AppInfo::version(), QStringLiteral(ZAZUR_VERSION));
  EXPECT_EQ(AppInfo::string(QStringLiteral("CFBundleIdentifier")), QStringLiteral("app.zazur.Zazur"));
  EXPECT_FALSE(AppInfo::string(QStringLiteral("NoSuchKey")));
}

TEST(AppInfo, VersionIsZeroWithoutAStringAndOtherwiseUnchanged) {
  const QString key = QStringLiteral("CFBundleShortVersionString");
  EXPECT_EQ(AppInfo::version(std::nullopt), "0");
  EXPECT_EQ(AppInfo::version(QJsonObject{}), "0");
  // A JSON number is not converted: 2.1 stored as a number gives "0", while the same version as a
  // string is returned with its spaces untouched.
  EXPECT_EQ(AppInfo::version(QJsonObject{{key, 2.1}}), "0");
  EXPECT_EQ(AppInfo::version(QJsonObject{{key, QStringLiteral(" 2.1 beta")}}), " 2.1 beta");
}

TEST(BundledResource, FindsResourcesAndLogsEveryMissingLookup) {
  test::LogCapture logs;
  const auto url = BundledResource::url(QStringLiteral("Info"), QStringLiteral("json"));
  ASSERT_TRUE(url);
  EXPECT_EQ(url->toString(), "qrc:/Info.json");
  EXPECT_TRUE(QFile::exists(*BundledResource::path(QStringLiteral("Info"), QStringLiteral("json"))));
  EXPECT_TRUE(logs.messages("Resources").isEmpty());

  EXPECT_FALSE(BundledResource::url(QStringLiteral("Changelog"), QStringLiteral("xml")));
  EXPECT_FALSE(BundledResource::path(QStringLiteral("Changelog"), QStringLiteral("xml")));
  // url() and path() each log their own failure, so two lookups of the same file leave the same
  // message twice.
  EXPECT_EQ(logs.messages("Resources"),
            (QStringList{"Missing bundled resource Changelog.xml", "Missing bundled resource Changelog.xml"}));
}
