#pragma once
// A small HTTP/1.1 server on 127.0.0.1 for tests of web clients, plain or
// over TLS with a self-signed certificate made at start (for 127.0.0.1 and
// "localhost"). It runs on a thread of its own, so a client may block the
// test's thread while it waits. Each request gets the handler's response and
// the connection is closed; requests are recorded.
//
//   test::LocalHttpServer server(test::LocalHttpServer::Tls);
//   server.setHandler([](const auto& request) { return test::HttpResponse::ok("image/png", bytes); });
//   client.fetch(server.url("/art.png"), server.caCertificates());

#include <QByteArray>
#include <QList>
#include <QSslCertificate>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace zazur::test {

struct HttpRequest {
  QByteArray method;
  QByteArray path;  // with the query
  std::vector<std::pair<QByteArray, QByteArray>> headers;
  QByteArray header(const QByteArray& name) const;
};

struct HttpResponse {
  int status = 200;
  std::vector<std::pair<QByteArray, QByteArray>> headers;
  QByteArray body;
  // Never answers and keeps the connection open (a server that hangs).
  bool hangs = false;
  // Sends no Content-Length: the body ends when the connection closes.
  bool omitsLength = false;

  // How the body goes out, for tests of slow, cut-off and huge answers. The
  // announced Content-Length is always the full length.
  int trickleIntervalMs = 0;  // one byte per interval
  qint64 cutAfterBytes = -1;  // the connection closes after this many body bytes
  qint64 fillerBytes = 0;     // this many 'x' bytes follow the body, sent as the client reads them

  static HttpResponse ok(const QByteArray& contentType, QByteArray body);
  static HttpResponse trickling(QByteArray body, int intervalMs);
  static HttpResponse cutOff(QByteArray body, qint64 afterBytes);
  static HttpResponse huge(qint64 bytes);
  static HttpResponse redirect(const QUrl& location, int status = 302);
  static HttpResponse withStatus(int code);
  static HttpResponse hanging();
};

class LocalHttpServer {
 public:
  enum Mode { Plain, Tls };
  using Handler = std::function<HttpResponse(const HttpRequest&)>;

  explicit LocalHttpServer(Mode mode = Plain);
  ~LocalHttpServer();
  LocalHttpServer(const LocalHttpServer&) = delete;
  LocalHttpServer& operator=(const LocalHttpServer&) = delete;

  void setHandler(Handler handler);
  quint16 port() const;
  // "http(s)://127.0.0.1:<port><path>"; `host` may be "localhost".
  QUrl url(const QString& path, const QString& host = QStringLiteral("127.0.0.1")) const;
  // The server's certificate, for a client to trust.
  QList<QSslCertificate> caCertificates() const;
  std::vector<HttpRequest> requests() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace zazur::test
