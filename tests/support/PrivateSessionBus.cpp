/*
 * Starts a dbus-daemon and takes the address it prints as the sign that it is ready. If the
 * program cannot start or prints nothing, address_ stays empty and available() is false.
 */
#include "support/PrivateSessionBus.h"

namespace zazur::test {

PrivateSessionBus::PrivateSessionBus() {
  daemon_.setProgram(QStringLiteral("dbus-daemon"));
  daemon_.setArguments({QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--nopidfile"),
                        QStringLiteral("--print-address=1")});
  daemon_.setStandardErrorFile(QProcess::nullDevice());
  daemon_.start(QIODevice::ReadOnly);
  if (!daemon_.waitForStarted(5000)) return;
  // Output may arrive in pieces, so it is gathered up to the first newline; each wait lasts at
  // most 5 s.
  QByteArray line;
  while (!line.contains('\n') && daemon_.waitForReadyRead(5000)) line += daemon_.readAllStandardOutput();
  address_ = QString::fromUtf8(line).trimmed().section(QLatin1Char('\n'), 0, 0);
}

PrivateSessionBus::~PrivateSessionBus() {
  if (daemon_.state() != QProcess::NotRunning) {
    daemon_.terminate();
    if (!daemon_.waitForFinished(3000)) daemon_.kill();
    daemon_.waitForFinished(1000);
  }
}

}  // namespace zazur::test
