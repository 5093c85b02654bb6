/*
 * Checks how a screen's description becomes a notch size, which screens a display mode selects and
 * in what order, and how rectangles convert between the platform's y-up coordinates and Qt's
 * y-down ones. Simulated screens replace real displays. Selections are compared by display number,
 * so a screen without one shows up as 0.
 */
#include "Zazur/notch/NotchGeometry.h"

#include <gtest/gtest.h>

using namespace zazur;
using platform::Screen;

namespace {

Screen insetOnly(std::uint32_t id) {
  Screen s = Screen::externalDisplay(id, QRectF(1512, 0, 1920, 1080));
  s.safeAreaTopInset = 30;  // a top inset without the two menu-bar areas
  return s;
}

std::vector<std::uint32_t> ids(const std::vector<Screen>& screens) {
  std::vector<std::uint32_t> out;
  for (const auto& s : screens) out.push_back(s.displayID.value_or(0));
  return out;
}

}  // namespace

TEST(NotchGeometry, MeasuresTheCameraHousing) {
  const Screen builtIn = Screen::builtInNotchDisplay();
  const NotchGeometry g(builtIn, {0, 0}, 24);
  EXPECT_TRUE(g.hasNotch);
  EXPECT_EQ(g.notchSize, QSizeF(194, 38));  // 1512 − 654 − 654 − 10
  EXPECT_EQ(g.screenFrame, QRectF(0, 0, 1512, 982));
  // The second argument is added to the measured size: 194 + 6 and 38 − 4.
  EXPECT_EQ(NotchGeometry(builtIn, {6, -4}, 24).notchSize, QSizeF(200, 34));

  const Screen external = Screen::externalDisplay(2, QRectF(1512, 0, 2560, 1440));
  const NotchGeometry e(external, {0, 0}, 24);
  EXPECT_FALSE(e.hasNotch);
  EXPECT_EQ(e.notchSize, QSizeF(190, 24));
  // Without a housing the size starts from 190 by the third argument, 24. The adjustment would
  // give 166 by 0, and the height is held at 1 or more.
  EXPECT_EQ(NotchGeometry(external, {-24, -24}, 24).notchSize, QSizeF(166, 1));

  const Screen odd = insetOnly(3);
  EXPECT_FALSE(NotchGeometry(odd, {0, 0}, 24).hasNotch);
  // The constructor wants the two menu-bar areas as well; describe() with false takes the top
  // inset alone as a notch.
  EXPECT_TRUE(NotchGeometry::describe(odd, false).hasNotch);
}

TEST(NotchGeometry, ScreensOfEachMode) {
  const Screen builtIn = Screen::builtInNotchDisplay(7);
  const Screen left = Screen::externalDisplay(8, QRectF(-1920, 0, 1920, 1080));
  Screen numberless = Screen::externalDisplay(9, QRectF(1512, 0, 1920, 1080));
  numberless.displayID.reset();

  // The external display carries the menu bar; the notch screen still comes first.
  platform::SimulatedScreens screens({left, builtIn, numberless});
  EXPECT_EQ(ids(NotchGeometry::screens(screens, PillDisplayMode::builtIn)), (std::vector<std::uint32_t>{7}));
  // main takes the first screen in the list, here 8.
  EXPECT_EQ(ids(NotchGeometry::screens(screens, PillDisplayMode::main)), (std::vector<std::uint32_t>{8}));
  EXPECT_EQ(ids(NotchGeometry::screens(screens, PillDisplayMode::all)), (std::vector<std::uint32_t>{7, 8, 0}));

  // Lid closed: no notch anywhere; a screen without a number is found for 0.
  screens.setScreens({numberless, left});
  // With no notch screen, builtIn falls back to the first in the list, which has no number.
  EXPECT_EQ(ids(NotchGeometry::screens(screens, PillDisplayMode::builtIn)), (std::vector<std::uint32_t>{0}));
  EXPECT_FALSE(platform::builtInScreen(screens.screens()));

  screens.setScreens({});
  EXPECT_TRUE(NotchGeometry::screens(screens, PillDisplayMode::all).empty());
}

TEST(Screens, SimulatedDefaultAndCoordinates) {
  platform::SimulatedScreens screens;
  int changes = 0;
  auto token = screens.observeChanges([&] { ++changes; });
  ASSERT_EQ(screens.screens().size(), 1u);
  const auto builtIn = platform::builtInScreen(screens.screens());
  ASSERT_TRUE(builtIn);
  EXPECT_EQ(builtIn->displayID, 1u);

  const auto list = screens.screens();
  // The notch panel (640 × 260 at the top centre) in Qt's y-down coordinates.
  const QRectF panel(1512 / 2.0 - 320, 982 - 260, 640, 260);
  // The flip is taken from the first screen's height: 982 − (722 + 260) = 0.
  EXPECT_EQ(platform::toQtGlobal(panel, list), QRectF(436, 0, 640, 260));
  EXPECT_EQ(platform::fromQtGlobal(platform::toQtGlobal(panel, list), list), panel);

  // The second screen's top is at 1080 and the first one's at 982, hence 982 − 1080 = −98 below.
  screens.setScreens({Screen::builtInNotchDisplay(), Screen::externalDisplay(2, QRectF(1512, 0, 1920, 1080))});
  EXPECT_EQ(changes, 1);
  // A taller screen to the right reaches above the first one: negative y in Qt.
  EXPECT_EQ(platform::toQtGlobal(QRectF(1512, 0, 1920, 1080), screens.screens()), QRectF(1512, -98, 1920, 1080));
}
