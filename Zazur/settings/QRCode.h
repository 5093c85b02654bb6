#pragma once
// QR codes for links shown on screen: error correction level M, one pixel per
// module, black on white with a quiet zone of four modules.

#include <QImage>
#include <QString>

#include <optional>

namespace zazur {

namespace QRCode {
inline constexpr int quietZone = 4;
// None when the text cannot be encoded.
std::optional<QImage> image(const QString& text);
}  // namespace QRCode

}  // namespace zazur
