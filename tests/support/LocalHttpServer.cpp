/*
 * Answers HTTP requests on a worker thread and can play out slow, cut-off, oversized or silent
 * responses. The constructor makes the identity for TLS, starts the thread and blocks until the
 * listening socket and its port exist there. Each connection then goes through Impl::serve, which
 * parses the header block, records the request, runs the handler and writes the response head, and
 * on to Impl::send, which chooses how the body leaves. The test's thread and the worker share the
 * handler and the request list under one mutex.
 */
#include "support/LocalHttpServer.h"

#include <QHostAddress>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <QTcpServer>
#include <QThread>
#include <QTimer>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <mutex>

namespace zazur::test {

// Names match in any letter case, as HTTP asks, and the first match wins. A missing header gives a
// null QByteArray, which compares equal to an empty value.
QByteArray HttpRequest::header(const QByteArray& name) const {
  for (const auto& [k, v] : headers)
    if (k.compare(name, Qt::CaseInsensitive) == 0) return v;
  return {};
}

HttpResponse HttpResponse::ok(const QByteArray& contentType, QByteArray body) {
  return HttpResponse{200, {{"Content-Type", contentType}}, std::move(body)};
}
HttpResponse HttpResponse::redirect(const QUrl& location, int status) {
  return HttpResponse{status, {{"Location", location.toEncoded()}}, {}};
}
HttpResponse HttpResponse::withStatus(int code) { return HttpResponse{code, {}, {}}; }
HttpResponse HttpResponse::trickling(QByteArray body, int intervalMs) {
  HttpResponse r = ok("application/json", std::move(body));
  r.trickleIntervalMs = intervalMs;
  return r;
}
// With a 100-byte body and afterBytes 10, the client reads "Content-Length: 100", gets 10 bytes
// and then sees the connection close.
HttpResponse HttpResponse::cutOff(QByteArray body, qint64 afterBytes) {
  HttpResponse r = ok("application/json", std::move(body));
  r.cutAfterBytes = afterBytes;
  return r;
}
// The body stays empty, so the announced length is 0 + bytes and the whole payload is filler.
HttpResponse HttpResponse::huge(qint64 bytes) {
  HttpResponse r = ok("application/json", {});
  r.fillerBytes = bytes;
  return r;
}
HttpResponse HttpResponse::hanging() {
  HttpResponse r;
  r.hangs = true;
  return r;
}

namespace {

// A fresh EC key and a self-signed certificate for 127.0.0.1 and localhost.
std::pair<QSslCertificate, QSslKey> makeIdentity() {
  EVP_PKEY* key = EVP_EC_gen("P-256");
  X509* cert = X509_new();
  // The field counts from zero: 2 means X.509 v3, the version that allows extensions.
  X509_set_version(cert, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
  // The start lies an hour back, so a small clock difference does not make the certificate "not
  // yet valid"; it ends 24 hours from now.
  X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert), 86400);
  X509_set_pubkey(cert, key);
  X509_NAME* name = X509_get_subject_name(cert);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
  X509_set_issuer_name(cert, name);
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
  // Clients compare the host they dialled with subjectAltName, so both the IP and the DNS form are
  // listed. CA:TRUE lets the same certificate act as the trust root.
  for (const char* ext : {"subjectAltName", "basicConstraints"}) {
    const char* value = std::string_view(ext) == "subjectAltName" ? "IP:127.0.0.1,DNS:localhost" : "critical,CA:TRUE";
    if (X509_EXTENSION* e = X509V3_EXT_conf(nullptr, &ctx, ext, value)) {
      // X509_add_ext stores a copy, so the extension is still ours to free.
      X509_add_ext(cert, e, -1);
      X509_EXTENSION_free(e);
    }
  }
  // The signature covers the fields set above, so it has to come after the last change to them.
  X509_sign(cert, key, EVP_sha256());

