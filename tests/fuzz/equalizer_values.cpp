// Fuzzes the stored per-app equalizer values: whatever decodes is written
// again (every value finite) and reads back equal.
#include "core/eq/EQSettings.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
  const auto settings = zazur::decodeEQSettings(bytes);
  if (!settings) return 0;
  const auto encoded = zazur::encodeEQSettings(*settings);
  if (!encoded) __builtin_trap();  // decoding let a value through that cannot be stored
  const auto again = zazur::decodeEQSettings(*encoded);
  if (!again || *again != *settings) __builtin_trap();
  return 0;
}
