/*
 * Runs a private dbus-daemon and an avahi-daemon on it, or falls back to the machine's Avahi. The
 * constructor first takes a machine-wide lock file, then startPrivate() writes the bus
 * configuration, starts the bus and reads its address, and startDaemon() waits for avahi-daemon to
 * report that it is up. address_ steers the rest: when set, bus() and environment() point at the
 * private bus, and when empty, at the system's. A failure leaves its reason in whyNot_, which
 * available() reads.
 */
#include "support/PrivateAvahi.h"

#include <QDBusConnectionInterface>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <csignal>
#include <sys/prctl.h>
#include <unistd.h>


namespace zazur::test {

namespace {
// The sbin folders are often not in an ordinary user's PATH, though daemons are installed there.
QString findProgram(const QString& name) {
  QString path = QStandardPaths::findExecutable(name);
  if (path.isEmpty()) path = QStandardPaths::findExecutable(name, {QStringLiteral("/usr/sbin"), QStringLiteral("/sbin")});
  return path;
}

bool systemBusHasAvahi() {
  QDBusConnection system = QDBusConnection::systemBus();
  if (!system.isConnected() || !system.interface()) return false;
  const auto reply = system.interface()->isServiceRegistered(QStringLiteral("org.freedesktop.Avahi"));
  return reply.isValid() && reply.value();
}

// A daemon left behind by a test that was killed would hold the machine's
// one avahi-daemon pid file, and every later private daemon would refuse to
// start: the daemons die with the test process.
void dieWithTheTest(QProcess& p) {
  // Runs in the child between fork and exec, and the setting survives the exec. Linux sends the
  // signal when the thread that started the child ends, so the fixture belongs on a thread that
  // outlives it.
  p.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
}

// Asks with SIGTERM, kills after 5 s, then waits up to 2 s more so the process is reaped before
// the caller goes on.
void endProcess(QProcess& p) {
  if (p.state() == QProcess::NotRunning) return;
  p.terminate();
  if (!p.waitForFinished(5000)) p.kill();
  p.waitForFinished(2000);
}

// %1 becomes the temporary folder in which dbus-daemon creates its socket. The policy lets any
// user own any name, so avahi-daemon can claim its own without an installed policy file.
const char* kBusConfig = R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>system</type>
  <listen>unix:dir=%1</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow user="*"/>
    <allow own="*"/>
    <allow send_destination="*"/>
    <allow receive_sender="*"/>
  </policy>
</busconfig>
)";
}  // namespace

