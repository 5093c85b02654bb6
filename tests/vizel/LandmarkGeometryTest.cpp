/*
 * Checks the geometry under face recognition and liveness: region centroids and distances, the
 * similarity and homography fits with the linear solver, the median, and the split of 68 points
 * into regions. The fits are tested by mapping points through a known transform and asking the
 * solver to recover it from the pairs. Input that does not determine an answer, such as too few
 * pairs, unequal counts or coincident points, must give an empty optional instead of a number.
 */
#include "VizelFaceID/recognition/LandmarkGeometry.h"

#include <QLineF>

#include <gtest/gtest.h>

#include <cmath>

using namespace vizel;
namespace LG = vizel::LandmarkGeometry;

namespace {
const QSizeF kSize(640, 480);

LandmarkPoints pts(std::initializer_list<QPointF> p) { return LandmarkPoints{std::vector<QPointF>(p)}; }

void expectNear(QPointF a, QPointF b, double tol = 1e-6) {
  EXPECT_NEAR(a.x(), b.x(), tol);
  EXPECT_NEAR(a.y(), b.y(), tol);
}
}  // namespace

TEST(LandmarkGeometry, RegionsCentroidsAndInterocularFallback) {
  EXPECT_FALSE(LG::centroid(pts({}), kSize));
  FaceLandmarks l;
  l.leftEye = pts({{10, 10}, {20, 10}});
  l.rightEye = pts({{50, 20}, {70, 20}});
  l.leftPupil = pts({});  // empty: falls back to the eye
  l.rightPupil = pts({{62, 20}});
  ASSERT_TRUE(LG::interocularDistance(l, kSize));
  // The left eye's centroid is (15, 10) and the right pupil is (62, 20), so the distance is
  // hypot(47, 10), about 48.05. Each side falls back on its own, which lets one pupil pair with
  // the other side's eye centre.
  EXPECT_DOUBLE_EQ(*LG::interocularDistance(l, kSize), std::hypot(62 - 15, 20 - 10));
  l.rightEye.reset();
  l.rightPupil.reset();
  EXPECT_FALSE(LG::interocularDistance(l, kSize));

  // allPoints follows the region order and numbers points within a region.
  FaceLandmarks m;
  m.nose = pts({{1, 1}, {2, 2}});
  m.leftEye = pts({{3, 3}});
  const auto all = LG::allPoints(m, kSize);
  ASSERT_EQ(all.size(), 3u);
  // The nose was filled in first, yet the left eye leads: the order comes from the regions, not
  // from the order of assignment.
  EXPECT_EQ(all[0].region, LandmarkRegion::leftEye);
  EXPECT_EQ(all[2].region, LandmarkRegion::nose);
  EXPECT_EQ(all[2].indexInRegion, 1);

  // A box of zero width would make the ratio divide by zero. The next case has a good 4 by 2 box
  // but only two points, which is too few; a third point inside it gives 2 / 4 = 0.5.
  EXPECT_FALSE(LG::boundingBoxAspectRatio(pts({{5, 1}, {5, 2}, {5, 9}}), kSize));
  EXPECT_FALSE(LG::boundingBoxAspectRatio(pts({{0, 0}, {4, 2}}), kSize));
  EXPECT_DOUBLE_EQ(*LG::boundingBoxAspectRatio(pts({{0, 0}, {4, 2}, {2, 1}}), kSize), 0.5);
  EXPECT_EQ(landmarkRegionFromRaw(QStringLiteral("medianLine")), LandmarkRegion::medianLine);
  EXPECT_FALSE(landmarkRegionFromRaw(QStringLiteral("leftPupil")));
}

