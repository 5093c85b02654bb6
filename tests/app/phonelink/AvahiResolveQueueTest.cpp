// The directory's resolves against a stand-in Avahi daemon on a private bus:
// a peer on the network announces hundreds of services of the phone's type
// that never resolve (the daemon answers each with its timeout error, late),
// and the daemon, as Avahi does, refuses a client more resolves at once than
// its object cap. The real phone, announced after them, is still found.

#include "core/phonelink/CatchKeys.h"
#include "platform/phonelink/AvahiServiceDirectory.h"

#include "support/PrivateSessionBus.h"
#include "support/TempHome.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVirtualObject>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>

using namespace zazur;
using namespace zazur::platform;

namespace {

const QString kAvahi = QStringLiteral("org.freedesktop.Avahi");
const QString kBrowserPath = QStringLiteral("/Client1/ServiceBrowser1");
const QString kType = QString::fromLatin1(CatchKeys::serviceType);
const QString kPhone = QStringLiteral("iPhone de Ana");

// The daemon: one service browser; resolves of the decoys end with Avahi's
// timeout error after `decoyDelayMs`, the phone's resolve is answered at once;
// more than `objectCap` resolves of one client at a time are refused.
class StandInAvahi : public QDBusVirtualObject {
 public:
  static constexpr int objectCap = 64;
  static constexpr int decoys = 300;
  static constexpr int decoyDelayMs = 1500;

  explicit StandInAvahi(const QString& address)
      : bus_(QDBusConnection::connectToBus(address, QStringLiteral("stand-in-avahi"))) {
    registered_ = bus_.registerVirtualObject(QStringLiteral("/"), this, QDBusConnection::SubPath);
    thread_.start();
    moveToThread(&thread_);
    registered_ = registered_ && bus_.registerService(kAvahi);
  }
  ~StandInAvahi() override {
    bus_.unregisterService(kAvahi);
    bus_.unregisterObject(QStringLiteral("/"), QDBusConnection::UnregisterTree);
    thread_.quit();
    thread_.wait();
    QDBusConnection::disconnectFromBus(QStringLiteral("stand-in-avahi"));
  }
  bool isRegistered() const { return registered_; }
  int refused() const { return refused_; }

  QString introspect(const QString&) const override { return {}; }
  bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
    const QString member = message.member();
    if (member == QLatin1String("ServiceBrowserNew")) {
      connection.send(message.createReply(QVariant::fromValue(QDBusObjectPath(kBrowserPath))));
      // The peer's services come first, then the phone's.
      QMetaObject::invokeMethod(
          this,
          [this] {
            for (int i = 0; i < decoys; ++i) announce(QStringLiteral("Decoy %1").arg(i));
            announce(kPhone);
          },
          Qt::QueuedConnection);
      return true;
    }
    if (member == QLatin1String("ResolveService")) {
      const QVariantList a = message.arguments();
      const QString name = a.value(2).toString();
      if (inFlight_ >= objectCap) {
        ++refused_;
        connection.send(message.createErrorReply(QStringLiteral("org.freedesktop.Avahi.TooManyObjectsError"),
                                                 QStringLiteral("Too many objects")));
        return true;
      }
      if (name != kPhone) {
        ++inFlight_;
        QMetaObject::invokeMethod(
            this,
            [this, message] {
              QTimer::singleShot(decoyDelayMs, this, [this, message] {
                --inFlight_;
                bus_.send(message.createErrorReply(QStringLiteral("org.freedesktop.Avahi.TimeoutError"),
                                                   QStringLiteral("Timeout reached")));
              });
            },
            Qt::QueuedConnection);
        return true;
      }
      QDBusArgument txt;
      txt.beginArray(QMetaType::fromType<QByteArray>());
      txt << QByteArray("k=abc") << QByteArray("r=iphone");
      txt.endArray();
      connection.send(message.createReply(QVariantList{a.value(0), a.value(1), name, a.value(3), a.value(4),
                                                       QStringLiteral("iphone.local"), 0,
                                                       QStringLiteral("192.168.1.20"), QVariant::fromValue(quint16(45124)),
                                                       QVariant::fromValue(txt), 0u}));
      return true;
    }
    connection.send(message.createReply());  // Free and the like
    return true;
  }

 private:
  void announce(const QString& name) {
    auto signal = QDBusMessage::createSignal(kBrowserPath, QStringLiteral("org.freedesktop.Avahi.ServiceBrowser"),
                                             QStringLiteral("ItemNew"));
    signal.setArguments({2, 0, name, kType, QStringLiteral("local"), 0u});
    bus_.send(signal);
  }

  QDBusConnection bus_;
  QThread thread_;
  bool registered_ = false;
  std::atomic<int> inFlight_{0};
  std::atomic<int> refused_{0};
};

}  // namespace

TEST(AvahiResolveQueue, ThePhoneIsFoundBehindHundredsOfServicesThatNeverResolve) {
  test::PrivateSessionBus bus;
  ASSERT_TRUE(bus.available()) << "no dbus-daemon for a private bus";
  StandInAvahi avahi(bus.address());
  ASSERT_TRUE(avahi.isRegistered());
  auto connection = QDBusConnection::connectToBus(bus.address(), QStringLiteral("directory"));
  ASSERT_TRUE(connection.isConnected());
  {
    AvahiServiceDirectory directory(connection);
    std::optional<ServiceRecord> phone;
    QString failure;
    Subscription browser = directory.browse(
        kType,
        [&](const ServiceDirectory::Results& results) {
          for (const auto& r : results)
            if (r.name == kPhone) phone = r;
        },
        [&](const QString& error) { failure = error; });
    // A round of resolves takes the decoys' delay; the phone, 301st, is
    // reached after about ten rounds: generous for a busy machine.
    EXPECT_TRUE(test::waitUntil([&] { return phone.has_value(); }, 120'000))
        << "the phone was never resolved; " << avahi.refused() << " resolves were refused by the daemon";
    EXPECT_TRUE(failure.isEmpty()) << failure.toStdString();
    if (phone) {
      EXPECT_EQ(phone->port, 45124);
      EXPECT_EQ(phone->host, QStringLiteral("192.168.1.20"));
      EXPECT_EQ(phone->txt.value(QStringLiteral("r")), QStringLiteral("iphone"));
    }
    // Never more at once than the daemon allows a client.
    EXPECT_EQ(avahi.refused(), 0);
  }
  QDBusConnection::disconnectFromBus(QStringLiteral("directory"));
}
