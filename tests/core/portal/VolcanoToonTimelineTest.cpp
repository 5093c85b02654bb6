/*
 * Checks the volcano's timeline: it rises with the crossing, shakes, erupts after the release and
 * then fades. The answers all come from a single moment and the reduced-motion flag, so the
 * instants can be sampled in any order.
 */
#include "core/portal/VolcanoToonTimeline.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace zazur {
namespace {

using V = VolcanoToonTimeline;

// A negative s stands for not yet released and becomes an empty optional; 0 is the release itself.
V at(double s, double cross = 1, bool reduce = false, double land = 0, double leave = 0) {
  return V(PortalMoment{cross, 0, land, leave, 0, s < 0 ? std::nullopt : std::optional<double>(s)}, reduce);
}

TEST(VolcanoToonTimeline, PhasesRiseAndEruption) {
  const V before = at(-1, 0.5, false, 0.2, 0.1);
  EXPECT_EQ(before.s, -1);
  EXPECT_FALSE(before.released);
  EXPECT_EQ(before.eruption(), 0);
  EXPECT_EQ(before.shake(), QSizeF(0, 0));
  EXPECT_FALSE(before.ribbon());
  // Landing and leaving fade independently, so their remainders 1 − 0.2 and 1 − 0.1 multiply.
  EXPECT_DOUBLE_EQ(before.presence(), 0.7 * 0.8 * 0.9);
  EXPECT_DOUBLE_EQ(at(-1, 0.1, true).rise(), 0.5);
  EXPECT_EQ(at(-1, 0.3, true).rise(), 1);
  // With reduced motion the volcano stands at full height from the release on and neither erupts
  // nor shakes.
  for (double s : {0.0, 0.7, 2.0, 5.0}) {
    EXPECT_EQ(at(s, 1, true).rise(), 1);
    EXPECT_EQ(at(s, 1, true).eruption(), 0);
    EXPECT_EQ(at(s, 1, true).shake(), QSizeF(0, 0));
  }
  EXPECT_DOUBLE_EQ(at(0, 0.6).rise(), 0.45 * 0.6);
  EXPECT_NEAR(at(0.94).eruption(), 1, 1e-12);
  EXPECT_EQ(at(1.92).eruption(), 0);
  EXPECT_EQ(at(5).presence(), 0);
  EXPECT_EQ(at(1, 1, false, 1).presence(), 0);
}

TEST(VolcanoToonTimeline, ShakeRibbonAndHeroCentre) {
  // The shake is zero at both ends of its span, so the picture starts and stops without a jump; in
  // between it stays within 4 points sideways and 3 vertically.
  EXPECT_EQ(at(0.55).shake(), QSizeF(0, 0));
  EXPECT_EQ(at(0.82).shake(), QSizeF(0, 0));
  for (double s = 0.56; s < 0.82; s += 0.005) {
    const QSizeF shake = at(s).shake();
    EXPECT_LE(std::abs(shake.width()), 4 + 1e-12);
    EXPECT_LE(std::abs(shake.height()), 3 + 1e-12);
  }
  const auto ribbon = at(1.55).ribbon();
  ASSERT_TRUE(ribbon);
  EXPECT_NEAR(ribbon->first, 0.4, 1e-12);
  EXPECT_NEAR(ribbon->second, 1.0, 1e-12);
  EXPECT_FALSE(at(1.9).ribbon());
  const QPointF hero = V::heroCenter(QSizeF(1512, 982), 0.75);
  EXPECT_NEAR(hero.x(), 1360.8, 1e-9);
  EXPECT_NEAR(hero.y(), 451.72, 1e-9);
  // A NaN aspect is handled like 0, so the centre stays finite.
  EXPECT_EQ(V::heroCenter(QSizeF(1512, 982), 0), V::heroCenter(QSizeF(1512, 982), std::numeric_limits<double>::quiet_NaN()));
}

}  // namespace
}  // namespace zazur
