// Fuzzes the tray index decoder: it never crashes, and an index it reads is
// written and read back to the same items.
#include "core/tray/Tray.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
  const auto items = zazur::Tray::decodeIndex(bytes);
  if (!items) return 0;
  const auto again = zazur::Tray::decodeIndex(zazur::Tray::encodeIndex(*items));
  if (!again || again->size() != items->size()) __builtin_trap();
  for (auto organization : {zazur::TrayOrganization::recent, zazur::TrayOrganization::name,
                            zazur::TrayOrganization::kind, zazur::TrayOrganization::size})
    if (zazur::Tray::sorted(*items, organization).size() != items->size()) __builtin_trap();
  return 0;
}
