// The sweep's frame scaled up gives what a smooth QPainter gives, to within
// rounding, by whole and by fractional factors, and the same pixels when only
// a part of it is made, at an offset, or when it is written into clear
// pixels; and a turned streak picture laid into the frame gives what QPainter
// gives, and the same pixels four at a time as one at a time.

#include "VizelFaceID/onboarding/SweepPixels.h"

#include <QPainter>
#include <QRadialGradient>

#include <gtest/gtest.h>

#include <cstdlib>

using namespace vizel;

namespace {

// A soft blob of light with a clear edge, like a frame of the sweep.
QImage softPicture(QSize size) {
  QImage image(size, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  QRadialGradient g(QPointF(size.width() * 0.45, size.height() * 0.55), size.height() * 0.45);
  g.setColorAt(0, QColor(200, 230, 255, 230));
  g.setColorAt(0.5, QColor(60, 130, 255, 120));
  g.setColorAt(1, QColor(40, 90, 255, 0));
  p.setPen(Qt::NoPen);
  p.setBrush(g);
  p.drawEllipse(QRectF(1, 1, size.width() - 2, size.height() - 2));
  return image;
}

int largestDifference(const QImage& a, const QImage& b, const QRect& within) {
  int most = 0;
  for (int y = within.top(); y <= within.bottom(); ++y)
    for (int x = within.left(); x <= within.right(); ++x) {
      const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
      for (int shift = 0; shift < 32; shift += 8) most = std::max(most, std::abs(int((p >> shift) & 255) - int((q >> shift) & 255)));
    }
  return most;
}

// Something under the light, half transparent.
QImage backdrop(QSize size) {
  QImage image(size, QImage::Format_ARGB32_Premultiplied);
  QPainter p(&image);
  p.setCompositionMode(QPainter::CompositionMode_Source);
  QLinearGradient g(0, 0, size.width(), size.height());
  g.setColorAt(0, QColor(20, 40, 90, 0));
  g.setColorAt(1, QColor(250, 120, 60, 200));
  p.fillRect(image.rect(), g);
  return image;
}

TEST(SweepPixels, ScalesUpOverWhatIsThereAsQPainterDoes) {
  const QImage small = softPicture(QSize(37, 23));
  for (const double factor : {4.0, 8.0, 5.0, 4.4}) {
    SCOPED_TRACE(factor);
    const QSize big(int(37 * factor), int(23 * factor));
    QImage theirs = backdrop(big);
    QPainter p(&theirs);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawImage(QRectF(0, 0, 37 * factor, 23 * factor), small);
    p.end();
    // All of it, then a part of it laid at an offset.
    QImage whole = backdrop(big);
    sweeppixels::scaleUpOver(small, factor, whole.rect(), whole);
    EXPECT_LE(largestDifference(whole, theirs, whole.rect()), 2);
    const QRect part(13, 9, big.width() / 2, big.height() / 3);
    QImage piece = backdrop(big).copy(part);
    sweeppixels::scaleUpOver(small, factor, part, piece, part.topLeft());
    EXPECT_EQ(piece, whole.copy(part));
  }
}

// Written into clear pixels (a window's backing store clears what it
// repaints), the frame gives the very pixels it gives laid over them, by
// whole and fractional factors, in a part at an offset too.
TEST(SweepPixels, WritesIntoClearPixelsWhatItWouldLayOverThem) {
  const QImage small = softPicture(QSize(37, 23));
  for (const double factor : {16.0, 8.0, 4.4}) {
    SCOPED_TRACE(factor);
    const QSize big(int(37 * factor), int(23 * factor));
    QImage laid(big, QImage::Format_ARGB32_Premultiplied), written = laid;
    laid.fill(Qt::transparent);
    written.fill(Qt::transparent);
    sweeppixels::scaleUpOver(small, factor, laid.rect(), laid);
    sweeppixels::scaleUpIntoClear(small, factor, written.rect(), {written.bits(), written.bytesPerLine(), written.rect()});
    EXPECT_EQ(written, laid);
    const QRect part(13, 9, big.width() / 2 + 3, big.height() / 3);
    QImage piece(part.size(), QImage::Format_ARGB32_Premultiplied);
    piece.fill(Qt::transparent);
    sweeppixels::scaleUpIntoClear(small, factor, part, {piece.bits(), piece.bytesPerLine(), part});
    EXPECT_EQ(piece, laid.copy(part));
    // A region whose bands hold several rects, each of which starts again
    // at the band's top.
    const QRegion region = QRegion(0, 0, big.width() / 3, big.height()) |
                           QRegion(big.width() / 2, 7, big.width() / 3, big.height() / 2) |
                           QRegion(big.width() / 4, big.height() / 3, big.width() / 2, 5);
    QImage parts(big, QImage::Format_ARGB32_Premultiplied);
    parts.fill(Qt::transparent);
    sweeppixels::scaleUpIntoClear(small, factor, region, {parts.bits(), parts.bytesPerLine(), parts.rect()});
    QImage expected(big, QImage::Format_ARGB32_Premultiplied);
    expected.fill(Qt::transparent);
    QPainter p(&expected);
    p.setClipRegion(region);
    p.drawImage(0, 0, laid);
    p.end();
    EXPECT_EQ(parts, expected);
  }
}

// A turned, faded, scaled picture laid over what is there gives what a
// smooth QPainter gives, in any band of rows, near its edges too.
TEST(SweepPixels, DrawsTurnedPicturesOverWhatIsThereAsQPainterDoes) {
  const QImage small = softPicture(QSize(61, 29));
  const QSize size(120, 90);
  struct Case {
    double degrees, scale, opacity;
  };
  for (const Case c : {Case{0.4, 1, 1}, Case{17.5, 1, 0.6}, Case{-93, 1.3, 0.35}, Case{181, 0.8, 0.9}, Case{44.9, 2.2, 0.05}}) {
    SCOPED_TRACE(c.degrees);
    QTransform t;
    t.translate(57.3, 44.6);
    t.rotate(c.degrees);
    t.scale(c.scale, c.scale);
    t.translate(-30.2, -14.1);
    QImage theirs = backdrop(size);
    QPainter p(&theirs);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.setTransform(t);
    p.setOpacity(c.opacity);
    p.drawImage(QPointF(0, 0), small);
    p.end();
    QImage mine = backdrop(size);
    for (int top = 0; top < size.height(); top += 40) {
      const int rows = std::min(40, size.height() - top);
      sweeppixels::drawTransformedOver(small, t, c.opacity,
                                       {mine.bits() + top * mine.bytesPerLine(), mine.bytesPerLine(), QRect(0, top, size.width(), rows)});
    }
    EXPECT_LE(largestDifference(mine, theirs, mine.rect()), 2);
  }
}

// Laid into strips three pixels wide, each row of the picture is done a
// pixel at a time; laid whole, four at a time where the processor can: the
// pixels are the same, turned flat, upright and across (where each four
// pixels fall in several rows of the picture), scaled, sheared and faded.
// The maps are ones whose every step is exact in fixed point, so that a strip
// starts where the whole row gets to.
TEST(SweepPixels, TurnedPicturesFourAtATimeAsOneAtATime) {
  const QImage small = softPicture(QSize(61, 29));
  const QSize size(120, 90);
  for (const QTransform& t : {QTransform(1, 0, 0, 1, 30.25, 20.5), QTransform(1, 1, -1, 1, 60.5, 2.25),
                              QTransform(0.5, -1.5, 1, 1, 40.75, 60.5), QTransform(0, 1, -1, 0, 70.5, 5.25),
                              QTransform(-1, -1, 1, -1, 70.5, 80.25), QTransform(2, 0, 0, 2, 3.5, 2.5),
                              QTransform(1, 0.5, 0, 1, 20.25, 10.75)}) {
    SCOPED_TRACE(testing::Message() << t.m11() << ' ' << t.m12() << ' ' << t.m21() << ' ' << t.m22());
    QImage whole = backdrop(size), strips = whole;
    sweeppixels::drawTransformedOver(small, t, 0.73, {whole.bits(), whole.bytesPerLine(), whole.rect()});
    ASSERT_NE(whole, backdrop(size));
    for (int left = 0; left < size.width(); left += 3)
      sweeppixels::drawTransformedOver(
          small, t, 0.73, {strips.bits() + left * 4, strips.bytesPerLine(), QRect(left, 0, std::min(3, size.width() - left), size.height())});
    ASSERT_EQ(whole, strips);
  }
}

}  // namespace
