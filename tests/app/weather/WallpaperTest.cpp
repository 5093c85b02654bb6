#include "Zazur/weather/WallpaperPicture.h"
#include "Zazur/weather/WallpaperTone.h"

#include "support/TempHome.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QBuffer>
#include <QTemporaryDir>

#include <atomic>
#include <cmath>
#include <future>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace zazur;
using Failure = WallpaperPicture::Failure;
using platform::SimulatedDesktopPictures;

namespace {

struct Pictures {
  QTemporaryDir dir;
  QUrl write(const QString& name, const QImage& image) {
    const QString path = dir.filePath(name);
    EXPECT_TRUE(image.save(path));
    return QUrl::fromLocalFile(path);
  }
  QUrl writeBytes(const QString& name, const QByteArray& bytes) {
    QFile f(dir.filePath(name));
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    return QUrl::fromLocalFile(f.fileName());
  }
  QUrl filled(const QString& name, QColor colour, QSize size = {120, 80}) {
    QImage image(size, QImage::Format_ARGB32);
    image.fill(colour);
    return write(name, image);
  }
};

}  // namespace

TEST(WallpaperTone, MeanLuminanceOfPictures) {
  Pictures files;
  EXPECT_DOUBLE_EQ(WallpaperTone::meanLuminance(files.filled("white.png", Qt::white, {3000, 2000})).value_or(0), 1.0);
  EXPECT_EQ(WallpaperTone::meanLuminance(files.filled("black.png", Qt::black)), 0.0);
  EXPECT_EQ(WallpaperTone::meanLuminance(files.filled("clear.png", QColor(255, 255, 255, 0))), 0.0);
  const auto green = WallpaperTone::meanLuminance(files.filled("green.png", QColor(0, 255, 0)));
  ASSERT_TRUE(green);
  EXPECT_NEAR(*green, 0.7152, 1e-9);
  EXPECT_EQ(WallpaperTone::meanLuminance(files.writeBytes("broken.png", "not a picture")), std::nullopt);
  EXPECT_EQ(WallpaperTone::meanLuminance(QUrl::fromLocalFile(files.dir.filePath("gone.png"))), std::nullopt);
}

TEST(WallpaperTone, MeasuresOncePerPictureAndDropsStaleResults) {
  Pictures files;
  auto pictures = std::make_shared<SimulatedDesktopPictures>();
  const QUrl white = files.filled("white.png", Qt::white), black = files.filled("black.png", Qt::black);
  WallpaperTone tone(pictures);
  std::vector<std::optional<double>> first, second, third;

  // No screen: no value at once.
  tone.refresh(std::nullopt, [&](auto v) { first.push_back(v); });
  ASSERT_EQ(first.size(), 1u);
  EXPECT_EQ(first[0], std::nullopt);
  first.clear();

  // Two requests for a new picture: only the first is answered.
  pictures->pictures[1] = white;
  tone.refresh(1, [&](auto v) { first.push_back(v); });
  tone.refresh(1, [&](auto v) { second.push_back(v); });
  ASSERT_TRUE(test::waitUntil([&] { return !first.empty(); }));
  ASSERT_EQ(first.size(), 1u);
  EXPECT_DOUBLE_EQ(first[0].value_or(0), 1.0);
  EXPECT_TRUE(second.empty());
  // Known now: answered before refresh returns.
  tone.refresh(1, [&](auto v) { third.push_back(v); });
  ASSERT_EQ(third.size(), 1u);
  EXPECT_EQ(third[0], first[0]);

  // The picture changes while a measurement runs: only the new one reports.
  first.clear(), second.clear();
  pictures->pictures[1] = black;
  tone.refresh(1, [&](auto v) { first.push_back(v); });
  pictures->pictures[1] = white;
  tone.refresh(1, [&](auto v) { second.push_back(v); });
  ASSERT_TRUE(test::waitUntil([&] { return !second.empty(); }));
  QCoreApplication::processEvents();
  EXPECT_TRUE(first.empty());
  ASSERT_EQ(second.size(), 1u);
  EXPECT_DOUBLE_EQ(second[0].value_or(0), 1.0);

  // A failed measurement is kept too: no retry for the same file.
  const QUrl broken = files.writeBytes("broken.jpg", "x");
  pictures->pictures[1] = broken;
  third.clear();
  tone.refresh(1, [&](auto v) { third.push_back(v); });
  ASSERT_TRUE(test::waitUntil([&] { return !third.empty(); }));
  EXPECT_EQ(third.back(), std::nullopt);
  EXPECT_FALSE(tone.isPending());
  tone.refresh(1, [&](auto v) { third.push_back(v); });
  EXPECT_EQ(third.size(), 2u);
}

