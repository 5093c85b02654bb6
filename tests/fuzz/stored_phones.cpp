// Fuzzes the stored list of known phones ("catchDevices"): whatever decodes
// is written again and reads back equal, and the allow check over it never
// crashes.
#include "core/phonelink/CatchDevices.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
  const auto devices = zazur::CatchDevices::decode(bytes);
  if (!devices) return 0;
  const auto again = zazur::CatchDevices::decode(zazur::CatchDevices::encode(*devices));
  if (!again || *again != *devices) __builtin_trap();
  for (const auto& d : *devices) (void)zazur::CatchDevices::isAllowed(*devices, d.id);
  return 0;
}
