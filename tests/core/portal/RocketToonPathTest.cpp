/*
 * Checks the rocket's flight: a curve sampled through fixed shape points, and a pose that follows
 * it over time. The path is built from the screen size, a start, a rest point and a variant. The
 * rocket flies in from beyond the right edge, joins the curve at its start, stops at rest and
 * later leaves the screen again.
 */
#include "core/portal/RocketToonPath.h"

#include <gtest/gtest.h>

#include <cmath>

namespace zazur {
namespace {

using R = RocketToonPath;

double dist(QPointF a, QPointF b) { return std::hypot(a.x() - b.x(), a.y() - b.y()); }

TEST(RocketToonPath, SamplesThroughTheShapePointsWithTheWorkedLengths) {
  const QSizeF S(1512, 982);
  const QPointF start(1399.07, 491), rest(1088.64, 461.54);
  const R tour(S, start, rest, R::Variant::tour);
  // 541 samples are 6 × 90 steps plus the first point, which is why the shape points checked below
  // sit at multiples of 90.
  ASSERT_EQ(tour.samples().size(), 541u);
  ASSERT_EQ(tour.lengths().size(), 541u);
  EXPECT_EQ(tour.samples().front(), start);
  EXPECT_EQ(tour.samples().back(), rest);
  EXPECT_LT(dist(tour.samples()[90], QPointF(0.6 * 1512, 0.2 * 982)), 1e-9);
  EXPECT_LT(dist(tour.samples()[180], QPointF(0.3 * 1512, 0.2 * 982)), 1e-9);
  EXPECT_LT(dist(tour.samples()[270], QPointF(0.13 * 1512, 0.42 * 982)), 1e-9);
  EXPECT_NEAR(tour.length(), 2389.82, 0.05);
  EXPECT_NEAR(R(S, start, rest, R::Variant::eight).length(), 2561.82, 0.05);
  // Coincident control points divide by no zero.
  const R coincident(S, QPointF(0.6 * 1512, 0.2 * 982), QPointF(0.55 * 1512, 0.6 * 982), R::Variant::tour);
  for (const auto& p : coincident.samples()) ASSERT_TRUE(std::isfinite(p.x()) && std::isfinite(p.y()));
}

TEST(RocketToonPath, RocketPoseAcrossItsPhases) {
  const QSizeF S(1512, 982);
  const QPointF start(1399.07, 491), rest(1088.64, 461.54);
  const R path(S, start, rest, R::Variant::tour);
  auto pose = path.rocket(0);
  // The entry point is about 248 points right of the start, at x ≈ 1647 on a screen 1512 wide, and
  // the angle of π points the rocket left.
  EXPECT_NEAR(pose.point.x(), start.x() + 0.253 * 982, 1e-9);
  EXPECT_DOUBLE_EQ(pose.angle, M_PI);
  EXPECT_EQ(path.rocket(-1).point, pose.point);
  EXPECT_LT(dist(path.rocket(0.24).point, start), 1e-9);
  EXPECT_LT(dist(path.rocket(1.85).point, rest), 1e-9);
  EXPECT_LT(dist(path.rocket(2.7).point, QPointF(1512 + 0.23 * 982, 0.18 * 982)), 1e-9);
  // Positions before or past the curve are held at its ends.
  EXPECT_LT(dist(path.at(-5).point, start), 1e-9);
  EXPECT_LT(dist(path.at(1e9).point, rest), 1e-9);
  EXPECT_EQ(R::cruise(-1), 0);
  // The pace is uneven: the first fifth of the time covers only 0.129 of the way, while 0.2 to
  // 0.75 covers 0.71.
  EXPECT_NEAR(R::cruise(0.2), 0.129032, 1e-6);
  EXPECT_NEAR(R::cruise(0.75), 0.838709, 1e-6);
  EXPECT_EQ(R::cruise(1), 1);
  EXPECT_EQ(R::cruise(2), 1);
}

TEST(RocketToonPath, PortalTrailAndVariantNames) {
  EXPECT_EQ(R::portal(0.3, 1, true), 0);
  EXPECT_EQ(R::portal(std::nullopt, 0, false), 0);
  EXPECT_DOUBLE_EQ(R::portal(std::nullopt, 0.6, false), 0.8);
  EXPECT_EQ(R::portal(0.85, 1, false), 0);
  EXPECT_EQ(R::trailAlpha(1.85), 1);
  // The trail fades over 0.4 s once the rocket rests at 1.85, so 2.05 is halfway.
  EXPECT_NEAR(R::trailAlpha(2.05), 0.5, 1e-12);
  EXPECT_EQ(R::trailAlpha(2.25), 0);
  EXPECT_EQ(R::variant(QStringLiteral("eight")), R::Variant::eight);
  EXPECT_EQ(R::variant(QStringLiteral("tour")), R::Variant::tour);
  // Names must match exactly, case included; anything else gives an empty optional rather than a
  // default.
  for (const char* bad : {"Eight", "", "oito"}) EXPECT_FALSE(R::variant(QString::fromLatin1(bad))) << bad;
}

}  // namespace
}  // namespace zazur
