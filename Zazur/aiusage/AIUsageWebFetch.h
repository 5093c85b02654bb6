#pragma once
// One usage request through the shared network session, bounded in time (a
// hard deadline for the whole exchange) and in size (the answer is dropped
// as soon as it grows past the limit, whatever its Content-Length says).
// Redirects are followed only within the same origin, so a token never
// travels to another host.

#include "Zazur/aiusage/AIUsageSources.h"

#include <QByteArray>
#include <QNetworkReply>
#include <QObject>
#include <QPointer>

#include <functional>
#include <optional>

class QNetworkAccessManager;

namespace zazur {

struct AIUsageHttpResult {
  enum class Failure { none, network, timeout, tooLarge };
  std::optional<int> status;
  QByteArray body;
  QByteArray retryAfter;
  Failure failure = Failure::none;
};

struct AIUsageWebLimits {
  int timeoutMs = 15000;
  qint64 maxAnswerBytes = 2 * 1024 * 1024;
};

// Starts the request; `done` runs once on the GUI thread while `context`
// lives. The returned reply may be aborted (done then reports a failure).
QPointer<QNetworkReply> fetchUsage(QNetworkAccessManager& session, const AIUsageRequest& request,
                                   const AIUsageWebLimits& limits, QObject* context,
                                   std::function<void(const AIUsageHttpResult&)> done);

// The outcome of an exchange that reached the server: the tool's reading of
// a 200 answer, else the failure its status means; an answer over the size
// limit is a bad response. Time-outs and network failures (result.failure)
// are the caller's to show.
AIUsageOutcome interpretUsageAnswer(const AIUsageRequest& request, const AIUsageHttpResult& result, const QDateTime& now);

}  // namespace zazur
