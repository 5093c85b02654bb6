/*
 * Asks a lyrics web service for synced lyrics and turns its JSON answers into parsed lyrics. Both
 * lookups follow the same path: build a query, resolve the address, send it through webGet, decode
 * the body in the callback and hand lyrics or nothing to the caller's function. The exact lookup
 * takes the single answer as it is, while the search picks among several by duration. Query
 * building, decoding and choosing are static and touch no network.
 */
#include "Zazur/lyrics/LRCLibClient.h"

#include "core/shell/Json.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>

namespace zazur {

namespace {

std::optional<LRCLibClient::Result> resultOf(const QJsonValue& value) {
  if (!value.isObject()) return std::nullopt;
  JsonReader r(value.toObject());
  LRCLibClient::Result result{r.optionalString(QStringLiteral("syncedLyrics")),
                              r.optionalNumber(QStringLiteral("duration"))};
  if (!r.ok()) return std::nullopt;
  return result;
}

std::optional<QJsonDocument> document(const QByteArray& body) {
  QJsonParseError error;
  const QJsonDocument doc = QJsonDocument::fromJson(body, &error);
  if (error.error != QJsonParseError::NoError) return std::nullopt;
  return doc;
}

}  // namespace

std::optional<qint64> LRCLibClient::wholeSeconds(double duration) {
  const double rounded = std::round(duration);
  // The test comes before the cast because a double outside the range of qint64 has no defined
  // conversion; NaN and infinity are turned away too. 215.5 becomes 216.
  if (!std::isfinite(rounded) || rounded < -9.2e18 || rounded > 9.2e18) return std::nullopt;
  return qint64(rounded);
}

QueryItems LRCLibClient::exactQuery(const Track& track) {
  QueryItems items{{QStringLiteral("track_name"), track.title},
                   {QStringLiteral("artist_name"), track.artist},
                   {QStringLiteral("album_name"), track.album}};
  // An unknown duration, zero or less, is left out of the query rather than sent as 0, and so is
  // one that wholeSeconds refuses.
  if (track.duration > 0)
    if (const auto seconds = wholeSeconds(track.duration))
      items.emplace_back(QStringLiteral("duration"), QString::number(*seconds));
  return items;
}

std::optional<LRCLibClient::Result> LRCLibClient::decodeResult(const QByteArray& body) {
  const auto doc = document(body);
  if (!doc || !doc->isObject()) return std::nullopt;
  return resultOf(doc->object());
}

std::optional<std::vector<LRCLibClient::Result>> LRCLibClient::decodeResults(const QByteArray& body) {
  const auto doc = document(body);
  if (!doc || !doc->isArray()) return std::nullopt;
  // An empty array is a valid answer and yields an empty list, in which closestHit then finds
  // nothing.
  std::vector<Result> out;
  for (const QJsonValue& v : doc->array()) {
    auto result = resultOf(v);
    if (!result) return std::nullopt;  // one bad entry spoils the answer
    out.push_back(std::move(*result));
  }
  return out;
}

// For a track of 200 s, hits of 203, 199 and 207 s lie 3, 1 and 7 away: the last is dropped and
// 199 wins. On a tie the earlier hit stays.
std::optional<SyncedLyrics> LRCLibClient::closestHit(const std::vector<Result>& hits, double duration) {
  const Result* best = nullptr;
  double bestDistance = 0;
  for (const auto& hit : hits) {
    if (!hit.syncedLyrics || hit.syncedLyrics->isEmpty()) continue;
    const double distance = std::abs(hit.duration.value_or(0) - duration);
    // The 5 s limit holds only when the track's duration is known. A hit without a duration counts
    // as 0 s, so it is dropped for any track longer than 5 s. The negated test also drops a NaN
    // distance.
    if (duration > 0 && !(distance <= 5)) continue;
    if (!best || distance < bestDistance) {
      best = &hit;
      bestDistance = distance;
    }
  }
  if (!best) return std::nullopt;
  // Only the winner's text is parsed; there is no second try with the next closest hit.
  return SyncedLyrics::fromLRC(*best->syncedLyrics);
}

QUrl LRCLibClient::address(const QString& path, const QueryItems& query) const {
  QUrl base = options_.baseURL;
  // Resolving a relative path replaces whatever follows the last slash, so without a closing slash
  // the base's last segment would be lost.
  if (!base.path().endsWith(u'/')) base.setPath(base.path() + u'/');
  return withQuery(base.resolved(QUrl(path)), query);
}

void LRCLibClient::exactMatch(const Track& track, const std::shared_ptr<LookupHandle>& handle, QObject* context,
                              Done done) const {
  webGet(session_, address(QStringLiteral("get"), exactQuery(track)), options_.timeoutMs, handle, context,
         [done = std::move(done)](const HttpAnswer& answer) {
           if (!answer.isOK()) return done(std::nullopt);
           const auto result = decodeResult(answer.body);
           if (!result || !result->syncedLyrics) return done(std::nullopt);
           done(SyncedLyrics::fromLRC(*result->syncedLyrics));
         });
}

void LRCLibClient::closestSearchHit(const Track& track, const std::shared_ptr<LookupHandle>& handle, QObject* context,
                                    Done done) const {
  const QueryItems query{{QStringLiteral("track_name"), track.title}, {QStringLiteral("artist_name"), track.artist}};
  // Copied so that the callback holds no reference to the track, which need not outlive this call.
  const double duration = track.duration;
  webGet(session_, address(QStringLiteral("search"), query), options_.timeoutMs, handle, context,
         [done = std::move(done), duration](const HttpAnswer& answer) {
           if (!answer.isOK()) return done(std::nullopt);
           const auto hits = decodeResults(answer.body);
           if (!hits) return done(std::nullopt);
           done(closestHit(*hits, duration));
         });
}

}  // namespace zazur
