/*
 * Keeps liked-track keys in a set loaded once from the defaults; each toggle changes the set under
 * the mutex and writes all of it back, while lookups read memory alone.
 */
#include "Zazur/nowplaying/LikedTracksStore.h"

#include "core/shell/MainThread.h"

namespace zazur {

LikedTracksStore::LikedTracksStore(std::shared_ptr<platform::UserDefaults> defaults) : defaults_(std::move(defaults)) {
  if (auto stored = defaults_->stringArrayForKey(QString::fromLatin1(defaultsKey)))
    likedKeys_ = QSet<QString>(stored->begin(), stored->end());
}

// Album and duration take no part: " Beta " by "ALFA" and "Beta" by "Alfa" both give "alfa|beta".
QString LikedTracksStore::key(const Track& track) {
  return track.artist.trimmed().toLower() + QLatin1Char('|') + track.title.trimmed().toLower();
}

bool LikedTracksStore::toggle(const Track& track) {
  const QString k = key(track);
  std::lock_guard lock(mutex_);
  const bool wasLiked = likedKeys_.remove(k);
  if (!wasLiked) likedKeys_.insert(k);
  save(QStringList(likedKeys_.begin(), likedKeys_.end()));
  return !wasLiked;
}

bool LikedTracksStore::contains(const Track& track) const {
  std::lock_guard lock(mutex_);
  return likedKeys_.contains(key(track));
}

QSet<QString> LikedTracksStore::keys() const {
  std::lock_guard lock(mutex_);
  return likedKeys_;
}

void LikedTracksStore::save(const QStringList& keys) {
  // The defaults domain belongs to the GUI thread: a toggle from a source's
  // queue hands its write over, in order.
  auto defaults = defaults_;
  // The closure holds its own copies of the pointer and the list, so a posted write does not need
  // the store.
  auto write = [defaults, keys] { defaults->set(QString::fromLatin1(defaultsKey), QVariant(keys)); };
  if (isMainThread())
    write();
  else
    postToMain(write);
}

}  // namespace zazur
