// Fuzzes the readers of the Focus database files: the same bytes as the
// assertions and as the mode configurations never crash, and the lenient
// reader agrees with the strict one.
#include "core/overlay/FocusDatabaseParser.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using zazur::FocusDatabaseParser;
  const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
  const auto strict = FocusDatabaseParser::readActiveModeIdentifier(bytes);
  const auto lenient = FocusDatabaseParser::activeModeIdentifier(bytes);
  if (strict && *strict != lenient) __builtin_trap();
  (void)FocusDatabaseParser::modeName(lenient.value_or(QStringLiteral("work")), bytes);
  return 0;
}
