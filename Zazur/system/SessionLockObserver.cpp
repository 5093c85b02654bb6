/*
 * Keeps a published lock flag in step with the session through two paths, the lock notifications
 * and a one-second poll that catches what they miss. Both write the flag just when the value
 * differs, so an unchanged reading publishes nothing. The lock sounds and the display assertion
 * stand apart from that state.
 */
#include "Zazur/system/SessionLockObserver.h"

#include <QMetaType>
#include <QPointer>

namespace zazur {

bool SessionState::isScreenLocked(const platform::Session& session) {
  const auto dictionary = session.currentSessionDictionary();
  if (!dictionary) return false;
  const QVariant v = dictionary->value(QStringLiteral("CGSSessionScreenIsLocked"));
  return v.typeId() == QMetaType::Bool && v.toBool();
}

// isLocked is declared before session_, so it is initialised from the parameter before the pointer
// is moved away. Reordering those members would dereference an emptied pointer.
SessionLockObserver::SessionLockObserver(std::shared_ptr<platform::Session> session, Clock& clock)
    : isLocked(SessionState::isScreenLocked(*session)), session_(std::move(session)), timer_(clock) {}

void SessionLockObserver::start() {
  QPointer<SessionLockObserver> self = this;
  for (const QString& name : {lockedNotification, unlockedNotification}) {
    observers_.push_back(session_->distributedCenter().observe(name, [self, name](const Notification&) {
      // Delivered on the main queue.
      postToMain(self, [self, name] { self->handle(name); });
    }));
  }
  timer_.start(1.0, 1.0, [this] {
    const bool locked = SessionState::isScreenLocked(*session_);
    if (locked != isLocked()) isLocked = locked;
  });
}

void SessionLockObserver::handle(const QString& name) {
  // An unlock is taken at its word, without reading the session dictionary, so the flag drops
  // without waiting for the dictionary to follow. The next timer tick compares the two again.
  if (name == unlockedNotification && isLocked()) {
    logger_.notice(QStringLiteral("%1; hiding at once").arg(name));
    isLocked = false;
    return;
  }
  refresh(name);
}

void SessionLockObserver::refresh(const QString& trigger) {
  const bool locked = SessionState::isScreenLocked(*session_);
  if (!trigger.isEmpty())
    logger_.notice(QStringLiteral("%1; session locked: %2").arg(trigger, locked ? QStringLiteral("true")
                                                                               : QStringLiteral("false")));
  if (locked != isLocked()) isLocked = locked;
}

QString soundName(LockSound sound) { return sound == LockSound::lock ? QStringLiteral("Pop") : QStringLiteral("Glass"); }

void playLockSound(platform::SystemSounds& sounds, LockSound sound, float volume) {
  // Written as a negated comparison so that NaN is silent too. Volumes above 1 are capped: 1.5
  // plays at 1.
  if (!(volume > 0)) return;
  sounds.play(soundName(sound), std::min(volume, 1.0f));
}

DisplayAwakeAssertion::DisplayAwakeAssertion(std::shared_ptr<platform::PowerManagement> power)
    : power_(std::move(power)) {}

DisplayAwakeAssertion::~DisplayAwakeAssertion() { setEnabled(false); }

void DisplayAwakeAssertion::setEnabled(bool enabled) {
  if (enabled == isHeld_) return;
  if (enabled) {
    // When no assertion is granted, isHeld_ stays false, so a later setEnabled(true) tries again
    // and the destructor has nothing to release.
    if (auto id = power_->createAssertion(assertionType, 255, assertionName)) {
      assertionID_ = *id;
      isHeld_ = true;
    }
    return;
  }
  power_->releaseAssertion(assertionID_);
  assertionID_ = 0;
  isHeld_ = false;
}

}  // namespace zazur
