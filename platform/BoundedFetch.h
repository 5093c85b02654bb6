#pragma once
// One GET whose cost is bounded whatever the server does: the body is read
// as it arrives and the request is aborted as soon as it passes a size cap
// (or announces a larger length), and an overall deadline ends it however
// slowly the bytes trickle in. A body that ends short of its announced
// length, or any transport error after the status line, is a failed request,
// never an answer to decode.

#include "core/shell/Clock.h"

#include <QByteArray>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

class QNetworkAccessManager;

namespace zazur::platform {

struct FetchLimits {
  qint64 maxBytes = 1 << 20;
  double deadlineSeconds = 30;  // from the start of the request, on `clock`
  Clock* clock = nullptr;       // the system clock when absent
};

struct FetchResult {
  enum class Failure { none, transport, tooLarge, timedOut, cancelled };
  Failure failure = Failure::none;
  std::optional<int> status;  // when a status line arrived
  QNetworkReply::NetworkError networkError = QNetworkReply::NoError;
  QString errorText;  // for the logs; empty when nothing failed
  QByteArray body;    // the whole body; empty on failure

  bool succeeded() const { return failure == Failure::none; }
  // A whole 200 answer.
  bool isOK() const { return succeeded() && status == 200; }
};

// Why a finished reply is no whole answer: a transport error after the
// status line (an HTTP error status is an answer of its own, not this), or
// a body that ended short of (or past) its announced length; none when the
// answer is whole. `bodySize` is what was read of the body.
std::optional<QString> incompleteAnswer(QNetworkReply& reply, const std::optional<int>& status, qint64 bodySize);

// Starts the GET; `done` runs once on the GUI thread while `context` lives.
// The returned reply may be aborted (the result is then `cancelled`); it is
// deleted after `done`.
QNetworkReply* boundedGet(QNetworkAccessManager& session, const QNetworkRequest& request, const FetchLimits& limits,
                          QObject* context, std::function<void(const FetchResult&)> done);

}  // namespace zazur::platform
