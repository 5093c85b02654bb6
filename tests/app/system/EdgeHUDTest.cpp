/*
 * Checks the slider HUD at the screen edge in two layers. The static EdgeHUD rules are tested as
 * plain functions: when it shows, where the panel goes, how tall the fill is and which icon colour
 * fits. The controller tests then present events on a real NotchViewModel and change settings, and
 * expect the panel in the simulated windowing to follow both. Animations and display times run on
 * a ManualClock, so a state between two advances can be inspected exactly.
 */
#include "Zazur/system/EdgeHUD.h"

#include "Zazur/notch/NotchViewModel.h"
#include "Zazur/shell/SettingsStore.h"
#include "platform/NotchWindowing.h"
#include "platform/Screens.h"
#include "platform/UserDefaults.h"
#include "Zazur/notch/design/Design.h"

#include <gtest/gtest.h>

using namespace zazur;
using E = OverlayEvent;

// Three conditions must hold together: a volume or brightness event, the edge style, and the last
// argument being true. The false cases break one of them at a time.
TEST(EdgeHUDRules, ShowsOnlySlidersWithTheEdgeStyle) {
  EXPECT_TRUE(EdgeHUD::shows(E::Volume{0.5, false}, HUDStyle::edge, true));
  EXPECT_TRUE(EdgeHUD::shows(E::Brightness{0.5}, HUDStyle::edge, true));
  EXPECT_FALSE(EdgeHUD::shows(E::Volume{0.5, false}, HUDStyle::notch, true));
  EXPECT_FALSE(EdgeHUD::shows(E::Volume{0.5, false}, HUDStyle::edge, false));
  EXPECT_FALSE(EdgeHUD::shows(E::Battery{{50, false, false}}, HUDStyle::edge, true));
  EXPECT_FALSE(EdgeHUD::shows(std::nullopt, HUDStyle::edge, true));
}

TEST(EdgeHUDRules, PlacementFillAndIcon) {
  const QRectF visible(0, 0, 1512, 944);
  // On the right the panel starts 82 in from the edge, 1512 - 82 = 1430; on the left it keeps a
  // margin of 18. Vertically it is centred with a height of 200: (944 - 200) / 2 = 372.
  EXPECT_EQ(EdgeHUD::panelOrigin(visible, true), QPointF(1430, 372));
  EXPECT_EQ(EdgeHUD::panelOrigin(visible, false), QPointF(18, 372));

  // Follows the path of a real event: presentation, then fraction, then height on a track of 200.
  auto fill = [](E event) { return EdgeHUD::fillHeight(EdgeHUD::fraction(OverlayPresentation(event))); };
  // 0.04 * 200 = 8 is raised to 10 so that a low level stays visible; exactly zero is exempt and
  // stays empty.
  EXPECT_DOUBLE_EQ(fill(E::Volume{0.04, false}), 10);  // the minimum
  EXPECT_DOUBLE_EQ(fill(E::Volume{0, false}), 0);
  EXPECT_DOUBLE_EQ(fill(E::Volume{0.8, true}), 0);  // muted
  EXPECT_DOUBLE_EQ(fill(E::Volume{0.5, false}), 100);
  EXPECT_DOUBLE_EQ(fill(E::Brightness{1.4}), 200);  // clamped
  EXPECT_EQ(OverlayPresentation(E::Volume{0.8, true}).symbolName, QStringLiteral("speaker.slash.fill"));

  EXPECT_EQ(EdgeHUD::iconColor(0.2), QColor(Qt::white));
  // The icon turns dark once the fill passes 0.2; the boundary itself still counts as white.
  EXPECT_EQ(EdgeHUD::iconColor(0.21), Design::black(0.75));
  // 42.5 rounds up to 43.
  EXPECT_EQ(EdgeHUD::accessibilityValue(0.425), QStringLiteral("43 por cento"));
}

// Declaration order matters: settings are built on defaults, and hud holds the view model, so it
// is declared last and destroyed first.
class EdgeHUDControllerTest : public ::testing::Test {
 protected:
  platform::InMemoryUserDefaults defaults;
  SettingsStore settings{defaults};
  ManualClock clock;
  platform::SimulatedScreens screens;
  platform::SimulatedNotchWindowing windowing{[] { return QPointF(); }};
  std::unique_ptr<NotchViewModel> vm;
  std::unique_ptr<EdgeHUDController> hud;

