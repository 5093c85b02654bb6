#pragma once
// The keystroke poster of this desktop: events go only into the simulated
// lock screen's password field, and only while it is locked. Anything else
// (no lock screen, the screen not locked, the desktop's own lock screen
// showing) is refused, so typing never reaches an ordinary window. Posting
// may come from any thread; the field is touched on its own thread.

#include "platform/AccessibilityTrust.h"
#include "platform/KeystrokePoster.h"
#include "platform/SimulatedLockScreen.h"

#include <QPointer>

namespace zazur::platform {

class LockScreenKeystrokePoster final : public KeystrokePoster {
 public:
  explicit LockScreenKeystrokePoster(SimulatedLockScreen* lockScreen) : lockScreen_(lockScreen) {}
  bool createSource() override;
  bool post(const KeyboardEvent& event) override;

 private:
  QPointer<SimulatedLockScreen> lockScreen_;
  bool commandDown_ = false;
};

// Accessibility trust as this desktop grants it: posting is allowed exactly
// while the simulated lock screen takes keys; the desktop's own windows are
// never trusted targets.
class LockScreenAccessibilityTrust final : public AccessibilityTrust {
 public:
  explicit LockScreenAccessibilityTrust(SimulatedLockScreen* lockScreen) : lockScreen_(lockScreen) {}
  bool isProcessTrusted() const override;
  bool isProcessTrustedWithPrompt() override { return isProcessTrusted(); }

 private:
  QPointer<SimulatedLockScreen> lockScreen_;
};

// The grant the face-unlock setup asks for before it can type a password:
// on this desktop the keys go only into our own lock screen, which needs no
// grant from anyone, so it reads as granted whenever that lock screen exists
// (locked or not). Whether a key may be posted now is LockScreenAccessibilityTrust's.
class LockScreenTypingGrant final : public AccessibilityTrust {
 public:
  explicit LockScreenTypingGrant(SimulatedLockScreen* lockScreen) : lockScreen_(lockScreen) {}
  bool isProcessTrusted() const override { return !lockScreen_.isNull(); }
  bool isProcessTrustedWithPrompt() override { return isProcessTrusted(); }

 private:
  QPointer<SimulatedLockScreen> lockScreen_;
};

}  // namespace zazur::platform
