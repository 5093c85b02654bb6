#pragma once
// Tells a flat picture of a face from a real head by how the landmarks move
// between frames. A photo or a screen moves as a plane, so one homography
// carries all of its landmarks from one frame to the next; on a turning head
// the nose and the median line stand out of the plane of the eyes, brows and
// mouth and land away from where that homography puts them.
//
// For several frame pairs of the window a robust homography is fitted to the
// "fit" landmarks, and the "probe" landmarks' miss is compared with the fit's
// own residual (excess ratio) and with how consistently they miss in one
// direction (coherence). Pure; any thread.

#include "VizelFaceID/recognition/LivenessFeatures.h"

#include <QString>

#include <map>
#include <optional>
#include <vector>

namespace vizel {

inline constexpr std::array<LandmarkRegion, 5> geometryFitRegions{
    LandmarkRegion::leftEye, LandmarkRegion::rightEye, LandmarkRegion::leftEyebrow, LandmarkRegion::rightEyebrow,
    LandmarkRegion::outerLips};
inline constexpr std::array<LandmarkRegion, 3> geometryProbeRegions{LandmarkRegion::nose, LandmarkRegion::noseCrest,
                                                                    LandmarkRegion::medianLine};

struct GeometryTuning {
  double excessRatioFloor = 1.15;      // excess ratio at which the score starts to rise
  double excessRatioCeiling = 2.0;     // excess ratio at which the excess factor reaches 1
  double coherenceFloor = 0.35;        // coherence at which the coherence factor starts to rise
  double minimumPairMotion = 0.008;    // mean landmark motion (interocular distances) for a pair to count
  double minimumYawRangeDegrees = 12;  // head-yaw spread over the window needed for a score
  bool operator==(const GeometryTuning&) const = default;
};

struct GeometryLivenessResult {
  float planarResidualScore = 0;  // 0…1: how strongly the probe landmarks leave the plane
  float planarConfidence = 0;     // 0…1
  int validLandmarkCount = 0;     // landmark points of the newest frame
  int pairsAnalyzed = 0;
  int rejectedPairCount = 0;
  std::optional<double> medianFitResidual;
  std::optional<double> medianProbeResidual;
  std::optional<double> excessRatio;
  std::optional<double> coherence;
  std::optional<double> motionMagnitude;
  // Face proportions of the newest frame and the yaw range, for diagnostics.
  std::map<QString, double> diagnosticRatios;
  bool operator==(const GeometryLivenessResult&) const = default;

  static const GeometryLivenessResult& empty();
};

namespace GeometryLiveness {

// `window` oldest first.
GeometryLivenessResult evaluate(const std::vector<LivenessFrame>& window, const GeometryTuning& tuning = {});

// Building blocks, exposed for the diagnostics and the tests.
struct FramePair {
  int first = 0, second = 0;
  double weight = 0;
  bool operator==(const FramePair&) const = default;
};
// Neighbouring pairs (weight 1); from five frames, pairs half the window
// apart (weight 2); from three frames, the first with the last (weight 3).
std::vector<FramePair> pairIndices(int count);
std::optional<double> weightedMedian(const std::vector<double>& values, const std::vector<double>& weights);
// Spread of the frames' yaw in degrees; absent with fewer than three yaws.
std::optional<double> yawRangeDegrees(const std::vector<LivenessFrame>& frames);
std::map<QString, double> diagnosticRatios(const LivenessFrame* newest);

struct PairSample {
  double fitResidual = 0, probeResidual = 0, excessRatio = 0, coherence = 0, motion = 0;
};
std::optional<PairSample> pairGeometry(const LivenessFrame& a, const LivenessFrame& b);

}  // namespace GeometryLiveness

}  // namespace vizel
