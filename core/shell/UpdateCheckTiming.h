#pragma once
// When a background update check is due after the Mac wakes.

#include <QDateTime>

#include <optional>

namespace zazur::UpdateCheckTiming {

// Seconds that must pass since the last check before a wake starts another.
inline constexpr double minimumWakeGap = 900;

// Due when there was no check yet, or the last one is at least
// minimumWakeGap seconds old (900 itself is due).
inline bool isWakeCheckDue(const std::optional<QDateTime>& lastCheck, const QDateTime& now) {
  if (!lastCheck || !lastCheck->isValid()) return true;
  return double(lastCheck->msecsTo(now)) / 1000.0 >= minimumWakeGap;
}

}  // namespace zazur::UpdateCheckTiming
