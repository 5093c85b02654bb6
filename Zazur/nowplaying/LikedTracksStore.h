#pragma once
// The user's liked tracks for players without a favourite flag of their own,
// kept in the user defaults under "likedTracks" as an array of keys
// "artist|title" (trimmed, lower-cased). Usable from any thread. The
// application delegate makes the one store and hands it to every source.

#include "core/nowplaying/Track.h"
#include "platform/UserDefaults.h"

#include <QSet>
#include <QString>

#include <memory>
#include <mutex>

namespace zazur {

class LikedTracksStore {
 public:
  static constexpr const char* defaultsKey = "likedTracks";

  explicit LikedTracksStore(std::shared_ptr<platform::UserDefaults> defaults);

  static QString key(const Track& track);

  // Likes or unlikes; true when the track is liked afterwards.
  bool toggle(const Track& track);
  bool contains(const Track& track) const;
  QSet<QString> keys() const;

 private:
  void save(const QStringList& keys);  // called under mutex_
  std::shared_ptr<platform::UserDefaults> defaults_;
  mutable std::mutex mutex_;
  QSet<QString> likedKeys_;
};

}  // namespace zazur
