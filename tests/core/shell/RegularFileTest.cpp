#include "core/shell/RegularFile.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace zazur;

TEST(RegularFile, ReadsOnlyRegularFilesUnderTheCap) {
  QTemporaryDir dir;
  const QString plain = dir.filePath("plain.json");
  {
    QFile f(plain);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("0123456789");
  }
  const QString fifo = dir.filePath("fifo");
  ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
  ASSERT_TRUE(QFile::link(plain, dir.filePath("to-plain")));
  ASSERT_TRUE(QFile::link("/dev/zero", dir.filePath("to-zero")));

  EXPECT_EQ(readRegularFile(plain, 10).value(), QByteArray("0123456789"));
  EXPECT_EQ(readRegularFile(dir.filePath("to-plain"), 10).value(), QByteArray("0123456789"));
  EXPECT_EQ(readRegularFile(plain, 9).error(), RegularFileError::tooLarge);
  EXPECT_EQ(readRegularFile(fifo, 10).error(), RegularFileError::notRegular);
  EXPECT_EQ(readRegularFile(dir.filePath("to-zero"), 10).error(), RegularFileError::notRegular);
  EXPECT_EQ(readRegularFile(dir.path(), 10).error(), RegularFileError::notRegular);
  EXPECT_EQ(readRegularFile(dir.filePath("absent"), 10).error(), RegularFileError::missing);
  EXPECT_EQ(regularFileSize(plain).value(), 10);
  EXPECT_EQ(regularFileSize(fifo).error(), RegularFileError::notRegular);
}
