#include "platform/UserDefaults.h"

#include "core/shell/Json.h"
#include "support/LogCapture.h"
#include "support/TempHome.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>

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

// A damaged file keeps every readable value; each damaged original is kept
// under a name of its own, and the log says why and where.
TEST(FileUserDefaults, DamagedFilesKeepReadableValuesAndEachOriginal) {
  test::TempHome home;
  const QString path = home.file(QStringLiteral("UserDefaults.json"));
  auto writeRaw = [&](const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
  };
  auto damagedCopies = [&] {
    return QDir(QFileInfo(path).absolutePath()).entryList({QStringLiteral("UserDefaults.json.damaged-*")}, QDir::Files);
  };
  const QByteArray oneBad = R"({"good":{"bool":true},"bad":{"integer":"x"},"also":{"string":"sim"}})";
  writeRaw(oneBad);
  {
    test::LogCapture logs;
    FileUserDefaults d(path);
    EXPECT_TRUE(d.loadFailed());
    EXPECT_EQ(d.keys(), (QStringList{QStringLiteral("also"), QStringLiteral("good")}));
    EXPECT_TRUE(d.boolForKey(QStringLiteral("good")));
    ASSERT_FALSE(d.damagedCopy().isEmpty());
    const QString logged = logs.messages(QStringLiteral("Defaults")).join('\n');
    EXPECT_TRUE(logged.contains(QStringLiteral("bad"))) << logged.toStdString();
    EXPECT_TRUE(logged.contains(d.damagedCopy())) << logged.toStdString();
    QFile copy(d.damagedCopy());
    ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
    EXPECT_EQ(copy.readAll(), oneBad);
  }
  // Two more bad starts in the same second: three copies.
  writeRaw("{not json");
  { FileUserDefaults d(path); EXPECT_TRUE(d.keys().isEmpty()); }
  writeRaw("[]");
  { FileUserDefaults d(path); }
  EXPECT_EQ(damagedCopies().size(), 3);
}

// The changes of one turn are written once.
TEST(FileUserDefaults, ChangesOfOneTurnAreWrittenOnce) {
  test::TempHome home;
  const QString path = home.file(QStringLiteral("UserDefaults.json"));
  FileUserDefaults d(path);
  for (int i = 0; i < 4; ++i) d.set(QStringLiteral("k%1").arg(i), i);
  EXPECT_TRUE(test::waitUntil([&] { return d.writeCount() > 0; }));
  QCoreApplication::processEvents();
  EXPECT_EQ(d.writeCount(), 1);
  EXPECT_EQ(FileUserDefaults(path).keys().size(), 4);
  d.set(QStringLiteral("last"), true);
  // Unwritten changes are written when the domain goes.
}

// The GUI thread hands its changes to the writer and goes on: a disk that
// takes long to sync (a busy one at start) holds up no turn of the event
// loop. Only flush() waits, and the file ends up whole.
TEST(FileUserDefaults, TheEventLoopNeverWaitsForTheDisk) {
  test::TempHome home;
  const QString path = home.file(QStringLiteral("UserDefaults.json"));
  std::mutex mutex;
  std::condition_variable released;
  bool release = false;
  std::atomic<int> writes = 0;
  FileUserDefaults d(path, [&](const QString& file, const QByteArray& bytes) {
    ++writes;
    std::unique_lock lock(mutex);
    // At most a while, so a fault fails the test instead of hanging it.
    released.wait_for(lock, std::chrono::seconds(20), [&] { return release; });
    return writeFileAtomically(file, bytes);
  });
  QElapsedTimer turn;
  turn.start();
  d.set(QStringLiteral("a"), 1);
  QCoreApplication::processEvents();  // the turn that hands the text over
  ASSERT_TRUE(test::waitUntil([&] { return writes == 1; }));
  d.set(QStringLiteral("b"), 2);
  QCoreApplication::processEvents();  // while the first write still syncs
  EXPECT_LT(turn.elapsed(), 10'000);
  EXPECT_EQ(d.writeCount(), 0);
  {
    std::lock_guard lock(mutex);
    release = true;
  }
  released.notify_all();
  d.flush();
  EXPECT_EQ(d.writeCount(), 2);
  EXPECT_EQ(FileUserDefaults(path).object(QStringLiteral("b")).toInt(), 2);
}

// A start that sets what the file already holds touches no disk: nor does a
// value changed and changed back within one turn. Only a real change writes.
TEST(FileUserDefaults, UnchangedValuesWriteNothing) {
  test::TempHome home;
  const QString path = home.file(QStringLiteral("UserDefaults.json"));
  {
    FileUserDefaults d(path);
    d.set(QStringLiteral("n"), 3);
    d.set(QStringLiteral("s"), QStringLiteral("sim"));
  }
  FileUserDefaults d(path);
  d.set(QStringLiteral("n"), 3);
  d.set(QStringLiteral("s"), QStringLiteral("sim"));
  d.remove(QStringLiteral("absent"));
  d.set(QStringLiteral("n"), 4);
  d.set(QStringLiteral("n"), 3);
  QCoreApplication::processEvents();
  d.flush();
  EXPECT_EQ(d.writeCount(), 0);
  d.set(QStringLiteral("n"), 3.0);  // same number, another type: a change
  d.flush();
  EXPECT_EQ(d.writeCount(), 1);
  EXPECT_EQ(FileUserDefaults(path).object(QStringLiteral("n")).typeId(), QMetaType::Double);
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
