#include "Zazur/aiusage/AIUsageWebFetch.h"

#include "platform/BoundedFetch.h"

#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QTimer>

#include <memory>

namespace zazur {

QPointer<QNetworkReply> fetchUsage(QNetworkAccessManager& session, const AIUsageRequest& request,
                                   const AIUsageWebLimits& limits, QObject* context,
                                   std::function<void(const AIUsageHttpResult&)> done) {
  QNetworkRequest r(request.url);
  r.setTransferTimeout(limits.timeoutMs);
  r.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::SameOriginRedirectPolicy);
  r.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
  r.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
  // The session's cookie jar neither adds to nor keeps this account's cookies.
  r.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
  r.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
  r.setHeader(QNetworkRequest::UserAgentHeader, QByteArrayLiteral("Zazur"));
  for (const auto& [name, value] : request.headers) r.setRawHeader(name, value);
  if (!request.token.isEmpty()) {
    switch (request.scheme) {
      case AIUsageRequest::Scheme::bearer: r.setRawHeader("Authorization", "Bearer " + request.token.reveal().toUtf8()); break;
      case AIUsageRequest::Scheme::token: r.setRawHeader("Authorization", "token " + request.token.reveal().toUtf8()); break;
      case AIUsageRequest::Scheme::cookie:
        r.setRawHeader("Cookie", request.cookieName + '=' + request.token.reveal().toUtf8());
        break;
    }
  }
  QNetworkReply* reply = request.method == "POST" ? session.post(r, request.body)
                                                   : session.sendCustomRequest(r, request.method, request.body);
  struct State {
    AIUsageHttpResult result;
    bool finished = false;
  };
  auto state = std::make_shared<State>();
  const qint64 maxBytes = limits.maxAnswerBytes;
  const auto overflow = [reply, state] {
    state->result.failure = AIUsageHttpResult::Failure::tooLarge;
    state->result.body.clear();
    reply->abort();
  };
  QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [reply, state, maxBytes, overflow] {
    const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
    if (length.isValid() && length.toLongLong() > maxBytes && state->result.failure == AIUsageHttpResult::Failure::none)
      overflow();
  });
  QObject::connect(reply, &QNetworkReply::readyRead, reply, [reply, state, maxBytes, overflow] {
    if (state->result.failure != AIUsageHttpResult::Failure::none) return;
    state->result.body += reply->read(maxBytes + 1 - state->result.body.size());
    if (state->result.body.size() > maxBytes) overflow();
  });
  auto* deadline = new QTimer(reply);
  deadline->setSingleShot(true);
  QObject::connect(deadline, &QTimer::timeout, reply, [reply, state] {
    if (state->result.failure == AIUsageHttpResult::Failure::none) state->result.failure = AIUsageHttpResult::Failure::timeout;
    reply->abort();
  });
  deadline->start(limits.timeoutMs);
  QPointer<QObject> ctx = context;
  QObject::connect(reply, &QNetworkReply::finished, reply, [reply, state, maxBytes, ctx, done = std::move(done)] {
    if (state->finished) return;
    state->finished = true;
    AIUsageHttpResult& result = state->result;
    if (result.failure == AIUsageHttpResult::Failure::none) {
      result.body += reply->read(maxBytes + 1 - result.body.size());
      if (result.body.size() > maxBytes) {
        result.failure = AIUsageHttpResult::Failure::tooLarge;
        result.body.clear();
      }
    }
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (status.isValid()) result.status = status.toInt();
    result.retryAfter = reply->rawHeader("Retry-After");
    // A body cut short (the connection lost after the status line, or fewer
    // bytes than announced) is a failed exchange, never an answer to decode.
    if (result.failure == AIUsageHttpResult::Failure::none && platform::incompleteAnswer(*reply, result.status, result.body.size())) {
      result.failure = reply->error() == QNetworkReply::TimeoutError || reply->error() == QNetworkReply::OperationCanceledError
                           ? AIUsageHttpResult::Failure::timeout
                           : AIUsageHttpResult::Failure::network;
      result.body.clear();
    }
    reply->deleteLater();
    if (ctx) done(result);
  });
  return reply;
}

AIUsageOutcome interpretUsageAnswer(const AIUsageRequest& request, const AIUsageHttpResult& result, const QDateTime& now) {
  switch (result.failure) {
    case AIUsageHttpResult::Failure::tooLarge: return std::unexpected(AIUsageFetchError::badResponse(0));
    case AIUsageHttpResult::Failure::timeout:
    case AIUsageHttpResult::Failure::network:  // the caller shows these as unavailable
    case AIUsageHttpResult::Failure::none: break;
  }
  const int status = result.status.value_or(0);
  if (status != 200) {
    if (request.statusMeaning)
      if (auto meaning = request.statusMeaning(status)) return std::unexpected(*meaning);
    return std::unexpected(AIUsageSources::failureForStatus(status, result.retryAfter));
  }
  if (!request.interpret) return std::unexpected(AIUsageFetchError::badResponse(0));
  return request.interpret(result.body, now);
}

}  // namespace zazur
