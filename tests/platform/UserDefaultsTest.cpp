#include "platform/UserDefaults.h"

#include "support/TempHome.h"

#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

using namespace zazur;
using namespace zazur::platform;

TEST(FileUserDefaults, KeepsTypesAcrossReloadAndWritesPrivately) {
  test::TempHome home;
  const QString path = home.file(QStringLiteral("cfg/Zazur/UserDefaults.json"));
  {
    FileUserDefaults d(path);
    d.set(QStringLiteral("b"), true);
    d.set(QStringLiteral("i"), 3);
    d.set(QStringLiteral("d"), 3.0);
    d.set(QStringLiteral("s"), QStringLiteral("olá"));
    d.set(QStringLiteral("data"), QByteArray("\x00\x01", 2));
    d.set(QStringLiteral("a"), QVariantList{QStringLiteral("x"), 1});
    d.set(QStringLiteral("gone"), 1);
    d.remove(QStringLiteral("gone"));
  }
  FileUserDefaults d(path);
  EXPECT_EQ(d.object(QStringLiteral("b")).typeId(), QMetaType::Bool);
  EXPECT_EQ(d.object(QStringLiteral("i")).typeId(), QMetaType::LongLong);
  EXPECT_EQ(d.object(QStringLiteral("d")).typeId(), QMetaType::Double);
  EXPECT_EQ(d.stringForKey(QStringLiteral("s")), QStringLiteral("olá"));
  EXPECT_EQ(d.dataForKey(QStringLiteral("data")), QByteArray("\x00\x01", 2));
  EXPECT_FALSE(d.stringArrayForKey(QStringLiteral("a")));  // not all strings
  EXPECT_FALSE(d.contains(QStringLiteral("gone")));
  EXPECT_EQ(test::fileMode(path), 0600);
  EXPECT_EQ(test::fileMode(QFileInfo(path).absolutePath()), 0700);
}

TEST(FileUserDefaults, CorruptFileIsKeptAsideAndReadsEmpty) {
  test::TempHome home;
  const QString path = home.file(QStringLiteral("UserDefaults.json"));
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write("{not json");
  f.close();
  FileUserDefaults d(path);
  EXPECT_TRUE(d.loadFailed());
  EXPECT_TRUE(d.keys().isEmpty());
  EXPECT_TRUE(QFile::exists(path + QStringLiteral(".corrupt")));
}

TEST(UserDefaults, PlatformConversions) {
  InMemoryUserDefaults d;
  d.set(QStringLiteral("n"), 2.5);
  d.set(QStringLiteral("s"), QStringLiteral("YES"));
  d.set(QStringLiteral("i"), 7);
  EXPECT_TRUE(d.boolForKey(QStringLiteral("n")));
  EXPECT_TRUE(d.boolForKey(QStringLiteral("s")));
  EXPECT_FALSE(d.boolForKey(QStringLiteral("absent")));
  EXPECT_DOUBLE_EQ(d.doubleForKey(QStringLiteral("n")), 2.5);
  EXPECT_DOUBLE_EQ(d.doubleForKey(QStringLiteral("s")), 0.0);
  EXPECT_EQ(d.stringForKey(QStringLiteral("i")), QStringLiteral("7"));
  EXPECT_FALSE(d.stringForKey(QStringLiteral("absent")));
}
