// Planar-geometry liveness: a turning head leaves the plane, a moved photo
// does not.

#include "LivenessTestSupport.h"
#include "VizelFaceID/liveness/GeometryLiveness.h"

#include <gtest/gtest.h>

namespace vizel {
namespace {

using GeometryLiveness::FramePair;

LivenessFrame frameOf(const FaceLandmarks& l, float yaw, double t) {
  return LivenessFeatureExtractor::extract(test::resultFor(l, yaw), cv::Mat(), std::nullopt, t);
}

// 30 frames a second of a head turning ±`amplitude` rad.
std::vector<LivenessFrame> turningHead(int count, double amplitude, unsigned seed = 3) {
  std::mt19937 rng(seed);
  const auto model = test::HeadModel::generic();
  std::vector<LivenessFrame> out;
  for (int i = 0; i < count; ++i) {
    const double t = i / 30.0;
    const double yaw = amplitude * std::sin(2 * std::numbers::pi * t / 1.5);
    out.push_back(frameOf(test::project(model, yaw, rng), float(yaw), t));
  }
  return out;
}

TEST(GeometryLiveness, TurningHeadLeavesThePlane) {
  const auto window = turningHead(60, 0.3);
  const auto r = GeometryLiveness::evaluate(window);
  EXPECT_EQ(r.validLandmarkCount, 52);
  EXPECT_EQ(r.rejectedPairCount, 0);
  EXPECT_GE(r.pairsAnalyzed, 6);
  ASSERT_TRUE(r.excessRatio && r.coherence);
  EXPECT_GT(*r.excessRatio, 1.6);
  EXPECT_GT(*r.coherence, 0.6);
  EXPECT_GT(r.planarResidualScore, 0.5f);
  EXPECT_FLOAT_EQ(r.planarConfidence, 0.5f + 0.5f * float(std::min(1.0, (*r.coherence - 0.35) / 0.65)));
  EXPECT_NEAR(r.diagnosticRatios.at("yaw range (deg)"), 2 * 0.3 * 180 / std::numbers::pi, 1.0);
  for (const char* key : {"interocular", "eye / faceW", "nose-eye / faceH", "nose-mouth / faceH", "mouthW / faceW",
                          "eye / nose-mouth"})
    EXPECT_TRUE(r.diagnosticRatios.contains(key)) << key;
}

// The landmarks of a flat card turned about its vertical axis, tilted,
// shifted and scaled: the homographies of a photo waved in front of the
// camera, while the detector reports the card's turn as head yaw.
std::vector<LivenessFrame> movedPhoto(int count, double noise) {
  std::mt19937 rng(5);
  const auto frontal = test::project(test::HeadModel::generic().flattened(), 0, rng, 0);
  std::vector<LivenessFrame> window;
  for (int i = 0; i < count; ++i) {
    const double t = i / 30.0, a = 2 * std::numbers::pi * t / 1.5;
    const double yaw = 0.3 * std::sin(a), tilt = 0.0004 * std::cos(a), s = 1 + 0.1 * std::sin(a / 2);
    const double c = std::cos(yaw);
    const std::array<double, 9> h{s * c, 0.05 * std::sin(a), 320 * (1 - s * c) + 30 * std::sin(a),
                                  -0.05 * std::sin(a), s, 240 * (1 - s) + 10 * std::cos(a),
                                  0.0009 * std::sin(yaw), tilt, 1 - 0.0009 * std::sin(yaw) * 320 - tilt * 240};
    window.push_back(frameOf(test::warp(frontal, h, rng, noise), float(yaw), t));
  }
  return window;
}

TEST(GeometryLiveness, PhotoMovedByHomographiesScoresZero) {
  const auto exact = movedPhoto(60, 0);
  const auto noisy = movedPhoto(60, 0.5);
  for (std::size_t n = 3; n <= exact.size(); n += 7) {
    SCOPED_TRACE(n);
    const auto r = GeometryLiveness::evaluate({exact.begin(), exact.begin() + long(n)});
    EXPECT_EQ(r.planarResidualScore, 0.f);
    EXPECT_GT(r.pairsAnalyzed, 0);
    // With half a pixel of landmark noise a trace of excess is left (the
    // probe points take no part in the fit), far below the cue's level.
    EXPECT_LT(GeometryLiveness::evaluate({noisy.begin(), noisy.begin() + long(n)}).planarResidualScore, 0.1f);
  }
  const auto whole = GeometryLiveness::evaluate(noisy);
  ASSERT_TRUE(whole.excessRatio);
  EXPECT_LT(*whole.excessRatio, 1.3);
}

TEST(GeometryLiveness, GatesAndRejections) {
  auto window = turningHead(12, 0.3);
  // Yaw spread just under the gate: nothing scored, the spread still shown.
  for (std::size_t i = 0; i < window.size(); ++i)
    window[i].yaw = float((i % 2 ? 11.9 : 0.0) * std::numbers::pi / 180);
  auto r = GeometryLiveness::evaluate(window);
  EXPECT_NEAR(r.diagnosticRatios.at("yaw range (deg)"), 11.9, 1e-4);
  EXPECT_EQ(r.planarResidualScore, 0.f);
  EXPECT_EQ(r.planarConfidence, 0.f);
  EXPECT_GT(r.pairsAnalyzed, 0);
  for (std::size_t i = 0; i < window.size(); ++i) window[i].yaw = float((i % 2 ? 12.0001 : 0.0) * std::numbers::pi / 180);
  EXPECT_GT(GeometryLiveness::evaluate(window).planarResidualScore, 0.f);

  // Only two frames carry a yaw: no range, gate shut, no key.
  for (std::size_t i = 2; i < window.size(); ++i) window[i].yaw.reset();
  r = GeometryLiveness::evaluate(window);
  EXPECT_FALSE(r.diagnosticRatios.contains("yaw range (deg)"));
  EXPECT_EQ(r.planarResidualScore, 0.f);

  // Unreliable landmarks reject every pair that touches the frame.
  window = turningHead(4, 0.3);
  window[1].hasReliableLandmarks = false;
  r = GeometryLiveness::evaluate(window);
  EXPECT_EQ(r.rejectedPairCount, 2);  // (0,1), (1,2); (2,3) and (0,3) are measured

  // A still face: every pair too small to count, neither used nor rejected.
  std::mt19937 rng(1);
  const auto still = test::project(test::HeadModel::generic(), 0.1, rng, 0);
  std::vector<LivenessFrame> quiet{frameOf(still, 0, 0), frameOf(still, 0.2f, 0.1), frameOf(still, 0.4f, 0.2)};
  r = GeometryLiveness::evaluate(quiet);
  EXPECT_EQ(r.pairsAnalyzed, 0);
  EXPECT_EQ(r.rejectedPairCount, 0);
  EXPECT_FALSE(r.excessRatio);

  // A brow region whose point count differs is left out; the rest still fits.
  auto a = turningHead(2, 0.3);
  std::erase_if(a[1].landmarks, [](const LandmarkPoint& p) {
    return p.region == LandmarkRegion::leftEyebrow && p.indexInRegion == 4;
  });
  EXPECT_TRUE(GeometryLiveness::pairGeometry(a[0], a[1]));
  // Left with the left eye's six points as the fit set: still measured; with
  // one of them missing in one frame the eye drops out too and the pair is
  // rejected.
  std::erase_if(a[1].landmarks, [](const LandmarkPoint& p) {
    return p.region == LandmarkRegion::outerLips || p.region == LandmarkRegion::rightEyebrow ||
           p.region == LandmarkRegion::rightEye;
  });
  EXPECT_TRUE(GeometryLiveness::pairGeometry(a[0], a[1]));
  std::erase_if(a[1].landmarks, [](const LandmarkPoint& p) {
    return p.region == LandmarkRegion::leftEye && p.indexInRegion == 0;
  });
  EXPECT_FALSE(GeometryLiveness::pairGeometry(a[0], a[1]));

  // Two frames or fewer: nothing measured at all.
  r = GeometryLiveness::evaluate(turningHead(2, 0.3));
  EXPECT_EQ(r.pairsAnalyzed + r.rejectedPairCount, 0);
  EXPECT_EQ(GeometryLiveness::evaluate({}), GeometryLivenessResult::empty());
}

TEST(GeometryLiveness, PairIndicesAndWeightedMedian) {
  EXPECT_TRUE(GeometryLiveness::pairIndices(1).empty());
  EXPECT_EQ(GeometryLiveness::pairIndices(2), (std::vector<FramePair>{{0, 1, 1}}));
  EXPECT_EQ(GeometryLiveness::pairIndices(3), (std::vector<FramePair>{{0, 1, 1}, {1, 2, 1}, {0, 2, 3}}));
  EXPECT_EQ(GeometryLiveness::pairIndices(4), (std::vector<FramePair>{{0, 1, 1}, {1, 2, 1}, {2, 3, 1}, {0, 3, 3}}));
  EXPECT_EQ(GeometryLiveness::pairIndices(6),
            (std::vector<FramePair>{{0, 1, 1}, {1, 2, 1}, {2, 3, 1}, {3, 4, 1}, {4, 5, 1}, {0, 3, 2}, {1, 4, 2},
                                    {2, 5, 2}, {0, 5, 3}}));

  EXPECT_EQ(GeometryLiveness::weightedMedian({5, 1, 3}, {1, 1, 3}), 3.0);
  EXPECT_EQ(GeometryLiveness::weightedMedian({5, 1, 3}, {0, 0, 0}), 3.0);  // plain median
  EXPECT_EQ(GeometryLiveness::weightedMedian({1, 2}, {1}), std::nullopt);
  EXPECT_EQ(GeometryLiveness::weightedMedian({}, {}), std::nullopt);
}

}  // namespace
}  // namespace vizel
