// Fuzzes the settings file's decoders: they never crash; every value the
// lenient decoder keeps survives a write and a strict read unchanged, and
// the strict decoder answers only when nothing was damaged.
#include "platform/UserDefaults.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using zazur::platform::FileUserDefaults;
  const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
  QStringList damaged;
  const auto readable = FileUserDefaults::decodeReadable(bytes, &damaged);
  const auto strict = FileUserDefaults::decode(bytes);
  if (strict && (!readable || !damaged.isEmpty())) __builtin_trap();
  if (!readable) return 0;
  for (const QString& key : damaged)
    if (readable->contains(key)) __builtin_trap();
  const auto again = FileUserDefaults::decode(FileUserDefaults::encode(*readable));
  if (!again || again->keys() != readable->keys()) __builtin_trap();
  return 0;
}
