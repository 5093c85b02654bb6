#pragma once
// Drops the cached session key after the chosen time without use: checked
// every 300 s and whenever the computer wakes (the host calls evaluate()).

#include "VizelFaceID/credentials/SecureCredentialManager.h"

#include <QTimer>

#include <functional>
#include <optional>

namespace vizel {

enum class AutoLockInterval;

class SessionAutoLocker {
 public:
  static constexpr int checkIntervalSeconds = 300;

  // `interval` reads the current setting; `onLocked` runs after the key was
  // dropped (the credential front end clears its unlocked flag there).
  SessionAutoLocker(SecureCredentialManager& credentials, zazur::Clock& clock, std::function<AutoLockInterval()> interval,
                    std::function<void()> onLocked = {}, bool startTimer = true);

  void evaluate();
  // Seconds without activity for an interval; absent for "never".
  static std::optional<qint64> seconds(AutoLockInterval interval);

 private:
  SecureCredentialManager& credentials_;
  zazur::Clock& clock_;
  std::function<AutoLockInterval()> interval_;
  std::function<void()> onLocked_;
  QTimer timer_;
};

}  // namespace vizel
