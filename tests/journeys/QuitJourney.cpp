// "Sair do Zazur" ends Zazur cleanly after a session that used it: the notch
// opened on hover, the status menu opened, the settings window shown, the
// "Sobre o Zazur" box left open. Zazur exits 0 (a sanitized build finds
// nothing left at exit), and its windows and status item go with it.

#include "Rig.h"
#include "StatusMenu.h"

#include <gtest/gtest.h>

using namespace zazur::journey;

namespace {

bool shows(Rig& rig, const QString& title) {
  const auto w = rig.display().window(title);
  return w && w->viewable;
}

}  // namespace

TEST(Quit, FromTheStatusMenuAfterTheNotchTheSettingsAndTheAboutBox) {
  Rig rig({.windowManager = true, .pulseAudio = true, .keyring = Keyring::unlocked, .notch = true});
  ASSERT_TRUE(rig.ready()) << rig.why().toStdString();
  TrayHost tray(rig);
  ASSERT_TRUE(tray.host());
  const QSize screen = rig.display().size();
  const QPoint pill(screen.width() / 2, 4), away(screen.width() / 2, screen.height() / 2);
  rig.display().moveTo(away);
  rig.startZazur();
  ASSERT_TRUE(rig.waitForPixel(pill, Qt::black)) << "the pill never showed";

  // The notch opens on hover (dark beside the pill) and closes again.
  const QPoint beside(screen.width() / 2 + 150, 60);
  rig.display().moveTo(pill);
  ASSERT_TRUE(rig.waitFor([&] { return rig.display().pixel(beside).lightness() < 40; },
                          QStringLiteral("the notch opened")));
  rig.screenshot(QStringLiteral("notch-open"));
  rig.display().moveTo(away);
  ASSERT_TRUE(rig.waitForPixel(beside, QColor::fromRgb(desktopColour))) << "the notch stayed open";

  ASSERT_TRUE(tray.clickMenuEntry(QStringLiteral("Ajustes"))) << "no \"Ajustes…\" in the status menu";
  ASSERT_TRUE(rig.waitForWindow(QStringLiteral("Ajustes do Zazur"))) << "\"Ajustes…\" did not open the settings";
  ASSERT_TRUE(tray.clickMenuEntry(QStringLiteral("Sobre o Zazur")));
  ASSERT_TRUE(rig.waitForWindow(QStringLiteral("Sobre o Zazur"))) << "\"Sobre o Zazur\" did not show its box";
  rig.screenshot(QStringLiteral("before-quitting"));

  ASSERT_TRUE(tray.clickMenuEntry(QStringLiteral("Sair do Zazur")));
  EXPECT_EQ(rig.zazur(0).waitForExit(patience), 0) << "Zazur did not quit cleanly";
  EXPECT_FALSE(shows(rig, QStringLiteral("Ajustes do Zazur")));
  EXPECT_FALSE(shows(rig, QStringLiteral("Sobre o Zazur")));
  EXPECT_TRUE(rig.waitForPixel(pill, QColor::fromRgb(desktopColour))) << "the pill outlived Zazur";
}
