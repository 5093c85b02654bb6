/*
 * Drives the overlay's state machine with gesture events and checks the phase it ends in, the
 * facts it remembers and its timeout. The usual path is Idle, Approaching on Begin, Arriving on
 * Release and Landed on Ended, with Gone as the exit for gestures that stop early. Each event is
 * applied together with a time supplied by the test, so no real clock is involved. The rate limit
 * is checked the same way, with times passed in by hand.
 */
#include "core/portal/PortalOverlayState.h"

#include <gtest/gtest.h>

namespace zazur {
namespace {

using S = PortalOverlayState;

CatchPortalEvent begin(QString device = QStringLiteral("Ana"), qint64 count = 1) {
  return CatchPortalEvent::Begin{CatchPortalCard{std::nullopt, 0.75, count}, device};
}

TEST(PortalOverlayState, FreshStateIsIdleWithDefaults) {
  S s;
  EXPECT_TRUE(isPhase<S::Idle>(s.phase()));
  EXPECT_EQ(s.deviceName(), QStringLiteral("iPhone"));
  EXPECT_EQ(s.along(), 0.5);
  EXPECT_FALSE(s.card());
}

TEST(PortalOverlayState, TransitionTable) {
  struct Row {
    const char* name;
    std::vector<CatchPortalEvent> events;
    S::Phase phase;
    bool failed;
  };
  // Each row replays its events on a fresh state. A failure counts only between Release and Ended:
  // before the release nothing was sent off, and once landed, Failed is ignored while Cancel just
  // closes the overlay. The last row shows that a new Begin also clears the failure flag set by
  // the Cancel before it.
  const std::vector<Row> rows = {
      {"delivered", {begin(), CatchPortalEvent::Move{0.8, 0.4}, CatchPortalEvent::Release{}, CatchPortalEvent::Ended{}},
       S::Landed{}, false},
      {"moves after release are ignored",
       {begin(), CatchPortalEvent::Move{0.8, 0.4}, CatchPortalEvent::Release{}, CatchPortalEvent::Move{0.1, 1}},
       S::Arriving{0.8}, false},
      {"release twice", {begin(), CatchPortalEvent::Release{}, CatchPortalEvent::Release{}}, S::Arriving{0.5}, false},
      {"ended while approaching", {begin(), CatchPortalEvent::Ended{}}, S::Gone{}, false},
      {"cancel while arriving", {begin(), CatchPortalEvent::Release{}, CatchPortalEvent::Cancel{}}, S::Gone{}, true},
      {"failed while arriving", {begin(), CatchPortalEvent::Release{}, CatchPortalEvent::Failed{}}, S::Gone{}, true},
      {"failed after landed",
       {begin(), CatchPortalEvent::Release{}, CatchPortalEvent::Ended{}, CatchPortalEvent::Failed{}}, S::Landed{},
       false},
      {"cancel after landed",
       {begin(), CatchPortalEvent::Release{}, CatchPortalEvent::Ended{}, CatchPortalEvent::Cancel{}}, S::Gone{}, false},
      {"move while idle", {CatchPortalEvent::Move{0.2, 0.3}}, S::Idle{}, false},
      {"begin restarts an arriving gesture",
       {begin(), CatchPortalEvent::Release{}, CatchPortalEvent::Cancel{}, begin(QStringLiteral("Bia"))},
       S::Approaching{0.5, 0}, false},
  };
  for (const Row& row : rows) {
    S s;
    double t = 10;
    // Time advances by one per event, so even the longest row stays far below the 15-second
    // timeout.
    for (const auto& e : row.events) s.apply(e, t++);
    EXPECT_EQ(s.phase(), row.phase) << row.name;
    EXPECT_EQ(s.failedAfterRelease(), row.failed) << row.name;
  }
}

TEST(PortalOverlayState, BeginKeepsItsFactsThroughLaterPhases) {
  S s;
  s.apply(begin(QStringLiteral("Ana"), 3), 42);
  s.apply(CatchPortalEvent::Move{0.7, 0.2}, 43);
  s.apply(CatchPortalEvent::Cancel{}, 44);
  EXPECT_EQ(s.deviceName(), QStringLiteral("Ana"));
  EXPECT_EQ(s.card()->count, 3);
  EXPECT_EQ(s.beganAt(), 42);
  // The position from the last Move outlives the Cancel; only the next Begin sets it back to 0.5.
  EXPECT_EQ(s.along(), 0.7);
  s.apply(begin(), 50);
  EXPECT_EQ(s.along(), 0.5);
}

TEST(PortalOverlayState, ExpireIsStrictAndOnlyWhileApproaching) {
  S s;
  s.apply(begin(), 100);
  // Exactly 15 seconds after Begin is still in time; the limit must be exceeded.
  EXPECT_FALSE(s.expire(115));
  EXPECT_TRUE(s.expire(115.001));
  EXPECT_TRUE(isPhase<S::Gone>(s.phase()));
  S arriving;
  arriving.apply(begin(), 100);
  arriving.apply(CatchPortalEvent::Release{}, 101);
  // After the release the state waits for Ended, Failed or Cancel, however long that takes.
  EXPECT_FALSE(arriving.expire(1e9));
}

}  // namespace
}  // namespace zazur

#include "core/portal/PortalRateLimit.h"

namespace zazur {
namespace {

TEST(PortalRateLimit, HoldsAPhoneToAFewPresentationsAMinute) {
  PortalRateLimit limit(3);
  EXPECT_TRUE(limit.admit(0));
  EXPECT_TRUE(limit.admit(1));
  EXPECT_TRUE(limit.admit(2));
  EXPECT_FALSE(limit.admit(30));
  EXPECT_FALSE(limit.admit(59.9));
  EXPECT_TRUE(limit.admit(60));  // the first start has left the minute
  // Refused attempts are not recorded: had 30 and 59.9 counted, 60 would have been refused as
  // well. Now 1, 2 and 60 fill the three places.
  EXPECT_FALSE(limit.admit(60.5));
}

}  // namespace
}  // namespace zazur
