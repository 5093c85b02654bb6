/*
 * Checks how a desktop picture becomes a small preview, from the choice of a light or dark image
 * inside the file up to the wallpaper object that shows it. Helpers build property lists, metadata
 * packets and JPEG files in memory and write them to a temporary folder, so each test controls the
 * exact bytes read. The first tests call the reader directly for appearance, scaling, refusals and
 * folder permission. The later ones drive the wallpaper through a fixture whose simulated screens,
 * pictures and appearance can change between loads.
 */
#include "Zazur/portal/DesktopImage.h"
#include "Zazur/portal/PortalPreviewWallpaper.h"
#include "core/shell/PropertyList.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace zazur {
namespace {

// Wraps a body in the smallest property list the tests need; the body must already be valid XML,
// as nothing is escaped.
QByteArray xmlList(const QString& body) {
  return ("<?xml version=\"1.0\"?><plist version=\"1.0\">" + body + "</plist>").toUtf8();
}
QString base64(const QByteArray& bytes) { return QString::fromLatin1(bytes.toBase64()); }

// The two indexes differ, 5 under "d" and 0 under "l", so a test can tell which key was followed.
const QString apr = base64(xmlList("<dict><key>d</key><integer>5</integer><key>l</key><integer>0</integer></dict>"));

// A JPEG of the given size; with `xmp`, that packet in an APP1 segment.
QByteArray jpeg(QSize size, const QByteArray& xmp = {}) {
  QImage image(size, QImage::Format_RGB32);
  image.fill(QColor(200, 80, 40));
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "JPEG", 80);
  if (xmp.isEmpty()) return bytes;
  // The signature is 28 characters and its closing zero byte; the explicit length of 29 keeps that
  // zero, which a plain string conversion would drop.
  const QByteArray payload = QByteArray("http://ns.adobe.com/xap/1.0/", 29) + xmp;
  QByteArray segment("\xFF\xE1", 2);
  // The segment length counts its own two bytes but not the marker, high byte first. A 271-byte
  // packet gives 29 + 271 + 2 = 302, written as 01 2E. The field has 16 bits, so the payload must
  // stay within 65533 bytes.
  const int length = int(payload.size()) + 2;
  segment.append(char(length >> 8)).append(char(length & 0xFF)).append(payload);
  // The first two bytes are the start-of-image marker, which has to stay in front of every
  // segment.
  return bytes.left(2) + segment + bytes.mid(2);
}

// Puts the tags in as attributes of one description element. Two prefixes are declared, the real
// appearance namespace and an unrelated one, so callers can write the same tag name in either.
QByteArray xmpPacket(const QString& tags) {
  return QStringLiteral("<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
                        "<rdf:Description xmlns:apple_desktop=\"%1\" xmlns:other=\"urn:other\" %2/></rdf:RDF></x:xmpmeta>")
      .arg(QString::fromLatin1(DesktopImage::appearanceNamespace), tags)
      .toUtf8();
}

// Creates missing parent folders and replaces an existing file of that name. The file is closed on
// return, so the bytes are on hand when the caller reads the URL.
QUrl writeFile(const QTemporaryDir& dir, const QString& name, const QByteArray& bytes) {
  const QString path = dir.filePath(name);
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile f(path);
  f.open(QIODevice::WriteOnly);
  f.write(bytes);
  return QUrl::fromLocalFile(path);
}

