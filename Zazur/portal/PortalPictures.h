#pragma once
// The pictures the portal draws without the phone: the generic document
// face of a card that brought no picture, the built-in sample photo of the
// demo and the previews, the card thumbnail made within a byte budget, and
// the guarded decoding of a thumbnail that came from the phone.

#include <QByteArray>
#include <QImage>

#include <optional>

namespace zazur {

namespace PortalCardArt {
// 240 × 320: dark grey with a light document symbol; drawn once.
const QImage& document();
}  // namespace PortalCardArt

namespace PortalSamplePhoto {
// A sunset landscape of 600 × 800 pixels (drawn once).
const QImage& cgImage();
// The same picture as a 300 × 400-point image (device pixel ratio 2).
const QImage& nsImage();
// The picture as the phone would send it in a card; none when no JPEG fits.
const std::optional<QByteArray>& jpeg();
}  // namespace PortalSamplePhoto

namespace PortalThumbnail {
inline constexpr qsizetype maximumBytes = 40000;
inline constexpr int maximumSide = 360;
std::optional<QByteArray> jpeg(const QImage& image);

// Reading a thumbnail from the phone: at most this many bytes, at most this
// many pixels a side; anything larger or undecodable gives no image (and
// one log line).
inline constexpr qsizetype maximumIncomingBytes = 2 * 1024 * 1024;
inline constexpr int maximumIncomingSide = 4096;
QImage decode(const QByteArray& data);
}  // namespace PortalThumbnail

}  // namespace zazur
