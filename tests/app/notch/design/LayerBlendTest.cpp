#include "Zazur/notch/design/LayerBlend.h"
#include "Zazur/notch/design/WidgetOpacity.h"
#include "support/ImageDifference.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPixmap>
#include <QWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

using namespace zazur;

namespace {

// A layer like a view's picture: a translucent card, text and a clear
// border around them.
QImage sampleLayer() {
  QImage layer(300, 180, QImage::Format_ARGB32_Premultiplied);
  layer.fill(Qt::transparent);
  QPainter p(&layer);
  p.setRenderHint(QPainter::Antialiasing);
  QLinearGradient g(0, 0, 300, 180);
  g.setColorAt(0, QColor(240, 130, 60, 230));
  g.setColorAt(1, QColor(60, 20, 80, 120));
  p.setBrush(g);
  p.setPen(Qt::NoPen);
  p.drawRoundedRect(QRectF(30, 20, 200, 110), 18, 18);
  p.setPen(Qt::white);
  QFont font;
  font.setPixelSize(22);
  p.setFont(font);
  p.drawText(QRectF(40, 130, 250, 40), Qt::AlignLeft, QStringLiteral("Chega de Saudade"));
  return layer;
}

// An opaque dusk sky, lighter to the right.
QImage backdrop(QSize size) {
  QImage image(size, QImage::Format_ARGB32_Premultiplied);
  QPainter p(&image);
  QLinearGradient g(0, 0, size.width(), size.height());
  for (const auto& [at, colour] : {std::pair{0.0, QColor(28, 36, 84)}, {0.6, QColor(120, 72, 140)},
                                   {1.0, QColor(236, 140, 104)}})
    g.setColorAt(at, colour);
  p.fillRect(image.rect(), g);
  return image;
}


}  // namespace

// What the raster engine's smooth transform draws, up to rounding: scaled
// down and up, at fractional places, faded, on images of both pixel ratios
// and formats the views paint on.
TEST(LayerBlend, DrawsWhatTheSmoothTransformDraws) {
  const QImage layer = sampleLayer();
  struct Case {
    double scale;
    QPointF origin;
    double opacity;
    qreal ratio;
    QImage::Format format;
  } cases[] = {
      {1, {40, 30}, 1, 1, QImage::Format_ARGB32_Premultiplied},
      {1, {40.25, 30.75}, 0.6, 1, QImage::Format_ARGB32_Premultiplied},
      {1, {40.25, 30.75}, 0.9, 2, QImage::Format_ARGB32_Premultiplied},
      {0.96, {47.3, 33.9}, 1, 1, QImage::Format_ARGB32_Premultiplied},
      {0.94, {52, 36}, 0.35, 2, QImage::Format_ARGB32_Premultiplied},
      {1.07, {20.7, 12.2}, 0.8, 2, QImage::Format_RGB32},
  };
  for (const auto& c : cases) {
    QImage expected = backdrop({400, 260}).convertToFormat(c.format);
    expected.setDevicePixelRatio(c.ratio);
    QImage drawn = expected.copy();
    {
      QPainter p(&expected);
      p.setRenderHint(QPainter::SmoothPixmapTransform);
      p.setOpacity(c.opacity);
      if (c.scale == 1) {
        // A picture at the target's ratio, as the views keep theirs.
        QImage atRatio = layer;
        atRatio.setDevicePixelRatio(c.ratio);
        p.drawImage(c.origin / c.ratio, atRatio);
      } else {
        p.drawImage(QRectF(c.origin / c.ratio, QSizeF(layer.size()) * c.scale / c.ratio), layer);
      }
    }
    {
      QPainter p(&drawn);
      ASSERT_TRUE(LayerBlend::draw(p, layer, c.origin, c.scale, c.opacity)) << c.scale;
    }
    const auto d = test::apart(expected, drawn, 2);
    EXPECT_LE(d.largest, 6) << c.scale << " at " << c.origin.x() << "," << c.origin.y() << " ×" << c.ratio;
    // Beyond rounding only along the layer's border.
    EXPECT_LT(d.share * expected.width() * expected.height(), 2 * (layer.width() + layer.height())) << c.scale;
  }
}

TEST(LayerBlend, DrawsOnlyInsideTheClipAndLeavesClearRowsAlone) {
  QImage layer(200, 200, QImage::Format_ARGB32_Premultiplied);
  layer.fill(Qt::transparent);
  {
    QPainter p(&layer);
    p.fillRect(QRect(0, 120, 200, 40), QColor(0, 0, 0, 200));  // ink in rows 120–159 only
  }
  const QImage before = backdrop({220, 220});
  QImage target = before.copy();
  {
    QPainter p(&target);
    p.setClipRect(QRect(0, 0, 220, 140));
    ASSERT_TRUE(LayerBlend::draw(p, layer, {10.5, 10.5}, 0.97, 1));
  }
  for (int y = 0; y < target.height(); ++y) {
    // The ink lands from about row 127 (10.5 + 120 · 0.97); the clip ends it at 140.
    const bool inked = y >= 130 && y < 140;
    const bool untouched = y < 120 || y >= 140;
    if (inked) {
      EXPECT_NE(target.pixel(100, y), before.pixel(100, y)) << y;
    } else if (untouched) {
      EXPECT_EQ(0, std::memcmp(target.constScanLine(y), before.constScanLine(y), std::size_t(target.bytesPerLine())))
          << y;
    }
  }
}

