/*
 * Exercises file conversion with real files in a temporary folder. A result holds either the path
 * of the new file or a Failure with a kind and a message. The fixture sends the converter's output
 * below its own root, so a test can list what was left behind. The HEIC and movie tests need
 * external programs and are skipped where these are not installed.
 */
#include "Zazur/tray/FileConverter.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace zazur;
using Kind = FileConverter::Failure::Kind;

namespace {

class FileConverterTest : public ::testing::Test {
 protected:
  // The output goes inside the test's own folder, so leftovers() sees nothing from other runs and
  // the folder is removed with the fixture.
  FileConverterTest() { tools.temporaryRoot = root.path() + QStringLiteral("/tmp"); }
  QString image(const QString& name, const char* format = "png") {
    QImage img(40, 30, QImage::Format_RGB32);
    img.fill(Qt::red);
    const QString path = root.path() + QLatin1Char('/') + name;
    EXPECT_TRUE(img.save(path, format));
    return path;
  }
  QString text(const QString& name) {
    const QString path = root.path() + QLatin1Char('/') + name;
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("not an image or a movie");
    return path;
  }
  // Hidden entries are listed too, so a partial file with a leading dot would be noticed. A folder
  // that was never created gives an empty list.
  QStringList leftovers() const {
    return QDir(tools.temporaryRoot).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
  }

  QTemporaryDir root;
  FileConverter::Tools tools;
};

}  // namespace

TEST_F(FileConverterTest, ImageBecomesAJpegNamedAfterItsSourceInAFolderOfItsOwn) {
  const QString source = image("photo 2.png");
  const auto first = FileConverter::convert(source, ConvertibleFormat::jpeg, tools);
  const auto second = FileConverter::convert(source, ConvertibleFormat::jpeg, tools);
  ASSERT_TRUE(first && second);
  EXPECT_EQ(QFileInfo(*first).fileName(), "photo 2.jpg");
  EXPECT_EQ(QFileInfo(*second).fileName(), "photo 2.jpg");
  EXPECT_NE(QFileInfo(*first).absolutePath(), QFileInfo(*second).absolutePath());
  // 36 is the length of a UUID written without braces. A folder of its own lets both results keep
  // the same file name without one overwriting the other.
  EXPECT_EQ(QFileInfo(QFileInfo(*first).absolutePath()).fileName().size(), 36);
  QImageReader reader(*first);
  EXPECT_EQ(reader.format(), "jpeg");
  EXPECT_EQ(reader.size(), QSize(40, 30));
  EXPECT_EQ(FileConverter::outputName("clip", ConvertibleFormat::mov), "clip.mov");
}

TEST_F(FileConverterTest, FailuresLeaveNothingBehind) {
  // The name says PNG but the content is plain text, so the conversion is refused for what the
  // file holds.
  const auto unreadable = FileConverter::convert(text("fake.png"), ConvertibleFormat::heic, tools);
  ASSERT_FALSE(unreadable);
  EXPECT_EQ(unreadable.error().kind, Kind::unsupported);

  FileConverter::Tools noEncoder = tools;
  // The source can be read here and only the encoder is missing, so the kind is failed, with a
  // message that names the format.
  noEncoder.heifEncoder = root.path() + QStringLiteral("/missing/heif-enc");
  const auto cannotWrite = FileConverter::convert(image("a.png"), ConvertibleFormat::heic, noEncoder);
  ASSERT_FALSE(cannotWrite);
  EXPECT_EQ(cannotWrite.error(), (FileConverter::Failure{Kind::failed, "Este Mac não grava imagens em heic."}));

  FileConverter::Tools noExporter = tools;
  noExporter.ffmpeg = root.path() + QStringLiteral("/missing/ffmpeg");
  const auto noExport = FileConverter::convert(text("clip.mov"), ConvertibleFormat::mp4, noExporter);
  ASSERT_FALSE(noExport);
  EXPECT_EQ(noExport.error().kind, Kind::unsupported);
  EXPECT_TRUE(leftovers().isEmpty()) << leftovers().join(", ").toStdString();
}

TEST_F(FileConverterTest, HeicBothWaysThroughLibheif) {
  // Both programs are needed: one writes the HEIC file, the other reads it back for the second
  // half of the test.
  if (QStandardPaths::findExecutable("heif-enc").isEmpty() || QStandardPaths::findExecutable("heif-convert").isEmpty())
    GTEST_SKIP() << "libheif tools are not installed";
  const auto heic = FileConverter::convert(image("shot.png"), ConvertibleFormat::heic, tools);
  ASSERT_TRUE(heic) << heic.error().description().toStdString();
  EXPECT_EQ(QFileInfo(*heic).fileName(), "shot.heic");
  // One file in the folder means that no intermediate image was left beside the result.
  EXPECT_EQ(QDir(QFileInfo(*heic).absolutePath()).entryList(QDir::Files | QDir::Hidden).size(), 1);
  const auto back = FileConverter::convert(*heic, ConvertibleFormat::png, tools);
  ASSERT_TRUE(back) << back.error().description().toStdString();
  EXPECT_EQ(QImageReader(*back).size(), QSize(40, 30));
}

TEST_F(FileConverterTest, MovieIsReexportedByFfmpeg) {
  const QString ffmpeg = QStandardPaths::findExecutable("ffmpeg");
  if (ffmpeg.isEmpty()) GTEST_SKIP() << "ffmpeg is not installed";
  const QString clip = root.path() + QStringLiteral("/clip.mov");
  QProcess make;
  // Makes a tiny clip to convert: 0.4 s at 5 frames per second is two frames of 32 × 32.
  make.start(ffmpeg, {"-nostdin", "-loglevel", "error", "-f", "lavfi", "-i", "testsrc=size=32x32:rate=5:duration=0.4",
                      "-c:v", "mpeg4", clip});
  ASSERT_TRUE(make.waitForFinished(20000) && make.exitCode() == 0);
  const auto mp4 = FileConverter::convert(clip, ConvertibleFormat::mp4, tools);
  ASSERT_TRUE(mp4) << mp4.error().description().toStdString();
  EXPECT_EQ(QFileInfo(*mp4).fileName(), "clip.mp4");
  EXPECT_GT(QFileInfo(*mp4).size(), 0);

  // With ffmpeg present the export is tried and fails, so the kind is failed, not unsupported as
  // with a missing ffmpeg.
  const auto broken = FileConverter::convert(text("broken.mp4"), ConvertibleFormat::mov, tools);
  ASSERT_FALSE(broken);
  EXPECT_EQ(broken.error().kind, Kind::failed);
  EXPECT_FALSE(broken.error().message.isEmpty());
  EXPECT_EQ(leftovers().size(), 1);  // only the successful export's folder
}
