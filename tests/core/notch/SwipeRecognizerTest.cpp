/*
 * Checks how scroll events become at most one swipe per gesture and which action a swipe triggers.
 * Deltas add up until one axis is chosen, then a direction is reported once the total on it
 * reaches 60 points. After that the gesture is spent until a reset.
 */
#include "core/notch/SwipeRecognizer.h"

#include <gtest/gtest.h>

using namespace zazur;

TEST(SwipeRecognizer, LocksTheAxisThenCommitsOncePerGesture) {
  SwipeRecognizer r;
  EXPECT_FALSE(r.feed(99, 99, ScrollPhase::began));  // began deltas do not count
  // Fourteen steps of 4 make 56 points, just short of a swipe; the fifteenth reaches 60.
  for (int i = 1; i <= 14; ++i) {
    EXPECT_FALSE(r.feed(4, 0, ScrollPhase::changed)) << i;
    if (i == 2) {
      EXPECT_FALSE(r.axis);
    }
    if (i == 3) {
      EXPECT_EQ(r.axis, SwipeRecognizer::Axis::horizontal);  // 12 points
    }
  }
  EXPECT_EQ(r.feed(4, 0, ScrollPhase::changed), SwipeDirection::right);  // 60 points
  EXPECT_FALSE(r.feed(40, 0, ScrollPhase::changed));
  EXPECT_EQ(r.totalX, 60);  // frozen until the next reset
  EXPECT_FALSE(r.feed(4, 0, ScrollPhase::momentum));
  EXPECT_TRUE(r.hasCommitted);
  r.feed(0, 0, ScrollPhase::ended);
  EXPECT_EQ(r, SwipeRecognizer());
}

TEST(SwipeRecognizer, AxisNeedsDistanceAndDominance) {
  struct Case {
    double x, y;
    // A lead of 8 to 2 is clear but too short, while 12 to 8 is enough. The sign plays no part in
    // choosing the axis.
    std::optional<SwipeRecognizer::Axis> axis;
  } cases[] = {{8, 2, std::nullopt}, {10, 8, std::nullopt}, {12, 8, SwipeRecognizer::Axis::horizontal},
               {-3, 15, SwipeRecognizer::Axis::vertical}};
  for (const auto& c : cases) {
    SwipeRecognizer r;
    r.feed(c.x, c.y, ScrollPhase::changed);
    EXPECT_EQ(r.axis, c.axis) << c.x << "," << c.y;
  }
  // Undecided totals try again with the next event.
  SwipeRecognizer r;
  r.feed(10, 8, ScrollPhase::changed);
  // The totals are now 12 and 8, the same as in the deciding case above.
  r.feed(2, 0, ScrollPhase::changed);
  EXPECT_EQ(r.axis, SwipeRecognizer::Axis::horizontal);
}

TEST(SwipeRecognizer, VerticalSwipeSpendsTheGesture) {
  SwipeRecognizer r;
  EXPECT_FALSE(r.feed(0, -30, ScrollPhase::changed));
  EXPECT_EQ(r.feed(0, -30, ScrollPhase::changed), SwipeDirection::down);
  EXPECT_FALSE(r.feed(-200, 0, ScrollPhase::changed));  // no horizontal swipe in the same gesture
  SwipeRecognizer other;
  other.feed(0, 0, ScrollPhase::began);
  // An event without a phase adds nothing, even after a gesture has begun.
  EXPECT_FALSE(other.feed(-20, 0, ScrollPhase::none));
  EXPECT_EQ(other.totalX, 0);
}

TEST(NotchSwipeMapping, Table) {
  using A = NotchSwipeAction;
  EXPECT_EQ(NotchSwipeMapping::action(SwipeDirection::left, true, false), A::nextPage);
  // When the first flag is set, a swipe turns pages even though the second would allow changing
  // tracks.
  EXPECT_EQ(NotchSwipeMapping::action(SwipeDirection::right, true, true), A::previousPage);
  EXPECT_EQ(NotchSwipeMapping::action(SwipeDirection::left, false, true), A::nextTrack);
  EXPECT_EQ(NotchSwipeMapping::action(SwipeDirection::right, false, true), A::previousTrack);
  EXPECT_FALSE(NotchSwipeMapping::action(SwipeDirection::left, false, false));
  // Vertical swipes have no action here, whatever the first flag says.
  for (auto d : {SwipeDirection::up, SwipeDirection::down})
    for (bool e : {false, true}) EXPECT_FALSE(NotchSwipeMapping::action(d, e, true));
}