TEST(LandmarkGeometry, SimilarityTransform) {
  EXPECT_FALSE(LG::solveSimilarityTransform({{1, 1}}, {{2, 2}}));
  EXPECT_FALSE(LG::solveSimilarityTransform({{1, 1}, {2, 2}}, {{1, 1}}));
  // Coinciding source points have no spread, so no scale or rotation can be derived from them.
  EXPECT_FALSE(LG::solveSimilarityTransform({{3, 3}, {3, 3}, {3, 3}}, {{1, 1}, {2, 2}, {3, 5}}));
  const std::vector<QPointF> src{{10, 10}, {40, 12}, {25, 30}, {15, 45}};
  const auto identity = LG::solveSimilarityTransform(src, src);
  ASSERT_TRUE(identity);
  EXPECT_NEAR(identity->a, 1, 1e-12);
  EXPECT_NEAR(identity->b, 0, 1e-12);
  EXPECT_NEAR(identity->tx, 0, 1e-9);
  // A rotation by 30°, scale 2 and shift is recovered exactly, with no
  // reflection.
  const double c = 2 * std::cos(M_PI / 6), s = 2 * std::sin(M_PI / 6);
  std::vector<QPointF> dst;
  // For example (10, 10) goes to about (12.32, 20.32), as c is about 1.732 and s is 1.
  for (auto p : src) dst.emplace_back(c * p.x() - s * p.y() + 5, s * p.x() + c * p.y() - 7);
  const auto t = LG::solveSimilarityTransform(src, dst);
  ASSERT_TRUE(t);
  EXPECT_NEAR(t->a, c, 1e-9);
  EXPECT_NEAR(t->b, s, 1e-9);
  // Together with d equal to a, c equal to -b is what makes this a pure rotation and scale; a
  // reflection would break the pattern.
  EXPECT_NEAR(t->c, -s, 1e-9);
  EXPECT_NEAR(t->d, c, 1e-9);
  for (std::size_t i = 0; i < src.size(); ++i) expectNear(t->map(src[i]), dst[i]);
}

TEST(LandmarkGeometry, LinearSystemPivotingAndSingularity) {
  // Needs a row swap: the first pivot is zero.
  auto x = LG::solveLinearSystem({{0, 2}, {3, 1}}, {4, 5});
  ASSERT_TRUE(x);
  // The first row gives 2y = 4, so y = 2, and the second then gives 3x + 2 = 5, so x = 1.
  EXPECT_NEAR((*x)[0], 1, 1e-12);
  EXPECT_NEAR((*x)[1], 2, 1e-12);
  // The second row is twice the first, so no unique solution exists. A ragged matrix and a right
  // side of the wrong length are refused as well, while an empty system has a valid, empty
  // solution.
  EXPECT_FALSE(LG::solveLinearSystem({{1, 2}, {2, 4}}, {1, 2}));
  EXPECT_FALSE(LG::solveLinearSystem({{1, 2}, {2}}, {1, 2}));
  EXPECT_FALSE(LG::solveLinearSystem({{1}}, {1, 2}));
  EXPECT_TRUE(LG::solveLinearSystem({}, {})->empty());
}

TEST(LandmarkGeometry, HomographyFitsAndWeights) {
  const Homography truth{1.2, 0.1, 5, -0.05, 0.9, 3, 0.001, 0.0005, 1};
  const std::vector<QPointF> src{{0, 0}, {100, 0}, {100, 80}, {0, 80}, {50, 40}, {20, 70}, {80, 15}};
  std::vector<QPointF> dst;
  for (auto p : src) dst.push_back(truth.map(p));

  const std::vector<QPointF> four(src.begin(), src.begin() + 4), fourDst(dst.begin(), dst.begin() + 4);
  // Each pair gives two equations, so four pairs just settle the eight unknowns and three cannot.
  const auto h = LG::solveHomography(four, fourDst);
  ASSERT_TRUE(h);
  for (std::size_t i = 0; i < 4; ++i) expectNear(h->map(four[i]), fourDst[i], 1e-6);
  EXPECT_FALSE(LG::solveHomography({src.begin(), src.begin() + 3}, {dst.begin(), dst.begin() + 3}));
  EXPECT_FALSE(LG::solveHomography(four, fourDst, std::vector<double>{1, 1, 1}));

  // Five pairs with two of weight 0 fit only three: singular.
  EXPECT_FALSE(LG::solveHomography({src.begin(), src.begin() + 5}, {dst.begin(), dst.begin() + 5},
                                   std::vector<double>{1, 0, 1, 0, 1}));

  // The divisor rule: a point where w is 0 comes back unchanged.
  const Homography vanishing{1, 0, 0, 0, 1, 0, 1, 0, -10};
  // Here w = 1 * 10 + 0 * 3 - 10 = 0, which could not be divided by.
  EXPECT_EQ(vanishing.map(QPointF(10, 3)), QPointF(10, 3));
}

