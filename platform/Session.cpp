/*
 * Stands in for a login session with a mutex-guarded dictionary and posted notifications, and for
 * the system sounds by recording each accepted request instead of playing it.
 */
#include "platform/Session.h"

namespace zazur::platform {

std::optional<QVariantMap> SimulatedSession::currentSessionDictionary() const {
  std::lock_guard lock(mutex_);
  return dictionary_;
}

void SimulatedSession::setDictionary(std::optional<QVariantMap> dictionary) {
  std::lock_guard lock(mutex_);
  dictionary_ = std::move(dictionary);
}

void SimulatedSession::setDictionaryLocked(std::optional<bool> locked) {
  std::lock_guard lock(mutex_);
  if (!dictionary_) dictionary_ = QVariantMap{};
  if (locked)
    dictionary_->insert(lockedKey, *locked);
  else
    dictionary_->remove(lockedKey);
}

void SimulatedSession::lock() {
  // The mutex is released again before the post, so an observer that reads the dictionary sees the
  // new state and cannot deadlock.
  setDictionaryLocked(true);
  center_.post(lockedNotification);
}

void SimulatedSession::unlock() {
  // Unlocked is expressed by removing the key, not by storing false.
  setDictionaryLocked(std::nullopt);
  center_.post(unlockedNotification);
}

SimulatedSystemSounds::SimulatedSystemSounds() {
  for (const char* n : {"Basso", "Blow", "Bottle", "Frog", "Funk", "Glass", "Hero", "Morse", "Ping", "Pop", "Purr",
                        "Sosumi", "Submarine", "Tink"})
    names_.insert(QString::fromLatin1(n));
}

bool SimulatedSystemSounds::play(const QString& name, float volume) {
  if (!names_.contains(name)) return false;
  played_.push_back(Played{name, volume});
  return true;
}

}  // namespace zazur::platform
