/*
 * Pins how one colour is derived from artwork bytes, how results are cached, and when the artwork
 * view shows its placeholder. The test images are encoded as PNG in memory, which loses nothing,
 * so the palette decodes the very pixels that were painted.
 */
#include "Zazur/nowplaying/ArtworkPalette.h"

#include <QBuffer>
#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

using namespace zazur;

namespace {
QByteArray png(const QImage& image) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes;
}
QByteArray solid(QColor c, QSize size = {8, 8}) {
  QImage image(size, QImage::Format_RGB32);
  image.fill(c);
  return png(image);
}
}  // namespace

TEST(ArtworkPalette, AverageOfTheWholeImageWithBrightnessRaised) {
  // Half red, half blue: the average is (127.5, 0, 127.5) → one byte each.
  QImage image(10, 10, QImage::Format_RGB32);
  QPainter p(&image);
  p.fillRect(0, 0, 5, 10, QColor(255, 0, 0));
  p.fillRect(5, 0, 5, 10, QColor(0, 0, 255));
  p.end();
  const auto c = ArtworkPalette::averageColor(png(image));
  ASSERT_TRUE(c);
  // Equal red and blue without green lie at 300 degrees. Raising the brightness must leave hue and
  // saturation as they were.
  EXPECT_NEAR(c->hsvHueF(), 300.0 / 360, 0.002);
  EXPECT_NEAR(c->hsvSaturationF(), 1.0, 0.001);
  EXPECT_NEAR(c->valueF(), 0.6, 0.001);  // 128 / 255 ≈ 0.5 raised to 0.6

  const auto bright = ArtworkPalette::averageColor(solid(QColor(40, 200, 120)));
  ASSERT_TRUE(bright);
  // The brightest channel is 200, and 200 / 255 ≈ 0.78 is already above 0.6.
  EXPECT_EQ(bright->rgb(), QColor(40, 200, 120).rgb()) << "bright enough: unchanged";

  const auto dark = ArtworkPalette::averageColor(solid(QColor(10, 4, 2)));
  ASSERT_TRUE(dark);
  EXPECT_NEAR(dark->valueF(), 0.6, 0.001);
  EXPECT_NEAR(dark->hsvHueF(), QColor(10, 4, 2).hsvHueF(), 0.01);
  EXPECT_EQ(dark->alphaF(), 1.0f);

  // A grey has no hue, so it must come out as a lighter grey and not pick up a tint.
  const auto grey = ArtworkPalette::averageColor(solid(QColor(20, 20, 20)));
  ASSERT_TRUE(grey);
  EXPECT_EQ(grey->rgb(), QColor::fromHsvF(0, 0, 0.6f).rgb());
}

TEST(ArtworkPalette, LookupCachesOnlyDecodableArtwork) {
  // The cache outlives a single test, so the counts below need a fresh start.
  ArtworkPalette::clearCache();
  EXPECT_EQ(ArtworkPalette::color(std::nullopt), QColor(Qt::white));
  EXPECT_EQ(ArtworkPalette::color(QByteArrayLiteral("not an image")), QColor(Qt::white));
  EXPECT_EQ(ArtworkPalette::cachedColorCount(), 0);
  const QByteArray art = solid(QColor(40, 200, 120));
  EXPECT_EQ(ArtworkPalette::color(art).rgb(), QColor(40, 200, 120).rgb());
  EXPECT_EQ(ArtworkPalette::color(std::optional<QByteArray>(art)).rgb(), QColor(40, 200, 120).rgb());
  // Both overloads share one entry for the same bytes, and the two white answers above left none.
  EXPECT_EQ(ArtworkPalette::cachedColorCount(), 1);
}

TEST(ArtworkView, PlaceholderForMissingOrBrokenBytes) {
  ArtworkView none(std::nullopt, 40, 10);
  EXPECT_TRUE(none.isPlaceholder());
  EXPECT_EQ(none.size(), QSize(40, 40));
  ArtworkView broken(QByteArrayLiteral("garbage"), 40, 10);
  EXPECT_TRUE(broken.isPlaceholder());
  ArtworkView art(solid(Qt::red), 40, 10);
  EXPECT_FALSE(art.isPlaceholder());
  art.setData(std::nullopt);
  EXPECT_TRUE(art.isPlaceholder());
}
