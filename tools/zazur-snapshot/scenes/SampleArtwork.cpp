/*
 * Draws a 300 by 300 album cover for a named kind and returns it as PNG bytes held in memory, with
 * one kind that yields undecodable bytes instead.
 */
#include "scenes/SampleArtwork.h"

#include <QBuffer>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QRadialGradient>

namespace zazur::snapshot {

QByteArray sampleArtwork(const QString& kind) {
  if (kind == QLatin1String("broken")) return QByteArrayLiteral("not an image");
  QImage image(300, 300, QImage::Format_RGB32);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  QLinearGradient sky(0, 0, 0, 300);
  if (kind == QLatin1String("ocean")) {
    sky.setColorAt(0, QColor(20, 60, 140));
    sky.setColorAt(1, QColor(40, 170, 200));
  } else if (kind == QLatin1String("night")) {
    sky.setColorAt(0, QColor(4, 4, 10));
    sky.setColorAt(1, QColor(18, 10, 28));
  } else {
    // Any kind not matched above ends here, so an unknown name gives the sunset.
    sky.setColorAt(0, QColor(250, 120, 60));
    sky.setColorAt(0.6, QColor(200, 40, 90));
    sky.setColorAt(1, QColor(60, 20, 80));
  }
  p.fillRect(image.rect(), sky);
  QRadialGradient sun(QPointF(150, 170), 80);
  // The night cover keeps only a faint glow, alpha 40 instead of 230, so that it stays dark.
  sun.setColorAt(0, QColor(255, 230, 150, kind == QLatin1String("night") ? 40 : 230));
  sun.setColorAt(1, QColor(255, 230, 150, 0));
  p.fillRect(image.rect(), sun);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(0, 0, 0, 90));
  p.drawRect(QRectF(0, 220, 300, 80));
  // Painting must be finished before the image is saved.
  p.end();
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes;
}

}  // namespace zazur::snapshot
