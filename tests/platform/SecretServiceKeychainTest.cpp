// The persistent keychain against a real Secret Service: gnome-keyring on a
// private session bus in a temporary home (tests/support/PrivateKeyring).
// Each case runs in its own process, so the process's session bus can be the
// private one.
#include "platform/SecretServiceKeychain.h"

#include "support/PrivateKeyring.h"
#include "support/TempHome.h"

#include <QDBusConnection>
#include <QDBusObjectPath>
#include <QElapsedTimer>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>

using namespace zazur::platform;

namespace {

const QString kService = QStringLiteral("app.zazur.test");

// Stands in for the desktop's password prompt: it takes the keyring's
// request and never answers, as a prompt nobody types into.
class SilentPrompter : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.gnome.keyring.internal.Prompter")
 public:
  std::atomic<int> asked{0};
 public Q_SLOTS:
  // Counting the request is all that happens: nothing is sent back to the path it names, so the
  // keyring goes on waiting.
  void BeginPrompting(const QDBusObjectPath&) { ++asked; }
  // QtDBus picks a slot by its name and argument types, so the parameters have to fit the message
  // although they are unused.
  void PerformPrompt(const QDBusObjectPath&, const QString&, const QVariantMap&, const QString&) {}
  void StopPrompting(const QDBusObjectPath&) {}
};

}  // namespace

TEST(SecretServiceKeychain, RoundTripInsideAPrivateSession) {
  // The keyring comes first because connect() is given no address: it has to find the private bus
  // through the process itself.
  zazur::test::PrivateKeyring keyring;
  ASSERT_TRUE(keyring.available()) << keyring.whyNot().toStdString();
  auto keychain = SecretServiceKeychain::connect();
  ASSERT_TRUE(keychain);
  EXPECT_TRUE(keychain->isPersistent());
  // The length is spelled out because the secret starts with a NUL, where a plain C string would
  // end: 2 bytes, a space, 7 letters, a space and 0xff make 12. The last byte is not valid UTF-8,
  // so a keychain that treated secrets as text would fail here.
  const QByteArray secret("\x00\x01 segredo \xff", 12);
  EXPECT_EQ(keychain->read(kService, "a").error().code, KeychainError::Code::notFound);
  ASSERT_TRUE(keychain->add(kService, "a", secret).has_value());
  EXPECT_EQ(keychain->add(kService, "a", secret).error().code, KeychainError::Code::duplicateItem);
  EXPECT_EQ(keychain->read(kService, "a").value(), secret);
  EXPECT_EQ(keychain->read(kService, "b").error().code, KeychainError::Code::notFound);
  ASSERT_TRUE(keychain->update(kService, "a", "novo").has_value());
  // Read through a new connection, so the value has to come from the service and not from the
  // object that wrote it.
  EXPECT_EQ(SecretServiceKeychain::connect()->read(kService, "a").value(), QByteArray("novo"));
  ASSERT_TRUE(keychain->remove(kService, "a").has_value());
  EXPECT_EQ(keychain->remove(kService, "a").error().code, KeychainError::Code::notFound);
  EXPECT_TRUE(std::dynamic_pointer_cast<SecretServiceKeychain>(makeApplicationKeychain()));

  // The asynchronous forms, answered in the order they were made.
  QObject context;
  std::vector<QString> answers;
  // The returned callback runs long after write() has ended, so it copies the pointer `what` (a
  // string literal, which stays valid) and refers only to `answers`, which lives as long as the
  // test.
  auto write = [&](const char* what) {
    return [&answers, what](const Keychain::WriteResult& r) {
      answers.push_back(QString::fromLatin1(what) + (r ? QStringLiteral(" ok") : QStringLiteral(" ") +
                                                                                     QString::number(int(r.error().code))));
    };
  };
  // Hex keeps the bytes that are not text comparable; a failure shows the number of its error code
  // instead.
  auto read = [&](const Keychain::ReadResult& r) {
    answers.push_back(r ? QStringLiteral("read ") + QString::fromUtf8(r->toHex())
                        : QStringLiteral("read ") + QString::number(int(r.error().code)));
  };
  // Each answer depends on the calls before it, so the list proves the order of the work and not
  // just of the replies. "c" is absent, added, refused as a duplicate and read back; updating the
  // absent "d" creates nothing; store overwrites "c" with "sim"; the first remove succeeds and the
  // second finds nothing.
  keychain->readAsync(kService, "c", &context, read);
  keychain->addAsync(kService, "c", secret, &context, write("add"));
  keychain->addAsync(kService, "c", secret, &context, write("add"));
  keychain->readAsync(kService, "c", &context, read);
  keychain->updateAsync(kService, "d", "x", &context, write("update"));
  keychain->storeAsync(kService, "c", "sim", &context, write("store"));
  keychain->readAsync(kService, "c", &context, read);
  keychain->removeAsync(kService, "c", &context, write("remove"));
  keychain->removeAsync(kService, "c", &context, write("remove"));
  EXPECT_TRUE(answers.empty()) << "never answered inside the call";
  ASSERT_TRUE(zazur::test::waitUntil([&] { return answers.size() == 9; }));
  const int notFound = int(KeychainError::Code::notFound), duplicate = int(KeychainError::Code::duplicateItem);
  EXPECT_EQ(answers, (std::vector<QString>{
                         QStringLiteral("read %1").arg(notFound), "add ok", QStringLiteral("add %1").arg(duplicate),
                         QStringLiteral("read ") + QString::fromUtf8(secret.toHex()),
                         QStringLiteral("update %1").arg(notFound), "store ok", "read " + QString::fromUtf8(QByteArray("sim").toHex()),
                         "remove ok", QStringLiteral("remove %1").arg(notFound)}));
}