  auto toPem = [](auto write) {
    BIO* bio = BIO_new(BIO_s_mem());
    write(bio);
    char* data = nullptr;
    const long len = BIO_get_mem_data(bio, &data);
    // The bytes belong to the BIO, so they are copied out before it is freed.
    QByteArray out(data, int(len));
    BIO_free(bio);
    return out;
  };
  // PEM text carries the identity from OpenSSL's objects to Qt's; after that the OpenSSL ones can
  // be freed.
  const QByteArray certPem = toPem([&](BIO* b) { PEM_write_bio_X509(b, cert); });
  const QByteArray keyPem = toPem([&](BIO* b) { PEM_write_bio_PrivateKey(b, key, nullptr, nullptr, 0, nullptr, nullptr); });
  X509_free(cert);
  EVP_PKEY_free(key);
  return {QSslCertificate(certPem, QSsl::Pem), QSslKey(keyPem, QSsl::Ec, QSsl::Pem)};
}

QByteArray reason(int status) {
  switch (status) {
    case 200: return "OK";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 401: return "Unauthorized";
    case 404: return "Not Found";
    case 429: return "Too Many Requests";
    case 500: return "Internal Server Error";
    default: return "Status";
  }
}

}  // namespace

struct LocalHttpServer::Impl {
  Mode mode;
  QThread thread;
  QTcpServer* server = nullptr;  // lives on `thread`
  quint16 port = 0;
  QSslCertificate certificate;
  QSslKey key;
  // Guards handler and requests. The port and the identity are read without it: they are set
  // before the constructor returns and stay unchanged.
  mutable std::mutex mutex;
  Handler handler = [](const HttpRequest&) { return HttpResponse::withStatus(404); };
  std::vector<HttpRequest> requests;

  void serve(QTcpSocket* socket) {
    // Shared by all runs of the lambda below, because a header block may arrive in several reads.
    auto buffer = std::make_shared<QByteArray>();
    QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer] {
      buffer->append(socket->readAll());
      const qsizetype end = buffer->indexOf("\r\n\r\n");
      if (end < 0) return;
      const QList<QByteArray> lines = buffer->left(end).split('\n');
      buffer->clear();
      HttpRequest request;
      // "GET /a?b=1 HTTP/1.1" gives the method "GET" and the path "/a?b=1"; value() yields an
      // empty string for a part that is absent.
      const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
      request.method = first.value(0);
      request.path = first.value(1);
      for (int i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].trimmed();
        const qsizetype colon = line.indexOf(':');
        if (colon > 0) request.headers.emplace_back(line.left(colon).trimmed(), line.mid(colon + 1).trimmed());
      }
      Handler h;
      {
        std::lock_guard lock(mutex);
        requests.push_back(request);
        // The handler is copied and then called without the lock, so it may itself call
        // setHandler() or requests(), and a slow one does not block the test's thread there.
        h = handler;
      }
      const HttpResponse response = h(request);
      if (response.hangs) return;
      QByteArray out = "HTTP/1.1 " + QByteArray::number(response.status) + ' ' + reason(response.status) + "\r\n";
      for (const auto& [k, v] : response.headers) out += k + ": " + v + "\r\n";
      if (!response.omitsLength)
        out += "Content-Length: " + QByteArray::number(response.body.size() + response.fillerBytes) + "\r\n";
      out += "Connection: close\r\n\r\n";
      socket->write(out);
      send(socket, response);
    });
  }

  // The modes are tried in this order: trickle, cut, then plain body with optional filler. A
  // response that sets several gets the first that applies.
  static void send(QTcpSocket* socket, const HttpResponse& response) {
    if (response.trickleIntervalMs > 0) {
      // A child of the socket, so a client that leaves early takes the timer with it.
      auto* timer = new QTimer(socket);
      auto next = std::make_shared<qsizetype>(0);
      // A 3-byte body at 50 ms goes out at about 50, 100 and 150 ms; the tick at 200 ms finds
      // nothing left and closes.
      QObject::connect(timer, &QTimer::timeout, socket, [socket, timer, next, body = response.body] {
        if (*next >= body.size()) {
          timer->stop();
          socket->disconnectFromHost();
          return;
        }
        socket->write(body.mid((*next)++, 1));
      });
      timer->start(response.trickleIntervalMs);
      return;
    }
    if (response.cutAfterBytes >= 0) {
      socket->write(response.body.left(response.cutAfterBytes));
      // disconnectFromHost() lets the pending bytes go out before it closes, so the client does
      // get the part written above.
      socket->disconnectFromHost();
      return;
    }
    socket->write(response.body);
    if (response.fillerBytes <= 0) {
      socket->disconnectFromHost();
      return;
    }
    // The filler goes out as the client takes it, never all in memory.
    auto left = std::make_shared<qint64>(response.fillerBytes);
    // Tops the socket's queue up to about 256 KiB in pieces of at most 64 KiB, and runs again
    // whenever some of it has been written. 200,000 bytes go out as three full pieces and one of
    // 3,392. If the client disconnects, the loop stops.
    auto refill = [socket, left] {
      constexpr qint64 chunk = 64 * 1024;
      while (*left > 0 && socket->bytesToWrite() < 4 * chunk && socket->state() == QAbstractSocket::ConnectedState) {
        const qint64 n = std::min(chunk, *left);
        socket->write(QByteArray(qsizetype(n), 'x'));
        *left -= n;
      }
      // Zero becomes -1 so that the bytesWritten signals still to come do not close the connection
      // a second time.
      if (*left == 0) {
        *left = -1;
        socket->disconnectFromHost();
      }
    };
    QObject::connect(socket, &QTcpSocket::bytesWritten, socket, refill);
    if (auto* ssl = qobject_cast<QSslSocket*>(socket))
      QObject::connect(ssl, &QSslSocket::encryptedBytesWritten, socket, refill);
    refill();
  }
};

