#pragma once
// Images as the benchmarks hand them to the views: encoded, as a player's
// artwork arrives.

#include <QBuffer>
#include <QByteArray>
#include <QImage>

namespace zazur::bench {

inline QByteArray pngBytes(const QImage& image) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes;
}

}  // namespace zazur::bench
