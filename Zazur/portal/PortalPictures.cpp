/*
 * Paints two fixed pictures and squeezes an image into a small JPEG. Each picture is drawn on
 * first use inside a function-local static, so later calls return a reference to the same image.
 * The sample photo feeds the two accessors after it: one copies it with another pixel ratio, the
 * other passes it to the thumbnail encoder, which gives up quality first and then size until the
 * result fits.
 */
#include "Zazur/portal/PortalPictures.h"

#include "Zazur/notch/design/Symbols.h"

#include <QBuffer>
#include <QImageWriter>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include <cmath>

namespace zazur {

namespace PortalCardArt {
const QImage& document() {
  static const QImage image = [] {
    QImage img(240, 320, QImage::Format_ARGB32_Premultiplied);
    img.fill(QColor::fromRgbF(0.16f, 0.16f, 0.16f));
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    Symbols::Style style;
    style.color = QColor::fromRgbF(1, 1, 1, 0.8f);
    style.pointSize = 88;
    const double side = Symbols::side(88);
    Symbols::paint(p, QRectF((240 - side) / 2, (320 - side) / 2, side, side), QStringLiteral("doc.fill"), style);
    return img;
  }();
  return image;
}
}  // namespace PortalCardArt

namespace PortalSamplePhoto {

const QImage& cgImage() {
  static const QImage image = [] {
    QImage img(600, 800, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    // The drawing is written y up from the bottom-left corner.
    p.translate(0, 800);
    p.scale(1, -1);
    // With y pointing up, stop 0 at y = 800 is the top of the picture. The stops span 520 units,
    // so the one at 0.45 lies at y = 800 - 0.45 * 520 = 566.
    QLinearGradient sky(QPointF(0, 800), QPointF(0, 280));
    sky.setColorAt(0, QColor::fromRgbF(0.13f, 0.12f, 0.38f));
    sky.setColorAt(0.45, QColor::fromRgbF(0.62f, 0.26f, 0.55f));
    sky.setColorAt(0.75, QColor::fromRgbF(0.98f, 0.52f, 0.4f));
    sky.setColorAt(1, QColor::fromRgbF(1, 0.8f, 0.5f));
    p.fillRect(QRectF(0, 0, 600, 800), sky);  // pad: the last colour continues below 280
    QRadialGradient glow(QPointF(372, 336), 270);
    glow.setColorAt(0, QColor::fromRgbF(1, 0.95f, 0.8f, 1));
    glow.setColorAt(1, QColor::fromRgbF(1, 0.7f, 0.5f, 0));
    p.setPen(Qt::NoPen);
    p.setBrush(glow);
    p.drawEllipse(QPointF(372, 336), 270, 270);
    p.setBrush(QColor::fromRgbF(1, 0.96f, 0.86f));
    p.drawEllipse(QRectF(318, 282, 108, 108));
    const double fractions[] = {0.42, 0.33, 0.22};
    const QColor colors[] = {QColor::fromRgbF(0.42f, 0.2f, 0.42f), QColor::fromRgbF(0.25f, 0.12f, 0.3f),
                             QColor::fromRgbF(0.1f, 0.06f, 0.16f)};
    // Back to front: each hill is lower and darker and covers the foot of the one before. The
    // first has its base at 0.42 * 800 = 336 and its waves move it by at most 12 + 40 = 52.
    for (int i = 0; i < 3; ++i) {
      QPainterPath hill(QPointF(0, 0));
      for (int x = 0; x <= 600; x += 6) {
        const double a = x / 600.0 * M_PI;
        const double y = fractions[i] * 800 + 0.015 * 800 * std::sin(7.3 * a + i) +
                         0.05 * 800 * std::sin((i + 2.2) * a + 1.7 * i);
        hill.lineTo(x, y);
      }
      hill.lineTo(600, 0);
      hill.closeSubpath();
      hill.setFillRule(Qt::WindingFill);
      p.fillPath(hill, colors[i]);
    }
    return img;
  }();
  return image;
}

const QImage& nsImage() {
  static const QImage image = [] {
    // Setting the ratio detaches this copy, so the image behind cgImage() keeps its ratio of 1.
    QImage img = cgImage();
    img.setDevicePixelRatio(2);
    return img;
  }();
  return image;
}

const std::optional<QByteArray>& jpeg() {
  static const std::optional<QByteArray> data = PortalThumbnail::jpeg(cgImage());
  return data;
}

}  // namespace PortalSamplePhoto

namespace PortalThumbnail {

// Tries longest sides of 360, 240, 160, 106 and 70, each at three qualities, and returns the first
// JPEG within maximumBytes.
std::optional<QByteArray> jpeg(const QImage& image) {
  if (image.isNull()) return std::nullopt;
  int side = maximumSide;
  for (;;) {
    // The cap of 1 keeps small images from being enlarged. A 600 × 800 image at side 360 gets
    // 0.45, hence 270 × 360; the floor of 1 below saves very narrow images from a zero side.
    const double factor = std::min(double(side) / std::max(image.width(), image.height()), 1.0);
    const QSize size(std::max(int(image.width() * factor), 1), std::max(int(image.height() * factor), 1));
    QImage scaled(size, QImage::Format_RGB32);
    if (scaled.isNull()) return std::nullopt;
    {
      QPainter p(&scaled);
      p.setRenderHint(QPainter::SmoothPixmapTransform);
      p.drawImage(QRectF(QPointF(0, 0), QSizeF(size)), image);
    }
    for (int quality : {70, 50, 30}) {
      QByteArray data;
      QBuffer buffer(&data);
      buffer.open(QIODevice::WriteOnly);
      QImageWriter writer(&buffer, "jpeg");
      writer.setQuality(quality);
      if (!writer.write(scaled)) continue;
      if (data.size() <= maximumBytes) return data;
    }
    // Checked after encoding, so side 70 still gets its three attempts.
    if (side < 90) return std::nullopt;
    side = 2 * side / 3;
  }
}

}  // namespace PortalThumbnail

}  // namespace zazur
