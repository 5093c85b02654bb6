#pragma once
// The client of the public synced-lyrics web service: an exact lookup by
// title, artist, album and duration, and a search by title and artist whose
// synced hit closest in duration wins. Every failure (no session, transport
// error, time-out, status other than 200, an answer that does not decode)
// answers nothing.

#include "Zazur/lyrics/WebLookup.h"
#include "core/lyrics/SyncedLyrics.h"
#include "core/lyrics/WebQuery.h"
#include "core/nowplaying/Track.h"

#include <QByteArray>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QNetworkAccessManager;

namespace zazur {

class LRCLibClient {
 public:
  struct Options {
    QUrl baseURL = QUrl(QStringLiteral("https://lrclib.net/api/"));
    int timeoutMs = webLookupTimeoutMs;
  };
  // One answer of the service, as far as it is read.
  struct Result {
    std::optional<QString> syncedLyrics;
    std::optional<double> duration;  // seconds
    bool operator==(const Result&) const = default;
  };
  using Done = std::function<void(std::optional<SyncedLyrics>)>;

  explicit LRCLibClient(QNetworkAccessManager* session) : LRCLibClient(session, Options{}) {}
  LRCLibClient(QNetworkAccessManager* session, Options options) : session_(session), options_(std::move(options)) {}

  void exactMatch(const Track& track, const std::shared_ptr<LookupHandle>& handle, QObject* context, Done done) const;
  void closestSearchHit(const Track& track, const std::shared_ptr<LookupHandle>& handle, QObject* context,
                        Done done) const;

  // The pieces, for tests.
  static QueryItems exactQuery(const Track& track);
  static std::optional<Result> decodeResult(const QByteArray& body);
  static std::optional<std::vector<Result>> decodeResults(const QByteArray& body);
  static std::optional<SyncedLyrics> closestHit(const std::vector<Result>& hits, double duration);
  // The duration rounded to a whole second (halves away from zero); nothing
  // when it does not fit a whole number of seconds.
  static std::optional<qint64> wholeSeconds(double duration);

 private:
  QUrl address(const QString& path, const QueryItems& query) const;

  QNetworkAccessManager* session_ = nullptr;
  Options options_;
};

}  // namespace zazur
