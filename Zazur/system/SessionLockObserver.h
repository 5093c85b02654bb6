#pragma once
// The session's lock state: a direct reading of the session dictionary
// (from any thread), the published lock state kept by the lock notifications
// and a one-second check, the lock and unlock sounds, and the assertion that
// keeps the display awake while held.

#include "core/shell/Clock.h"
#include "core/shell/Log.h"
#include "core/shell/Published.h"
#include "core/shell/Subscription.h"
#include "Zazur/system/RepeatingTimer.h"
#include "platform/PowerManagement.h"
#include "platform/Session.h"

#include <QObject>

#include <cstdint>
#include <memory>
#include <vector>

namespace zazur {

struct SessionState {
  // The dictionary's "CGSSessionScreenIsLocked" as a Bool; false when there
  // is no dictionary, no entry or a value of another type.
  static bool isScreenLocked(const platform::Session& session);
};

class SessionLockObserver : public QObject {
 public:
  static inline const QString lockedNotification = QStringLiteral("com.apple.screenIsLocked");
  static inline const QString unlockedNotification = QStringLiteral("com.apple.screenIsUnlocked");

  explicit SessionLockObserver(std::shared_ptr<platform::Session> session, Clock& clock = Clock::system());
  Published<bool> isLocked;

  // Observes the two notifications and starts the one-second check. Called
  // once, after the subscriptions to isLocked are in place.
  void start();

 private:
  void handle(const QString& name);
  void refresh(const QString& trigger);
  std::shared_ptr<platform::Session> session_;
  Logger logger_{"SessionLock"};
  std::vector<Subscription> observers_;
  RepeatingTimer timer_;
};

enum class LockSound { lock, unlock };

// "Pop" for the lock, "Glass" for the unlock; silent at a volume of 0 or below.
void playLockSound(platform::SystemSounds& sounds, LockSound sound, float volume);
QString soundName(LockSound sound);

class DisplayAwakeAssertion {
 public:
  static inline const QString assertionType = QStringLiteral("PreventUserIdleDisplaySleep");
  static inline const QString assertionName = QStringLiteral("Zazur: manter a tela ligada");

  explicit DisplayAwakeAssertion(std::shared_ptr<platform::PowerManagement> power);
  ~DisplayAwakeAssertion();
  DisplayAwakeAssertion(const DisplayAwakeAssertion&) = delete;
  DisplayAwakeAssertion& operator=(const DisplayAwakeAssertion&) = delete;

  void setEnabled(bool enabled);
  bool isHeld() const { return isHeld_; }

 private:
  std::shared_ptr<platform::PowerManagement> power_;
  std::uint32_t assertionID_ = 0;
  bool isHeld_ = false;
};

}  // namespace zazur
