#pragma once
// The user's liked tracks for players without a favourite flag of their own,
// kept in the user defaults under "likedTracks" as an array of keys
// "artist|title" (trimmed, lower-cased). Usable from any thread.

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

  // The one store of the application, on the standard user defaults; the
  // first call fixes the defaults domain.
  static std::shared_ptr<LikedTracksStore> shared(std::shared_ptr<platform::UserDefaults> defaults = nullptr);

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
