// The persistent keychain against a real Secret Service: a private session
// bus with its own keyring daemon in a temporary home, run as a child
// process of this test executable.
#include "platform/SecretServiceKeychain.h"

#include <QCoreApplication>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace zazur::platform;

namespace {
constexpr char kChildVariable[] = "ZAZUR_SECRET_SERVICE_CHILD";
}

// Runs only inside the private session (see below).
TEST(SecretServiceKeychain, RoundTripInsideAPrivateSession) {
  if (qEnvironmentVariableIsEmpty(kChildVariable)) GTEST_SKIP() << "run by PersistsInTheDesktopKeyring";
  auto keychain = SecretServiceKeychain::connect();
  ASSERT_TRUE(keychain);
  EXPECT_TRUE(keychain->isPersistent());
  const QByteArray secret("\x00\x01 segredo \xff", 12);
  EXPECT_EQ(keychain->read("app.zazur.test", "a").error().code, KeychainError::Code::notFound);
  ASSERT_TRUE(keychain->add("app.zazur.test", "a", secret).has_value());
  EXPECT_EQ(keychain->add("app.zazur.test", "a", secret).error().code, KeychainError::Code::duplicateItem);
  EXPECT_EQ(keychain->read("app.zazur.test", "a").value(), secret);
  EXPECT_EQ(keychain->read("app.zazur.test", "b").error().code, KeychainError::Code::notFound);
  ASSERT_TRUE(keychain->update("app.zazur.test", "a", "novo").has_value());
  EXPECT_EQ(SecretServiceKeychain::connect()->read("app.zazur.test", "a").value(), QByteArray("novo"));
  ASSERT_TRUE(keychain->remove("app.zazur.test", "a").has_value());
  EXPECT_EQ(keychain->remove("app.zazur.test", "a").error().code, KeychainError::Code::notFound);
  EXPECT_TRUE(std::dynamic_pointer_cast<SecretServiceKeychain>(makeApplicationKeychain()));
}

TEST(SecretServiceKeychain, PersistsInTheDesktopKeyring) {
  if (!qEnvironmentVariableIsEmpty(kChildVariable)) GTEST_SKIP();
  const QString runSession = QStandardPaths::findExecutable(QStringLiteral("dbus-run-session"));
  const QString daemon = QStandardPaths::findExecutable(QStringLiteral("gnome-keyring-daemon"));
  if (runSession.isEmpty() || daemon.isEmpty()) GTEST_SKIP() << "no private Secret Service available";
  QTemporaryDir home;
  QProcess child;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("HOME"), home.path());
  env.insert(QStringLiteral("XDG_DATA_HOME"), home.path() + QStringLiteral("/share"));
  env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.path());
  env.insert(QString::fromLatin1(kChildVariable), QStringLiteral("1"));
  env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
  child.setProcessEnvironment(env);
  child.setProcessChannelMode(QProcess::MergedChannels);
  const QString script = QStringLiteral("printf test | \"$1\" --unlock --components=secrets >/dev/null && exec \"$2\" "
                                        "--gtest_filter=SecretServiceKeychain.RoundTripInsideAPrivateSession");
  child.start(runSession, {QStringLiteral("--"), QStringLiteral("sh"), QStringLiteral("-c"), script,
                           QStringLiteral("sh"), daemon, QCoreApplication::applicationFilePath()});
  ASSERT_TRUE(child.waitForFinished(30'000));
  const QString output = QString::fromUtf8(child.readAll());
  EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
  EXPECT_TRUE(output.contains(QStringLiteral("[  PASSED  ] 1 test"))) << output.toStdString();
}
