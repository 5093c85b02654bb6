#pragma once
// The TLS side of the phone-link parameters on Qt: TLS 1.2 only, the one
// pre-shared-key cipher suite, no certificates, TCP keep-alive.

#include "core/phonelink/CatchKeys.h"

#include <QSslConfiguration>

class QAbstractSocket;
class QSslPreSharedKeyAuthenticator;

namespace zazur::platform::catchtls {

// The configuration of every phone-link socket (client and server side).
QSslConfiguration configuration();
// Whether this Qt/OpenSSL build offers the cipher suite at all.
bool isSupported();
// Keep-alive on, first probe after `idleSeconds` of silence.
void applyKeepAlive(QAbstractSocket& socket, int idleSeconds);
// Gives the key only for the protocol's identity; any other identity gets no
// key and the handshake fails.
void answerServer(QSslPreSharedKeyAuthenticator& auth, const CatchTlsParameters& parameters);
void answerClient(QSslPreSharedKeyAuthenticator& auth, const CatchTlsParameters& parameters);

}  // namespace zazur::platform::catchtls
