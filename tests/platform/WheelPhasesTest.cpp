#include "platform/WheelPhases.h"

#include "support/TempHome.h"

#include <gtest/gtest.h>

using namespace zazur;
using namespace zazur::platform;

// A run of phaseless wheel clicks becomes one gesture: it begins once, each
// click changes it by its delta in points, and a pause ends it; the next
// click begins another.
TEST(WheelPhases, ARunOfClicksIsOneGestureThatAPauseEnds) {
  std::vector<InputEvent> seen;
  WheelPhases phases([&](const InputEvent& e) {
    seen.push_back(e);
    return false;
  });
  InputEvent click;
  click.scrollingDeltaX = -1;  // one line
  phases.feed(click);
  phases.feed(click);
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0].phase, InputEvent::phaseBegan);
  EXPECT_EQ(seen[0].scrollingDeltaX, 0);
  EXPECT_EQ(seen[1].phase, InputEvent::phaseChanged);
  EXPECT_EQ(seen[1].scrollingDeltaX, -WheelPhases::pointsPerLine);
  EXPECT_EQ(seen[2].phase, InputEvent::phaseChanged);
  EXPECT_TRUE(phases.isInGesture());

  ASSERT_TRUE(test::waitUntil([&] { return !phases.isInGesture(); }, 10000)) << "the pause did not end the gesture";
  ASSERT_EQ(seen.size(), 4u);
  EXPECT_EQ(seen[3].phase, InputEvent::phaseEnded);
  EXPECT_EQ(seen[3].scrollingDeltaX, 0);

  InputEvent precise;
  precise.hasPreciseScrollingDeltas = true;
  precise.scrollingDeltaY = 7;
  phases.feed(precise);
  ASSERT_EQ(seen.size(), 6u);
  EXPECT_EQ(seen[4].phase, InputEvent::phaseBegan);
  EXPECT_EQ(seen[5].scrollingDeltaY, 7) << "precise deltas are points already";
}
