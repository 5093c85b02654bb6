/*
 * Collects the body of a GET chunk by chunk into a state shared by the reply's signal handlers and
 * a deadline callback. Whichever limit trips first records its failure there and aborts the reply.
 * The finished handler then builds one result from that state and the reply, and checks an
 * otherwise good answer for completeness before passing on its body.
 */
#include "platform/BoundedFetch.h"

#include <QNetworkAccessManager>
#include <QPointer>

#include <memory>

namespace zazur::platform {

namespace {

struct FetchState {
  QByteArray body;
  FetchResult::Failure failure = FetchResult::Failure::none;
  QString reason;
  Subscription deadline;
  bool finished = false;
};

}  // namespace

std::optional<QString> incompleteAnswer(QNetworkReply& reply, const std::optional<int>& status, qint64 bodySize) {
  const int code = int(reply.error());
  // Qt reports an HTTP error status as a reply error too: a 404 gives code 203 and a 503 gives
  // 403, both inside these ranges, so they remain answers. A connection closed midway through a
  // 404 gives code 2 and is reported as incomplete.
  const bool httpStatusError =
      status && *status >= 400 && ((code >= 201 && code <= 299) || (code >= 401 && code <= 499));
  if (reply.error() != QNetworkReply::NoError && !httpStatusError) return reply.errorString();
  const QVariant length = reply.header(QNetworkRequest::ContentLengthHeader);
  // Without a Content-Length header there is nothing to compare, so a body of any size passes
  // here.
  if (length.isValid() && length.toLongLong() != bodySize)
    return QStringLiteral("the answer ended after %1 of %2 bytes").arg(bodySize).arg(length.toLongLong());
  return std::nullopt;
}

QNetworkReply* boundedGet(QNetworkAccessManager& session, const QNetworkRequest& request, const FetchLimits& limits,
                          QObject* context, std::function<void(const FetchResult&)> done) {
  QNetworkReply* reply = session.get(request);
  auto state = std::make_shared<FetchState>();
  const qint64 maxBytes = limits.maxBytes;
  // Qt stops reading the socket once this much waits unread.
  reply->setReadBufferSize(std::min<qint64>(maxBytes + 1, 1 << 20));

  auto stop = [reply, state](FetchResult::Failure failure, QString reason) {
    // The first failure wins; a later limit, or one that trips after the reply has finished,
    // changes nothing.
    if (state->failure != FetchResult::Failure::none || reply->isFinished()) return;
    // Recorded before abort(), which can emit finished() at once; that handler must already see
    // why the request ended.
    state->failure = failure;
    state->reason = std::move(reason);
    reply->abort();
  };
  QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [reply, stop, maxBytes] {
    const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
    if (length.isValid() && length.toLongLong() > maxBytes)
      stop(FetchResult::Failure::tooLarge, QStringLiteral("the answer announces %1 bytes").arg(length.toLongLong()));
  });
  QObject::connect(reply, &QNetworkReply::readyRead, reply, [reply, state, stop, maxBytes] {
    while (reply->bytesAvailable() > 0 && state->failure == FetchResult::Failure::none) {
      const QByteArray chunk = reply->read(std::min<qint64>(reply->bytesAvailable(), 64 * 1024));
      if (chunk.isEmpty()) break;
      // Tested before appending, so this loop never stores more than the cap: with a cap of 100
      // and 64 bytes held, a chunk of 36 is kept and one of 37 ends the request.
      if (state->body.size() + chunk.size() > maxBytes) {
        state->body.clear();
        stop(FetchResult::Failure::tooLarge, QStringLiteral("the answer is over %1 bytes").arg(maxBytes));
        return;
      }
      state->body += chunk;
    }
  });
  Clock& clock = limits.clock ? *limits.clock : Clock::system();
  // The deadline callback may run after the reply is deleted, so it checks a guarded pointer
  // first.
  QPointer<QNetworkReply> pending = reply;
  state->deadline = clock.schedule(limits.deadlineSeconds, [pending, stop] {
    if (pending) stop(FetchResult::Failure::timedOut, QStringLiteral("the request timed out"));
  });

  QPointer<QObject> ctx = context;
  QObject::connect(reply, &QNetworkReply::finished, reply, [reply, state, ctx, done = std::move(done)] {
    if (state->finished) return;
    state->finished = true;
    state->deadline.cancel();
    reply->deleteLater();
    // What is still buffered belongs to the body.
    if (state->failure == FetchResult::Failure::none) {
      const QByteArray rest = reply->readAll();
      state->body += rest;
    }
    FetchResult result;
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (status.isValid()) result.status = status.toInt();
    result.networkError = reply->error();
    result.failure = state->failure;
    // An abort from a limit raises this same error but has already set its own failure, so only an
    // abort from elsewhere becomes `cancelled`.
    if (result.failure == FetchResult::Failure::none && reply->error() == QNetworkReply::OperationCanceledError)
      result.failure = FetchResult::Failure::cancelled;
    if (result.failure == FetchResult::Failure::none)
      if (auto reason = incompleteAnswer(*reply, result.status, state->body.size())) {
        result.failure = FetchResult::Failure::transport;
        state->reason = *reason;
      }
    result.errorText = state->reason;
    if (result.failure == FetchResult::Failure::none) result.body = std::move(state->body);
    // A context that has been destroyed, or was null from the start, means `done` is not called.
    if (ctx) done(result);
  });
  return reply;
}

}  // namespace zazur::platform
