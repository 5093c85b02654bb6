#pragma once
// This Mac's listening side of the phone link: a TLS listener (pre-shared key
// derived from the pairing code), an advertised service whose text record
// carries the discovery tag, and one CatchSession per accepted connection.
// Everything runs on the server's own thread "app.zazur.catch.server"; the
// handlers and onFailure are called there. No call on another thread ever
// waits for that thread: start() reports through its completion, cancel() and
// the destructor only schedule work. The end of the application joins it
// (JoinedThreads), cutting the sessions still open near the end of its bound.

#include "core/phonelink/CatchKeys.h"
#include "core/phonelink/CatchSession.h"
#include "platform/phonelink/ServiceDirectory.h"

#include <QHostAddress>
#include <QString>

#include <expected>
#include <functional>
#include <memory>
#include <optional>

namespace zazur::platform {

// How many connections the listener holds, from the process's descriptor
// limit: the total leaves a quarter of the descriptors (at least 256) to the
// rest of the program (files, D-Bus, sound, windows), and one peer address
// gets a sixteenth of that, between 4 and 64, so that no peer on the network
// can hold every slot.
struct CatchConnectionLimits {
  int total = 0;
  int perPeer = 0;
  bool operator==(const CatchConnectionLimits&) const = default;
};
CatchConnectionLimits catchConnectionLimits(long long descriptorLimit);
// The limits for the process's current soft descriptor limit.
CatchConnectionLimits currentCatchConnectionLimits();

struct CatchServerOptions {
  QHostAddress address = QHostAddress::Any;  // where the listener binds
  quint16 port = 0;                          // 0: any free port
  // Where the service is advertised; none advertises nothing.
  std::shared_ptr<ServiceDirectory> directory;
  QString advertisedHost = QStringLiteral("127.0.0.1");
  // A connection that has not finished its TLS handshake by then is dropped,
  // so idle connections from anyone on the network cannot hold the listener.
  int handshakeTimeoutMs = 5'000;
  // Connections held at once (in their handshake or in a session); one more
  // is closed as soon as it is accepted. Likewise past the cap of its peer
  // address.
  int maxConnections = currentCatchConnectionLimits().total;
  int maxConnectionsPerPeer = currentCatchConnectionLimits().perPeer;
};

class CatchServer {
 public:
  struct Failure {
    enum class Code { notStarted, invalidCode };
    Code code = Code::notStarted;
    QString description;  // notStarted: why the listener did not start
    bool operator==(const Failure&) const = default;
  };
  using Options = CatchServerOptions;

  // Builds a server whose listener is not started yet. Fails with
  // invalidCode when the pairing code yields no parameters or text record.
  static std::expected<std::unique_ptr<CatchServer>, Failure> create(const QString& code,
                                                                     std::optional<QString> serviceName,
                                                                     CatchRole role, QString incomingFolder,
                                                                     CatchServerHandlers handlers,
                                                                     Options options = {});
  ~CatchServer();  // cancels
  CatchServer(const CatchServer&) = delete;
  CatchServer& operator=(const CatchServer&) = delete;

  // Told about listener failures after start() has reported its port. Set
  // before start(); called on the server's thread.
  std::function<void(const QString& description)> onFailure;

  // Starts listening once; `completion` runs on the server's thread with the
  // port, or with notStarted ("cancelled" when cancel() came first).
  void start(std::function<void(std::expected<quint16, Failure>)> completion);
  // Stops listening and ends every session (each closes after what it has
  // written). Any thread; never waits.
  void cancel();

  // Live sessions (tests).
  std::size_t sessionCount() const;

  static QString removedReason() { return CatchRefusals::removedReason(); }
  static QString notSavedReason() { return CatchRefusals::notSavedReason(); }

  struct Core;

 private:
  CatchServer(std::shared_ptr<Core> core, std::shared_ptr<ServiceDirectory> directory);
  std::shared_ptr<Core> core_;
  // Kept on the owner's thread: the core, which may end on the server's
  // thread, only borrows it.
  std::shared_ptr<ServiceDirectory> directory_;
};

}  // namespace zazur::platform
