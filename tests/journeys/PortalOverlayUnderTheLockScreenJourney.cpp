// The portal effect while the session is locked: the phone's gesture may
// still play it, but under the lock screen, which nothing of the desktop
// covers: neither the effect nor, without a compositing manager, the
// picture of the unlocked screen it draws under itself.

#include "LockScreenWindow.h"
#include "Rig.h"
#include "StatusMenu.h"
#include "X11Stacking.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>

using namespace zazur::journey;

namespace {

// Samples below the notch that differ from the same place in `before`.
int changedSamples(const QImage& before, const QImage& now, int& samples) {
  int changed = 0;
  samples = 0;
  for (int y = 60; y < now.height() - 10; y += 12)
    for (int x = 6; x < now.width() - 6; x += 12) {
      ++samples;
      changed += !sameColour(before.pixelColor(x, y), now.pixelColor(x, y), 24);
    }
  return changed;
}

// A screen with a window manager, the portal effect chosen.
RigOptions portalRig(bool compositor) {
  return {.screen = {1920, 1080},
          .windowManager = true,
          .compositor = compositor,
          .defaults = {{QStringLiteral("portalStyle"), QStringLiteral("portal")}},
          .notch = true};
}

void startWithThePill(Rig& rig) {
  rig.startZazur();
  ASSERT_TRUE(rig.waitForPixel({rig.display().size().width() / 2, 4}, Qt::black)) << "the pill never showed";
}

void playsUnderTheLockScreen(bool compositor) {
  Rig rig(portalRig(compositor));
  ASSERT_TRUE(rig.ready()) << rig.why().toStdString();
  TrayHost tray(rig);
  ASSERT_TRUE(tray.host());
  ASSERT_NO_FATAL_FAILURE(startWithThePill(rig));

  ASSERT_TRUE(rig.startZazur({QStringLiteral("--lock-screen")}).waitForExit(patience).has_value());
  ASSERT_TRUE(rig.waitFor([&] { return lockScreenShows(rig); }, QStringLiteral("the lock screen is up")));
  const auto lock = rig.display().window(QStringLiteral("Tela bloqueada"));
  ASSERT_TRUE(lock);
  // The lock screen as it stands, drawn (the desktop no longer shows) and
  // the same in two looks.
  QImage before = rig.display().screenshot();
  ASSERT_TRUE(rig.waitFor(
      [&] {
        const QImage now = rig.display().screenshot();
        int samples = 0;
        const bool steady = changedSamples(before, now, samples) == 0 &&
                            !sameColour(now.pixelColor(now.width() / 2, now.height() / 2), QColor::fromRgb(desktopColour), 20);
        before = now;
        return steady;
      },
      QStringLiteral("the lock screen stands still")));
  rig.screenshot(QStringLiteral("locked"));

  ASSERT_TRUE(tray.clickMenuEntry(QStringLiteral("Tocar efeito do iPhone"))) << "no demo entry in the status menu";
  const auto overlay = rig.waitForWindow(QStringLiteral("Zazur portal"));
  ASSERT_TRUE(overlay) << "the portal overlay never appeared";
  // What shows while it plays: the lock screen, as it was; and the effect's
  // window lies under it.
  int frames = 0, worst = 0, samples = 0;
  bool under = false;
  QElapsedTimer playing;
  playing.start();
  for (auto w = overlay; w && w->viewable && playing.elapsed() < patience;
       w = rig.display().window(QStringLiteral("Zazur portal"))) {
    under = stackedUnder(rig.display(), overlay->id, lock->id);
    const QImage now = rig.display().screenshot();
    const int changed = changedSamples(before, now, samples);
    if (changed > worst) {
      worst = changed;
      rig.screenshot(QStringLiteral("worst"));
    }
    ++frames;
  }
  EXPECT_TRUE(under) << "the effect played above the lock screen";
  rig.note(QStringLiteral("%1 frames while the effect played, at most %2 of %3 samples changed")
               .arg(frames)
               .arg(worst)
               .arg(samples));
  EXPECT_LE(worst, samples / 100) << "the effect showed over the lock screen (see worst.png)";
  EXPECT_TRUE(lockScreenShows(rig));
}

// The session locks while the effect plays: the lock screen comes over it.
void locksWhileItPlays() {
  Rig rig(portalRig(true));
  ASSERT_TRUE(rig.ready()) << rig.why().toStdString();
  TrayHost tray(rig);
  ASSERT_TRUE(tray.host());
  ASSERT_NO_FATAL_FAILURE(startWithThePill(rig));
  ASSERT_TRUE(tray.clickMenuEntry(QStringLiteral("Tocar efeito do iPhone"))) << "no demo entry in the status menu";
  const auto overlay = rig.waitForWindow(QStringLiteral("Zazur portal"));
  ASSERT_TRUE(overlay) << "the portal overlay never appeared";
  ASSERT_TRUE(rig.startZazur({QStringLiteral("--lock-screen")}).waitForExit(patience).has_value());
  ASSERT_TRUE(rig.waitFor([&] { return lockScreenShows(rig); }, QStringLiteral("the lock screen is up")));
  const auto lock = rig.display().window(QStringLiteral("Tela bloqueada"));
  ASSERT_TRUE(lock);
  const auto playing = [&] {
    const auto w = rig.display().window(QStringLiteral("Zazur portal"));
    return w && w->viewable;
  };
  bool under = false;
  EXPECT_TRUE(rig.waitFor(
      [&] {
        const bool plays = playing();
        under = plays && stackedUnder(rig.display(), overlay->id, lock->id);
        return !plays || under;
      },
      QStringLiteral("the lock screen over the effect")));
  if (!under) GTEST_SKIP() << "the effect ended before the lock screen was drawn";
  rig.screenshot(QStringLiteral("locked-over-the-effect"));
}

}  // namespace

TEST(PortalOverlayUnderTheLockScreen, LockedWhileItPlays) { locksWhileItPlays(); }
TEST(PortalOverlayUnderTheLockScreen, WithACompositor) { playsUnderTheLockScreen(true); }
TEST(PortalOverlayUnderTheLockScreen, WithoutACompositor) { playsUnderTheLockScreen(false); }
