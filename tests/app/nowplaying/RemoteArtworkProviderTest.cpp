/*
 * Checks which artwork addresses the provider accepts and which downloads it keeps, first on
 * address strings alone and then against a local TLS server. The handler serves one path per rule,
 * and a refusal shows as an empty result. Request counts and captured log lines tell a refusal
 * before the request from one after it.
 */
#include "Zazur/nowplaying/RemoteArtworkProvider.h"

#include "support/LocalHttpServer.h"
#include "core/shell/SerialQueue.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

using namespace zazur;
using test::HttpResponse;
using test::LocalHttpServer;

namespace {

// Replaces the default host with the loopback address and adds the server's own CA, without which
// the TLS handshake would fail.
RemoteArtworkProvider providerFor(const LocalHttpServer& server) {
  RemoteArtworkProvider::Options o;
  o.host = QStringLiteral("127.0.0.1");
  o.extraCertificates = server.caCertificates();
  return RemoteArtworkProvider(o);
}

QString str(const QUrl& u) { return u.toString(); }

}  // namespace

TEST(RemoteArtworkProvider, OnlyHttpsFromTheExactHost) {
  RemoteArtworkProvider p;
  EXPECT_TRUE(p.isTrusted(QStringLiteral("https://i.scdn.co/image/ab67616d")));
  // 443 is the https default port, so writing it out changes nothing.
  EXPECT_TRUE(p.isTrusted(QStringLiteral("https://i.scdn.co:443/image/x")));
  // Each differs from the accepted form in scheme, host, letter case or user info. Text before an
  // @ is user info, so the real host is what follows it.
  for (const char* bad : {"http://i.scdn.co/image/x", "https://I.SCDN.CO/image/x", "https://i.scdn.co.example.com/x",
                          "https://user@i.scdn.co/x", "https://i.scdn.co@evil.example/x", "https://i.scdn.co:1@evil.example/x", "HTTPS://i.scdn.co/x", "ftp://i.scdn.co/x", "https://other/x"})
    EXPECT_FALSE(p.isTrusted(QString::fromLatin1(bad))) << bad;
  EXPECT_FALSE(p.artwork(std::nullopt));
  EXPECT_FALSE(p.artwork(QStringLiteral("not a url")));
}

TEST(RemoteArtworkProvider, DownloadRulesAgainstALocalServer) {
  test::LogCapture logs;
  LocalHttpServer server(LocalHttpServer::Tls);
  // The size limit is inclusive: 2,000,000 bytes pass, and one more in /big.jpg is refused.
  const QByteArray exact(2'000'000, 'j');
  server.setHandler([&](const test::HttpRequest& r) -> HttpResponse {
    if (r.path == "/exact.jpg") return HttpResponse::ok("image/jpeg", exact);
    if (r.path == "/big.jpg") return HttpResponse::ok("image/jpeg", exact + "x");
    if (r.path == "/page") return HttpResponse::ok("text/html; charset=utf-8", "<html>");
    if (r.path == "/missing.png") return HttpResponse{404, {{"Content-Type", "image/png"}}, "x"};
    if (r.path == "/away") return HttpResponse::redirect(server.url(QStringLiteral("/exact.jpg"), QStringLiteral("localhost")));
    if (r.path == "/moved") return HttpResponse::redirect(server.url(QStringLiteral("/small.png")));
    if (r.path == "/small.png") return HttpResponse::ok("image/png", "PNG!");
    return HttpResponse::withStatus(404);
  });
  auto provider = providerFor(server);

  EXPECT_EQ(provider.artwork(str(server.url(QStringLiteral("/exact.jpg")))), exact);
  EXPECT_FALSE(provider.artwork(str(server.url(QStringLiteral("/big.jpg")))));
  EXPECT_FALSE(provider.artwork(str(server.url(QStringLiteral("/page")))));
  EXPECT_FALSE(provider.artwork(str(server.url(QStringLiteral("/missing.png")))));
  EXPECT_EQ(provider.artwork(str(server.url(QStringLiteral("/moved")))), QByteArray("PNG!"));
  // From the now-playing queue's plain thread as well.
  std::optional<QByteArray> fromQueue;
  // sync() returns after the lambda has run, so fromQueue can be read on the next line.
  SerialQueue(QStringLiteral("test.artwork")).sync([&] { fromQueue = provider.artwork(str(server.url(QStringLiteral("/small.png")))); });
  EXPECT_EQ(fromQueue, QByteArray("PNG!"));
  const auto before = server.requests().size();
  EXPECT_FALSE(provider.artwork(str(server.url(QStringLiteral("/away")))));
  EXPECT_EQ(server.requests().size(), before + 1) << "the redirect to another host is not followed";
  // One each for /big.jpg, /page, /missing.png and /away.
  EXPECT_EQ(logs.messages(QStringLiteral("Artwork")).count(QStringLiteral("Artwork download rejected")), 4);

  // Plain http is refused before any request.
  LocalHttpServer plain;
  auto plainProvider = providerFor(plain);
  // The host matches here, so the scheme alone causes the refusal.
  EXPECT_FALSE(plainProvider.artwork(str(plain.url(QStringLiteral("/exact.jpg")))));
  EXPECT_TRUE(plain.requests().empty());
}
