#pragma once
// Images as the benchmarks hand them to the views: encoded, as a player's
// artwork arrives.

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>

namespace zazur::bench {

inline QByteArray pngBytes(const QImage& image) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes;
}

// Cover art as players hand it over: 600 × 600, a vertical gradient.
inline QByteArray gradientArtwork(const QColor& top, const QColor& bottom) {
  QImage art(600, 600, QImage::Format_RGB32);
  QPainter p(&art);
  QLinearGradient g(0, 0, 0, 600);
  g.setColorAt(0, top);
  g.setColorAt(1, bottom);
  p.fillRect(art.rect(), g);
  p.end();
  return pngBytes(art);
}

}  // namespace zazur::bench
