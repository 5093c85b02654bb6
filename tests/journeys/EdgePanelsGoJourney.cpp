// The panels at the screen's edge going while the window manager is slow to
// answer, as on a busy machine: the moment the edge HUD goes, the desktop
// shows again where it was, never a black box (the frame a manager keeps
// for a window it manages until it catches up).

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

// Pixels of an area that are not the desktop's.
int notDesktop(const QImage& image) {
  int n = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) n += !sameColour(image.pixelColor(x, y), QColor::fromRgb(desktopColour), 20);
  return n;
}

}  // namespace

TEST(EdgePanelsGo, TheEdgeHUDLeavesTheDesktopWhileTheWindowManagerIsBusy) {
  Rig rig({.windowManager = true, .pulseAudio = true, .notch = true});
  ASSERT_TRUE(rig.ready()) << rig.why().toStdString();
  rig.display().moveTo({300, 700});
  rig.startZazur();
  ASSERT_TRUE(rig.waitForPixel({rig.display().size().width() / 2, 4}, Qt::black)) << "the pill never showed";
  auto edgeHUD = [&]() -> std::optional<XWindowInfo> {
    for (const auto& w : rig.display().windows())
      if (w.viewable && w.geometry.size() == QSize(64, 200)) return w;
    return std::nullopt;
  };
  ASSERT_TRUE(setVolume(rig, 60));
  std::optional<XWindowInfo> panel;
  ASSERT_TRUE(rig.waitFor([&] { return (panel = edgeHUD()).has_value(); }, QStringLiteral("the edge HUD shows")));
  const QRect r = panel->geometry;
  ASSERT_TRUE(rig.waitFor([&] { return notDesktop(rig.display().screenshot(r)) > 1000; },
                          QStringLiteral("the edge HUD is drawn")));

  const pid_t manager = windowManagerProcess();
  ASSERT_NE(manager, 0) << "no window manager process of this rig";
  StoppedProcess stopped(manager);
  ASSERT_TRUE(rig.waitFor([&] { return !edgeHUD(); }, QStringLiteral("the edge HUD went"), 60'000));
  const QImage after = rig.display().screenshot(r);
  rig.screenshot(QStringLiteral("as-it-went"), r.adjusted(-20, -20, 20, 20));
  EXPECT_EQ(notDesktop(after), 0) << "the edge HUD left something behind (see as-it-went.png)";
}
