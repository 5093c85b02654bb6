// The portal effect on a real display, as a user plays it: "Tocar efeito do
// iPhone" from the status menu (reached the way a tray host reaches it, over
// the session bus), with a compositing manager running and without one. The
// screen is recorded while the effect plays; where the desktop should show
// through, it shows — never a black block — and the effect itself does show.

#include "Rig.h"
#include "StatusMenu.h"

#include <gtest/gtest.h>

using namespace zazur::journey;

namespace {

// A frame of the screen while the effect plays, judged everywhere below the
// notch: the effect and the card are colours, their shadows darken the
// desktop; near black is the black of clear pixels in an uncomposited window.
struct FrameJudgement {
  int samples = 0;
  int black = 0;
  int desktop = 0;
};

FrameJudgement judge(const QImage& frame) {
  FrameJudgement j;
  const int w = frame.width(), h = frame.height();
  for (int y = 60; y < h - 10; y += 12)
    for (int x = 6; x < w - 6; x += 12) {
      const QColor c = frame.pixelColor(x, y);
      ++j.samples;
      if (c.red() + c.green() + c.blue() < 45) ++j.black;
      if (sameColour(c, QColor::fromRgb(desktopColour), 20)) ++j.desktop;
    }
  return j;
}

void playsWithoutBlackBlocks(bool compositor) {
  Rig rig({.screen = {1920, 1080},
           .windowManager = true,
           .compositor = compositor,
           .defaults = {{QStringLiteral("portalStyle"), QStringLiteral("portal")}}});
  ASSERT_TRUE(rig.ready()) << rig.why().toStdString();
  TrayHost tray(rig);
  ASSERT_TRUE(tray.host());
  rig.startZazur();
  ASSERT_TRUE(tray.clickMenuEntry(QStringLiteral("Tocar efeito do iPhone"))) << "no demo entry in the status menu";

  // Record the screen while the overlay is up.
  ASSERT_TRUE(rig.waitFor([&] { return rig.display().window(QStringLiteral("Zazur portal")).has_value(); },
                          QStringLiteral("the portal overlay appeared")));
  int frames = 0, effectFrames = 0, worst = 0;
  QImage worstFrame;
  rig.waitFor(
      [&] {
        const QImage frame = rig.display().screenshot();
        ++frames;
        const FrameJudgement j = judge(frame);
        if (j.black > worst) {
          worst = j.black;
          worstFrame = frame;
        }
        // The effect shows: the edge band differs from the desktop.
        bool lit = false;
        for (int y = 100; y < frame.height() - 100 && !lit; y += 20)
          lit = !sameColour(frame.pixelColor(frame.width() - 6, y), QColor::fromRgb(desktopColour), 30);
        effectFrames += lit;
        if (frames % 10 == 0) rig.screenshot(QStringLiteral("frame-%1").arg(frames));
        return !rig.display().window(QStringLiteral("Zazur portal")).has_value();
      },
      QStringLiteral("the portal overlay went"), 60'000);
  if (!worstFrame.isNull()) worstFrame.save(rig.outputDir() + QStringLiteral("/worst.png"));
  rig.note(QStringLiteral("%1 frames recorded, %2 with the effect, most black samples %3").arg(frames).arg(effectFrames).arg(worst));
  EXPECT_GE(frames, 5);
  EXPECT_GT(effectFrames, 0) << "the effect never showed on the screen's edge";
  // The card's own shadow is dark but never black; a block is hundreds of samples.
  EXPECT_LE(worst, 3) << "black where the desktop should show (see worst.png)";
  rig.screenshot(QStringLiteral("after"));
  // Once it is gone the desktop shows everywhere again.
  const FrameJudgement after = judge(rig.display().screenshot());
  EXPECT_GT(after.desktop, after.samples * 9 / 10);
}

}  // namespace

TEST(PortalOverlay, PlaysOverTheDesktopWithACompositor) { playsWithoutBlackBlocks(true); }
TEST(PortalOverlay, PlaysOverTheDesktopWithoutACompositor) { playsWithoutBlackBlocks(false); }
