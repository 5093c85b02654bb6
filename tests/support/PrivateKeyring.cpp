/*
 * Runs gnome-keyring-daemon on a private session bus with a temporary home, and points this
 * process at that bus. The constructor does it all in order: bus, address, keyring daemon,
 * password, then a wait for the secrets name. The environment variable changes only once the
 * service answers, and the destructor puts the old value back. A step that fails sets whyNot_ and
 * returns, leaving the destructor to end what was started.
 */
#include "support/PrivateKeyring.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QDeadlineTimer>
#include <QDir>
#include <QStandardPaths>
#include <QThread>

#include <csignal>
#include <sys/prctl.h>

namespace zazur::test {

namespace {
const QString kSecrets = QStringLiteral("org.freedesktop.secrets");
// The constructor and lock() both connect under this name, so they share one connection.
const QString kConnection = QStringLiteral("zazur-test-keyring");

// SIGTERM first, SIGKILL after 5 s, then a short wait so the process is reaped.
void endProcess(QProcess& p) {
  if (p.state() == QProcess::NotRunning) return;
  p.terminate();
  if (!p.waitForFinished(5000)) p.kill();
  p.waitForFinished(2000);
}
}  // namespace

// The old address is saved before anything else, as the destructor restores it after a failed
// start too.
PrivateKeyring::PrivateKeyring() : previousAddress_(qgetenv("DBUS_SESSION_BUS_ADDRESS")) {
  const QString dbus = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
  const QString daemon = QStandardPaths::findExecutable(QStringLiteral("gnome-keyring-daemon"));
  if (dbus.isEmpty() || daemon.isEmpty()) {
    whyNot_ = QStringLiteral("dbus-daemon or gnome-keyring-daemon is not installed (packages dbus, gnome-keyring)");
    return;
  }
  if (!home_.isValid()) {
    whyNot_ = QStringLiteral("no temporary home");
    return;
  }
  // These two folders become XDG_DATA_HOME and XDG_RUNTIME_DIR below, so keyring files and sockets
  // stay out of the user's own folders.
  QDir(home_.path()).mkpath(QStringLiteral("share/keyrings"));
  QDir(home_.path()).mkpath(QStringLiteral("run"));
  // The XDG rules ask for a runtime folder that its owner alone can access (mode 0700).
  QFile::setPermissions(home_.filePath(QStringLiteral("run")), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                                  QFileDevice::ExeOwner);

  // Both die with the test process, also when it is killed.
  bus_.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
  keyring_.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
  bus_.setProgram(dbus);
  // --nofork keeps the bus our direct child, so it can be ended and gets the death signal; its
  // address comes on stdout.
  bus_.setArguments({QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--nopidfile"),
                     QStringLiteral("--print-address=1")});
  bus_.setStandardErrorFile(QProcess::nullDevice());
  bus_.start(QIODevice::ReadOnly);
  if (!bus_.waitForStarted(5000)) {
    whyNot_ = QStringLiteral("a private session bus could not be started");
    return;
  }
  // Reads until the newline, since the address may come in pieces, and gives up after 5 s without
  // output.
  QByteArray line;
  while (!line.contains('\n') && bus_.waitForReadyRead(5000)) line += bus_.readAllStandardOutput();
  address_ = QString::fromUtf8(line).trimmed().section(QLatin1Char('\n'), 0, 0);
  if (address_.isEmpty()) {
    whyNot_ = QStringLiteral("the private session bus gave no address");
    return;
  }

  // For the daemon alone; this process keeps its own HOME and XDG folders.
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("HOME"), home_.path());
  env.insert(QStringLiteral("XDG_DATA_HOME"), home_.filePath(QStringLiteral("share")));
  env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home_.filePath(QStringLiteral("run")));
  env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), address_);
  env.remove(QStringLiteral("DISPLAY"));  // no prompt window: a prompt is dismissed at once
  keyring_.setProcessEnvironment(env);
  keyring_.setProgram(daemon);
  // --unlock reads the login keyring's password from stdin and makes the
  // keyring with it when there is none.
  keyring_.setArguments({QStringLiteral("--foreground"), QStringLiteral("--unlock"),
                         QStringLiteral("--components=secrets")});
  keyring_.setProcessChannelMode(QProcess::MergedChannels);
  keyring_.start();
  if (!keyring_.waitForStarted(5000)) {
    whyNot_ = QStringLiteral("gnome-keyring-daemon could not be started");
    return;
  }
  // Goes out without a newline; closing the channel below marks the end of the password.
  keyring_.write(password);
  keyring_.waitForBytesWritten(5000);  // no event loop runs here to write it
  keyring_.closeWriteChannel();

  // Opened by address, because the environment variable still names the old bus here.
  QDBusConnection bus = QDBusConnection::connectToBus(address_, kConnection);
  const QDeadlineTimer deadline(30'000);
  bool up = false;
  // A started process does not yet own its bus name, so this polls for it for up to 30 s and stops
  // early if the daemon exits. waitForReadyRead() is the pause between tries and also keeps the
  // process state current, as no event loop runs.
  while (!deadline.hasExpired() && keyring_.state() == QProcess::Running) {
    if (bus.isConnected() && bus.interface() && bus.interface()->isServiceRegistered(kSecrets).value()) {
      up = true;
      break;
    }
    keyring_.waitForReadyRead(50);
  }
  if (!up) {
    whyNot_ = QStringLiteral("gnome-keyring-daemon did not take its bus name: %1")
                  .arg(QString::fromUtf8(keyring_.readAll()).trimmed().right(300));
    return;
  }
  // Affects session bus connections opened from now on; one that was opened earlier stays on its
  // old bus. Create the fixture before the code under test connects.
  qputenv("DBUS_SESSION_BUS_ADDRESS", address_.toUtf8());
}

// Locks the login keyring, the one --unlock opened. True means the service answered without an
// error within 10 s.
bool PrivateKeyring::lock() {
  if (!available()) return false;
  QDBusConnection bus = QDBusConnection::connectToBus(address_, kConnection);
  QDBusMessage call = QDBusMessage::createMethodCall(kSecrets, QStringLiteral("/org/freedesktop/secrets"),
                                                     QStringLiteral("org.freedesktop.Secret.Service"),
                                                     QStringLiteral("Lock"));
  call.setArguments({QVariant::fromValue(QList<QDBusObjectPath>{
      QDBusObjectPath(QStringLiteral("/org/freedesktop/secrets/collection/login"))})});
  const QDBusMessage reply = bus.call(call, QDBus::Block, 10'000);
  return reply.type() == QDBusMessage::ReplyMessage;
}

// The connection is closed before its bus ends, and the keyring daemon stops before the bus it is
// on. An old address that was empty or unset is restored as unset.
PrivateKeyring::~PrivateKeyring() {
  QDBusConnection::disconnectFromBus(kConnection);
  endProcess(keyring_);
  endProcess(bus_);
  if (previousAddress_.isEmpty())
    qunsetenv("DBUS_SESSION_BUS_ADDRESS");
  else
    qputenv("DBUS_SESSION_BUS_ADDRESS", previousAddress_);
}

}  // namespace zazur::test
