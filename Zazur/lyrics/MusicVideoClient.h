#pragma once
// The music-catalogue client of the music-video service: one search for the
// track's music videos in the country of the user's region, and the pick of
// the clip that belongs to the track.

#include "Zazur/lyrics/WebLookup.h"
#include "core/lyrics/MusicVideoSearch.h"
#include "core/nowplaying/Track.h"

#include <QLocale>
#include <QNetworkReply>
#include <QUrl>

#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <variant>

class QNetworkAccessManager;

namespace zazur {

class MusicVideoClient {
 public:
  struct Options {
    QUrl searchURL = MusicCatalogue::searchAddress();
    int timeoutMs = webLookupTimeoutMs;
    QLocale locale = QLocale::system();
  };
  // An answer other than status 200 (0: not an HTTP response).
  struct LookupFailed {
    int status = 0;
    bool operator==(const LookupFailed&) const = default;
  };
  // The request did not complete (no network, time-out, cancelled).
  struct TransportFailed {
    QNetworkReply::NetworkError code = QNetworkReply::UnknownNetworkError;
    bool operator==(const TransportFailed&) const = default;
  };
  using Error = std::variant<LookupFailed, TransportFailed, JsonError>;
  using Answer = std::expected<std::optional<QUrl>, Error>;

  explicit MusicVideoClient(QNetworkAccessManager* session) : MusicVideoClient(session, Options{}) {}
  MusicVideoClient(QNetworkAccessManager* session, Options options) : session_(session), options_(std::move(options)) {}

  void previewURL(const Track& track, const std::shared_ptr<LookupHandle>& handle, QObject* context,
                  std::function<void(const Answer&)> done) const;

  // The locale's two-letter region, "US" without one.
  static QString country(const QLocale& locale);
  // The short failure text of the log ("HTTP 404", "URLError 3", "invalid response").
  static QString reason(const Error& error);

 private:
  QNetworkAccessManager* session_ = nullptr;
  Options options_;
};

}  // namespace zazur
