// The volume changes (as any mixer changes it, through the sound server): the
// HUD shows the level, in the notch or at the screen's edge; the edge HUD is a
// capsule with no black corners, with or without a compositing manager.

#include "Rig.h"
#include "WindowManagerProcess.h"

#include <gtest/gtest.h>

#include <optional>

using namespace zazur::journey;

namespace {

bool setVolume(Rig& rig, int percent) {
  return rig.pulse()->pactl({QStringLiteral("set-sink-volume"), QStringLiteral("speakers"),
                             QStringLiteral("%1%").arg(percent)})
      .has_value();
}

// Light pixels (a level's fill) in an area.
int lightPixels(const QImage& image) {
  int n = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      if (QColor(image.pixel(x, y)).lightness() > 160) ++n;
  return n;
}

// Black or nearly (what an unshaped translucent window shows without a
// compositing manager).
bool black(QColor c) { return sameColour(c, Qt::black, 16); }

// Pixels of an area that are not the desktop's.
int notDesktop(const QImage& image) {
  int n = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) n += !sameColour(image.pixelColor(x, y), QColor::fromRgb(desktopColour), 20);
  return n;
}

// The edge HUD's window, while it shows.
std::optional<XWindowInfo> edgeHUD(Rig& rig) {
  for (const auto& w : rig.display().windows())
    if (w.viewable && w.geometry.size() == QSize(64, 200)) return w;
  return std::nullopt;
}

}  // namespace

TEST(HUD, AVolumeChangeShowsTheLevelInTheNotch) {
  Rig rig({.pulseAudio = true, .defaults = {{QStringLiteral("hudStyle"), QStringLiteral("notch")}}, .notch = true});
  ASSERT_TRUE(rig.ready()) << rig.why().toStdString();
  const int cx = rig.display().size().width() / 2;
  rig.display().moveTo({300, 700});
  rig.startZazur();
  ASSERT_TRUE(rig.waitForPixel({cx, 4}, Qt::black)) << "the pill never showed";
  const QRect hud(cx - 320, 0, 640, 100);
  const int atRest = lightPixels(rig.display().screenshot(hud));

  ASSERT_TRUE(setVolume(rig, 20));
  int low = 0;
  EXPECT_TRUE(rig.waitFor([&] { return (low = lightPixels(rig.display().screenshot(hud))) > atRest; },
                          QStringLiteral("the volume HUD shows")))
      << "no HUD after the volume changed";
  rig.screenshot(QStringLiteral("volume-20"), hud);
  ASSERT_TRUE(setVolume(rig, 90));
  EXPECT_TRUE(rig.waitFor([&] { return lightPixels(rig.display().screenshot(hud)) > low + 20; },
                          QStringLiteral("the HUD's level rose")))
      << "the HUD's fill did not follow the level";
  rig.screenshot(QStringLiteral("volume-90"), hud);
}

TEST(HUD, TheEdgeHUDIsACapsuleWithoutBlackCorners) {
  // The edge HUD is the default style.
  Rig rig({.pulseAudio = true, .notch = true});
  ASSERT_TRUE(rig.ready()) << rig.why().toStdString();
  rig.display().moveTo({300, 700});
  rig.startZazur();
  ASSERT_TRUE(rig.waitForPixel({rig.display().size().width() / 2, 4}, Qt::black)) << "the pill never showed";

  int percent = 30;
  for (const bool compositor : {false, true}) {
    if (compositor) {
      ASSERT_TRUE(rig.startCompositor());
    }
    const char* when = compositor ? "with a compositor" : "without a compositor";
    ASSERT_TRUE(setVolume(rig, percent += 20));
    std::optional<XWindowInfo> panel;
    ASSERT_TRUE(rig.waitFor([&] { return (panel = edgeHUD(rig)).has_value(); }, QStringLiteral("the edge HUD shows")))
        << when;
    const QRect r = panel->geometry;
    // Its capsule drawn (the fill's light), then its corners.
    EXPECT_TRUE(rig.waitFor([&] { return lightPixels(rig.display().screenshot(r)) > 100; },
                            QStringLiteral("the edge HUD is drawn")))
        << when;
    rig.screenshot(compositor ? QStringLiteral("edge-hud-composited") : QStringLiteral("edge-hud"),
                   r.adjusted(-10, -10, 10, 10));
    for (const QPoint corner : {r.topLeft(), r.topRight(), r.bottomLeft(), r.bottomRight()})
      EXPECT_FALSE(black(rig.display().pixel(corner))) << "a black corner at " << corner.x() << "," << corner.y() << " "
                                                       << when;
  }
}

// As it goes while the window manager is slow to answer (a busy machine),
// the desktop shows again where it was, never a black box: the frame a
// manager keeps for a window it manages until it catches up.
TEST(HUD, TheEdgeHUDLeavesTheDesktopWhileTheWindowManagerIsBusy) {
  Rig rig({.windowManager = true, .pulseAudio = true, .notch = true});
  ASSERT_TRUE(rig.ready()) << rig.why().toStdString();
  rig.display().moveTo({300, 700});
  rig.startZazur();
  ASSERT_TRUE(rig.waitForPixel({rig.display().size().width() / 2, 4}, Qt::black)) << "the pill never showed";
  ASSERT_TRUE(setVolume(rig, 60));
  std::optional<XWindowInfo> panel;
  ASSERT_TRUE(rig.waitFor([&] { return (panel = edgeHUD(rig)).has_value(); }, QStringLiteral("the edge HUD shows")));
  const QRect r = panel->geometry;
  ASSERT_TRUE(rig.waitFor([&] { return notDesktop(rig.display().screenshot(r)) > 1000; },
                          QStringLiteral("the edge HUD is drawn")));

  const pid_t manager = windowManagerProcess();
  ASSERT_NE(manager, 0) << "no window manager process of this rig";
  StoppedProcess stopped(manager);
  ASSERT_TRUE(rig.waitFor([&] { return !edgeHUD(rig); }, QStringLiteral("the edge HUD went"), 60'000));
  const QImage after = rig.display().screenshot(r);
  rig.screenshot(QStringLiteral("as-it-went"), r.adjusted(-20, -20, 20, 20));
  EXPECT_EQ(notDesktop(after), 0) << "the edge HUD left something behind (see as-it-went.png)";
}
