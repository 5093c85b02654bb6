#pragma once
// The screen-lock, screen-saver, sleep and wake events of the session as a
// small state the unlock coordinator watches, plus the one authoritative test
// of whether the screen is locked right now (the session dictionary's
// "CGSSessionScreenIsLocked"). On this desktop the session's lock events come
// from logind and the screen saver (platform DesktopSession), sleep and wake
// from logind's PrepareForSleep. Main thread, except isScreenActuallyLocked().

#include "core/shell/Subscription.h"
#include "platform/Session.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace vizel {

enum class LockEventKind { screenLocked, screenUnlocked, willSleep, wake };

class LockMonitor {
 public:
  static inline const QString lockedNotification = QStringLiteral("com.apple.screenIsLocked");
  static inline const QString unlockedNotification = QStringLiteral("com.apple.screenIsUnlocked");
  static inline const QString screenSaverStoppedNotification = QStringLiteral("com.apple.screensaver.didstop");
  static inline const QString lockedKey = QStringLiteral("CGSSessionScreenIsLocked");

  using Observe = std::function<zazur::Subscription(std::function<void()>)>;
  struct Sources {
    std::shared_ptr<zazur::platform::Session> session;
    Observe observeWillSleep;  // either may be empty
    Observe observeDidWake;
  };

  explicit LockMonitor(Sources sources);

  bool isScreenLocked() const { return isScreenLocked_; }
  int wakeEventCount() const { return wakeEventCount_; }
  bool isSleeping() const { return isSleeping_; }
  std::optional<LockEventKind> lastEvent() const { return lastEvent_; }
  int eventCount() const { return eventCount_; }

  // Runs after every event (each changes at least the event count).
  void setOnChange(std::function<void()> fn) { onChange_ = std::move(fn); }

  // Whether the session reports its screen locked now. Any thread.
  bool isScreenActuallyLocked() const;
  static bool isScreenActuallyLocked(const zazur::platform::Session& session);

  // The event handlers, also driven directly by tests.
  void recordLock(bool locked);
  void recordScreenSaverStopped();
  void recordWillSleep();
  void recordWake();

 private:
  void changed();

  Sources sources_;
  bool isScreenLocked_ = false;
  int wakeEventCount_ = 0;
  bool isSleeping_ = false;
  std::optional<LockEventKind> lastEvent_;
  int eventCount_ = 0;
  std::function<void()> onChange_;
  zazur::SubscriptionBag observers_;
};

}  // namespace vizel
