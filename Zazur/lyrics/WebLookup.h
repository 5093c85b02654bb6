#pragma once
// The per-track web lookups of the lyrics and music-video services: one GET
// through the shared network session with a time-out and the "Zazur"
// User-Agent, owned by a handle that cancels it. Answers always arrive on a
// later turn of the GUI event loop, never inside the call or the cancel.

#include <QByteArray>
#include <QNetworkReply>
#include <QObject>
#include <QPointer>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

class QNetworkAccessManager;

namespace zazur {

// One running lookup. Cancelling aborts its request; requests it starts
// afterwards fail at once.
class LookupHandle {
 public:
  void cancel();
  bool isCancelled() const { return cancelled_; }
  void attach(QNetworkReply* reply) { reply_ = reply; }

 private:
  bool cancelled_ = false;
  QPointer<QNetworkReply> reply_;
};

struct HttpAnswer {
  std::optional<int> status;  // when an HTTP response arrived
  QNetworkReply::NetworkError error = QNetworkReply::NoError;
  QByteArray body;
  // Status 200, received whole.
  bool isOK() const { return status == 200 && error == QNetworkReply::NoError; }
};

// The whole lookup, however slowly the answer arrives.
inline constexpr int webLookupTimeoutMs = 8000;
// A larger answer is dropped as soon as it passes this size.
inline constexpr qint64 webLookupMaxBytes = qint64(2) << 20;

// GETs `url` (nothing is sent without a session or a valid URL, or once the
// handle is cancelled: the answer is then an error). `done` runs on the GUI
// thread while `context` lives.
void webGet(QNetworkAccessManager* session, const QUrl& url, int timeoutMs, const std::shared_ptr<LookupHandle>& handle,
            QObject* context, std::function<void(const HttpAnswer&)> done);

}  // namespace zazur