TEST(DesktopImage, AppearanceIndexFromEachTag) {
  // The last argument asks for the dark image: true follows "d", false follows "l".
  EXPECT_EQ(DesktopImage::appearanceIndex("apr", apr, true), 5);
  EXPECT_EQ(DesktopImage::appearanceIndex("apr", apr, false), 0);
  // Here the indexes sit one level down, in a dictionary under "ap", which the "solar" and "h24"
  // tags both expect.
  const QString solar = base64(xmlList("<dict><key>ap</key><dict><key>d</key><integer>2</integer></dict></dict>"));
  EXPECT_EQ(DesktopImage::appearanceIndex("solar", solar, true), 2);
  EXPECT_EQ(DesktopImage::appearanceIndex("h24", solar, true), 2);
  EXPECT_EQ(DesktopImage::appearanceIndex("h24", solar, false), std::nullopt);  // "ap" without "l"
  // The binary form as the pictures carry it.
  const QByteArray binary = QByteArray::fromHex(
      "62706c6973743030d2010203045164516c10051000080d0f111300000000000001010000000000000005000000000000000000000000000000"
      "15");
  EXPECT_EQ(DesktopImage::appearanceIndex("apr", base64(binary), true), 5);
  // Nothing from an unknown tag, a "solar" without "ap", a top level "apr"
  // read as "solar", bad Base64, a list that is no dictionary, a text index.
  EXPECT_EQ(DesktopImage::appearanceIndex("dark", apr, true), std::nullopt);
  EXPECT_EQ(DesktopImage::appearanceIndex("solar", apr, true), std::nullopt);
  EXPECT_EQ(DesktopImage::appearanceIndex("apr", "%%%not base64", true), std::nullopt);
  EXPECT_EQ(DesktopImage::appearanceIndex("apr", base64(xmlList("<array/>")), true), std::nullopt);
  EXPECT_EQ(DesktopImage::appearanceIndex("apr", base64(xmlList("<dict><key>d</key><string>5</string></dict>")), true),
            std::nullopt);
}

TEST(DesktopImage, TheMetadataWalkGoesOnPastTagsWithoutAnIndex) {
  const QString noAp = base64(xmlList("<dict><key>si</key><array/></dict>"));
  // The foreign tag carries 9 and the right one 5, so an answer of 9 would mean the namespace was
  // ignored.
  const QByteArray packet = xmpPacket(QStringLiteral("other:apr=\"%1\" apple_desktop:solar=\"%2\" apple_desktop:apr=\"%3\"")
                                          .arg(base64(xmlList("<dict><key>d</key><integer>9</integer></dict>")), noAp, apr));
  // The tag of another namespace is skipped, the solar tag gives nothing,
  // the apr tag answers.
  EXPECT_EQ(DesktopImage::appearanceIndex(jpeg({8, 8}, packet), true), 5);
  EXPECT_EQ(DesktopImage::appearanceIndex(jpeg({8, 8}), true), std::nullopt);
}

TEST(DesktopImage, DownscalesWithoutEnlarging) {
  EXPECT_EQ(DesktopImage::thumbnailSide({5120, 2880}, 640), 640);
  // The result is the longer side that gives the wanted width: 1000 wide shrinks to 640, a factor
  // of 0.64, so the height of 3000 becomes 1920.
  EXPECT_EQ(DesktopImage::thumbnailSide({1000, 3000}, 640), 1920);
  EXPECT_EQ(DesktopImage::thumbnailSide({400, 300}, 640), 400);

  QTemporaryDir dir;
  const QUrl wide = writeFile(dir, "wide.jpg", jpeg({1280, 720}));
  const QUrl tall = writeFile(dir, "tall.jpg", jpeg({300, 900}));
  const QUrl small = writeFile(dir, "small.jpg", jpeg({400, 300}));
  const auto size = [](const QUrl& url, int width) {
    const auto picture = DesktopImage::read(url, width, false);
    // A failed read yields an empty size, so the comparison fails with a message instead of
    // dereferencing nothing.
    return picture ? picture->image.size() : QSize();
  };
  EXPECT_EQ(size(wide, 640), QSize(640, 360));
  EXPECT_EQ(size(tall, 100), QSize(100, 300));
  EXPECT_EQ(size(small, 640), QSize(400, 300));
  // The original size is reported beside the reduced image, since placement works from it.
  EXPECT_EQ(DesktopImage::read(wide, 640, false)->pixelSize, QSizeF(1280, 720));
  // A dark index beyond the image count falls back to the first image.
  const QUrl dynamic = writeFile(dir, "dynamic.jpg", jpeg({64, 32}, xmpPacket("apple_desktop:apr=\"" + apr + "\"")));
  EXPECT_EQ(DesktopImage::read(dynamic, 640, true)->image.size(), QSize(64, 32));

  EXPECT_FALSE(DesktopImage::read(wide, 0, false));
  EXPECT_FALSE(DesktopImage::read(wide, -3, false));
  const QUrl junk = writeFile(dir, "junk.jpg", "not a picture at all");
  EXPECT_FALSE(DesktopImage::read(junk, 640, false));
  EXPECT_FALSE(DesktopImage::read(QUrl::fromLocalFile(dir.filePath("missing.jpg")), 640, false));
}