  void SetUp() override {
    // Starting from the notch style keeps the panel hidden until a test asks for it.
    settings.hudStyle = HUDStyle::notch;
    vm = std::make_unique<NotchViewModel>(NotchViewModel::Dependencies{.settings = settings, .clock = clock});
    hud = std::make_unique<EdgeHUDController>(*vm, settings, screens, &windowing, clock);
    hud->start();
  }
};

TEST_F(EdgeHUDControllerTest, FollowsTheOverlayAndTheSettings) {
  EXPECT_EQ(windowing.level(hud->panel()), 26);
  EXPECT_EQ(windowing.collectionBehavior(hud->panel()), 337u);
  EXPECT_FALSE(hud->isShown());

  vm->present(E::Volume{0.5, false});
  EXPECT_FALSE(hud->isShown()) << "notch style: never";
  settings.hudStyle = HUDStyle::edge;
  EXPECT_TRUE(hud->isShown()) << "switching to edge shows the active volume at once";
  const QRectF visible = screens.screens().front().visibleFrame;
  EXPECT_EQ(hud->panelFrame().left(), visible.left() + 18);
  EXPECT_EQ(hud->panelFrame().center().y(), visible.center().y());
  EXPECT_EQ(hud->view()->presentation()->accessibilityLabel, QStringLiteral("Volume"));

  // The side is applied to a panel already on screen, without a new event.
  settings.hudOnRightSide = true;
  EXPECT_EQ(hud->panelFrame().left(), visible.right() - 82);

  vm->present(E::Battery{{50, false, false}});
  clock.advance(1);  // the exit animation
  EXPECT_FALSE(hud->isShown()) << "a battery event orders the panel out";
  vm->present(E::Brightness{0.49});
  EXPECT_TRUE(hud->isShown());
  EXPECT_EQ(hud->view()->presentation()->symbolName, QStringLiteral("sun.min.fill"));

  // Long enough for both the display time and the exit animation that follows it.
  clock.advance(5);  // the view model removes the overlay after its display time
  EXPECT_FALSE(hud->isShown());
}

TEST_F(EdgeHUDControllerTest, FillEasesToTheNewLevel) {
  settings.hudStyle = HUDStyle::edge;
  vm->present(E::Volume{0.5, false});
  // The first appearance takes its level at once, 0.5 * 200 = 100; only later changes are eased.
  EXPECT_DOUBLE_EQ(hud->view()->shownFillHeight(), 100);
  vm->present(E::Volume{0.25, false});
  clock.advance(0.05);
  const double mid = hud->view()->shownFillHeight();
  EXPECT_LT(mid, 100);
  EXPECT_GT(mid, 50);
  // 0.25 s after the change the fill has settled on 0.25 * 200 = 50.
  clock.advance(0.2);
  EXPECT_DOUBLE_EQ(hud->view()->shownFillHeight(), 50);
}

// The HUD leaves with a fade and a scale down, and only then leaves the
// screen; a slider event during the exit brings it back.
TEST_F(EdgeHUDControllerTest, AnimatesOutBeforeItLeavesTheScreen) {
  settings.hudStyle = HUDStyle::edge;
  vm->present(E::Volume{0.5, false});
  clock.advance(0.5);  // in, well inside the overlay's display time
  ASSERT_TRUE(hud->isShown());
  settings.hudStyle = HUDStyle::notch;
  // isShown() stays true during the exit, because the panel is still on screen; isLeaving() is
  // what tells the two states apart.
  EXPECT_TRUE(hud->isShown());
  EXPECT_TRUE(hud->view()->isLeaving());
  clock.advance(0.05);
  EXPECT_TRUE(hud->isShown()) << "still fading out";
  settings.hudStyle = HUDStyle::edge;  // back during the exit
  EXPECT_FALSE(hud->view()->isLeaving());
  // Outlasts the exit that was interrupted, so a hide still pending from it would take the panel
  // away here.
  clock.advance(0.5);
  EXPECT_TRUE(hud->isShown());
  settings.hudStyle = HUDStyle::notch;
  clock.advance(1);
  EXPECT_FALSE(hud->isShown());
  // The presentation is cleared only after the exit, since the view needs it to draw the fade.
  EXPECT_FALSE(hud->view()->presentation());
}