// A locked keyring asks for its password; until somebody answers, the caller
// goes on (its event loop runs), and ending the keychain dismisses the
// question instead of waiting for it.
TEST(SecretServiceKeychain, ALockedKeyringAsksWithoutHoldingUpTheCaller) {
  zazur::test::PrivateKeyring keyring;
  ASSERT_TRUE(keyring.available()) << keyring.whyNot().toStdString();
  SilentPrompter prompter;
  // The prompter gets a connection of its own to the private bus, under a name that lets the end
  // of the test close it.
  QDBusConnection bus = QDBusConnection::connectToBus(keyring.busAddress(), QStringLiteral("prompter"));
  ASSERT_TRUE(bus.registerObject(QStringLiteral("/org/gnome/keyring/Prompter"), &prompter,
                                 QDBusConnection::ExportAllSlots));
  // The name is claimed after the object is registered, so whoever finds the name also finds the
  // object behind it.
  ASSERT_TRUE(bus.registerService(QStringLiteral("org.gnome.keyring.SystemPrompter")));

  auto keychain = SecretServiceKeychain::connect();
  ASSERT_TRUE(keychain);
  // The item goes in before the lock, so the read below meets a secret that exists but cannot be
  // opened yet.
  ASSERT_TRUE(keychain->add(kService, "código", "7K3M").has_value());
  ASSERT_TRUE(keyring.lock());

  QObject context;
  bool answered = false;
  QElapsedTimer call;
  call.start();
  keychain->readAsync(kService, "código", &context, [&](const Keychain::ReadResult&) { answered = true; });
  EXPECT_LT(call.elapsed(), 1000);
  int ticks = 0;
  QTimer ticker;
  QObject::connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
  ticker.start(10);
  ASSERT_TRUE(zazur::test::waitUntil([&] { return prompter.asked > 0; })) << "the keyring never asked";
  // Twenty ticks of 10 ms take about 200 ms of a running event loop; a read that blocked this
  // thread would stop them.
  EXPECT_TRUE(zazur::test::waitUntil([&] { return ticks >= 20; }));
  EXPECT_FALSE(answered);

  QElapsedTimer end;
  end.start();
  // The read is still pending here. Nobody will ever answer the prompt, so an end that waited for
  // it would go past the limit.
  keychain.reset();
  EXPECT_LT(end.elapsed(), 5000);
  // Delivers whatever was still queued, so a late callback would show in the check that follows.
  QCoreApplication::processEvents();
  EXPECT_FALSE(answered) << "a dismissed question reports to nobody";
  QDBusConnection::disconnectFromBus(QStringLiteral("prompter"));
}

#include "SecretServiceKeychainTest.moc"
