// Fuzzes the media adapter's line reader with lines a helper could print:
// every line either leaves the state alone or gives a data result, and any
// reading it gives keeps the reader's promises.
#include "core/nowplaying/MediaAdapterStream.h"
#include "core/nowplaying/Track.h"

#include <QDateTime>

#include <cmath>
#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  zazur::MediaAdapterStream stream;
  const QByteArray input(reinterpret_cast<const char*>(data), qsizetype(size));
  const QDateTime now = QDateTime::fromSecsSinceEpoch(1'767'225'600, Qt::UTC);
  for (const QByteArray& line : input.split('\n')) {
    const auto before = stream.state();
    const auto result = stream.consume(QString::fromUtf8(line).toUtf8());
    if (!result) {
      if (stream.state() != before) __builtin_trap();  // ignored lines change nothing
      continue;
    }
    if (!result->reading) continue;
    const auto& r = *result->reading;
    if (r.title.isEmpty() || r.title != r.title.trimmed()) __builtin_trap();
    const double p = r.position(now, now);
    if (p < 0 || (std::isfinite(p) && r.duration > 0 && p > r.duration)) __builtin_trap();
    if (r.track().duration < 0) __builtin_trap();
    const auto flipped = r.toggled(now, now);
    if (flipped.isPlaying == r.isPlaying) __builtin_trap();
  }
  return 0;
}
