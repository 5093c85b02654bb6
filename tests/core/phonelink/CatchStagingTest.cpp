// Where received items stage: on the save folder's file system, so the final
// move is a rename; a staged file on another file system is brought beside
// the save folder first.
#include "core/phonelink/CatchStaging.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace zazur;

namespace {
// A folder on a memory-backed file system, apart from the disk, or none.
std::optional<QString> otherFileSystem(const QString& than) {
  for (const QString& base : {qEnvironmentVariable("XDG_RUNTIME_DIR"), QStringLiteral("/dev/shm")}) {
    if (base.isEmpty() || !QFileInfo(base).isDir() || !QFileInfo(base).isWritable()) continue;
    if (!CatchStaging::onSameFileSystem(base, than)) return base;
  }
  return std::nullopt;
}

QString write(const QString& path, const QByteArray& bytes) {
  QFile f(path);
  EXPECT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(bytes);
  return path;
}
}  // namespace

TEST(CatchStaging, TheStagingFolderSharesTheSaveFoldersFileSystem) {
  QTemporaryDir disk(QDir::currentPath() + QStringLiteral("/staging-XXXXXX"));
  ASSERT_TRUE(disk.isValid());
  const QString save = disk.filePath(QStringLiteral("Downloads"));  // not made yet
  const QString cacheOnDisk = disk.filePath(QStringLiteral("cache/CatchIncoming"));
  EXPECT_EQ(CatchStaging::folderFor(save, cacheOnDisk), cacheOnDisk);

  // A file where the save folder should be: nothing can be made inside it.
  const QString blocker = write(disk.filePath(QStringLiteral("file")), "x");
  EXPECT_EQ(CatchStaging::folderFor(blocker + QStringLiteral("/inside"), cacheOnDisk), cacheOnDisk);

  const auto other = otherFileSystem(disk.path());
  if (!other) GTEST_SKIP() << "no second file system to stage on";
  QTemporaryDir elsewhere(*other + QStringLiteral("/zazur-staging-XXXXXX"));
  ASSERT_TRUE(elsewhere.isValid());
  const QString cacheElsewhere = elsewhere.filePath(QStringLiteral("CatchIncoming"));
  // The cache on another file system: a hidden folder in the save folder,
  // private, while the save folder itself keeps its usual mode.
  CatchStagingPlace place(cacheElsewhere);
  place.setSaveFolder(save);
  const QString staging = place.stagingFolder();
  EXPECT_EQ(staging, QDir(save).filePath(QString::fromLatin1(CatchStaging::hiddenFolderName)));
  EXPECT_TRUE(CatchStaging::onSameFileSystem(staging, save));
  EXPECT_TRUE(QFileInfo(save).isDir());
  EXPECT_NE(QFileInfo(save).permissions() & QFileDevice::ReadOther, 0) << "the save folder is not made private";
  // A save folder that cannot hold one: the cache serves (and the file is
  // copied at the end).
  place.setSaveFolder(blocker + QStringLiteral("/inside"));
  EXPECT_EQ(place.stagingFolder(), cacheElsewhere);

  // Bringing a staged file beside the save folder: across file systems it is
  // copied into a hidden part file there and leaves the staging side; on the
  // same file system it stays.
  ASSERT_TRUE(QDir().mkpath(cacheElsewhere));
  const QString staged = write(QDir(cacheElsewhere).filePath(QStringLiteral("ITEM")), "item bytes");
  const auto beside = CatchStaging::bringBeside(staged, save);
  ASSERT_TRUE(beside.has_value()) << beside.error().toStdString();
  EXPECT_EQ(QFileInfo(*beside).absolutePath(), QFileInfo(save).absoluteFilePath());
  EXPECT_TRUE(QFileInfo(*beside).fileName().startsWith(QLatin1Char('.')));
  EXPECT_FALSE(QFile::exists(staged));
  QFile copied(*beside);
  ASSERT_TRUE(copied.open(QIODevice::ReadOnly));
  EXPECT_EQ(copied.readAll(), QByteArray("item bytes"));
  EXPECT_EQ(CatchStaging::bringBeside(*beside, save), *beside);
  // Nowhere to go: the failure is reported and the staged file stays.
  const QString again = write(QDir(cacheElsewhere).filePath(QStringLiteral("ITEM2")), "b");
  EXPECT_FALSE(CatchStaging::bringBeside(again, blocker + QStringLiteral("/inside")).has_value());
  EXPECT_TRUE(QFile::exists(again));
}
