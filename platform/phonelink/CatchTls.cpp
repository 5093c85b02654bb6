/*
 * Sets up the TLS configuration shared by both ends and answers the pre-shared-key requests of
 * each side, with the suite name read once from a default CatchTlsParameters so that the support
 * check and the configuration agree.
 */
#include "platform/phonelink/CatchTls.h"

#include <QAbstractSocket>
#include <QSslCipher>
#include <QSslPreSharedKeyAuthenticator>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

namespace zazur::platform::catchtls {

namespace {
const QString& cipherName() {
  static const QString name = CatchTlsParameters{}.cipher;
  return name;
}
}  // namespace

QSslConfiguration configuration() {
  QSslConfiguration c = QSslConfiguration::defaultConfiguration();
  c.setProtocol(QSsl::TlsV1_2);
  c.setCiphers({QSslCipher(cipherName(), QSsl::TlsV1_2)});
  // No certificates are exchanged with this suite, so there is nothing to verify; holding the same
  // key is what proves the peer.
  c.setPeerVerifyMode(QSslSocket::VerifyNone);
  c.setCaCertificates({});
  c.setAllowedNextProtocols({});
  c.setPreSharedKeyIdentityHint({});
  return c;
}

bool isSupported() {
  for (const QSslCipher& c : QSslConfiguration::supportedCiphers())
    if (c.name() == cipherName()) return true;
  return false;
}

void applyKeepAlive(QAbstractSocket& socket, int idleSeconds) {
  socket.setSocketOption(QAbstractSocket::KeepAliveOption, 1);
  const qintptr fd = socket.socketDescriptor();
  // Without a descriptor (-1) there is no system socket to set the idle time on, so call this once
  // the socket is connected.
  if (fd < 0) return;
  int idle = idleSeconds;
  ::setsockopt(int(fd), IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof idle);
}

void answerServer(QSslPreSharedKeyAuthenticator& auth, const CatchTlsParameters& parameters) {
  if (auth.identity() != parameters.identity) return;
  auth.setPreSharedKey(parameters.psk);
}

void answerClient(QSslPreSharedKeyAuthenticator& auth, const CatchTlsParameters& parameters) {
  auth.setIdentity(parameters.identity);
  auth.setPreSharedKey(parameters.psk);
}

}  // namespace zazur::platform::catchtls
