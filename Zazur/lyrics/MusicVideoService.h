#pragma once
// Finds a music-video preview clip for the track that plays, for the
// lock-screen backdrop. Results, also "no clip", are kept per artist and
// title for the life of the process; failed lookups are logged and looked up
// again next time; a stale lookup is cancelled and never published.

#include "Zazur/lyrics/MusicVideoClient.h"
#include "core/nowplaying/Track.h"
#include "core/shell/Published.h"

#include <QObject>
#include <QUrl>

#include <map>
#include <memory>
#include <optional>

namespace zazur {

class MusicVideoService : public QObject {
 public:
  struct Clip {
    Track track;  // the track the clip is published for
    QUrl url;
    bool operator==(const Clip&) const = default;
  };

  explicit MusicVideoService(MusicVideoClient client, QObject* parent = nullptr);
  ~MusicVideoService() override;

  Published<std::optional<Clip>> current;

  void update(const std::optional<Track>& track, bool enabled);
  // Whether a lookup is on its way.
  bool isLookingUp() const { return inFlight_ != nullptr; }

  // "artist|title", as the track holds them.
  static QString key(const Track& track) { return track.artist + u'|' + track.title; }

 private:
  void publish(const std::optional<QUrl>& url, const Track& track);

  MusicVideoClient client_;
  std::map<QString, std::optional<QUrl>> cache_;
  std::optional<QString> requestedKey_;
  std::optional<Track> requestedTrack_;
  std::shared_ptr<LookupHandle> inFlight_;
};

}  // namespace zazur
