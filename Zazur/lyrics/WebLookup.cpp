#include "Zazur/lyrics/WebLookup.h"

#include "core/shell/MainThread.h"

#include <QNetworkAccessManager>
#include <QNetworkRequest>

namespace zazur {

void LookupHandle::cancel() {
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
  QNetworkReply* reply = session->get(request);
  if (handle) handle->attach(reply);
  QPointer<QObject> ctx = context;
  QObject::connect(reply, &QNetworkReply::finished, reply, [reply, ctx, done = std::move(done)] {
    HttpAnswer answer;
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (status.isValid()) answer.status = status.toInt();
    answer.error = reply->error();
    answer.body = reply->readAll();
    reply->deleteLater();
    if (ctx) postToMain(ctx, [done, answer] { done(answer); });
  });
}

}  // namespace zazur
