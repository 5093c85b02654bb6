/*
 * Tests helpers that work on regular files only, using real pipes, links and folders in a
 * temporary directory. Whole reads are bound by a byte cap, and an opened file can be read by
 * lines and resumed from a position. Writing replaces the path itself instead of what it links to,
 * and removal deletes a link without entering it. Reads return a value or an error kind, while
 * writing returns an optional error that is empty on success.
 */
#include "core/shell/RegularFile.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace zazur;

namespace {

// A failed assertion returns from this helper alone, not from the calling test. The destructor of
// f flushes and closes the file before the caller reads it.
void put(const QString& path, const QByteArray& bytes) {
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(bytes);
}

}  // namespace

TEST(RegularFile, ReadsOnlyRegularFilesUnderTheCap) {
  QTemporaryDir dir;
  const QString plain = dir.filePath("plain.json");
  put(plain, "0123456789");
  const QString fifo = dir.filePath("fifo");
  // An ordinary blocking open for reading would wait here, as the pipe has no writer; the test
  // would then hang instead of failing.
  ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
  ASSERT_TRUE(QFile::link(plain, dir.filePath("to-plain")));
  ASSERT_TRUE(QFile::link("/dev/zero", dir.filePath("to-zero")));

  EXPECT_EQ(readRegularFile(plain, 10).value(), QByteArray("0123456789"));
  EXPECT_EQ(readRegularFile(dir.filePath("to-plain"), 10).value(), QByteArray("0123456789"));
  // Ten bytes against a cap of 9 is an error, not a shortened read.
  EXPECT_EQ(readRegularFile(plain, 9).error(), RegularFileError::tooLarge);
  EXPECT_EQ(readRegularFile(fifo, 10).error(), RegularFileError::notRegular);
  EXPECT_EQ(readRegularFile(dir.filePath("to-zero"), 10).error(), RegularFileError::notRegular);
  EXPECT_EQ(readRegularFile(dir.path(), 10).error(), RegularFileError::notRegular);
  EXPECT_EQ(readRegularFile(dir.filePath("absent"), 10).error(), RegularFileError::missing);
  EXPECT_EQ(regularFileSize(plain).value(), 10);
  EXPECT_EQ(regularFileSize(fifo).error(), RegularFileError::notRegular);
}

TEST(RegularFile, RefusesLinksWhereAskedAndReadsLinesOfAnyFileSize) {
  QTemporaryDir dir;
  const QString log = dir.filePath("log.jsonl");
  put(log, "one\n" + QByteArray(300, 'x') + "\n" + "two\nlast");  // the second line is over the cap
  ASSERT_TRUE(QFile::link(log, dir.filePath("to-log")));
  EXPECT_EQ(readRegularFile(dir.filePath("to-log"), 1000, FileLinks::refuse).error(), RegularFileError::notRegular);
  EXPECT_EQ(OpenRegularFile::open(dir.filePath("to-log"), FileLinks::refuse).error(), RegularFileError::notRegular);

  auto file = OpenRegularFile::open(log, FileLinks::refuse);
  ASSERT_TRUE(file);
  EXPECT_EQ(file->readHead(3), QByteArray("one"));
  // readHead does not use up what it returns: the first line still comes back whole.
  EXPECT_EQ(file->readLine(100), QByteArray("one"));
  EXPECT_EQ(file->readLine(100), QByteArray("two")) << "the long line is skipped whole";
  // The position is that of the next line to hand out, however much has been buffered beyond it.
  const qint64 resumeAt = file->position();
  EXPECT_EQ(file->readLine(100), QByteArray("last"));
  EXPECT_EQ(file->readLine(100), std::nullopt);
  EXPECT_EQ(file->skippedLongLines(), 1);
  ASSERT_TRUE(file->seek(resumeAt));
  EXPECT_EQ(file->readLine(100), QByteArray("last")) << "a later pass goes on where one stopped";

  // A line longer than the buffer is dropped as it comes, not held whole.
  auto again = OpenRegularFile::open(log);
  ASSERT_TRUE(again);
  // With a cap of 2 the lines of 3, 300, 3 and 4 bytes are all too long, so one call skips the
  // four of them and reaches the end.
  EXPECT_EQ(again->readLine(2), std::nullopt);
  EXPECT_EQ(again->skippedLongLines(), 4);
}

TEST(RegularFile, WritesReplaceALinkAndRemovalNeverFollowsOne) {
  QTemporaryDir dir;
  const QString target = dir.filePath("target");
  put(target, "keep");
  const QString path = dir.filePath("data.json");
  ASSERT_TRUE(QFile::link(target, path));
  EXPECT_EQ(writeRegularFileAtomically(path, "new"), std::nullopt);
  EXPECT_FALSE(QFileInfo(path).isSymLink());
  EXPECT_EQ(readRegularFile(path, 10).value(), QByteArray("new"));
  EXPECT_EQ(readRegularFile(target, 10).value(), QByteArray("keep"));
  struct stat st {};
  ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // A missing parent folder is not created, so the write fails.
  EXPECT_NE(writeRegularFileAtomically(dir.filePath("absent/x.json"), "x"), std::nullopt);

  // A folder with a link inside, and a link to a folder.
  QDir(dir.path()).mkpath("outside");
  QDir(dir.path()).mkpath("root/account/sub");
  ASSERT_TRUE(QFile::link(dir.filePath("outside"), dir.filePath("root/account/sub/link")));
  ASSERT_TRUE(QFile::link(dir.filePath("outside"), dir.filePath("root/linked")));
  put(dir.filePath("outside/file"), {});
  // The name .. would lead out of the given root, so it is refused.
  EXPECT_FALSE(removeEntryWithoutFollowing(dir.filePath("root"), ".."));
  EXPECT_TRUE(removeEntryWithoutFollowing(dir.filePath("root"), "account"));
  EXPECT_TRUE(removeEntryWithoutFollowing(dir.filePath("root"), "linked"));
  EXPECT_FALSE(QFileInfo::exists(dir.filePath("root/account")));
  EXPECT_FALSE(QFileInfo(dir.filePath("root/linked")).isSymLink());
  // Both removals met a link to outside, one nested in account and one as the entry itself; the
  // surviving file shows that only the links went.
  EXPECT_TRUE(QFile::exists(dir.filePath("outside/file")));
}
