#include "platform/UserDefaults.h"

#include "support/TempHome.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

using namespace zazur;

// Starts the real application on an empty home and waits for the keys the
// settings store writes on an empty defaults domain.
TEST(Startup, FirstRunOnAnEmptyHomeWritesTheDefaultsFileWithTheSettingsStoreKeys) {
  test::TempHome home;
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
  QProcess zazur;
  zazur.setProcessEnvironment(env);
  zazur.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  zazur.start(QStringLiteral(ZAZUR_APP_EXECUTABLE), {});
  ASSERT_TRUE(zazur.waitForStarted(10000));

  const QString path = home.file("config/Zazur/UserDefaults.json");
  QVariantMap values;
  const bool written = test::waitUntil(
      [&] {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) return false;
        auto decoded = platform::FileUserDefaults::decode(file.readAll());
        if (!decoded || !decoded->contains("catchTransferOverlayAdded") || !decoded->contains("overlayKindsSeen") ||
            !decoded->contains("accessoryAlertStyle"))
          return false;
        values = *decoded;
        return true;
      },
      20000);
  zazur.terminate();
  if (!zazur.waitForFinished(5000)) {
    zazur.kill();
    zazur.waitForFinished(5000);
  }
  ASSERT_TRUE(written);
  EXPECT_EQ(values.value("accessoryAlertStyle"), QVariant("beside"));
  EXPECT_EQ(values.value("catchTransferOverlayAdded"), QVariant(true));
  EXPECT_EQ(values.value("overlayKindsSeen").toList().size(), 12);
  EXPECT_EQ(test::fileMode(path), 0600);
}
