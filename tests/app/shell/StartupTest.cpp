#include "platform/UserDefaults.h"

#include "support/TempHome.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QThread>

#include <gtest/gtest.h>

using namespace zazur;

namespace {

// The real application on an empty home: private folders, the offscreen
// platform.
void startOnEmptyHome(QProcess& zazur, const test::TempHome& home) {
  auto env = QProcessEnvironment::systemEnvironment();
  env.insert("HOME", home.home());
  env.insert("XDG_CONFIG_HOME", home.file("config"));
  env.insert("XDG_DATA_HOME", home.file("data"));
  env.insert("XDG_CACHE_HOME", home.file("cache"));
  env.insert("XDG_STATE_HOME", home.file("state"));
  // A private runtime folder: a Zazur already running for this user must not
  // take the single-copy socket from the one under test.
  QDir().mkpath(home.file("runtime"));
  QFile::setPermissions(home.file("runtime"), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
  env.insert("XDG_RUNTIME_DIR", home.file("runtime"));
  env.insert("QT_QPA_PLATFORM", "offscreen");
  zazur.setProcessEnvironment(env);
  zazur.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  zazur.start(QStringLiteral(ZAZUR_APP_EXECUTABLE), {});
}

// The defaults file holds the keys the settings store writes on an empty
// domain: the start has gone past building the settings.
std::optional<QVariantMap> startDefaults(const test::TempHome& home) {
  QFile file(home.file("config/Zazur/UserDefaults.json"));
  if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
  auto decoded = platform::FileUserDefaults::decode(file.readAll());
  if (!decoded || !decoded->contains("catchTransferOverlayAdded") || !decoded->contains("overlayKindsSeen") ||
      !decoded->contains("accessoryAlertStyle"))
    return std::nullopt;
  return *decoded;
}

void stop(QProcess& zazur) {
  zazur.terminate();
  if (!zazur.waitForFinished(5000)) {
    zazur.kill();
    zazur.waitForFinished(5000);
  }
}

}  // namespace

// Starts the real application on an empty home and waits for the keys the
// settings store writes on an empty defaults domain.
TEST(Startup, FirstRunOnAnEmptyHomeWritesTheDefaultsFileWithTheSettingsStoreKeys) {
  test::TempHome home;
  QProcess zazur;
  startOnEmptyHome(zazur, home);
  ASSERT_TRUE(zazur.waitForStarted(10000));

  const QString path = home.file("config/Zazur/UserDefaults.json");
  QVariantMap values;
  const bool written = test::waitUntil(
      [&] {
        auto decoded = startDefaults(home);
        if (decoded) values = *decoded;
        return decoded.has_value();
      },
      20000);
  stop(zazur);
  ASSERT_TRUE(written);
  EXPECT_EQ(values.value("accessoryAlertStyle"), QVariant("beside"));
  EXPECT_EQ(values.value("catchTransferOverlayAdded"), QVariant(true));
  EXPECT_EQ(values.value("overlayKindsSeen").toList().size(), 12);
  EXPECT_EQ(test::fileMode(path), 0600);
}

// A session that never scans, never opens the Face Lab and never shows the
// lock screen's depth effect maps none of the libraries those load on first
// use (the face code's, the wallpaper subject's, OpenCV, protobuf).
TEST(Startup, AStartedApplicationMapsNoneOfTheLibrariesLoadedOnFirstUse) {
  test::TempHome home;
  QProcess zazur;
  startOnEmptyHome(zazur, home);
  ASSERT_TRUE(zazur.waitForStarted(10000));
  const bool started = test::waitUntil([&] { return startDefaults(home).has_value(); }, 20000);
  // Watched a while longer than the start itself: what the start builds
  // after the settings (the face host, the lock screen) runs meanwhile.
  QString mapped;
  QElapsedTimer watched;
  watched.start();
  do {
    QFile maps(QStringLiteral("/proc/%1/maps").arg(zazur.processId()));
    if (!maps.open(QIODevice::ReadOnly)) break;
    mapped = QString::fromUtf8(maps.readAll());
    QThread::msleep(100);
  } while (started && watched.elapsed() < 3000);
  stop(zazur);
  ASSERT_TRUE(started);
  ASSERT_TRUE(mapped.contains(QLatin1String("libQt6Core")));  // the maps of a live process
  for (const char* lazy : {"libvizel-vision", "libvizel-networks", "libzazur-subject", "libopencv_", "libprotobuf"})
    EXPECT_FALSE(mapped.contains(QLatin1String(lazy))) << lazy << " is mapped at start";
}
