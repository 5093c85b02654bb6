// Discovery on the local network through a real Avahi daemon: this Mac's
// service is seen by avahi-browse with its text record, and the sender's
// browser finds a phone that another program publishes (and loses it when
// that program stops). The daemon runs on a private system bus.
#include "Zazur/phonelink/PhoneSender.h"
#include "core/phonelink/CatchKeys.h"
#include "core/shell/Crypto.h"
#include "platform/phonelink/AvahiServiceDirectory.h"

#include "support/PrivateAvahi.h"
#include "support/TempHome.h"

#include <QHostAddress>
#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

using namespace zazur;
using namespace zazur::platform;

namespace {
const QString kType = QString::fromLatin1(CatchKeys::serviceType);

QStringList browseOnce(const test::PrivateAvahi& avahi) { return avahi.browseResolved(kType); }
}  // namespace

TEST(AvahiDiscovery, TheMacIsSeenOnTheNetworkAndThePhoneIsFound) {
  test::PrivateAvahi avahi;
  ASSERT_TRUE(avahi.available()) << avahi.whyNot().toStdString();
  ASSERT_FALSE(QStandardPaths::findExecutable(QStringLiteral("avahi-browse")).isEmpty())
      << "avahi-browse is not installed (package avahi-utils)";

  // Names of this run only, so that other machines on a shared network
  // cannot be mistaken for ours.
  const QString run = QString::fromLatin1(crypto::randomBytes(4).toHex());
  const QString macName = QStringLiteral("ZazurMac-") + run;
  const QString phoneName = QStringLiteral("ZazurPhone-") + run;
  CatchPairingCode pairing(std::make_shared<InMemoryKeychain>());
  pairing.ensureCode();
  const QString code = *pairing.code.value();
  const QString tag = *CatchKeys::discoveryTag(code);

  // Another program on this machine already has the Mac's name: ours takes
  // the daemon's alternative.
  QProcess squatter;
  squatter.setProcessEnvironment(avahi.environment());
  squatter.start(QStringLiteral("avahi-publish"), {QStringLiteral("-s"), macName, kType, QStringLiteral("45999")});
  ASSERT_TRUE(squatter.waitForStarted(5000));
  ASSERT_TRUE(test::waitUntil(
      [&] {
        const QStringList lines = browseOnce(avahi);
        return std::any_of(lines.begin(), lines.end(), [](const QString& l) { return l.contains(QStringLiteral(";45999;")); });
      },
      60'000));

  auto directory = std::make_shared<AvahiServiceDirectory>(avahi.bus());
  Subscription ad = directory->advertise({macName, kType, *CatchKeys::txt(code, CatchRole::mac), {}, 45123});

  // avahi-browse sees the service with both text entries and the port.
  QString line;
  ASSERT_TRUE(test::waitUntil(
      [&] {
        for (const QString& l : browseOnce(avahi))
          if (l.contains(macName) && l.contains(QStringLiteral(";45123;"))) line = l;
        return !line.isEmpty();
      },
      60'000))
      << "avahi-browse never saw " << macName.toStdString();
  EXPECT_TRUE(line.contains(QStringLiteral("\"k=") + tag + QLatin1Char('"'))) << line.toStdString();
  EXPECT_TRUE(line.contains(QStringLiteral("\"r=mac\""))) << line.toStdString();

  // Our own browser resolves it at a LAN address where the machine has one.
  std::optional<ServiceRecord> mine;
  Subscription browser = directory->browse(
      kType,
      [&](const ServiceDirectory::Results& results) {
        for (const auto& r : results)
          if (r.port == 45123) mine = r;
      },
      [](const QString&) {});
  ASSERT_TRUE(test::waitUntil([&] { return mine.has_value(); }, 30'000));
  EXPECT_EQ(mine->name, macName + QStringLiteral(" #2"));
  EXPECT_EQ(mine->txt, *CatchKeys::txt(code, CatchRole::mac));
  if (localNetworkAddress() != QLatin1String("127.0.0.1")) {
    EXPECT_FALSE(QHostAddress(mine->host).isLoopback()) << mine->host.toStdString();
  }
  browser.cancel();

  // A phone published by another program is found by the sender; this Mac's
  // own service (role "mac") is passed over.
  PhoneSender sender(pairing, PlatformDeviceIdentity{QStringLiteral("Mac"), QStringLiteral("1")}, directory);
  sender.setEnabled(true);
  QProcess phone;
  phone.setProcessEnvironment(avahi.environment());
  phone.start(QStringLiteral("avahi-publish"),
              {QStringLiteral("-s"), phoneName, kType, QStringLiteral("45124"), QStringLiteral("k=") + tag,
               QStringLiteral("r=iphone")});
  ASSERT_TRUE(phone.waitForStarted(5000));
  ASSERT_TRUE(test::waitUntil([&] { return sender.phone.value().has_value(); }, 60'000));
  EXPECT_EQ(sender.phone.value()->name, phoneName);
  EXPECT_EQ(sender.phone.value()->endpoint.port, 45124);
  EXPECT_FALSE(sender.phone.value()->endpoint.host.isEmpty());

  squatter.terminate();
  squatter.waitForFinished(5000);

  // The phone leaves the network.
  phone.terminate();
  phone.waitForFinished(5000);
  EXPECT_TRUE(test::waitUntil([&] { return !sender.phone.value().has_value(); }, 60'000));
}

TEST(AvahiDiscovery, ADaemonThatStartsLaterGetsTheAdvertisement) {
  test::PrivateAvahi avahi(/*daemonLater=*/true);
  ASSERT_TRUE(avahi.available()) << "no private system bus: " << avahi.whyNot().toStdString();
  ASSERT_FALSE(QStandardPaths::findExecutable(QStringLiteral("avahi-browse")).isEmpty())
      << "avahi-browse is not installed (package avahi-utils)";
  const QString name = QStringLiteral("ZazurLate-") + QString::fromLatin1(crypto::randomBytes(4).toHex());
  auto directory = std::make_shared<AvahiServiceDirectory>(avahi.bus());
  EXPECT_FALSE(AvahiServiceDirectory::isAvailable(avahi.bus()));
  Subscription ad = directory->advertise({name, kType, {{QStringLiteral("r"), QStringLiteral("mac")}}, {}, 45200});
  // The first attempt finds no daemon.
  for (int i = 0; i < 20; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  ASSERT_TRUE(avahi.startDaemon()) << avahi.whyNot().toStdString();
  EXPECT_TRUE(test::waitUntil(
      [&] {
        const QStringList lines = browseOnce(avahi);
        return std::any_of(lines.begin(), lines.end(),
                           [&](const QString& l) { return l.contains(name) && l.contains(QStringLiteral(";45200;")); });
      },
      60'000))
      << "the advertisement never reached the daemon that started later";
}

// Avahi restarts (upgrades, network changes): the sender's browser failed
// with it and browses again once the daemon is back, so the phone is found
// again without the user doing anything.
TEST(AvahiDiscovery, TheSenderFindsThePhoneAgainAfterAvahiRestarts) {
  test::PrivateAvahi avahi(/*daemonLater=*/true);
  ASSERT_TRUE(avahi.available()) << avahi.whyNot().toStdString();
  ASSERT_TRUE(avahi.startDaemon()) << avahi.whyNot().toStdString();
  const QString phoneName = QStringLiteral("ZazurPhone-") + QString::fromLatin1(crypto::randomBytes(4).toHex());
  CatchPairingCode pairing(std::make_shared<InMemoryKeychain>());
  pairing.ensureCode();
  const QString tag = *CatchKeys::discoveryTag(*pairing.code.value());
  auto directory = std::make_shared<AvahiServiceDirectory>(avahi.bus());
  PhoneSender sender(pairing, PlatformDeviceIdentity{QStringLiteral("Mac"), QStringLiteral("1")}, directory);
  sender.setEnabled(true);
  auto publishPhone = [&](QProcess& phone) {
    phone.setProcessEnvironment(avahi.environment());
    phone.start(QStringLiteral("avahi-publish"), {QStringLiteral("-s"), phoneName, kType, QStringLiteral("45301"),
                                                  QStringLiteral("k=") + tag, QStringLiteral("r=iphone")});
    return phone.waitForStarted(5000);
  };
  QProcess phone;
  ASSERT_TRUE(publishPhone(phone));
  ASSERT_TRUE(test::waitUntil([&] { return sender.phone.value().has_value(); }, 60'000));

  avahi.stopDaemon();
  phone.waitForFinished(10'000);  // avahi-publish ends with its daemon
  if (phone.state() != QProcess::NotRunning) phone.kill();
  phone.waitForFinished(5000);
  for (int i = 0; i < 20; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  ASSERT_TRUE(avahi.startDaemon()) << avahi.whyNot().toStdString();
  QProcess again;
  ASSERT_TRUE(publishPhone(again));
  EXPECT_TRUE(test::waitUntil(
      [&] { return sender.phone.value().has_value() && sender.phone.value()->endpoint.port == 45301 &&
                   sender.browserCode().has_value(); },
      60'000));
  // The phone found is one the new browser resolved: it leaves with the publisher.
  again.terminate();
  again.waitForFinished(5000);
  EXPECT_TRUE(test::waitUntil([&] { return !sender.phone.value().has_value(); }, 60'000));
}
