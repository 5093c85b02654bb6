/*
 * Checks how a received file moves from its staging path to its final place, and which files may
 * be opened afterwards. A move must fail instead of overwriting, must remove the staged file only
 * on success, and must end with plain 0644 permissions. The same promises are checked within one
 * file system and across two. Files are created with chosen bytes and permissions in temporary
 * folders.
 */
#include "core/phonelink/CatchFileMove.h"

#include "support/TempHome.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace zazur;

namespace {
// Returns the path so that a call can be nested in the check that uses it. Without perms the file
// keeps the permissions it was created with.
QString write(const QString& path, const QByteArray& bytes, QFileDevice::Permissions perms = {}) {
  QFile f(path);
  f.open(QIODevice::WriteOnly);
  f.write(bytes);
  f.close();
  if (perms) QFile::setPermissions(path, perms);
  return path;
}
QByteArray read(const QString& path) {
  QFile f(path);
  f.open(QIODevice::ReadOnly);
  return f.readAll();
}
}  // namespace

TEST(CatchFileMove, NeverReplacesAndNeverLeavesAnExecuteBit) {
  QTemporaryDir dir;
  // The owner's execute bit is set on purpose, so that the 0644 at the end proves the move removed
  // it.
  const QString staged = write(dir.filePath("staged"), "new", QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                                  QFileDevice::ExeOwner);
  const QString existing = write(dir.filePath("a.jpg"), "old");
  EXPECT_FALSE(moveWithoutReplacing(staged, existing).has_value());
  EXPECT_EQ(read(existing), QByteArray("old"));
  // A refused move has to leave the staged file behind, because the second attempt under another
  // name uses it.
  EXPECT_TRUE(QFile::exists(staged));
  ASSERT_TRUE(moveWithoutReplacing(staged, dir.filePath("b.jpg")).has_value());
  EXPECT_FALSE(QFile::exists(staged));
  EXPECT_EQ(read(dir.filePath("b.jpg")), QByteArray("new"));
  EXPECT_EQ(test::fileMode(dir.filePath("b.jpg")), 0644);
}

// The name alone does not decide. A .txt starting with "#!", a .jpg starting with the ELF marker
// and a data file with an execute bit are all refused, as is a path that does not exist.
TEST(CatchFileMove, OnlyHarmlessFilesMayBeOpened) {
  QTemporaryDir dir;
  EXPECT_TRUE(isSafeToOpen(write(dir.filePath("foto.jpg"), "\xff\xd8\xff\xe0 jpeg")));
  EXPECT_TRUE(isSafeToOpen(write(dir.filePath("nota.pdf"), "%PDF-1.4")));
  EXPECT_FALSE(isSafeToOpen(write(dir.filePath("run.sh"), "echo")));
  EXPECT_FALSE(isSafeToOpen(write(dir.filePath("app.desktop"), "[Desktop Entry]\nExec=x\n")));
  EXPECT_FALSE(isSafeToOpen(write(dir.filePath("script.txt"), "#!/bin/sh\n")));
  EXPECT_FALSE(isSafeToOpen(write(dir.filePath("tool.py"), "print(1)")));
  EXPECT_FALSE(isSafeToOpen(write(dir.filePath("exec.dat"), "data", QFileDevice::ReadOwner | QFileDevice::ExeOwner)));
  EXPECT_FALSE(isSafeToOpen(write(dir.filePath("elf.jpg"), QByteArray("\x7f" "ELF\x02\x01\x01", 7))));
  EXPECT_FALSE(isSafeToOpen(dir.filePath("missing.jpg")));
}

TEST(CatchFileMove, CopiesAcrossFileSystemsWithoutReplacing) {
  QTemporaryDir here;
  QTemporaryDir shm(QStringLiteral("/dev/shm/zazur-move-XXXXXX"));
  struct stat a {}, b {};
  // A rename cannot cross file systems, so this test needs two different device numbers to reach
  // the copying path. It is skipped where /dev/shm is unavailable or lies on the same device as
  // the temporary folder.
  if (!shm.isValid() || ::stat(QFile::encodeName(here.path()).constData(), &a) != 0 ||
      ::stat(QFile::encodeName(shm.path()).constData(), &b) != 0 || a.st_dev == b.st_dev)
    GTEST_SKIP() << "needs two file systems";
  const QString staged = write(shm.filePath("staged"), "across");
  write(here.filePath("taken.jpg"), "old");
  EXPECT_FALSE(moveWithoutReplacing(staged, here.filePath("taken.jpg")).has_value());
  EXPECT_EQ(read(here.filePath("taken.jpg")), QByteArray("old"));
  ASSERT_TRUE(moveWithoutReplacing(staged, here.filePath("new.jpg")).has_value());
  EXPECT_EQ(read(here.filePath("new.jpg")), QByteArray("across"));
  // After a copy the source does not vanish by itself as it does with a rename; the move has to
  // delete it.
  EXPECT_FALSE(QFile::exists(staged));
  EXPECT_EQ(test::fileMode(here.filePath("new.jpg")), 0644);
}