LocalHttpServer::LocalHttpServer(Mode mode) : impl_(std::make_unique<Impl>()) {
  impl_->mode = mode;
  if (mode == Tls) std::tie(impl_->certificate, impl_->key) = makeIdentity();
  impl_->thread.setObjectName(QStringLiteral("test.http"));
  impl_->thread.start();
  // Owns the server object on the worker thread. It is created without a parent, as moveToThread()
  // requires.
  auto* context = new QObject();
  context->moveToThread(&impl_->thread);
  // Blocks until the lambda has run on the worker, so port() and url() are valid as soon as the
  // constructor returns.
  QMetaObject::invokeMethod(
      context,
      [this, context] {
        Impl* d = impl_.get();
        if (d->mode == Tls) {
          auto* ssl = new QSslServer(context);
          QSslConfiguration conf = QSslConfiguration::defaultConfiguration();
          conf.setLocalCertificate(d->certificate);
          conf.setPrivateKey(d->key);
          // The server asks the client for no certificate.
          conf.setPeerVerifyMode(QSslSocket::VerifyNone);
          ssl->setSslConfiguration(conf);
          QObject::connect(ssl, &QSslServer::pendingConnectionAvailable, ssl, [d, ssl] {
            while (QTcpSocket* s = ssl->nextPendingConnection()) d->serve(s);
          });
          d->server = ssl;
        } else {
          auto* tcp = new QTcpServer(context);
          QObject::connect(tcp, &QTcpServer::newConnection, tcp, [d, tcp] {
            while (QTcpSocket* s = tcp->nextPendingConnection()) d->serve(s);
          });
          d->server = tcp;
        }
        // Port 0 lets the system pick a free one, so servers running side by side do not collide;
        // the number is known only after listen().
        d->server->listen(QHostAddress::LocalHost, 0);
        d->port = d->server->serverPort();
        // Deletes the server and its sockets with the context as the thread ends, before wait() in
        // the destructor returns.
        QObject::connect(&d->thread, &QThread::finished, context, &QObject::deleteLater);
      },
      Qt::BlockingQueuedConnection);
}

LocalHttpServer::~LocalHttpServer() {
  impl_->thread.quit();
  impl_->thread.wait();
}

void LocalHttpServer::setHandler(Handler handler) {
  std::lock_guard lock(impl_->mutex);
  impl_->handler = std::move(handler);
}

quint16 LocalHttpServer::port() const { return impl_->port; }

QUrl LocalHttpServer::url(const QString& path, const QString& host) const {
  QUrl u;
  u.setScheme(impl_->mode == Tls ? QStringLiteral("https") : QStringLiteral("http"));
  u.setHost(host);
  u.setPort(impl_->port);
  u.setPath(path);
  return u;
}

QList<QSslCertificate> LocalHttpServer::caCertificates() const {
  // A Plain server makes no certificate, so the list is empty.
  if (impl_->certificate.isNull()) return {};
  return {impl_->certificate};
}

// Returns a copy taken under the lock. A request is recorded before its handler runs, so it is
// listed even if the answer hangs.
std::vector<HttpRequest> LocalHttpServer::requests() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->requests;
}

}  // namespace zazur::test