// Whatever sits where the desktop picture should be, reading it returns at
// once with nothing: no wait on a FIFO, no endless device, no picture that
// decodes to more memory than any screen needs.
TEST(DesktopImage, OnlyABoundedRegularPictureIsRead) {
  QTemporaryDir dir;
  const QString fifo = dir.filePath("fifo.jpg");
  // Nothing ever writes to this FIFO, so a plain blocking open for reading would hang the test.
  ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
  const QString zero = dir.filePath("zero.jpg");
  ASSERT_TRUE(QFile::link("/dev/zero", zero));
  // A grey picture of 9000 x 8000 pixels whose pixels are a hole in the file:
  // 50 bytes on disk, 72 MB once decoded.
  const QUrl huge = writeFile(dir, "huge.pgm", "P5\n9000 8000\n255\n");
  ASSERT_TRUE(QFile(huge.toLocalFile()).resize(16 + qint64(9000) * 8000));
  // A small picture followed by a hole past the file cap.
  const QUrl long_ = writeFile(dir, "long.jpg", jpeg({64, 32}));
  // One byte past the cap. The same small picture is accepted below without the padding, so the
  // file length alone causes the refusal.
  ASSERT_TRUE(QFile(long_.toLocalFile()).resize(DesktopImage::maxFileBytes + 1));
  const QUrl good = writeFile(dir, "good.jpg", jpeg({64, 32}));

  const std::pair<const char*, QUrl> refused[] = {
      {"FIFO", QUrl::fromLocalFile(fifo)},
      {"link to /dev/zero", QUrl::fromLocalFile(zero)},
      {"72 million pixels", huge},
      {"over the file cap", long_},
      {"a folder", QUrl::fromLocalFile(dir.path())},
  };
  for (const auto& [name, url] : refused) EXPECT_FALSE(DesktopImage::read(url, 640, false)) << name;
  // The control case: without it, a reader that refused everything would pass the loop above.
  const auto picture = DesktopImage::read(good, 640, false);
  ASSERT_TRUE(picture);
  EXPECT_EQ(picture->image.size(), QSize(64, 32));
  // JPEG is lossy, so the red of 200 is compared with a tolerance.
  EXPECT_NEAR(picture->image.pixelColor(10, 10).red(), 200, 8);
}

TEST(DesktopImage, NeedsPermissionForPrivateFolders) {
  const QString home = "/home/ana";
  auto url = [](const QString& path) { return QUrl::fromLocalFile(path); };
  struct Case {
    QString path;
    std::optional<QString> allowed;
    bool needs;
  };
  // Permission for a folder also covers what lies below it, but not a sibling folder. Names are
  // matched as whole path components, so DesktopPictures is not Desktop, and ".." is resolved
  // before the comparison.
  const Case cases[] = {
      {"/home/ana/Desktop/sea.jpg", std::nullopt, true},
      {"/home/ana/Downloads/sea.jpg", std::nullopt, true},
      {"/home/ana/Documents/a/b.png", std::nullopt, true},
      {"/home/ana/Library/Mobile Documents/x.heic", std::nullopt, true},
      {"/home/ana/Library/CloudStorage/Drive/x.jpg", std::nullopt, true},
      {"/Volumes/USB/x.jpg", std::nullopt, true},
      {"/media/ana/USB/x.jpg", std::nullopt, true},
      {"/home/ana/Desktop/sea.jpg", QStringLiteral("/home/ana/Desktop"), false},
      {"/home/ana/Desktop/sea.jpg", QStringLiteral("/home/ana"), false},
      {"/home/ana/Desktop/sea.jpg", QStringLiteral("/home/ana/Downloads"), true},
      {"/usr/share/backgrounds/sea.jpg", std::nullopt, false},
      {"/home/ana/Pictures/sea.jpg", std::nullopt, false},
      {"/home/ana/DesktopPictures/sea.jpg", std::nullopt, false},
      {"/home/ana/Desktop/../Pictures/sea.jpg", std::nullopt, false},
  };
  for (const auto& c : cases) EXPECT_EQ(DesktopImage::needsPermission(url(c.path), home, c.allowed), c.needs) << c.path.toStdString();
}