TEST(LandmarkGeometry, RobustHomographyIgnoresAnOutlier) {
  const Homography truth{1.1, 0.05, 10, 0.02, 0.95, -4, 0.0004, 0.0002, 1};
  std::vector<QPointF> src, dst;
  for (int i = 0; i < 10; ++i) {
    // Multiplying by 3 modulo 10 visits each height once in mixed order, which keeps the points
    // off a single line.
    src.emplace_back(13.0 * i, 7.0 * ((i * 3) % 10));
    dst.push_back(truth.map(src.back()));
  }
  dst[4] += QPointF(60, -45);  // one grossly wrong pair
  const auto plain = LG::solveHomography(src, dst);
  const auto robust = LG::solveRobustHomography(src, dst);
  ASSERT_TRUE(plain && robust);
  double plainErr = 0, robustErr = 0;
  for (std::size_t i = 0; i < src.size(); ++i) {
    // The shifted pair is left out of both sums, since a good fit should miss it by about 75
    // pixels.
    if (i == 4) continue;
    plainErr += QLineF(plain->map(src[i]), dst[i]).length();
    robustErr += QLineF(robust->map(src[i]), dst[i]).length();
  }
  EXPECT_LT(robustErr, plainErr / 10);
  EXPECT_LT(robustErr / 9, 0.5);
  // Fewer than six positive weights: the pass falls back to equal weights,
  // so with exactly four clean pairs the fit is still the exact one.
  const std::vector<QPointF> s4{{0, 0}, {90, 5}, {85, 70}, {3, 60}}, d4{truth.map(s4[0]), truth.map(s4[1]), truth.map(s4[2]), truth.map(s4[3])};
  const auto r4 = LG::solveRobustHomography(s4, d4);
  ASSERT_TRUE(r4);
  for (std::size_t i = 0; i < 4; ++i) expectNear(r4->map(s4[i]), d4[i], 1e-6);
}

TEST(LandmarkGeometry, Median) {
  EXPECT_EQ(LG::medianValue({3, 1, 2}), 2);
  EXPECT_EQ(LG::medianValue({4, 1, 3, 2}), 2.5);
  // An empty list gives 0, which a caller cannot tell from a real median of 0.
  EXPECT_EQ(LG::medianValue({}), 0);
}

TEST(LandmarkGeometry, SixtyEightPointRegions) {
  std::vector<QPointF> p;
  // Each point holds its own index as x, so comparing a region's first or last point shows which
  // indices it was cut from.
  for (int i = 0; i < 68; ++i) p.emplace_back(i, 100 + i);
  const auto l = FaceLandmarks::from68(p);
  ASSERT_TRUE(l.faceContour && l.nose && l.noseCrest && l.outerLips && l.innerLips && l.medianLine);
  EXPECT_EQ(l.faceContour->points.size(), 17u);
  EXPECT_EQ(l.noseCrest->points.front(), p[27]);
  EXPECT_EQ(l.nose->points.size(), 5u);
  EXPECT_EQ(l.leftEye->points.front(), p[36]);
  EXPECT_EQ(l.rightEye->points.back(), p[47]);
  EXPECT_EQ(l.outerLips->points.size(), 12u);
  EXPECT_EQ(l.innerLips->points.size(), 8u);
  EXPECT_EQ(l.medianLine->points.back(), p[8]);
  EXPECT_FALSE(l.leftPupil);
  // Too short a list leaves the region unset instead of reading past the end.
  EXPECT_FALSE(FaceLandmarks::from68({p.begin(), p.begin() + 5}).nose);
}
