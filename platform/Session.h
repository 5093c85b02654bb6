#pragma once
// The login session: its dictionary (with "CGSSessionScreenIsLocked"), the
// distributed notifications "com.apple.screenIsLocked" and
// "com.apple.screenIsUnlocked", and the named system sounds. The session
// dictionary may be read from any thread; notifications are delivered on the
// main thread.

#include "core/shell/NotificationCenter.h"
#include "core/shell/Subscription.h"

#include <QString>
#include <QVariantMap>

#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <vector>

namespace zazur::platform {

class Session {
 public:
  virtual ~Session() = default;
  // A copy of the current session dictionary; nothing when there is none.
  virtual std::optional<QVariantMap> currentSessionDictionary() const = 0;
  // The distributed notification centre (names without objects).
  virtual NotificationCenter& distributedCenter() = 0;
};

class SimulatedSession final : public Session {
 public:
  static inline const QString lockedNotification = QStringLiteral("com.apple.screenIsLocked");
  static inline const QString unlockedNotification = QStringLiteral("com.apple.screenIsUnlocked");
  static inline const QString lockedKey = QStringLiteral("CGSSessionScreenIsLocked");

  std::optional<QVariantMap> currentSessionDictionary() const override;
  NotificationCenter& distributedCenter() override { return center_; }

  // Locks or unlocks: updates the dictionary, then posts the notification.
  void lock();
  void unlock();
  // Only the dictionary, without a notification (a missed one, or one that
  // comes before the dictionary agrees).
  void setDictionaryLocked(std::optional<bool> locked);
  void setDictionary(std::optional<QVariantMap> dictionary);
  void post(const QString& name) { center_.post(name); }

 private:
  mutable std::mutex mutex_;
  std::optional<QVariantMap> dictionary_ = QVariantMap{};
  NotificationCenter center_;
};

class SystemSounds {
 public:
  virtual ~SystemSounds() = default;
  // Plays a copy of the named sound at `volume` (0…1); false when the system
  // has no sound of that name.
  virtual bool play(const QString& name, float volume) = 0;
};

class SimulatedSystemSounds final : public SystemSounds {
 public:
  struct Played {
    QString name;
    float volume = 0;
    bool operator==(const Played&) const = default;
  };
  // The standard alert sounds ("Pop", "Glass", …).
  SimulatedSystemSounds();
  bool play(const QString& name, float volume) override;
  const std::vector<Played>& played() const { return played_; }
  void removeSound(const QString& name) { names_.erase(name); }

 private:
  std::set<QString> names_;
  std::vector<Played> played_;
};

}  // namespace zazur::platform
