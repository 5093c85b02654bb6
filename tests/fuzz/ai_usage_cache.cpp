// The usage cache file: whatever reads must write again and read back equal.
#include "core/aiusage/AIUsageCache.h"

#include "AIUsageFuzzSupport.h"

#include <cstddef>
#include <cstdint>

// Decodes the input as a cache file, calls the window and band choices for crashes alone, then
// encodes the snapshots and compares a second decode with the first.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace zazur;
  const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
  const auto snapshots = AIUsageCache::decode(bytes);
  if (snapshots.empty()) return 0;
  for (const auto& s : snapshots) {
    (void)s.headlineWindow();
    (void)s.secondaryWindow();
    (void)s.band();
  }
  const auto again = AIUsageCache::encode(snapshots);
  if (!again) fuzz::fail("decoded cache cannot be written again");
  // The second decode must come back without account labels, so they are cleared in the expected
  // copy.
  auto labelFree = snapshots;
  for (auto& s : labelFree) s.accountLabel.reset();
  if (AIUsageCache::decode(*again) != labelFree) fuzz::fail("cache round trip changed the snapshots");
  return 0;
}