class PreviewWallpaperTest : public ::testing::Test {
 protected:
  void SetUp() override {
    pictures = std::make_shared<platform::SimulatedDesktopPictures>();
    screens = {platform::Screen::builtInNotchDisplay(1)};
    // The screens and the appearance are read through callbacks into the fixture, so changing
    // those members affects the next load. The temporary folder acts as the home folder, which
    // makes its Desktop subfolder a protected one.
    environment = {[this] { return screens; }, pictures, dir.path(), [this] { return dark; }};
  }
  QTemporaryDir dir;
  std::shared_ptr<platform::SimulatedDesktopPictures> pictures;
  std::vector<platform::Screen> screens;
  bool dark = false;
  PortalPreviewWallpaper::Environment environment;
};

TEST_F(PreviewWallpaperTest, ProtectedPicturesShowTheFallbackUntilTheirFolderIsReadable) {
  PortalPreviewWallpaper wallpaper(environment);
  // The key 1 matches the number given to the simulated screen in the setup.
  pictures->pictures[1] = writeFile(dir, "Desktop/sea.jpg", jpeg({1920, 1080}));
  // With true the load finishes before returning, so the result can be checked on the next line.
  wallpaper.load(std::nullopt, true);
  EXPECT_EQ(wallpaper.image(), PortalPreviewWallpaper::fallback());
  EXPECT_FALSE(wallpaper.pixelSize());
  wallpaper.load(dir.filePath("Desktop"), true);
  EXPECT_EQ(wallpaper.image().size(), QSize(640, 360));
  EXPECT_EQ(wallpaper.pixelSize(), QSizeF(1920, 1080));
}

TEST_F(PreviewWallpaperTest, LoadsOncePerPictureAndAppearanceAndRetriesAfterAFailure) {
  PortalPreviewWallpaper wallpaper(environment);
  QSignalSpy changes(&wallpaper, &PortalPreviewWallpaper::changed);
  const QUrl url = writeFile(dir, "Pictures/sea.jpg", "broken");
  pictures->pictures[1] = url;
  wallpaper.load(std::nullopt, true);
  EXPECT_EQ(wallpaper.image(), PortalPreviewWallpaper::fallback());
  // The path stays the same and only the contents change, so this passes only if a failed load is
  // not remembered as done.
  writeFile(dir, "Pictures/sea.jpg", jpeg({1600, 1000}));
  wallpaper.load(std::nullopt, true);  // tried again
  EXPECT_EQ(wallpaper.pixelSize(), QSizeF(1600, 1000));
  const int before = int(changes.count());
  wallpaper.load(std::nullopt, true);  // same picture and appearance: nothing
  EXPECT_EQ(changes.count(), before);
  dark = true;
  wallpaper.load(std::nullopt, false);  // the other appearance, in the background
  // The file holds no appearance metadata, so both appearances show the same picture and only the
  // change signal reveals the second load. The event loop must run for it to arrive.
  EXPECT_TRUE(QTest::qWaitFor([&] { return changes.count() > before; }, 10000));
  EXPECT_EQ(wallpaper.image().size(), QSize(640, 400));
}

TEST_F(PreviewWallpaperTest, PlacementUsesTheFullPicturesSize) {
  PortalPreviewWallpaper wallpaper(environment);
  // The fallback is 320 × 240: it fills a 160 × 100 miniature's width.
  QRectF r = wallpaper.placement({160, 100});
  EXPECT_NEAR(r.x(), 0, 1e-9);
  EXPECT_NEAR(r.y(), -0.1, 1e-9);
  EXPECT_NEAR(r.height(), 1.2, 1e-9);
  pictures->pictures[1] = writeFile(dir, "big.jpg", jpeg({6016, 3384}));
  wallpaper.load(std::nullopt, true);
  // Now the height is the tight side: 6016 × 3384 scaled to 100 high is about 177.8 wide, or
  // 1.1111 of 160, and half the excess puts x at -0.0556.
  r = wallpaper.placement({160, 100});
  EXPECT_NEAR(r.x(), -0.0556, 1e-4);
  EXPECT_NEAR(r.width(), 1.1111, 1e-4);
  EXPECT_NEAR(r.height(), 1, 1e-9);
  // No screen or no picture: the fallback.
  screens.clear();
  // A picture was already loaded, so this also shows that losing the screen drops it rather than
  // keeping the old image.
  wallpaper.load(std::nullopt, true);
  EXPECT_EQ(wallpaper.image(), PortalPreviewWallpaper::fallback());
}

}  // namespace
}  // namespace zazur
