// The portal overlay leaving the screen while the window manager is slow to
// answer, as on a busy machine: the moment the effect window goes, the desktop
// shows again everywhere. A window the manager had framed would leave its
// frame behind until the manager caught up, and a full-screen frame is a
// full-screen black flash. The pill stays above the effect while it plays.

#include "Rig.h"
#include "StatusMenu.h"
#include "WindowManagerProcess.h"
#include "X11Stacking.h"

#include <gtest/gtest.h>

#include <optional>

using namespace zazur::journey;

namespace {

// Samples below the notch that show the desktop, and that are near black.
struct Shares {
  int samples = 0, desktop = 0, black = 0;
};

Shares shares(const QImage& frame) {
  Shares s;
  for (int y = 60; y < frame.height() - 10; y += 12)
    for (int x = 6; x < frame.width() - 6; x += 12) {
      const QColor c = frame.pixelColor(x, y);
      ++s.samples;
      s.desktop += sameColour(c, QColor::fromRgb(desktopColour), 20);
      s.black += c.red() + c.green() + c.blue() < 45;
    }
  return s;
}

void goesWithoutAFlash(bool compositor) {
  Rig rig({.screen = {1920, 1080},
           .windowManager = true,
           .compositor = compositor,
           .defaults = {{QStringLiteral("portalStyle"), QStringLiteral("portal")}},
           .notch = true});
  ASSERT_TRUE(rig.ready()) << rig.why().toStdString();
  TrayHost tray(rig);
  ASSERT_TRUE(tray.host());
  rig.startZazur();
  // The pill: Zazur's panel across the top of the screen.
  std::optional<XWindowInfo> pill;
  ASSERT_TRUE(rig.waitFor(
      [&] {
        for (const XWindowInfo& w : rig.display().windows())
          if (w.title == QStringLiteral("Zazur") && w.viewable && w.geometry.top() == 0 && w.geometry.width() > 100)
            pill = w;
        return pill.has_value();
      },
      QStringLiteral("the pill shows")));
  ASSERT_TRUE(tray.clickMenuEntry(QStringLiteral("Tocar efeito do iPhone"))) << "no demo entry in the status menu";
  const auto overlay = rig.waitForWindow(QStringLiteral("Zazur portal"));
  ASSERT_TRUE(overlay) << "the portal overlay never appeared";

  // The pill (a status-bar panel one level up) stays above the effect.
  const auto pillAbove = [&] { return stackedUnder(rig.display(), overlay->id, pill->id); };
  EXPECT_TRUE(rig.waitFor(pillAbove, QStringLiteral("the pill above the effect"))) << "the effect covers the pill";

  // From here on the window manager answers nothing until the overlay has gone.
  const pid_t manager = windowManagerProcess();
  ASSERT_NE(manager, 0) << "no window manager process of this rig";
  StoppedProcess stopped(manager);
  ASSERT_TRUE(rig.waitFor([&] { return !rig.display().window(QStringLiteral("Zazur portal")).has_value(); },
                          QStringLiteral("the portal overlay went"), 60'000));
  // Gone means gone: the desktop shows everywhere, now and while the manager still sleeps.
  const QImage first = rig.display().screenshot();
  const Shares now = shares(first);
  rig.screenshot(QStringLiteral("as-it-went"));
  rig.note(QStringLiteral("as the overlay went: %1 of %2 samples desktop, %3 black")
               .arg(now.desktop)
               .arg(now.samples)
               .arg(now.black));
  EXPECT_EQ(now.black, 0) << "black where the overlay was (see as-it-went.png)";
  EXPECT_GT(now.desktop, now.samples * 9 / 10);
}

}  // namespace

TEST(PortalOverlayGoes, WithoutAFlashWhileTheWindowManagerIsBusyWithACompositor) { goesWithoutAFlash(true); }
TEST(PortalOverlayGoes, WithoutAFlashWhileTheWindowManagerIsBusyWithoutACompositor) { goesWithoutAFlash(false); }
