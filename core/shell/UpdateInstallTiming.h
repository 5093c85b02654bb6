#pragma once
// When a downloaded update may install by itself: the screen is locked,
// nothing plays and nobody has touched the Mac for a while.

namespace zazur::UpdateInstallTiming {

// Seconds without input before a quiet install (120 itself passes).
inline constexpr double quietAfter = 120;

inline bool shouldInstallNow(bool isReady, double idleSeconds, bool isLocked, bool isPlaying) {
  return isReady && isLocked && !isPlaying && idleSeconds >= quietAfter;
}

}  // namespace zazur::UpdateInstallTiming
