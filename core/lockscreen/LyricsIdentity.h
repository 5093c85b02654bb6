#pragma once

#include <QHashFunctions>
#include <QString>

#include <cstddef>
#include <functional>

namespace zazur {

// The identity under which a lock-screen lyrics view keeps its own state: a
// new track, a timeline that gains or loses rows, or a switch between timed
// and untimed lyrics starts the view afresh.
struct LyricsIdentity {
  QString title;
  QString artist;
  QString album;
  int rows = 0;         // rows of the lyrics timeline
  bool isTimed = false;  // the timeline has timings

  bool operator==(const LyricsIdentity&) const = default;
};

// Feeds title, artist, album, rows and isTimed, in that order.
inline std::size_t qHash(const LyricsIdentity& identity, std::size_t seed = 0) {
  return qHashMulti(seed, identity.title, identity.artist, identity.album, identity.rows, identity.isTimed);
}

}  // namespace zazur

template <>
struct std::hash<zazur::LyricsIdentity> {
  std::size_t operator()(const zazur::LyricsIdentity& identity) const { return zazur::qHash(identity); }
};
