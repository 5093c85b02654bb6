// Fuzzes the lyrics service's answers (one record, or a list of search
// hits): they decode or give nothing, and the hit picked for a duration is
// whole lyrics (at least one line, sorted).
#include "Zazur/lyrics/LRCLibClient.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QByteArray body(reinterpret_cast<const char*>(data), qsizetype(size));
  (void)zazur::LRCLibClient::decodeResult(body);
  const auto hits = zazur::LRCLibClient::decodeResults(body);
  if (!hits) return 0;
  for (double duration : {0.0, 185.0, -1.0}) {
    const auto lyrics = zazur::LRCLibClient::closestHit(*hits, duration);
    if (!lyrics) continue;
    if (lyrics->lines.empty()) __builtin_trap();
    for (std::size_t i = 1; i < lyrics->lines.size(); ++i)
      if (lyrics->lines[i - 1].time > lyrics->lines[i].time) __builtin_trap();
  }
  return 0;
}
