/*
 * Fetches an image over HTTPS while the calling thread waits in a local event loop, and returns
 * its bytes or nothing. The address check runs on the reference first and again on each redirect
 * target. Signal handlers gather the body and abort the reply on a bad redirect or too much data,
 * and the conditions after the loop decide whether the gathered bytes are handed back.
 */
#include "Zazur/nowplaying/RemoteArtworkProvider.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslConfiguration>
#include <QTimer>

namespace zazur {

bool RemoteArtworkProvider::isTrusted(const QString& text) const {
  // Compared as written: QUrl would lower-case the scheme and the host.
  const QString prefix = QStringLiteral("https://") + options_.host;
  if (!text.startsWith(prefix)) return false;
  // The host must end where the prefix ends. With the default host the prefix has 17 characters,
  // so the character at index 17, if there is one, must open a port, path, query or fragment; a
  // longer host name that merely begins the same way fails here.
  if (text.size() > prefix.size() && !QStringLiteral("/:?#").contains(text.at(prefix.size()))) return false;
  const QUrl url(text, QUrl::StrictMode);
  // The parsed URL is checked too, because a colon after the host may introduce a password: in
  // "host:x@other" the real host is "other". QUrl gives the host in lower case, hence toLower().
  return url.isValid() && url.scheme() == QLatin1String("https") && url.userInfo().isEmpty() &&
         url.host() == options_.host.toLower();
}

std::optional<QByteArray> RemoteArtworkProvider::artwork(const std::optional<QString>& reference) {
  if (!reference) return std::nullopt;
  if (!isTrusted(*reference)) return std::nullopt;
  const QUrl url(*reference, QUrl::StrictMode);

  // One manager per download: an ephemeral session on the calling thread.
  QNetworkAccessManager manager;
  manager.setCookieJar(nullptr);
  // With this policy the reply waits at a redirect until redirectAllowed is emitted, which the
  // handler below does after checking the target.
  manager.setRedirectPolicy(QNetworkRequest::UserVerifiedRedirectPolicy);
  QNetworkRequest request(url);
  request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
  request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
  request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
  // This timeout restarts whenever bytes move, so a slow trickle could outlast it; the deadline
  // timer bounds the whole download.
  request.setTransferTimeout(options_.timeoutMs);
  if (!options_.extraCertificates.isEmpty()) {
    QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
    ssl.addCaCertificates(options_.extraCertificates);
    request.setSslConfiguration(ssl);
  }

  QNetworkReply* reply = manager.get(request);
  QByteArray body;
  bool oversized = false;
  QEventLoop loop;
  QTimer deadline;
  deadline.setSingleShot(true);
  QObject::connect(&deadline, &QTimer::timeout, reply, &QNetworkReply::abort);
  QObject::connect(reply, &QNetworkReply::redirected, reply, [this, reply](const QUrl& target) {
    if (isTrusted(target.toString(QUrl::FullyEncoded)))
      emit reply->redirectAllowed();
    else
      reply->abort();  // not followed: the download ends without data
  });
  QObject::connect(reply, &QNetworkReply::readyRead, reply, [&] {
    // Reads at most one byte past the limit, which is enough to prove the body too large: with
    // 1,999,000 bytes held, up to 1,001 more are taken, and 2,000,001 triggers the abort.
    body += reply->read(maxBytes + 1 - body.size());
    if (body.size() > maxBytes) {
      oversized = true;
      reply->abort();
    }
  });
  // A declared length over the limit ends the download before the body is gathered. Without that
  // header the count in readyRead decides.
  QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [&] {
    const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
    if (length.isValid() && length.toLongLong() > maxBytes) {
      oversized = true;
      reply->abort();
    }
  });
  QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
  deadline.start(options_.timeoutMs);
  // A reply that has already finished will not emit finished again, so entering the loop then
  // would wait forever.
  if (!reply->isFinished()) loop.exec();
  // Takes what is still buffered after the last readyRead, under the same one-byte-over cap.
  if (!oversized && reply->error() == QNetworkReply::NoError) body += reply->read(maxBytes + 1 - body.size());

  const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
  // Drops parameters: "image/png; q=1" becomes "image/png".
  const QString type = reply->header(QNetworkRequest::ContentTypeHeader).toString().section(QLatin1Char(';'), 0, 0).trimmed();
  const bool accepted = !oversized && reply->error() == QNetworkReply::NoError && status == 200 &&
                        type.startsWith(QLatin1String("image/")) && !body.isEmpty() && body.size() <= maxBytes;
  reply->deleteLater();
  if (!accepted) {
    log_.notice(QStringLiteral("Artwork download rejected"));
    return std::nullopt;
  }
  return body;
}

}  // namespace zazur