PrivateAvahi::PrivateAvahi(bool daemonLater)
    : turn_(QDir::tempPath() + QStringLiteral("/zazur-private-avahi.lock")) {
  // Zero turns off expiry by age, so a long test does not lose its lock to a waiting one.
  turn_.setStaleLockTime(0);  // a crashed holder's lock is taken over by its pid
  if (!turn_.tryLock(240'000)) {  // parallel runs of the suite take turns
    whyNot_ = QStringLiteral("another test's private avahi-daemon did not finish in time");
    return;
  }
  if (startPrivate(!daemonLater)) return;
  // The fallback clears both fields: an empty whyNot_ makes available() true, and an empty
  // address_ sends bus() and environment() to the system bus. With daemonLater it is skipped,
  // since the test wants to start and stop the daemon itself.
  if (!daemonLater && systemBusHasAvahi()) {
    whyNot_.clear();
    address_.clear();
  }
}

// Each failure sets whyNot_ and returns false. Processes already started are left to the
// destructor.
bool PrivateAvahi::startPrivate(bool withDaemon) {
  const QString avahi = findProgram(QStringLiteral("avahi-daemon"));
  const QString dbus = findProgram(QStringLiteral("dbus-daemon"));
  if (avahi.isEmpty() || dbus.isEmpty()) {
    whyNot_ = QStringLiteral("avahi-daemon or dbus-daemon is not installed (packages avahi-daemon, dbus)");
    return false;
  }
  if (!dir_.isValid()) {
    whyNot_ = QStringLiteral("no temporary folder for the private bus");
    return false;
  }
  const QString config = dir_.filePath(QStringLiteral("system-bus.conf"));
  QFile file(config);
  if (!file.open(QIODevice::WriteOnly)) {
    whyNot_ = QStringLiteral("the bus configuration cannot be written");
    return false;
  }
  file.write(QString::fromLatin1(kBusConfig).arg(dir_.path()).toUtf8());
  file.close();

  dieWithTheTest(bus_);
  bus_.setProgram(dbus);
  // --nofork keeps the daemon our direct child, so terminate() and the death signal reach it.
  // --print-address=1 writes the address to stdout, where it is read below.
  bus_.setArguments({QStringLiteral("--config-file=") + config, QStringLiteral("--nofork"),
                     QStringLiteral("--nopidfile"), QStringLiteral("--print-address=1")});
  bus_.setStandardErrorFile(QProcess::nullDevice());
  bus_.start(QIODevice::ReadOnly);
  if (!bus_.waitForStarted(5000)) {
    whyNot_ = QStringLiteral("a private system bus could not be started");
    return false;
  }
  // The address may arrive in pieces, so reading goes on until a newline, or until 5 s pass with
  // no output.
  QByteArray line;
  while (!line.contains('\n') && bus_.waitForReadyRead(5000)) line += bus_.readAllStandardOutput();
  address_ = QString::fromUtf8(line).trimmed().section(QLatin1Char('\n'), 0, 0);
  if (address_.isEmpty()) {
    whyNot_ = QStringLiteral("the private system bus gave no address");
    return false;
  }
  // Kept for startDaemon(), which may run later, and again after stopDaemon().
  avahiProgram_ = avahi;
  return !withDaemon || startDaemon();
}

// Needs the private bus from startPrivate(); without one it returns false at once. It sets up the
// process anew on each call, so it also serves for a restart.
bool PrivateAvahi::startDaemon() {
  if (address_.isEmpty() || avahiProgram_.isEmpty()) return false;
  dieWithTheTest(daemon_);
  // Switching user and changing the root folder need root rights, so these options let an ordinary
  // user run the daemon.
  const QStringList options{QStringLiteral("--no-drop-root"), QStringLiteral("--no-chroot"),
                            QStringLiteral("--no-rlimits"), QStringLiteral("--no-proc-title")};
  const QString unshare = findProgram(QStringLiteral("unshare"));
  if (::geteuid() == 0 && !unshare.isEmpty()) {
    // As root the daemon gets a private mount of its runtime folder, so its
    // pid file is its own: neither the machine's daemon nor one left behind
    // by another test run (other runs may not share our lock file) keeps it
    // from starting.
    const QString runtime = QStringLiteral("/run/avahi-daemon");
    daemon_.setProgram(unshare);
    // The shell sees "sh" as $0 and the runtime folder as $1; shift drops the folder, and exec
    // "$@" replaces the shell with avahi-daemon and its options. The process id stays the same
    // throughout, so terminate() reaches the daemon. Private propagation keeps the tmpfs out of
    // the machine's own mounts.
    daemon_.setArguments(QStringList{QStringLiteral("--mount"), QStringLiteral("--propagation"), QStringLiteral("private"),
                                     QStringLiteral("--"), QStringLiteral("sh"), QStringLiteral("-c"),
                                     QStringLiteral("mkdir -p \"$1\" && mount -t tmpfs tmpfs \"$1\" && shift && exec \"$@\""),
                                     QStringLiteral("sh"), runtime, avahiProgram_} +
                         options);
  } else {
    daemon_.setProgram(avahiProgram_);
    daemon_.setArguments(options);
  }
  daemon_.setProcessEnvironment(environment());
  daemon_.setProcessChannelMode(QProcess::MergedChannels);
  daemon_.start(QIODevice::ReadOnly);
  QByteArray output;
  const QDeadlineTimer deadline(60'000);  // probing the host name takes a while on a busy machine
  // The output is collected because the awaited text can be split between reads. The 200 ms wait
  // also lets the loop notice soon that the daemon has exited.
  while (!deadline.hasExpired()) {
    if (daemon_.state() == QProcess::NotRunning) break;
    daemon_.waitForReadyRead(200);
    output += daemon_.readAll();
    if (output.contains("Server startup complete")) return true;
  }
  // Ended before the last read, so the message also holds what the daemon wrote on its way out;
  // the last 300 characters are kept.
  endProcess(daemon_);
  output += daemon_.readAll();
  whyNot_ = QStringLiteral("avahi-daemon did not start on a private system bus: %1")
                .arg(QString::fromUtf8(output).trimmed().right(300));
  return false;
}

void PrivateAvahi::stopDaemon() { endProcess(daemon_); }

// The lock goes last: the next test in line must not start its daemon while this one still runs.
PrivateAvahi::~PrivateAvahi() {
  if (!address_.isEmpty()) QDBusConnection::disconnectFromBus(QStringLiteral("zazur-test-avahi"));
  endProcess(daemon_);
  endProcess(bus_);
  if (turn_.isLocked()) turn_.unlock();
}

// The fixed name makes repeated calls share one connection, which the destructor closes.
QDBusConnection PrivateAvahi::bus() const {
  if (address_.isEmpty()) return QDBusConnection::systemBus();
  return QDBusConnection::connectToBus(address_, QStringLiteral("zazur-test-avahi"));
}

QProcessEnvironment PrivateAvahi::environment() const {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  if (!address_.isEmpty()) env.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"), address_);
  return env;
}

// Blocks for up to 15 s. On a timeout the tool is killed and the lines it had printed by then
// still count. Lines starting with "+;" are found but not resolved services and are left out.
QStringList PrivateAvahi::browseResolved(const QString& type) const {
  QProcess p;
  p.setProcessEnvironment(environment());
  p.start(QStringLiteral("avahi-browse"), {QStringLiteral("-rpt"), type});
  if (!p.waitForFinished(15'000)) {
    p.kill();
    p.waitForFinished();
  }
  QStringList resolved;
  for (const QString& line : QString::fromUtf8(p.readAllStandardOutput()).split(QLatin1Char('\n')))
    if (line.startsWith(QLatin1String("=;"))) resolved << line;
  return resolved;
}

}  // namespace zazur::test
