#pragma once
// The service directory on the local network, through the Avahi daemon over
// D-Bus (org.freedesktop.Avahi on the system bus): an advertisement is an
// entry group holding one service (the machine's own host name, so peers
// reach its LAN addresses) with the record's text entries; a browser is a
// service browser whose items are resolved to an address, a port and the text
// record. A service seen on several interfaces or protocols is one result,
// with a LAN IPv4 address preferred over IPv6 and over loopback.
//
// All D-Bus work happens on the main thread without blocking it (every call
// is asynchronous); advertise() may be called from any thread. When the
// daemon goes away, running browsers fail; advertisements come back by
// themselves when it returns, and recovery watchers are told so that they
// browse again.

#include "platform/phonelink/ServiceDirectory.h"

#include <QDBusConnection>

#include <memory>

namespace zazur::platform {

class AvahiServiceDirectory final : public ServiceDirectory {
 public:
  explicit AvahiServiceDirectory(QDBusConnection bus = QDBusConnection::systemBus());
  ~AvahiServiceDirectory() override;

  // Whether an Avahi daemon owns its name on `bus` (quick: one name lookup).
  static bool isAvailable(const QDBusConnection& bus = QDBusConnection::systemBus());

  Subscription advertise(ServiceRecord record) override;
  Subscription browse(const QString& type, std::function<void(const Results&)> onResults,
                      std::function<void(const QString& error)> onFailure) override;
  // Runs when the daemon (re)appears on the bus.
  Subscription watchRecovery(std::function<void()> onRecovered) override;

  struct Agent;

 private:
  std::shared_ptr<Agent> agent_;
};

// The service directory the application uses: Avahi on the system bus (also
// when its daemon starts later), else, without a system bus, the process's
// own directory (nothing leaves this machine then).
std::shared_ptr<ServiceDirectory> makeLocalNetworkServiceDirectory();

// This machine's address on the local network: the first IPv4 address of an
// interface that is up, running, not loopback and can multicast; loopback
// when there is none.
QString localNetworkAddress();

}  // namespace zazur::platform
