/*
 * Builds iTunes search addresses for a track and picks the matching entry out of the JSON answer,
 * once for music videos and once for songs. Both searches share the address builder and results(),
 * which unpacks the answer into objects. Fetching is left to the caller, who passes the answer's
 * bytes and the same track back in. The pickers have three outcomes: an error for an answer that
 * cannot be read, an empty optional when nothing matches, and otherwise the match.
 */
#include "core/lyrics/MusicVideoSearch.h"

#include "core/lyrics/TrackTitleNormalizer.h"
#include "core/lyrics/WebQuery.h"

#include <QRegularExpression>

#include <cmath>
#include <limits>
#include <vector>

namespace zazur {

QUrl MusicCatalogue::searchAddress() { return QUrl(QStringLiteral("https://itunes.apple.com/search")); }

const QString MusicCatalogue::mediaDomains[2] = {QStringLiteral("apple.com"), QStringLiteral("mzstatic.com")};

namespace {

QUrl searchAddress(const QUrl& base, const Track& track, const QString& country, const QString& media,
                   const QString& entity) {
  // The title is normalized for the search term while the artist goes in as it stands; the pickers
  // compare titles again afterwards, since a search can return other songs.
  return withQuery(base, {{QStringLiteral("term"), track.artist + u' ' + TrackTitleNormalizer::normalized(track.title)},
                          {QStringLiteral("media"), media},
                          {QStringLiteral("entity"), entity},
                          {QStringLiteral("limit"), QStringLiteral("10")},
                          {QStringLiteral("country"), country}});
}

// The "results" array of an answer, each entry an object.
std::expected<std::vector<QJsonObject>, JsonError> results(const QByteArray& answer) {
  const auto object = json::parseObject(answer);
  if (!object) return std::unexpected(object.error());
  JsonReader reader(*object);
  const QJsonArray list = reader.array(QStringLiteral("results"));
  if (!reader.ok()) return std::unexpected(reader.error());
  std::vector<QJsonObject> out;
  out.reserve(std::size_t(list.size()));
  for (qsizetype i = 0; i < list.size(); ++i) {
    // One entry that is not an object fails the whole answer, and the error names its position,
    // such as results[3].
    if (!list[i].isObject())
      return std::unexpected(JsonError{QStringLiteral("results[%1]").arg(i), QStringLiteral("not an object")});
    out.push_back(list[i].toObject());
  }
  return out;
}

// Drops a bracketed part only if it contains one of the listed words as a whole word: "Song
// (Official Video)" becomes "Song", while "Song (Videotape)" keeps its bracket at this step.
// Diacritics are handled first because the pattern spells its words without accents. Both the
// wanted title and each candidate must go through here to be comparable.
QString comparisonTitle(const QString& title) {
  static const QRegularExpression videoDecoration(
      QStringLiteral("\\s*[\\(\\[][^\\)\\]]*\\b(official|oficial|video|videoclipe|clipe)\\b[^\\)\\]]*[\\)\\]]"),
      QRegularExpression::UseUnicodePropertiesOption | QRegularExpression::CaseInsensitiveOption);
  QString text = TrackTitleNormalizer::withoutDiacritics(title);
  text.remove(videoDecoration);
  return TrackTitleNormalizer::normalized(text);
}

}  // namespace

namespace MusicVideoSearch {

QUrl searchURL(const Track& track, const QString& country, const QUrl& base) {
  return searchAddress(base, track, country, QStringLiteral("musicVideo"), QStringLiteral("musicVideo"));
}

bool isAppleVideo(const QUrl& url) {
  if (url.scheme() != QLatin1String("https")) return false;
  const QString host = url.host().toLower();
  if (host.isEmpty()) return false;
  for (const QString& domain : MusicCatalogue::mediaDomains)
    if (host == domain || host.endsWith(u'.' + domain)) return true;
  return false;
}

// Works in two passes: the first reads the fields of all results, so a bad one fails the answer
// wherever it stands, and the second returns the first result that passes each test. The answer's
// order therefore decides between several matches.
std::expected<std::optional<QUrl>, JsonError> previewURL(const QByteArray& answer, const Track& track) {
  const auto list = results(answer);
  if (!list) return std::unexpected(list.error());
  // Every read field must have its type, also in results that do not match.
  struct Candidate {
    std::optional<QString> name, artist, preview;
  };
  std::vector<Candidate> candidates;
  for (std::size_t i = 0; i < list->size(); ++i) {
    JsonReader r((*list)[i], QStringLiteral("results[%1]").arg(i));
    Candidate c{r.optionalString(QStringLiteral("trackName")), r.optionalString(QStringLiteral("artistName")),
                r.optionalString(QStringLiteral("previewUrl"))};
    if (!r.ok()) return std::unexpected(r.error());
    candidates.push_back(std::move(c));
  }
  const QString wanted = comparisonTitle(track.title);
  for (const auto& c : candidates) {
    if (!c.name || !c.artist) continue;
    if (comparisonTitle(*c.name) != wanted) continue;
    if (!TrackTitleNormalizer::sameArtist(*c.artist, track.artist)) continue;
    // A matching entry without a usable preview is skipped, so a later match can still supply one.
    if (!c.preview) continue;
    const QUrl url(*c.preview, QUrl::StrictMode);
    if (!url.isValid() || url.isRelative()) continue;
    if (!isAppleVideo(url)) continue;
    return url;
  }
  // A success that holds nothing, which callers can tell apart from the error returns above.
  return std::optional<QUrl>();
}

}  // namespace MusicVideoSearch

namespace ITunesSearch {

QUrl searchURL(const Track& track, const QString& country, const QUrl& base) {
  return searchAddress(base, track, country, QStringLiteral("music"), QStringLiteral("song"));
}

// Collects the entries whose title and artist match, then takes the one closest in length to the
// track. For a track of 200 seconds, candidates of 215, 198 and unknown length are 15, 2 and
// infinitely far away, so the second wins.
std::expected<std::optional<CatalogTrack>, JsonError> bestMatch(const QByteArray& answer, const Track& track) {
  const auto list = results(answer);
  if (!list) return std::unexpected(list.error());
  const QString wanted = TrackTitleNormalizer::normalized(track.title);
  std::vector<CatalogTrack> candidates;
  for (std::size_t i = 0; i < list->size(); ++i) {
    JsonReader r((*list)[i], QStringLiteral("results[%1]").arg(i));
    const auto id = r.optionalInteger(QStringLiteral("trackId"));
    const auto collection = r.optionalInteger(QStringLiteral("collectionId"));
    const auto name = r.optionalString(QStringLiteral("trackName"));
    const auto artist = r.optionalString(QStringLiteral("artistName"));
    const auto explicitness = r.optionalString(QStringLiteral("trackExplicitness"));
    const auto millis = r.optionalNumber(QStringLiteral("trackTimeMillis"));
    // Checked before the filters below, so a failed read rejects the answer even in an entry that
    // would not have matched.
    if (!r.ok()) return std::unexpected(r.error());
    // An entry lacking its id, name or artist is passed over, whereas a missing collection or
    // length is carried along as absent.
    if (!id || !name || !artist) continue;
    if (TrackTitleNormalizer::normalized(*name) != wanted) continue;
    if (!TrackTitleNormalizer::sameArtist(*artist, track.artist)) continue;
    // An absent explicitness compares unequal to the string and so counts as not explicit. The
    // length is converted from milliseconds to seconds to be comparable with the track's duration.
    candidates.push_back({*id, collection, explicitness == QStringLiteral("explicit"),
                          millis ? std::optional(*millis / 1000) : std::nullopt});
  }
  if (candidates.empty()) return std::optional<CatalogTrack>();
  const auto distance = [&track](const CatalogTrack& c) {
    return c.duration ? std::abs(*c.duration - track.duration) : std::numeric_limits<double>::infinity();
  };
  // Points into candidates, which must not change from here on; the return copies the entry out.
  // The strict comparison keeps the earlier entry on a tie, so if no candidate has a length, the
  // first one is returned.
  const CatalogTrack* best = &candidates.front();
  for (const auto& c : candidates)
    if (distance(c) < distance(*best)) best = &c;
  return std::optional(*best);
}

}  // namespace ITunesSearch

}  // namespace zazur
