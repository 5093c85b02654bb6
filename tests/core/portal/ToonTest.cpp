/*
 * Checks the shared animation kit and the timelines built on it. The easing, spring and hash
 * functions come first, then the clock that turns a moment into seconds since the release, then
 * the placement of the hero picture, and last the paths of the single toons. Those paths are
 * sampled at the instants where one stage hands over to the next, so a changed duration or start
 * time shows up as a jump. Missing, infinite and NaN inputs are mixed in, because they must still
 * give drawable values.
 */
#include "core/portal/ToonTimelines.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace zazur {
namespace {

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

// Finds the spring's highest value by stepping through three seconds. The step of 0.0005 is fine
// enough for the tolerance of 0.002 used below.
double maxOver(double response, double damping) {
  double best = 0;
  for (double t = 0; t < 3; t += 0.0005) best = std::max(best, Toon::spring(t, response, damping));
  return best;
}

TEST(Toon, EasingSpringAndHash) {
  EXPECT_EQ(Toon::clamp(-0.5), 0);
  EXPECT_EQ(Toon::clamp(1.5), 1);
  EXPECT_EQ(Toon::clamp(nan), 1);  // the kit's convention; portal::unit gives 0
  EXPECT_EQ(portal::unit(nan), 0);
  EXPECT_EQ(Toon::smooth(0.5), 0.5);
  EXPECT_EQ(Toon::easeIn(0.5), 0.125);
  EXPECT_EQ(Toon::easeOut(0.5), 0.875);
  EXPECT_EQ(Toon::spring(0, 0.5, 0.75), 0);
  EXPECT_EQ(Toon::spring(-1, 0.5, 0.75), 0);
  // The overshoot depends on damping alone, as exp(−πζ / √(1 − ζ²)): 0.75 gives 0.028 and 0.55
  // gives 0.126, whatever the response.
  EXPECT_NEAR(maxOver(0.5, 0.75), 1.028, 0.002);
  EXPECT_NEAR(maxOver(0.35, 0.7), 1.046, 0.002);
  EXPECT_NEAR(maxOver(0.35, 0.55), 1.126, 0.002);
  // Damping of 1 makes √(1 − ζ²) zero and 3 makes it imaginary, so the underdamped formula cannot
  // be used there.
  EXPECT_TRUE(std::isfinite(Toon::spring(0.3, 0.5, 1.0)));
  EXPECT_TRUE(std::isfinite(Toon::spring(0.3, 0.5, 3.0)));
  // Exact values pin the hash, so whatever is scattered with it keeps its layout.
  EXPECT_EQ(Toon::rand(0, 0), 0.607535);
  EXPECT_EQ(Toon::rand(1, 0), 0.117013);
  EXPECT_EQ(Toon::rand(0, 1), 0.922897);
  EXPECT_EQ(Toon::rand(1, 1), 0.781676);
}

TEST(ToonClock, ClockPresenceAndRise) {
  ToonClock before(PortalMoment{0.5, 0, 0, 0.25, 3, std::nullopt}, false);
  // Without a release time s is −1, and between stays 0 even for a span that starts at 0.
  EXPECT_EQ(before.s, -1);
  EXPECT_FALSE(before.released);
  EXPECT_EQ(before.between(0, 1), 0);
  EXPECT_DOUBLE_EQ(before.rise(2.4, 0.6), 0.2 * 0.75);
  // Leaving scales the result by 1 − 0.25 = 0.75.
  EXPECT_DOUBLE_EQ(before.presence(), 0.7 * 0.75);
  EXPECT_EQ(ToonClock(PortalMoment{0.5, 0, 0, 0, 0, std::nullopt}, true).rise(2.4, 0.6), 1);
  ToonClock after(PortalMoment{2, 0, 0, 0, 0, 0.5}, false);
  EXPECT_EQ(after.cross, 1);
  EXPECT_DOUBLE_EQ(after.between(0, 1), 0.5);
}

TEST(ToonHero, PlacementAndLanding) {
  const QSizeF screen(1600, 1000);
  // An unusable aspect counts as square: the height is a quarter of 1000, so the width is 250 too.
  for (double a : {0.0, nan, inf}) EXPECT_DOUBLE_EQ(ToonHero::placement(screen, a).size.width(), 250) << a;
  auto p = ToonHero::placement(screen, 10);
  // An aspect of 10 would need 2500 points, so the width stops at 0.32 × 1600 = 512 while the
  // height stays 250.
  EXPECT_EQ(p.size, QSizeF(512, 250));
  EXPECT_EQ(p.center, QPointF(1152, 470));
  EXPECT_DOUBLE_EQ(ToonHero::placement(QSizeF(300, 1000), 1).size.width(), 96);  // narrow screen: 0.32 W wins
  auto l = ToonHero::landing(p, 0, screen, false);
  EXPECT_EQ(l.center, p.center);
  EXPECT_EQ(l.scale, 1);
  EXPECT_EQ(l.opacity, 1);
  // The movement is complete at 0.9, before the card has fully faded at 1.
  l = ToonHero::landing(p, 0.9, screen, false);
  EXPECT_NEAR(l.center.x(), 800, 1e-9);
  EXPECT_NEAR(l.center.y(), 14, 1e-9);
  EXPECT_NEAR(l.scale, 0.1, 1e-12);
  EXPECT_EQ(ToonHero::landing(p, 1, screen, false).opacity, 0);
  l = ToonHero::landing(p, 0.4, screen, true);
  EXPECT_EQ(l.center, p.center);
  EXPECT_DOUBLE_EQ(l.opacity, 0.6);
  EXPECT_DOUBLE_EQ(ToonSafeArea::top(screen, 0), 40);
  EXPECT_DOUBLE_EQ(ToonSafeArea::bottom(screen, 0), 900);
}

TEST(ToonTimelines, PathsAtTheirInstants) {
  const QSizeF S(1000, 800);
  const QPointF hero = ToonHero::center(S);
  const auto near = [](QPointF a, QPointF b) { return std::hypot(a.x() - b.x(), a.y() - b.y()) < 1e-9; };
  // There is no ball before 0.45, nor for a NaN time; from 1.8 on it stays at the hero position.
  EXPECT_FALSE(GoalToon::ball(0.449, S));
  EXPECT_FALSE(GoalToon::ball(nan, S));
  ASSERT_TRUE(GoalToon::ball(0.45, S));
  EXPECT_TRUE(near(*GoalToon::ball(0.45, S), QPointF(880, 672)));
  EXPECT_TRUE(near(*GoalToon::ball(1.05, S), QPointF(85, 608)));
  EXPECT_TRUE(near(*GoalToon::ball(1.8, S), hero));
  EXPECT_TRUE(near(*GoalToon::ball(5, S), hero));
  EXPECT_TRUE(near(MeteorToon::rock(0, S), MeteorToon::top(S)));
  EXPECT_TRUE(near(MeteorToon::rock(0.9, S), MeteorToon::puddle(S)));
  EXPECT_TRUE(near(MeteorToon::photo(1.0, S), MeteorToon::puddle(S)));
  EXPECT_TRUE(near(MeteorToon::photo(1.8, S), hero));

  const auto clock = [](double cross, std::optional<double> s) {
    return ToonClock(PortalMoment{cross, 0, 0, 0, 0, s}, false);
  };
  EXPECT_EQ(BlackHoleToon::open(clock(0, std::nullopt)), 0);
  EXPECT_DOUBLE_EQ(BlackHoleToon::open(clock(0.9, std::nullopt)), 0.35);
  // The hole has the same size just before and at the release, so it does not jump when the phase
  // changes.
  EXPECT_DOUBLE_EQ(BlackHoleToon::open(clock(1, 0.0)), 0.35);
  EXPECT_EQ(BlackHoleToon::open(clock(1, 2.4)), 0);
  for (int n = 0; n < 6; ++n) {
    // Only four delays exist, so objects 4 and 5 reuse the first two; the check on object 4 after
    // the loop confirms it.
    const double delay = BlackHoleToon::objectDelays[std::size_t(n % 4)];
    const auto start = BlackHoleToon::object(n, S, delay - 0.01);
    EXPECT_TRUE(near(start.point, BlackHoleToon::objectStart(n, S))) << n;
    EXPECT_DOUBLE_EQ(start.scale, 1);
    const auto end = BlackHoleToon::object(n, S, delay + 0.86);
    EXPECT_TRUE(near(end.point, hero)) << n;
    EXPECT_EQ(end.scale, 0);
  }
  EXPECT_TRUE(near(BlackHoleToon::object(4, S, 0.5).point, BlackHoleToon::object(0, S, 0.5).point));

  EXPECT_FALSE(PartyToon::streamer(0, 0.55));
  EXPECT_NEAR(*PartyToon::streamer(0, 0.6), 0.1, 1e-12);
  EXPECT_FALSE(PartyToon::streamer(0, 1.35));
  // Start times are staggered by index: streamer 5 is still flying at 1.4, when streamer 0 has
  // already gone at 1.35.
  EXPECT_NEAR(*PartyToon::streamer(5, 1.4), 0.8, 1e-12);
  auto fall = PartyToon::photo(1.0, S);
  EXPECT_TRUE(near(fall.point, PartyToon::pinata(S)));
  EXPECT_EQ(fall.angle, 0);
  fall = PartyToon::photo(1.8, S);
  EXPECT_TRUE(near(fall.point, hero));
  EXPECT_NEAR(fall.angle, 0, 1e-12);

  for (double a : {0.0, -1.0, nan, inf}) EXPECT_EQ(EdgeToon::gate(S, a).y(), 200) << a;
  // The position maps onto the middle half of the height: (0.25 + 0.5 × 0.45) × 800 = 380.
  // Unusable values count as 0 and give 200.
  EXPECT_DOUBLE_EQ(EdgeToon::gate(S, 0.45).y(), 380);
  EXPECT_DOUBLE_EQ(EdgeToon::gate(S, 3).y(), 600);
  EXPECT_EQ(EdgeToon::open(PortalMoment{1, 1, 0, 1, 0, 0.5}, false), 0);
  EXPECT_EQ(EdgeToon::open(PortalMoment{1, 1, 0.55, 0, 0, 0.5}, false), 0);
  // With reduced motion the gate opens fully after a short crossing: 0.1 is halfway and 0.3 is
  // already past the end.
  EXPECT_DOUBLE_EQ(EdgeToon::open(PortalMoment{0.1, 0, 0, 0, 0, std::nullopt}, true), 0.5);
  EXPECT_DOUBLE_EQ(EdgeToon::open(PortalMoment{0.3, 0, 0, 0, 0, std::nullopt}, true), 1);
  EXPECT_NEAR(EdgeToon::open(PortalMoment{0.9, 0, 0, 0, 0, std::nullopt}, false), 0.7, 1e-12);
}

}  // namespace
}  // namespace zazur
