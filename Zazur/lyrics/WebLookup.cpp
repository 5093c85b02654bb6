/*
 * Performs a bounded GET and folds the ways it can end into one answer of status, error and body.
 * Both the early refusal and the finished fetch post that answer to the main thread, so callers
 * see the same order of events either way.
 */
#include "Zazur/lyrics/WebLookup.h"

#include "core/shell/MainThread.h"
#include "platform/BoundedFetch.h"

#include <QNetworkAccessManager>
#include <QNetworkRequest>

namespace zazur {

void LookupHandle::cancel() {
  // Set before the abort, since Qt can report the finished reply from inside abort() and handlers
  // must already see the cancellation.
  cancelled_ = true;
  if (reply_) reply_->abort();
}

void webGet(QNetworkAccessManager* session, const QUrl& url, int timeoutMs, const std::shared_ptr<LookupHandle>& handle,
            QObject* context, std::function<void(const HttpAnswer&)> done) {
  if (!session || !url.isValid() || (handle && handle->isCancelled())) {
    HttpAnswer failed;
    failed.error = handle && handle->isCancelled() ? QNetworkReply::OperationCanceledError
                                                   : QNetworkReply::ProtocolInvalidOperationError;
    postToMain(context, [done = std::move(done), failed] { done(failed); });
    return;
  }
  QNetworkRequest request(url);
  request.setTransferTimeout(timeoutMs);
  request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::PreferNetwork);
  request.setHeader(QNetworkRequest::UserAgentHeader, QByteArrayLiteral("Zazur"));
  // The time-out bounds the whole lookup, not only the pause between bytes.
  const platform::FetchLimits limits{webLookupMaxBytes, timeoutMs / 1000.0};
  QPointer<QObject> ctx = context;
  QNetworkReply* reply =
      platform::boundedGet(*session, request, limits, context, [ctx, done = std::move(done)](const platform::FetchResult& r) {
        using Failure = platform::FetchResult::Failure;
        HttpAnswer answer;
        answer.status = r.status;
        answer.body = r.body;
        switch (r.failure) {
          case Failure::none: answer.error = r.networkError; break;
          case Failure::cancelled: answer.error = QNetworkReply::OperationCanceledError; break;
          case Failure::timedOut: answer.error = QNetworkReply::TimeoutError; break;
          // No bare size failure exists among Qt's codes, so an oversized body is reported as a
          // content error.
          case Failure::tooLarge: answer.error = QNetworkReply::UnknownContentError; break;
          case Failure::transport:
            // A transport failure without a Qt error still needs one, or an answer with status 200
            // would pass isOK().
            answer.error = r.networkError == QNetworkReply::NoError ? QNetworkReply::RemoteHostClosedError : r.networkError;
            break;
        }
        // The context may be destroyed before the fetch ends; the answer is then dropped.
        if (ctx) postToMain(ctx, [done, answer] { done(answer); });
      });
  if (handle) handle->attach(reply);
}

}  // namespace zazur
