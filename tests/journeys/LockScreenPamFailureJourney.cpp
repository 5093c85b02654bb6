// The lock screen when the system cannot check a password at all: the login
// service's module does not load (as with a broken PAM configuration). The
// password typed and sent does not unlock, and the screen says the password
// could not be checked ("Não foi possível verificar a senha. Tente de novo.",
// far wider than the field) instead of calling it wrong ("Senha incorreta",
// narrower than the field). PAM's error goes to the log, the password never.

#include "LockScreenWindow.h"
#include "PrivatePasswordTable.h"
#include "Rig.h"

#include <QFile>
#include <QImage>

#include <algorithm>

#include <gtest/gtest.h>

using namespace zazur::journey;

namespace {

const QString password = QStringLiteral("segredo");

// The widest run of bright (white text) pixels on one row of the lower half,
// where the field and its message are: the field is 220 pixels wide.
int widestBrightRowInTheLowerHalf(const QImage& screen) {
  int widest = 0;
  for (int y = screen.height() / 2; y < screen.height(); ++y) {
    int first = -1, last = -1;
    for (int x = 0; x < screen.width(); ++x)
      if (qGray(screen.pixel(x, y)) > 200) {
        if (first < 0) first = x;
        last = x;
      }
    if (first >= 0) widest = std::max(widest, last - first + 1);
  }
  return widest;
}

QByteArray readAll(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

}  // namespace

TEST(LockScreenPamFailure, ACheckThatCannotRunSaysSoAndStaysLocked) {
  Rig rig({.windowManager = true, .notch = true});
  ASSERT_TRUE(rig.ready()) << rig.why().toStdString();
  ASSERT_TRUE(usePrivatePasswordTable(rig, password)) << "PAM's test wrapper (libpam-wrapper) is missing";
  // The login service's module cannot be loaded.
  {
    QFile login(rig.home() + QStringLiteral("/pam/services/login"));
    ASSERT_TRUE(login.open(QIODevice::WriteOnly | QIODevice::Truncate));
    login.write("auth required pam_zazur_no_such_module.so\naccount required pam_zazur_no_such_module.so\n");
  }
  rig.startZazur();
  ASSERT_TRUE(rig.waitForPixel({rig.display().size().width() / 2, 4}, Qt::black)) << "the pill never showed";

  // Locked from a second start.
  ASSERT_TRUE(rig.startZazur({QStringLiteral("--lock-screen")}).waitForExit(patience).has_value());
  ASSERT_TRUE(rig.waitFor([&] { return lockScreenShows(rig); }, QStringLiteral("the lock screen is up")));
  for (const QChar c : password) rig.display().key(c.unicode());
  // Seven dots in the field, nothing wider than it.
  ASSERT_TRUE(rig.waitFor([&] { return widestBrightRowInTheLowerHalf(rig.display().screenshot()) > 40; },
                          QStringLiteral("the field shows the password typed")));
  EXPECT_LE(widestBrightRowInTheLowerHalf(rig.display().screenshot()), 220);
  rig.screenshot(QStringLiteral("password-typed"));
  rig.display().key(0xff0d);  // Return

  const QString log = rig.outputDir() + QStringLiteral("/zazur-1.log");
  ASSERT_TRUE(rig.waitFor([&] { return readAll(log).contains("could not check a password"); },
                          QStringLiteral("the lock screen's check ended")));
  EXPECT_TRUE(rig.waitFor([&] { return widestBrightRowInTheLowerHalf(rig.display().screenshot()) > 240; },
                          QStringLiteral("the message says the password could not be checked")))
      << "the message under the field is " << widestBrightRowInTheLowerHalf(rig.display().screenshot())
      << " pixels wide";
  rig.screenshot(QStringLiteral("could-not-check"));
  EXPECT_TRUE(lockScreenShows(rig)) << "the screen unlocked without a checked password";

  const QByteArray written = readAll(log);
  EXPECT_TRUE(written.contains("PAM could not check the password")) << written.toStdString();
  EXPECT_TRUE(written.contains("Module is unknown")) << "PAM's error is not in the log";
  EXPECT_FALSE(written.contains("refused a password"));
  EXPECT_FALSE(written.contains(password.toUtf8())) << "the password went into the log";
}
