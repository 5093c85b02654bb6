/*
 * Checks the brand drawing by its numbers: image sizes derived from the mark's aspect ratio, how
 * the design box of 308.38 by 166.25 is fitted into a frame, and what ends up in the pixels.
 * Geometry is mostly compared with a tolerance, colours exactly.
 */
#include "Zazur/notch/design/Brand.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

using namespace zazur;

TEST(BrandTest, MenuBarImageIsTwentyByElevenAndAMask) {
  // 11 × 1.8549 is 20.40, which rounds down to 20.
  EXPECT_EQ(Brand::menuBarImageSize(11), QSize(20, 11));
  EXPECT_EQ(Brand::menuBarImageSize(22), QSize(41, 22));  // 40.81 rounds up
  const QIcon icon = Brand::menuBarImage(11);
  EXPECT_TRUE(icon.isMask());
  EXPECT_EQ(icon.actualSize(QSize()), QSize(20, 11));
  // It draws at any size asked for: black, opaque in the middle of the mark.
  const QImage big = icon.pixmap(QSize(200, 108)).toImage();
  EXPECT_EQ(big.size(), QSize(200, 108));
  EXPECT_EQ(qAlpha(big.pixel(60, 80)), 255);
  EXPECT_EQ(qRed(big.pixel(60, 80)), 0);
  EXPECT_EQ(qAlpha(big.pixel(100, 2)), 0);  // the dip in the upper edge
}

TEST(BrandTest, FittingCentresTheDesignBoxAtTheLargestSize) {
  // A square frame: scaled by the width, equal bands above and below.
  const QRectF square(0, 0, 308.38, 308.38);
  // The scale is the smaller of the two ratios: 308.38 / 308.38 is 1, while the height alone would
  // allow 1.85.
  EXPECT_DOUBLE_EQ(Brand::fitScale(square, BrandPath::markSize), 1.0);
  const QRectF bounds = Brand::fitted(Brand::markPath(), square, BrandPath::markSize).boundingRect();
  // Each band is 71.065 high; the tolerance of 1 leaves room for a path that does not touch the
  // box edges exactly.
  EXPECT_NEAR(bounds.top(), (308.38 - 166.25) / 2, 1.0);
  EXPECT_NEAR(308.38 - bounds.bottom(), (308.38 - 166.25) / 2, 1.0);

  const QRectF fit = Brand::aspectFit(QRectF(10, 0, 100, 100), Brand::markAspectRatio);
  EXPECT_DOUBLE_EQ(fit.width(), 100);
  EXPECT_NEAR(fit.height(), 100 / 1.8549172932330826, 1e-9);
  EXPECT_NEAR(fit.center().y(), 50, 1e-9);
}

TEST(BrandTest, LockupAtDesignWidthPlacesMarkAndWordmarkAtTheirOffsets) {
  const auto layout = Brand::lockupLayout(QRectF(0, 0, 899.15, 166.25));
  EXPECT_NEAR(layout.mark.left(), 0, 1e-9);
  EXPECT_NEAR(layout.mark.width(), 308.38, 1e-9);
  // 308.38 for the mark plus a gap of 50.99.
  EXPECT_NEAR(layout.wordmark.left(), 359.37, 1e-9);
  EXPECT_NEAR(layout.wordmark.top(), 18.08, 1e-9);
  EXPECT_NEAR(Brand::lockupAspectRatio, 5.408421052631579, 1e-12);
}

TEST(BrandTest, GradientRunsFromLowerLeftToUpperRightAndATintIsFlat) {
  const QLinearGradient g = Brand::markGradient(QRectF(0, 0, 308.38, 166.25));
  // The end points lie slightly outside the mark, at -1.8 and 310.2 on a width of 308.38.
  EXPECT_NEAR(g.start().x(), -1.8, 1e-9);
  EXPECT_NEAR(g.start().y(), 162.6, 1e-9);
  EXPECT_NEAR(g.finalStop().x(), 310.2, 1e-9);
  EXPECT_EQ(g.stops().size(), 15);
  EXPECT_EQ(g.stops().front().second, QColor(0x7A, 0x59, 0xF9));

  QImage image(308, 166, QImage::Format_ARGB32);
  image.fill(Qt::transparent);
  {
    QPainter p(&image);
    Brand::paintMark(p, QRectF(image.rect()), QColor(Qt::red));
  }
  // Two points far apart along the gradient's run carry the same red.
  EXPECT_EQ(image.pixel(60, 100), QColor(Qt::red).rgba());
  EXPECT_EQ(image.pixel(250, 100), QColor(Qt::red).rgba());
}
