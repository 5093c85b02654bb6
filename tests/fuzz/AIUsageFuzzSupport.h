#pragma once
// What every AI usage fuzz target checks of a parser's output: no number that
// is not finite, and a snapshot built from the windows is written to the
// usage cache and read back unchanged.

#include "core/aiusage/AIUsageCache.h"

#include <QTimeZone>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace zazur::fuzz {

inline QDateTime fixedNow() { return QDateTime::fromSecsSinceEpoch(1780000000, QTimeZone::utc()); }

[[noreturn]] inline void fail(const char* what) {
  std::fprintf(stderr, "AI usage invariant broken: %s\n", what);
  std::abort();
}

inline void checkWindows(const std::vector<AIUsageWindow>& windows) {
  for (const auto& w : windows) {
    if (w.usedFraction && !std::isfinite(*w.usedFraction)) fail("non-finite used fraction");
    if (w.usedFraction && *w.usedFraction < 0) fail("negative used fraction");
    if (w.resetsAt && !w.resetsAt->isValid()) fail("invalid reset time");
    if (!std::isfinite(w.descriptor.spendUsed()) || !std::isfinite(w.descriptor.spendLimit()))
      fail("non-finite spend amount");
  }
  const AIProviderSnapshot snapshot(QStringLiteral("fuzz"), AIProviderKind::claude, std::nullopt, std::nullopt,
                                    std::nullopt, std::nullopt, std::nullopt, std::nullopt, AIProviderStatus::ok(),
                                    windows, std::nullopt, std::nullopt, fixedNow());
  const auto bytes = AIUsageCache::encode({snapshot});
  if (!bytes) fail("snapshot cannot be written to the cache");
  const auto back = AIUsageCache::decode(*bytes);
  if (back.size() != 1 || !(back[0] == snapshot)) fail("cache round trip changed the snapshot");
}

}  // namespace zazur::fuzz