TEST(WallpaperPicture, FillTestAndKeys) {
  using M = QVariantMap;
  const char* scaling = platform::desktopImageScalingKey;
  const char* clipping = platform::desktopImageAllowClippingKey;
  EXPECT_TRUE(WallpaperPicture::fillsScreen({}));
  EXPECT_TRUE(WallpaperPicture::fillsScreen(M{{scaling, 3}}));
  EXPECT_FALSE(WallpaperPicture::fillsScreen(M{{scaling, 1}}));  // fit, stretch or centre
  EXPECT_TRUE(WallpaperPicture::fillsScreen(M{{scaling, "1"}}));  // not a number: passes
  EXPECT_FALSE(WallpaperPicture::fillsScreen(M{{scaling, 3}, {clipping, false}}));
  EXPECT_FALSE(WallpaperPicture::fillsScreen(M{{clipping, 0}}));
  EXPECT_TRUE(WallpaperPicture::fillsScreen(M{{scaling, 3}, {clipping, 1}}));

  SimulatedDesktopPictures pictures;
  const auto screen = platform::Screen::builtInNotchDisplay(1);
  const QRectF window(100, 700, 900, 265);
  EXPECT_EQ(WallpaperPicture::keyFor(screen, pictures, window, true), std::unexpected(Failure::noPicture));
  pictures.pictures[1] = QUrl::fromLocalFile("/pictures/dunes.jpg");
  pictures.options[1] = QVariantMap{{scaling, 2}};
  EXPECT_EQ(WallpaperPicture::keyFor(screen, pictures, window, true), std::unexpected(Failure::notFill));
  pictures.options.clear();
  const auto key = WallpaperPicture::keyFor(screen, pictures, window, true);
  ASSERT_TRUE(key);
  EXPECT_EQ(*key, (WallpaperPicture::Key{pictures.pictures[1], window, 2, true}));
  auto other = *key;
  other.wantsDepth = false;
  EXPECT_NE(*key, other);
  other = *key;
  other.scale = 1;
  EXPECT_NE(*key, other);
  other.scale = std::nan("");
  EXPECT_NE(other, other);

  EXPECT_EQ(rawValue(Failure::outside), QStringLiteral("the clock area falls outside the picture"));
  EXPECT_EQ(fromRaw<Failure>(QStringLiteral("dynamic (several images in one file)")), Failure::dynamic);
  EXPECT_EQ(fromRaw<Failure>(QStringLiteral("dynamic")), std::nullopt);
}

TEST(WallpaperPicture, Geometry) {
  // A 6000 × 4000 picture on a 1512 × 982 point screen at scale 2.
  const QRectF frame(0, 0, 1512, 982);
  const QRectF drawn = WallpaperPicture::drawnRect(QSize(6000, 4000), frame);
  EXPECT_EQ(drawn, QRectF(0, -13, 1512, 1008));
  EXPECT_EQ(WallpaperPicture::decodeSize(QSize(6000, 4000), drawn, 2), 3024);
  // The top 27 % over the middle 62 %: 2 pixels per point, y turned downwards.
  const QRectF window(287.28, 716.86, 937.44, 265.14);
  EXPECT_EQ(WallpaperPicture::cutArea(3024, drawn, frame, window), QRect(574, 26, 1876, 531));
  EXPECT_EQ(WallpaperPicture::drawnRect(QSize(0, 10), frame), frame);
  // A small picture is never decoded above its own size.
  EXPECT_EQ(WallpaperPicture::decodeSize(QSize(800, 600), WallpaperPicture::drawnRect(QSize(800, 600), frame), 2), 800);
}

