// A window goes full screen under a window manager: with "Esconder em tela
// cheia" on the pill gives way while that window is active, and comes back
// when it leaves full screen; with it off the pill stays above it.

#include "Rig.h"

#include <gtest/gtest.h>

#include <optional>

using namespace zazur::journey;

namespace {

constexpr QRgb videoColour = 0xff30a050;

struct Screen {
  Rig& rig;
  QPoint pill() const { return {rig.display().size().width() / 2, 4}; }
  QPoint corner() const { return {rig.display().size().width() - 3, rig.display().size().height() - 3}; }
  bool pillShows() const { return sameColour(rig.display().pixel(pill()), Qt::black); }
};

// Zazur with the setting, and a window that goes full screen over it.
struct Journey {
  explicit Journey(bool hideInFullScreen)
      : rig({.windowManager = true, .defaults = {{QStringLiteral("hideInFullscreen"), hideInFullScreen}}, .notch = true}) {}
  Rig rig;
  Screen screen{rig};
  std::optional<ProbeWindow> video;

  void start() {
    ASSERT_TRUE(rig.ready()) << rig.why().toStdString();
    rig.startZazur();
    ASSERT_TRUE(rig.waitForPixel(screen.pill(), Qt::black)) << "the pill never showed";
    video.emplace(rig.display(), QRect(200, 200, 640, 360), videoColour, QStringLiteral("Vídeo"));
    ASSERT_TRUE(rig.waitForPixel({400, 400}, QColor::fromRgb(videoColour)));
    video->setFullScreen(true);
    video->activate();
    ASSERT_TRUE(rig.waitForPixel(screen.corner(), QColor::fromRgb(videoColour))) << "the window did not go full screen";
  }
};

}  // namespace

TEST(FullScreen, HideInFullScreenOnGivesWayToAFullScreenWindowAndComesBack) {
  Journey j(true);
  ASSERT_NO_FATAL_FAILURE(j.start());
  Rig& rig = j.rig;
  EXPECT_TRUE(rig.waitFor([&] { return sameColour(rig.display().pixel(j.screen.pill()), QColor::fromRgb(videoColour)); },
                          QStringLiteral("the pill gave way")))
      << "the pill stayed over a full-screen window with \"Esconder em tela cheia\" on";
  // Hidden, not only covered (a window manager may stack the window over it).
  EXPECT_TRUE(rig.waitFor([&] { return !rig.display().window(QStringLiteral("Zazur")); },
                          QStringLiteral("the notch window is hidden")))
      << "the notch window stays mapped under the full-screen window";
  rig.screenshot(QStringLiteral("full-screen"));

  j.video->setFullScreen(false);
  ASSERT_TRUE(rig.waitFor([&] { return !sameColour(rig.display().pixel(j.screen.corner()), QColor::fromRgb(videoColour)); },
                          QStringLiteral("the window left full screen")));
  EXPECT_TRUE(rig.waitFor([&] { return j.screen.pillShows(); }, QStringLiteral("the pill came back")))
      << "the pill did not come back after full screen";
  rig.screenshot(QStringLiteral("windowed"));
}

TEST(FullScreen, HideInFullScreenOffKeepsThePillAboveAFullScreenWindow) {
  Journey j(false);
  ASSERT_NO_FATAL_FAILURE(j.start());
  // Once the window manager has stacked the full-screen window, the pill is
  // above it.
  EXPECT_TRUE(j.rig.waitFor([&] { return j.screen.pillShows(); }, QStringLiteral("the pill above the full-screen window")))
      << "the pill went under a full-screen window with \"Esconder em tela cheia\" off";
  j.rig.screenshot(QStringLiteral("full-screen"));
}
