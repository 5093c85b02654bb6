#include "core/phonelink/CatchFileMove.h"

#include "support/TempHome.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace zazur;

namespace {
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
  const QString staged = write(dir.filePath("staged"), "new", QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                                  QFileDevice::ExeOwner);
  const QString existing = write(dir.filePath("a.jpg"), "old");
  EXPECT_FALSE(moveWithoutReplacing(staged, existing).has_value());
  EXPECT_EQ(read(existing), QByteArray("old"));
  EXPECT_TRUE(QFile::exists(staged));
  ASSERT_TRUE(moveWithoutReplacing(staged, dir.filePath("b.jpg")).has_value());
  EXPECT_FALSE(QFile::exists(staged));
  EXPECT_EQ(read(dir.filePath("b.jpg")), QByteArray("new"));
  EXPECT_EQ(test::fileMode(dir.filePath("b.jpg")), 0644);
}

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