TEST(WallpaperPicture, ReadsThePieceAndItsSubject) {
  Pictures files;
  QImage source(300, 200, QImage::Format_ARGB32);
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 300; ++x) source.setPixelColor(x, y, QColor(x * 255 / 299, y * 255 / 199, 90));
  SimulatedDesktopPictures pictures;
  std::atomic<int> cutOuts = 0;
  std::optional<QImage> subject;
  pictures.subjectFinder = [&](const QImage&) {
    ++cutOuts;
    return subject;
  };
  const QRectF frame(0, 0, 150, 100);
  const WallpaperPicture::Key key{files.write("gradient.png", source), QRectF(28.5, 73, 93, 27), 2, false};

  auto picture = WallpaperPicture::read(key, frame, pictures);
  ASSERT_TRUE(picture);
  EXPECT_EQ(picture->piece.size(), QSize(186, 54));
  EXPECT_EQ(picture->piece.pixelColor(0, 0), source.pixelColor(57, 0));
  EXPECT_FALSE(picture->subject);
  EXPECT_EQ(cutOuts, 0) << "no cut-out without depth";

  auto part = key;
  part.window = QRectF(120, 73, 60, 27);  // half beyond the right edge
  EXPECT_EQ(WallpaperPicture::read(part, frame, pictures)->piece.size(), QSize(60, 54));
  part.window = QRectF(200, 73, 60, 27);
  EXPECT_EQ(WallpaperPicture::read(part, frame, pictures).error(), Failure::outside);

  auto other = key;
  other.url = QUrl::fromLocalFile(files.dir.filePath("deleted.png"));
  EXPECT_EQ(WallpaperPicture::read(other, frame, pictures).error(), Failure::unreadable);
  other.url = files.writeBytes("broken.png", "PNG?");
  EXPECT_EQ(WallpaperPicture::read(other, frame, pictures).error(), Failure::unreadable);

  // With depth: the subject stays unless it hides the digits.
  auto deep = key;
  deep.wantsDepth = true;
  QImage person(186, 54, QImage::Format_ARGB32);
  person.fill(Qt::transparent);
  subject = person;
  EXPECT_TRUE(WallpaperPicture::read(deep, frame, pictures)->subject);
  person.fill(Qt::red);
  subject = person;
  EXPECT_FALSE(WallpaperPicture::read(deep, frame, pictures)->subject);
  subject = std::nullopt;
  EXPECT_FALSE(WallpaperPicture::read(deep, frame, pictures)->subject);
  EXPECT_EQ(cutOuts, 3);

  // load() hands the result back on the main thread.
  std::optional<std::expected<WallpaperPicture, Failure>> loaded;
  QObject context;
  auto shared = std::make_shared<SimulatedDesktopPictures>();
  platform::Screen screen = platform::Screen::builtInNotchDisplay(1);
  screen.frame = frame;
  WallpaperPicture::load(screen, key, shared, &context, [&](const auto& r) { loaded = r; });
  ASSERT_TRUE(test::waitUntil([&] { return loaded.has_value(); }));
  ASSERT_TRUE(loaded->has_value());
  EXPECT_EQ((*loaded)->piece.size(), QSize(186, 54));
}

TEST(WallpaperPicture, DigitsCoverageLimit) {
  // A 64 × 52 subject: the digits' area is exactly 32 × 32 pixels at (16, 15).
  auto subjectCovering = [](int opaque, int lastAlpha) {
    QImage s(64, 52, QImage::Format_RGBA8888_Premultiplied);
    s.fill(0);
    for (int i = 0; i <= opaque; ++i) {
      const int a = i < opaque ? 255 : lastAlpha;
      s.setPixelColor(16 + i % 32, 15 + i / 32, QColor(0, 0, 0, a));
    }
    return s;
  };
  // 358 opaque pixels and one of alpha 102: exactly 35 %.
  EXPECT_TRUE(WallpaperPicture::keepingDigitsVisible(subjectCovering(358, 102)));
  EXPECT_FALSE(WallpaperPicture::keepingDigitsVisible(subjectCovering(358, 103)));
  EXPECT_TRUE(WallpaperPicture::keepingDigitsVisible(subjectCovering(0, 0)));
}

