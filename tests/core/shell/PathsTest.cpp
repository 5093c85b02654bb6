/*
 * Checks in a temporary home that making a private folder restricts the folders it creates and the
 * one it is asked for, but not parents that were already there.
 */
#include "core/shell/Paths.h"

#include "support/TempHome.h"

#include <QFile>

#include <gtest/gtest.h>

using namespace zazur;

TEST(Paths, PrivateFolderCreatesEveryMissingParentPrivateAndLeavesExistingOnes) {
  test::TempHome home;
  const QString existing = home.file("shared");
  ASSERT_TRUE(QDir().mkdir(existing));
  // This gives mode 0705, which differs from the 0700 of new folders, so the check below can tell
  // an untouched parent from a reset one.
  QFile::setPermissions(existing, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                                      QFileDevice::ReadOther | QFileDevice::ExeOther);
  ASSERT_TRUE(Paths::ensurePrivateFolder(existing + QStringLiteral("/a/b/c")));
  EXPECT_EQ(test::fileMode(existing), 0705);
  EXPECT_EQ(test::fileMode(existing + QStringLiteral("/a")), 0700);
  EXPECT_EQ(test::fileMode(existing + QStringLiteral("/a/b")), 0700);
  EXPECT_EQ(test::fileMode(existing + QStringLiteral("/a/b/c")), 0700);
  // An existing folder itself is made private; a file in the way is an error.
  EXPECT_TRUE(Paths::ensurePrivateFolder(existing));
  EXPECT_EQ(test::fileMode(existing), 0700);
  QFile file(home.file("file"));
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.close();
  EXPECT_FALSE(Paths::ensurePrivateFolder(home.file("file")));
  // Here the plain file is a parent, so nothing can be created below it.
  EXPECT_FALSE(Paths::ensurePrivateFolder(home.file("file/below")));
}
