// The desktop picture read from GNOME-style settings and Plasma's file, and
// the idle time from a mock compositor idle monitor and screen saver on a
// private bus.

#include "platform/DesktopInputIdleTime.h"
#include "platform/DesktopSettingsPictures.h"
#include "support/MockDBusService.h"
#include "support/PrivateSessionBus.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace zazur::platform;

namespace {

// A missing key reads as 0, which no test here expects, so a lost scaling option fails instead of
// passing by chance.
int scaling(const QVariantMap& o) { return o.value(QString::fromLatin1(desktopImageScalingKey)).toInt(); }
// A missing key reads as false, so a check for "no clipping" holds both for an explicit false and
// for an absent key.
bool clipping(const QVariantMap& o) { return o.value(QString::fromLatin1(desktopImageAllowClippingKey)).toBool(); }

// QString::arg also sees %20 as a place marker, number 20, but it fills the lowest numbers first.
// With two arguments, %1 and %2 are taken and the escaped spaces survive; a third argument would
// overwrite them.
const QString kListing = QStringLiteral(
    "org.gnome.desktop.background color-shading-type 'solid'\n"
    "org.gnome.desktop.background picture-options '%1'\n"
    "org.gnome.desktop.background picture-uri 'file:///home/ana/Imagens/praia%20do%20sul.jpg'\n"
    "org.gnome.desktop.background picture-uri-dark '%2'\n");

}  // namespace

TEST(DesktopPictureSettingsTest, GnomeListingGivesPictureAndFit) {
  const QString darkURI = QStringLiteral("file:///usr/share/backgrounds/noite.png");
  auto light = DesktopPictureSettings::fromGSettings(kListing.arg(QStringLiteral("zoom"), darkURI), false);
  ASSERT_TRUE(light);
  // The URI holds %20 and the local path holds real spaces, so the value must be parsed as an
  // encoded URL and not used as a file name.
  EXPECT_EQ(light->url.toLocalFile(), QStringLiteral("/home/ana/Imagens/praia do sul.jpg"));
  EXPECT_EQ(scaling(light->options), 3);
  EXPECT_TRUE(clipping(light->options));
  auto dark = DesktopPictureSettings::fromGSettings(kListing.arg(QStringLiteral("zoom"), darkURI), true);
  ASSERT_TRUE(dark);
  EXPECT_EQ(dark->url.toLocalFile(), QStringLiteral("/usr/share/backgrounds/noite.png"));
  // No dark picture set: the light one.
  auto noDark = DesktopPictureSettings::fromGSettings(kListing.arg(QStringLiteral("zoom"), QString()), true);
  // The null QString still leaves the key in the listing as picture-uri-dark '', so this covers an
  // empty value and not an absent line.
  ASSERT_TRUE(noDark);
  EXPECT_EQ(noDark->url, light->url);
  // "none" draws no picture, and a remote URI is no desktop file.
  EXPECT_FALSE(DesktopPictureSettings::fromGSettings(kListing.arg(QStringLiteral("none"), darkURI), false));
  // This listing has no picture-options line, but neither has the MATE one below, which does give
  // a picture.
  EXPECT_FALSE(DesktopPictureSettings::fromGSettings(
      QStringLiteral("org.gnome.desktop.background picture-uri 'https://example.invalid/a.jpg'\n"), false));
  // A line without schema, key and value, or a blank one, gives an empty result.
  EXPECT_FALSE(DesktopPictureSettings::fromGSettings(QStringLiteral("garbage\n\n"), false));
  // MATE names a path.
  auto mate = DesktopPictureSettings::fromGSettings(
      QStringLiteral("org.mate.background picture-filename '/usr/share/backgrounds/it\\'s.jpg'\n"), false);
  // After C++ unescaping the listing reads it\'s.jpg. The parser has to drop that backslash too,
  // and turn the plain path into a file URL.
  ASSERT_TRUE(mate);
  EXPECT_EQ(mate->url.toLocalFile(), QStringLiteral("/usr/share/backgrounds/it's.jpg"));
}

TEST(DesktopPictureSettingsTest, GnomeOptionsMapToScalingAndClipping) {
  struct Case {
    const char* option;
    int scaling;
    bool clipping;
  };
  // "zoom" and "scaled" share scaling 3 and differ only in clipping: the first fills the screen
  // and cuts the edges, the second fits inside it. Both values must therefore be checked for each
  // row.
  for (const Case& c : {Case{"zoom", 3, true}, Case{"spanned", 3, true}, Case{"scaled", 3, false},
                        Case{"stretched", 1, true}, Case{"centered", 2, true}, Case{"wallpaper", 2, true}}) {
    const QVariantMap o = DesktopPictureSettings::gnomeOptions(QString::fromLatin1(c.option));
    EXPECT_EQ(scaling(o), c.scaling) << c.option;
    EXPECT_EQ(clipping(o), c.clipping) << c.option;
  }
}

