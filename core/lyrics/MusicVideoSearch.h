#pragma once
// The music-catalogue searches: the request for a track's music videos and
// the pick of the one preview clip that really belongs to the track; and a
// song search on the same normalizer.

#include "core/nowplaying/Track.h"
#include "core/shell/Json.h"

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <expected>
#include <optional>

namespace zazur {

// The catalogue's configuration: its search address and the two media
// domains whose https addresses count as the catalogue's own clips.
struct MusicCatalogue {
  static QUrl searchAddress();
  static const QString mediaDomains[2];
};

namespace MusicVideoSearch {
// "term" = artist + normalized title, music videos only, ten results.
QUrl searchURL(const Track& track, const QString& country, const QUrl& base = MusicCatalogue::searchAddress());
// The first result whose title, artist and preview address match the track.
std::expected<std::optional<QUrl>, JsonError> previewURL(const QByteArray& answer, const Track& track);
// https on one of the catalogue's media domains or their subdomains.
bool isAppleVideo(const QUrl& url);
}  // namespace MusicVideoSearch

struct CatalogTrack {
  qint64 trackID = 0;
  std::optional<qint64> collectionID;
  bool isExplicit = false;
  std::optional<double> duration;  // seconds
  bool operator==(const CatalogTrack&) const = default;
};

namespace ITunesSearch {
QUrl searchURL(const Track& track, const QString& country, const QUrl& base = MusicCatalogue::searchAddress());
// The matching song closest in duration to the track (earliest among equals).
std::expected<std::optional<CatalogTrack>, JsonError> bestMatch(const QByteArray& answer,
                                                                             const Track& track);
}  // namespace ITunesSearch

}  // namespace zazur
