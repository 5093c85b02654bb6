/*
 * Runs a throwaway PulseAudio daemon and talks to it through command line tools. The constructor
 * writes a server script into the temporary folder and hands over to start(), which launches the
 * daemon and polls until a pactl call succeeds. address_ carries the outcome: it stays filled once
 * the server has answered, and available() reads nothing else. restart() reuses the same script
 * and socket path, so clients keep one address across both daemons.
 */
#include "support/PrivatePulseServer.h"

#include <QElapsedTimer>
#include <QFile>
#include <QStandardPaths>
#include <QThread>

#include <optional>

namespace zazur::test {

PrivatePulseServer::PrivatePulseServer(const QStringList& sinks) {
  const QString program = QStandardPaths::findExecutable(QStringLiteral("pulseaudio"));
  if (program.isEmpty() || QStandardPaths::findExecutable(QStringLiteral("pactl")).isEmpty()) {
    why_ = QStringLiteral("pulseaudio or pactl is not installed");
    return;
  }
  if (!dir_.isValid()) {
    why_ = QStringLiteral("no temporary folder");
    return;
  }
  const QString socket = dir_.filePath(QStringLiteral("native"));
  QString script = QStringLiteral("load-module module-native-protocol-unix auth-anonymous=1 socket=%1\n").arg(socket);
  for (const QString& sink : sinks)
    script += QStringLiteral("load-module module-null-sink sink_name=%1 rate=48000 channels=2 format=float32le "
                             "sink_properties=device.description=%1\n")
                  .arg(sink);
  // The daemon runs the script from top to bottom, so the default can be named only after its sink
  // is loaded. With an empty list there is no first() to take, and the line is left out.
  if (!sinks.isEmpty()) script += QStringLiteral("set-default-sink %1\n").arg(sinks.first());
  QFile file(dir_.filePath(QStringLiteral("server.pa")));
  if (!file.open(QIODevice::WriteOnly) || file.write(script.toUtf8()) < 0) {
    why_ = QStringLiteral("cannot write the server script");
    return;
  }
  // Closing flushes the buffered script to disk before the daemon reads it.
  file.close();

  program_ = program;
  script_ = file.fileName();
  start();
}

void PrivatePulseServer::start() {
  const QString program = program_;
  const QString socket = dir_.filePath(QStringLiteral("native"));
  QFile file(script_);
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("HOME"), dir_.path());
  env.insert(QStringLiteral("XDG_RUNTIME_DIR"), dir_.path());
  env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir_.filePath(QStringLiteral("config")));
  env.insert(QStringLiteral("PULSE_RUNTIME_PATH"), dir_.filePath(QStringLiteral("runtime")));
  env.insert(QStringLiteral("PULSE_STATE_PATH"), dir_.filePath(QStringLiteral("state")));
  // An inherited value would tie the daemon to the desktop's own sound server or session bus.
  env.remove(QStringLiteral("PULSE_SERVER"));
  env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
  daemon_.setProcessEnvironment(env);
  daemon_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  daemon_.setStandardOutputFile(QProcess::nullDevice());
  // -n drops the default script so that only the one given with -F runs, and an idle time of -1
  // keeps the daemon alive while no client is connected.
  daemon_.start(program, {QStringLiteral("--daemonize=no"), QStringLiteral("-n"), QStringLiteral("-F"), file.fileName(),
                          QStringLiteral("--exit-idle-time=-1"), QStringLiteral("--use-pid-file=no"),
                          QStringLiteral("--disable-shm=yes"), QStringLiteral("--log-level=error"),
                          QStringLiteral("--log-target=stderr")});
  if (!daemon_.waitForStarted(10000)) {
    why_ = QStringLiteral("pulseaudio did not start: %1").arg(daemon_.errorString());
    return;
  }
  const QString address = QStringLiteral("unix:") + socket;
  QElapsedTimer t;
  t.start();
  while (t.elapsed() < 20000 && daemon_.state() == QProcess::Running) {
    if (QFile::exists(socket)) {
      // pactl() builds its --server option from address_, so it must be set before the probe. A
      // socket file alone does not prove that the server answers; after a failed probe the address
      // is cleared again and the loop retries 50 ms later.
      address_ = address;
      if (pactl({QStringLiteral("info")})) return;
      address_.clear();
    }
    QThread::msleep(50);
  }
  why_ = QStringLiteral("the private PulseAudio server did not answer");
}

bool PrivatePulseServer::restart() {
  stop();
  // Cleared first, so that a failed start() leaves available() false instead of showing the old
  // address.
  address_.clear();
  start();
  return available();
}

void PrivatePulseServer::stop() {
  if (daemon_.state() != QProcess::NotRunning) {
    daemon_.terminate();
    if (!daemon_.waitForFinished(5000)) {
      daemon_.kill();
      daemon_.waitForFinished(5000);
    }
  }
}

PrivatePulseServer::~PrivatePulseServer() { stop(); }

void PrivatePulseServer::prepare(QProcess& tool, const QString& program, QStringList arguments) const {
  arguments.prepend(QStringLiteral("--server=") + address_);
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("HOME"), dir_.path());
  env.insert(QStringLiteral("XDG_RUNTIME_DIR"), dir_.path());
  tool.setProcessEnvironment(env);
  tool.setProgram(program);
  tool.setArguments(arguments);
}

std::optional<QByteArray> PrivatePulseServer::pactl(const QStringList& arguments) const {
  QProcess p;
  prepare(p, QStringLiteral("pactl"), arguments);
  p.start();
  // waitForFinished() is also false when the tool could not be started, so a missing program, a
  // timeout, a crash and a non-zero exit all end as nullopt.
  if (!p.waitForFinished(10000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
    p.kill();
    p.waitForFinished(2000);
    return std::nullopt;
  }
  return p.readAllStandardOutput();
}

}  // namespace zazur::test
