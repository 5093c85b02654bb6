/*
 * Checks the animation curves and the scalar that runs on them. Motion maps elapsed seconds to
 * progress from 0 to 1, which a spring may briefly exceed, and AnimatedScalar applies such a curve
 * between two values. Times are passed in by the caller, so the tests need no clock or waiting.
 */
#include "Zazur/notch/design/Design.h"
#include "Zazur/notch/design/Motion.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace zazur;

TEST(Motion, ExpandSpringOvershootsSlightlyAndSettles) {
  const Motion& m = Design::expandSpring();
  EXPECT_EQ(m.kind(), Motion::Kind::spring);
  EXPECT_DOUBLE_EQ(m.response(), 0.3);
  EXPECT_DOUBLE_EQ(m.dampingFraction(), 0.86);
  EXPECT_DOUBLE_EQ(m.blendDuration(), 0.06);
  EXPECT_DOUBLE_EQ(m.progress(0), 0);
  // Damping 0.86 overshoots by well under one percent, then rests.
  double peak = 0;
  // The peak comes at about 0.29 s and reaches about 1.005, so steps of 5 ms are fine enough to
  // catch it.
  for (double t = 0; t < 1.0; t += 0.005) peak = std::max(peak, m.progress(t));
  EXPECT_GT(peak, 1.0);
  EXPECT_LT(peak, 1.01);
  // x(t) = e^(-ζωt)(cos ω_d t + ζω/ω_d sin ω_d t), ω = 2π/0.3
  EXPECT_NEAR(m.progress(0.15), 0.8892, 0.001);
  // The formula above gives the distance left, so progress is 1 - x: at 0.15 s, x is about 0.111.
  EXPECT_GT(m.duration(), 0.3);
  EXPECT_LT(m.duration(), 1.0);
  EXPECT_DOUBLE_EQ(m.progress(m.duration() + 0.01), 1.0);
}

TEST(Motion, CriticalAndOverdampedSpringsNeverOvershoot) {
  for (double damping : {1.0, 1.5}) {
    const Motion m = Motion::spring(0.4, damping);
    double last = 0;
    for (double t = 0; t < m.duration(); t += 0.01) {
      const double p = m.progress(t);
      // Comparing with the previous sample proves a steady rise; the tiny slack only absorbs
      // rounding.
      EXPECT_GE(p + 1e-12, last) << damping << " " << t;
      EXPECT_LE(p, 1.0 + 1e-9);
      last = p;
    }
  }
}

TEST(Motion, TimingCurvesAndDelay) {
  const Motion& fade = Design::contentFade();
  EXPECT_EQ(fade.kind(), Motion::Kind::easeInOut);
  EXPECT_DOUBLE_EQ(fade.duration(), 0.2);
  EXPECT_NEAR(fade.progress(0.1), 0.5, 1e-6);  // symmetric curve
  EXPECT_LT(fade.progress(0.05), 0.25);
  const Motion entrance = Motion::easeIn(0.18).delayed(0.12);
  EXPECT_DOUBLE_EQ(entrance.progress(0.1), 0);
  EXPECT_DOUBLE_EQ(entrance.totalTime(), 0.30);
  EXPECT_DOUBLE_EQ(entrance.progress(0.30), 1);
  // At 0.21 the curve has run 0.09 of its 0.18 s, exactly half its time.
  EXPECT_LT(entrance.progress(0.21), 0.5);  // ease-in starts slowly
}

TEST(AnimatedScalar, RetargetingASpringKeepsItsVelocity) {
  AnimatedScalar a(0);
  a.animateTo(100, Design::expandSpring(), 10.0);
  // Both readings must be taken before the retarget, which replaces the running animation.
  const double v = a.velocity(10.05);
  const double x = a.value(10.05);
  EXPECT_GT(v, 0);
  a.animateTo(200, Design::expandSpring(), 10.05);
  EXPECT_DOUBLE_EQ(a.value(10.05), x);         // no jump
  EXPECT_NEAR(a.velocity(10.05), v, 1e-6);     // no kink
  EXPECT_TRUE(a.isAnimating(10.2));
  EXPECT_DOUBLE_EQ(a.value(20), 200);
  EXPECT_FALSE(a.isAnimating(20));

  AnimatedScalar fade(1);
  fade.animateTo(0, Motion::easeOut(0.1), 0);
  EXPECT_DOUBLE_EQ(fade.value(0.1), 0);
  EXPECT_GT(fade.value(0.05), 0);
  // A jump ends the running fade, so the value holds at 0.5 at a time when the fade would still be
  // moving.
  fade.jumpTo(0.5);
  EXPECT_DOUBLE_EQ(fade.value(0.06), 0.5);
}
