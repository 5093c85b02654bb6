// Tests that need a real X display: each run starts a private Xvfb of the
// size in ZAZUR_TEST_SCREEN (default 1920x1080) and runs on it through Qt's
// xcb platform, with a private session bus (so nothing is started on demand
// for that display, nor met on the desktop's own bus). Without Xvfb every
// test skips.

#include "support/PrivateSessionBus.h"

#include <QApplication>
#include <QProcess>

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>

namespace {

// Starts Xvfb on a display number it picks itself (and writes to us), so
// parallel runs never share one; false when it cannot be started.
bool startXServer(QProcess& server, const QString& size) {
  server.setProgram(QStringLiteral("Xvfb"));
  server.setArguments({QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"), QStringLiteral("0"),
                       size + QStringLiteral("x24"), QStringLiteral("-nolisten"), QStringLiteral("tcp")});
  server.setStandardErrorFile(QProcess::nullDevice());
  server.start(QIODevice::ReadOnly);
  if (!server.waitForStarted(5000)) return false;
  QByteArray line;
  while (!line.contains('\n') && server.waitForReadyRead(10000)) line += server.readAllStandardOutput();
  bool ok = false;
  const int n = QString::fromLatin1(line).trimmed().toInt(&ok);
  if (!ok) {
    server.kill();
    server.waitForFinished(2000);
    return false;
  }
  qputenv("DISPLAY", QStringLiteral(":%1").arg(n).toLocal8Bit());
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  QString size = qEnvironmentVariable("ZAZUR_TEST_SCREEN", QStringLiteral("1920x1080"));
  QProcess server;
  std::unique_ptr<zazur::test::PrivateSessionBus> bus;
  {
    QCoreApplication probe(argc, argv);
    if (!startXServer(server, size)) {
      std::fprintf(stderr, "Xvfb could not be started; the desktop tests skip\n");
      qputenv("ZAZUR_NO_DISPLAY", "1");
    }
    bus = std::make_unique<zazur::test::PrivateSessionBus>();
    if (bus->available()) qputenv("DBUS_SESSION_BUS_ADDRESS", bus->address().toUtf8());
    else qunsetenv("DBUS_SESSION_BUS_ADDRESS");
  }
  int result = 0;
  if (qEnvironmentVariableIsSet("ZAZUR_NO_DISPLAY")) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    result = RUN_ALL_TESTS();
  } else {
    qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication app(argc, argv);
    result = RUN_ALL_TESTS();
  }
  bus.reset();
  server.terminate();
  if (!server.waitForFinished(3000)) server.kill();
  return result;
}
