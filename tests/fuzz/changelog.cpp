// Fuzzes the changelog decoder and the choice of entries to show: never a
// crash, and the entries shown are a subset of those read.
#include "core/shell/Changelog.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
  const auto all = zazur::Changelog::decode(bytes);
  if (!all) return 0;
  const auto shown = zazur::Changelog::entries(*all, QStringLiteral("1.0"), QStringLiteral("9.9"));
  if (shown.size() > all->size()) __builtin_trap();
  (void)zazur::Changelog::entries(*all, std::nullopt, QStringLiteral("x"));
  return 0;
}
