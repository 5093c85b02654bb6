// Quitting while a phone is connected: receiving is on, a phone on the
// network has completed its handshake and keeps its connection open without
// a word. At a log-out (SIGTERM) Zazur ends that connection and exits 0
// within its short wait for the phone link, leaving nothing of the link's
// thread behind (a sanitized build reports OpenSSL state of a thread that
// was still winding down at exit).

#include "Rig.h"

#include "core/phonelink/CatchKeys.h"
#include "platform/SecretServiceKeychain.h"
#include "platform/phonelink/CatchClient.h"
#include "support/PrivateAvahi.h"

#include <QElapsedTimer>
#include <QFile>

#include <gtest/gtest.h>

#include <csignal>
#include <optional>

using namespace zazur::journey;

namespace {

const QString kCode = QStringLiteral("7K3M-Q9XD-2VBN-H4TR-8WZC");

QString readAll(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// This Mac's service on this machine, once avahi-browse resolves it
// ("=;iface;protocol;name;type;domain;host;address;port;txt").
std::optional<zazur::CatchEndpoint> macService(const zazur::test::PrivateAvahi& avahi) {
  for (const QString& line : avahi.browseResolved(QString::fromLatin1(zazur::CatchKeys::serviceType))) {
    if (!line.contains(QLatin1String("\"r=mac\""))) continue;
    const QStringList fields = line.split(QLatin1Char(';'));
    if (fields.size() < 9 || fields[8].toUInt() == 0) continue;
    return zazur::CatchEndpoint{QStringLiteral("127.0.0.1"), quint16(fields[8].toUInt()), fields[3]};
  }
  return std::nullopt;
}

}  // namespace

TEST(Quit, AtALogOutWhileAPhoneIsConnected) {
  zazur::test::PrivateAvahi avahi;
  ASSERT_TRUE(avahi.available()) << avahi.whyNot().toStdString();
  const QString systemBus = avahi.environment().value(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"));
  if (!systemBus.isEmpty()) qputenv("DBUS_SYSTEM_BUS_ADDRESS", systemBus.toUtf8());

  Rig rig({.keyring = Keyring::unlocked, .defaults = {{QStringLiteral("catchEnabled"), true}}, .notch = true});
  ASSERT_TRUE(rig.ready()) << rig.why().toStdString();
  // The pairing code the user chose earlier, in the desktop's keyring.
  qputenv("DBUS_SESSION_BUS_ADDRESS", rig.busAddress().toUtf8());
  {
    auto keyring = zazur::platform::SecretServiceKeychain::connect();
    ASSERT_TRUE(keyring) << "no Secret Service on the rig's bus";
    ASSERT_TRUE(keyring->add(QStringLiteral("app.zazur.catch"), QStringLiteral("pairingCode"), kCode.toUtf8()));
  }
  rig.startZazur();

  std::optional<zazur::CatchEndpoint> mac;
  ASSERT_TRUE(rig.waitFor([&] { return (mac = macService(avahi)).has_value(); },
                          QStringLiteral("the Mac is seen on the network"), 3 * patience))
      << "Zazur never advertised itself";
  // The phone: connected, greeted, and then silent.
  zazur::platform::CatchLink phone(*mac, *zazur::CatchConnection::parameters(kCode));
  ASSERT_TRUE(phone.open()) << "the phone could not connect";
  ASSERT_TRUE(zazur::platform::CatchClient::handshake(
      phone, {QStringLiteral("phone-journey"), QStringLiteral("iPhone da Journey"), QStringLiteral("1.0")}))
      << "the Mac did not welcome the phone";

  ASSERT_EQ(::kill(pid_t(rig.zazur(0).pid()), SIGTERM), 0);
  QElapsedTimer quitting;
  quitting.start();
  EXPECT_EQ(rig.zazur(0).waitForExit(patience), 0) << "Zazur did not quit cleanly";
  rig.note(QStringLiteral("quit in %1 ms").arg(quitting.elapsed()));
  // The phone's connection was ended by the Mac.
  EXPECT_EQ(phone.nextFrame().error(), zazur::CatchClientFailure::connectionFailed());
  const QString log = readAll(rig.outputDir() + QStringLiteral("/zazur-1.log"));
  EXPECT_FALSE(log.contains(QStringLiteral("still running at the end"))) << log.toStdString();
}
