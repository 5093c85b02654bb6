#pragma once
// The credential front end of face unlock: types the stored login password
// into the lock screen once a face was recognised (only while the session
// still reports its screen locked, checked before every key), and opens the
// credential session for the owner. GUI thread; the typing runs on the scan
// worker.

#include "VizelFaceID/credentials/SecureCredentialManager.h"
#include "VizelFaceID/unlock/KeystrokeInjector.h"
#include "VizelFaceID/unlock/ScanServices.h"

#include "core/shell/Published.h"

#include <functional>
#include <memory>
#include <optional>

namespace vizel {

class POCController {
 public:
  static inline const QString unlockReason = QStringLiteral("configurar ou usar o Face ID");

  struct Dependencies {
    SecureCredentialManager& credentials;
    std::shared_ptr<zazur::platform::AccessibilityTrust> trust;
    std::shared_ptr<zazur::platform::KeystrokePoster> poster;
    ScanWorker& worker;
    // The session's own lock flag, read from any thread.
    std::function<bool()> isScreenActuallyLocked;
    KeystrokeInjector::Pause pause = {};  // real sleeps by default
  };

  explicit POCController(Dependencies dependencies);

  zazur::Published<bool>& hasStoredPassword() { return hasStoredPassword_; }
  zazur::Published<bool>& isSessionUnlocked() { return isSessionUnlocked_; }
  zazur::Published<std::optional<QString>>& sessionError() { return sessionError_; }

  // Types the stored password and Return. `done` gets true only when every
  // key, Return included, went out; nothing is typed without Accessibility
  // trust, a cached key, or (with `requireAuthoritativeLock`) a locked screen.
  void injectStoredPassword(bool requireAuthoritativeLock, std::function<void(bool typed)> done);
  void unlockSession(std::function<void()> done = {});
  void refreshCredentialStatus();
  void markSessionLocked() { isSessionUnlocked_.set(false); }

 private:
  Dependencies deps_;
  zazur::Published<bool> hasStoredPassword_{false};
  zazur::Published<bool> isSessionUnlocked_{false};
  zazur::Published<std::optional<QString>> sessionError_{std::nullopt};
  zazur::Subscription passwordWatch_;
};

}  // namespace vizel
