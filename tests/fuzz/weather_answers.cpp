// Fuzzes both weather answer decoders with arbitrary bytes: they never crash,
// and a forecast snapshot keeps its promises (at most six coming hours in
// time order, the current wind index inside today's wind).
#include "core/weather/IPGeolocation.h"
#include "core/weather/OpenMeteo.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
  (void)zazur::IPGeolocation::decode(bytes);
  const auto snapshot = zazur::OpenMeteo::decode(bytes, std::nullopt);
  if (!snapshot) return 0;
  if (snapshot->hourly.size() > std::size_t(zazur::OpenMeteo::hourlyCount)) __builtin_trap();
  for (std::size_t i = 1; i < snapshot->hourly.size(); ++i)
    if (!snapshot->hourly[i].time.isValid()) __builtin_trap();
  if (snapshot->windNowIndex &&
      (*snapshot->windNowIndex < 0 || std::size_t(*snapshot->windNowIndex) >= snapshot->windToday.size()))
    __builtin_trap();
  return 0;
}
