#pragma once

namespace zazur {

// Keeps the display awake over the lock screen only while the setting is on,
// the session is locked and something is playing.
struct LockAwakePolicy {
  static constexpr bool shouldHoldDisplay(bool enabled, bool isLocked, bool isPlaying) {
    return enabled && isLocked && isPlaying;
  }
};

}  // namespace zazur
