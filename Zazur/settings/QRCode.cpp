/*
 * Encodes a text as UTF-8 into a QR symbol and paints it into a greyscale image, or gives none for
 * empty or unencodable text.
 */
#include "Zazur/settings/QRCode.h"

#include <qrencode.h>

#include <memory>

namespace zazur::QRCode {

std::optional<QImage> image(const QString& text) {
  const QByteArray utf8 = text.toUtf8();
  if (utf8.isEmpty()) return std::nullopt;
  // Version 0 lets the library pick the smallest symbol that fits.
  std::unique_ptr<QRcode, decltype(&QRcode_free)> code(QRcode_encodeString8bit(utf8.constData(), 0, QR_ECLEVEL_M),
                                                      &QRcode_free);
  if (!code) return std::nullopt;
  const int n = code->width;
  // A symbol of 21 modules gives 21 + 2 * 4 = 29 pixels a side.
  const int side = n + 2 * quietZone;
  QImage out(side, side, QImage::Format_Grayscale8);
  out.fill(255);
  for (int y = 0; y < n; ++y)
    for (int x = 0; x < n; ++x)
      if (code->data[y * n + x] & 1) out.scanLine(y + quietZone)[x + quietZone] = 0;
  return out;
}

}  // namespace zazur::QRCode
