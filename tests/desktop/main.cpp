// Tests that need a real X display: each run starts a private Xvfb of the
// size in ZAZUR_TEST_SCREEN (default 1920x1080) and runs on it through Qt's
// xcb platform. Without Xvfb every test skips.

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QThread>

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>

namespace {

// Starts Xvfb on the first free display number from 90; false without one.
bool startXServer(QProcess& server, const QString& size) {
  for (int n = 90 + int(QCoreApplication::applicationPid() % 50); n < 200; ++n) {
    if (QFileInfo::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(n)) ||
        QFileInfo::exists(QStringLiteral("/tmp/.X%1-lock").arg(n)))
      continue;
    server.setProgram(QStringLiteral("Xvfb"));
    server.setArguments({QStringLiteral(":%1").arg(n), QStringLiteral("-screen"), QStringLiteral("0"),
                         size + QStringLiteral("x24"), QStringLiteral("-nolisten"), QStringLiteral("tcp")});
    server.setStandardOutputFile(QProcess::nullDevice());
    server.setStandardErrorFile(QProcess::nullDevice());
    server.start();
    if (!server.waitForStarted(5000)) return false;
    for (int i = 0; i < 100 && server.state() == QProcess::Running; ++i) {
      if (QFileInfo::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(n))) {
        qputenv("DISPLAY", QStringLiteral(":%1").arg(n).toLocal8Bit());
        return true;
      }
      QThread::msleep(50);
    }
    server.kill();
    server.waitForFinished(2000);
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  QString size = qEnvironmentVariable("ZAZUR_TEST_SCREEN", QStringLiteral("1920x1080"));
  QProcess server;
  {
    QCoreApplication probe(argc, argv);
    if (!startXServer(server, size)) {
      std::fprintf(stderr, "Xvfb could not be started; the desktop tests skip\n");
      qputenv("ZAZUR_NO_DISPLAY", "1");
    }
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
  server.terminate();
  if (!server.waitForFinished(3000)) server.kill();
  return result;
}
