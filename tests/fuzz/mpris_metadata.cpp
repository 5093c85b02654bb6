// Fuzzes what a desktop player announces over MPRIS: the input is read as
// a list of typed properties (Metadata members and the Player's own), and
// turning them into now-playing information never crashes and gives only
// values of the expected types.
#include "platform/MprisNowPlayingFramework.h"

#include <QDateTime>
#include <QStringList>
#include <QTimeZone>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace {

// Turns raw bytes into typed values, from which the entry point builds a property map for
// nowPlayingInfo and checks the types that come out. Reading moves p forward and gives zeros once
// the input is used up, so a value cut short is still complete.
struct Reader {
  const uint8_t* p;
  const uint8_t* end;
  bool atEnd() const { return p >= end; }
  uint8_t byte() { return atEnd() ? 0 : *p++; }
  QString text() {
    const int n = byte() % 48;
    QByteArray b;
    for (int i = 0; i < n && !atEnd(); ++i) b += char(byte());
    return QString::fromUtf8(b);
  }
  // The first byte is the highest: 3F F0 and six zero bytes give 1.0. Any bit pattern can occur,
  // NaN and infinities included.
  double number() {
    uint64_t bits = 0;
    for (int i = 0; i < 8; ++i) bits = bits << 8 | byte();
    double d;
    std::memcpy(&d, &bits, sizeof d);
    return d;
  }
  QVariant value() {
    switch (byte() % 6) {
      case 0: return text();
      case 1: return QStringList{text(), text()};
      case 2: return number();
      case 3: {
        const double d = number();
        // Converting a double outside the 64-bit range is undefined, so such values and NaN become
        // 0.
        return std::isfinite(d) && std::fabs(d) < 9e18 ? qlonglong(d) : qlonglong(0);
      }
      case 4: return bool(byte() & 1);
      default: return QVariant();
    }
  }
};

const QStringList metaKeys = {"xesam:title", "xesam:artist", "xesam:album", "mpris:length", "mpris:artUrl", "mpris:trackid"};
const QStringList playerKeys = {"PlaybackStatus", "Rate", "Position", "Metadata"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Reader r{data, data + size};
  QVariantMap meta, props;
  // Each round takes at least one byte, so the loop ends.
  while (!r.atEnd()) {
    const uint8_t which = r.byte();
    // The top bit picks the map, the remainder the key: 0x81 is 129, and 129 % 6 = 3 gives
    // mpris:length.
    if (which & 0x80) meta.insert(metaKeys[which % metaKeys.size()], r.value());
    else props.insert(playerKeys[which % playerKeys.size()], r.value());
  }
  // A Metadata value read from the input stays, whatever its type, and the collected members are
  // then not used.
  if (!props.contains(QStringLiteral("Metadata"))) props.insert(QStringLiteral("Metadata"), meta);
  const QDateTime now = QDateTime::fromSecsSinceEpoch(1780000000, QTimeZone::utc());
  const QVariantMap info = zazur::platform::MprisNowPlayingFramework::nowPlayingInfo(props, 2.5, now);
  for (auto it = info.begin(); it != info.end(); ++it) {
    const int type = it.value().typeId();
    if (type != QMetaType::QString && type != QMetaType::Double && type != QMetaType::QDateTime) __builtin_trap();
  }
  const QVariant rate = info.value(QStringLiteral("kMRMediaRemoteNowPlayingInfoPlaybackRate"));
  // A missing rate fails too, as an invalid QVariant is not a Double.
  if (rate.typeId() != QMetaType::Double) __builtin_trap();
  return 0;
}