// Anything the blend cannot write through is left to the painter.
TEST(LayerBlend, DeclinesPaintersItCannotWriteThrough) {
  const QImage layer = sampleLayer();
  QImage own = backdrop({400, 260});
  {
    QPainter p(&own);
    p.rotate(5);
    EXPECT_FALSE(LayerBlend::draw(p, layer, {0, 0}, 1, 1));
    p.resetTransform();
    p.setCompositionMode(QPainter::CompositionMode_Plus);
    EXPECT_FALSE(LayerBlend::draw(p, layer, {0, 0}, 1, 1));
    p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    EXPECT_FALSE(LayerBlend::draw(p, layer.convertToFormat(QImage::Format_RGB32), {0, 0}, 1, 1));
  }
  EXPECT_EQ(own, backdrop({400, 260}));
}

// A child scaled and faded about its parent's centre looks the same drawn
// straight into a raster image as through the painter (a pixmap target).
TEST(WidgetPresentation, LooksTheSameBlendedAndPainted) {
  QWidget parent;
  parent.setAttribute(Qt::WA_DontShowOnScreen);
  parent.resize(320, 200);
  struct Child final : QWidget {
    using QWidget::QWidget;
    void paintEvent(QPaintEvent*) override {
      QPainter p(this);
      p.setRenderHint(QPainter::Antialiasing);
      p.setBrush(QColor(240, 130, 60, 220));
      p.setPen(QPen(Qt::white, 2));
      p.drawRoundedRect(QRectF(rect()).adjusted(6, 6, -6, -6), 14, 14);
      p.drawText(rect(), Qt::AlignCenter, QStringLiteral("Dormir"));
    }
  };
  auto* child = new Child(&parent);
  child->setGeometry(40, 30, 180, 120);
  parent.show();
  setWidgetPresentation(child, 0.96, QRectF(parent.rect()).center(), 0.7);
  for (const qreal ratio : {1.0, 2.0}) {
    QImage blended = backdrop(parent.size() * ratio);
    blended.setDevicePixelRatio(ratio);
    QPixmap painted = QPixmap::fromImage(blended);
    {
      QPainter p(&blended);
      parent.render(&p, QPoint(), QRegion(), QWidget::DrawChildren);
    }
    {
      QPainter p(&painted);
      parent.render(&p, QPoint(), QRegion(), QWidget::DrawChildren);
    }
    const QImage expected = painted.toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    ASSERT_NE(blended, backdrop(parent.size() * ratio)) << ratio;  // the child shows
    const auto d = test::apart(expected, blended, 2);
    EXPECT_LE(d.largest, 6) << ratio;
    EXPECT_LT(d.share * expected.width() * expected.height(), 2 * (180 + 120) * ratio) << ratio;
  }
}

// Fading each row as it is blended looks as fading the layer first.
TEST(LayerBlend, RowOpacityFadesTheLayersRows) {
  const QImage layer = sampleLayer();
  std::vector<quint32> shares(std::size_t(layer.height()));
  QImage faded = layer.copy();
  for (int y = 0; y < layer.height(); ++y) {
    const quint32 share = quint32(256 * std::clamp(1 - std::abs(y - 90) / 90.0, 0.0, 1.0));
    shares[std::size_t(y)] = share;
    auto* row = reinterpret_cast<QRgb*>(faded.scanLine(y));
    for (int x = 0; x < faded.width(); ++x) {
      const QRgb c = row[x];
      const auto part = [share](int v) { return int((v * share + 128) >> 8); };
      row[x] = qRgba(part(qRed(c)), part(qGreen(c)), part(qBlue(c)), part(qAlpha(c)));
    }
  }
  for (const double scale : {1.0, 0.95}) {
    QImage expected = backdrop({400, 260}), drawn = expected.copy();
    {
      QPainter p(&expected);
      ASSERT_TRUE(LayerBlend::draw(p, faded, {30, 20.4}, scale, 0.8));
    }
    {
      QPainter p(&drawn);
      ASSERT_TRUE(LayerBlend::draw(p, layer, {30, 20.4}, scale, 0.8, shares));
    }
    EXPECT_LE(test::apart(expected, drawn, 2).largest, 3) << scale;
  }
  // A mask of the wrong length is refused.
  QImage target = backdrop({400, 260});
  QPainter p(&target);
  EXPECT_FALSE(LayerBlend::draw(p, layer, {0, 0}, 1, 1, std::vector<quint32>(3, 256)));
}