TEST(DesktopPictureSettingsTest, PlasmaFileGivesFirstScreensPictureAndResolvesPackages) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString package = dir.filePath(QStringLiteral("Next"));
  ASSERT_TRUE(QDir().mkpath(package + QStringLiteral("/contents/images")));
  // The files are created empty, so the largest picture can be told only by the size in its name.
  for (const char* name : {"1280x800.png", "3840x2160.png", "1920x1080.png"}) {
    QFile f(package + QStringLiteral("/contents/images/") + QString::fromLatin1(name));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  }
  // Two decoys surround the wanted group: screen 1 comes first with its own picture, and an applet
  // of containment 2 has an Image key as well. The package URL fills %1 here, which leaves %2 as
  // the lowest marker for each later file.arg(mode).
  const QString file = QStringLiteral(
                           "[Containments][7]\nlastScreen=1\nplugin=org.kde.plasma.folder\n\n"
                           "[Containments][7][Wallpaper][org.kde.image][General]\nImage=file:///home/ana/outra.jpg\n"
                           "FillMode=0\n\n"
                           "[Containments][2]\nlastScreen=0\nplugin=org.kde.plasma.folder\n\n"
                           "[Containments][2][Applets][5][Configuration][General]\nImage=/not/this.png\n\n"
                           "[Containments][2][Wallpaper][org.kde.image][General]\nImage=%1\nFillMode=%2\n")
                           .arg(QUrl::fromLocalFile(package).toString());
  auto crop = DesktopPictureSettings::fromPlasma(file.arg(2));
  ASSERT_TRUE(crop);
  EXPECT_EQ(crop->url.toLocalFile(), package + QStringLiteral("/contents/images/3840x2160.png"));
  // FillMode 2 gives the same pair as GNOME's "zoom". Containment 7 has FillMode 0, which maps to
  // 1, so a 3 also shows that the mode was read from the right containment.
  EXPECT_EQ(scaling(crop->options), 3);
  EXPECT_TRUE(clipping(crop->options));
  auto fit = DesktopPictureSettings::fromPlasma(file.arg(1));
  ASSERT_TRUE(fit);
  EXPECT_FALSE(clipping(fit->options));
  EXPECT_EQ(scaling(DesktopPictureSettings::fromPlasma(file.arg(0))->options), 1);
  EXPECT_EQ(scaling(DesktopPictureSettings::fromPlasma(file.arg(6))->options), 2);
  // An Image key outside a containment's wallpaper group is not a desktop picture.
  EXPECT_FALSE(DesktopPictureSettings::fromPlasma(QStringLiteral("[General]\nImage=/x.png\n")));
}

TEST(DesktopInputIdleTimeTest, ReadsTheIdleMonitorThenTheScreenSaverThenTheTwin) {
  zazur::test::PrivateSessionBus bus;
  if (!bus.available()) GTEST_SKIP() << "no dbus-daemon";
  auto client = QDBusConnection::connectToBus(bus.address(), QStringLiteral("idle-client"));
  auto twin = std::make_shared<SimulatedInputIdleTime>();
  // 7, 42 and 90.5 are all different, so each reading shows which source gave it.
  twin->seconds = 7;
  {
    DesktopInputIdleTime idle(client, twin);
    EXPECT_DOUBLE_EQ(idle.secondsSinceLastInput(), 7);  // no service on the bus
  }
  {
    zazur::test::MockDBusService saver(bus.address(), QStringLiteral("mock-saver"),
                                       {QStringLiteral("org.freedesktop.ScreenSaver")});
    ASSERT_TRUE(saver.isRegistered());
    saver.handle(QStringLiteral("/org/freedesktop/ScreenSaver"), QStringLiteral("org.freedesktop.ScreenSaver"),
                 QStringLiteral("GetSessionIdleTime"), [](const QVariantList&) { return QVariantList{uint(42)}; });
    // This reader is made while only the screen saver is on the bus. The last reading uses the
    // same object, so it must notice a monitor that appears later.
    DesktopInputIdleTime idle(client, twin);
    EXPECT_DOUBLE_EQ(idle.secondsSinceLastInput(), 42);
    zazur::test::MockDBusService mutter(bus.address(), QStringLiteral("mock-mutter"),
                                        {QStringLiteral("org.gnome.Mutter.IdleMonitor")});
    ASSERT_TRUE(mutter.isRegistered());
    // The monitor answers in milliseconds and the screen saver in seconds: 90500 becomes 90.5,
    // while 42 stays 42.
    mutter.handle(QStringLiteral("/org/gnome/Mutter/IdleMonitor/Core"), QStringLiteral("org.gnome.Mutter.IdleMonitor"),
                  QStringLiteral("GetIdletime"), [](const QVariantList&) { return QVariantList{qulonglong(90500)}; });
    // Both services are on the bus now, and the monitor takes precedence.
    EXPECT_DOUBLE_EQ(idle.secondsSinceLastInput(), 90.5);
  }
  // The readers and mocks went with their scopes, so none of them is left when the named
  // connection is dropped.
  QDBusConnection::disconnectFromBus(QStringLiteral("idle-client"));
}