// A picture stored sideways with an orientation tag is measured, decoded and
// cut as it is shown: upright.
TEST(WallpaperPicture, OrientedPicturesAreCutUpright) {
  Pictures files;
  // Shown upright: 200 wide, 400 high, red on top, blue below.
  QImage upright(200, 400, QImage::Format_RGB32);
  upright.fill(Qt::blue);
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 200; ++x) upright.setPixelColor(x, y, Qt::red);
  // Stored turned a quarter anticlockwise, with the tag that turns it back.
  const QImage stored = upright.transformed(QTransform().rotate(-90));
  QByteArray jpeg;
  {
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    ASSERT_TRUE(stored.save(&buffer, "JPEG", 95));
  }
  // An EXIF segment right after the start marker: orientation 6, turn a
  // quarter clockwise to show.
  const QByteArray exif = QByteArray("Exif\0\0", 6) + QByteArray::fromHex("49492a0008000000" "0100" "120103000100000006000000" "00000000");
  QByteArray segment = QByteArray::fromHex("ffe1");
  segment.append(char((exif.size() + 2) >> 8)).append(char((exif.size() + 2) & 0xff)).append(exif);
  jpeg.insert(2, segment);
  const QUrl url = files.writeBytes("sideways.jpg", jpeg);
  const QString path = url.toLocalFile();
  QImageReader check(path);
  ASSERT_EQ(check.transformation(), QImageIOHandler::TransformationRotate90) << "the writer keeps the tag";

  SimulatedDesktopPictures pictures;
  const QRectF frame(0, 0, 100, 200);  // a portrait screen the picture fills exactly
  // The top tenth of the screen (y up), at one pixel per point.
  const WallpaperPicture::Key key{QUrl::fromLocalFile(path), QRectF(0, 180, 100, 20), 1, false};
  auto picture = WallpaperPicture::read(key, frame, pictures);
  ASSERT_TRUE(picture);
  EXPECT_EQ(picture->piece.size(), QSize(100, 20));
  const QColor c = picture->piece.pixelColor(50, 10);
  EXPECT_GT(c.red(), 200) << "the top of the upright picture is red";
  EXPECT_LT(c.blue(), 60);
}

// The picture is read by path from wherever the desktop points: a FIFO named
// there would block the reader for good, a device would be read without end.
TEST(WallpaperPicture, AFifoOrADeviceIsUnreadableAtOnce) {
  Pictures files;
  const QString fifo = files.dir.filePath("pipe.png");
  ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
  SimulatedDesktopPictures pictures;
  for (const QUrl& url : {QUrl::fromLocalFile(fifo), QUrl::fromLocalFile(QStringLiteral("/dev/zero"))}) {
    auto read = std::async(std::launch::async, [&] {
      const WallpaperPicture::Key key{url, QRectF(0, 0, 93, 27), 2, false};
      return std::pair([&] {
        const auto r = WallpaperPicture::read(key, QRectF(0, 0, 150, 100), pictures);
        return r ? Failure::noPicture : r.error();
      }(),
                       WallpaperTone::meanLuminance(url));
    });
    const bool inTime = read.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
    // A reader stuck on the FIFO is let go (a writer comes and goes).
    while (read.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready)
      if (const int fd = ::open(QFile::encodeName(fifo).constData(), O_WRONLY | O_NONBLOCK); fd >= 0) ::close(fd);
    EXPECT_TRUE(inTime) << qPrintable(url.path());
    EXPECT_EQ(read.get(), std::pair(Failure::unreadable, std::optional<double>())) << qPrintable(url.path());
  }
}
