/*
 * Turns a window of landmark frames into a planar residual score and a confidence. evaluate()
 * picks frame pairs, has each measured by pairGeometry(), and merges the samples with medians
 * before mapping them onto the tuning's ranges. Matched points are always split by region, so the
 * homography is fitted without the probe points it is later tested on. Distances are divided by
 * the interocular distance, which makes samples comparable whatever the size of the face in the
 * image. Nothing is kept between calls, and a measurement that cannot be made comes back as an
 * empty optional rather than a zero.
 */
#include "VizelFaceID/liveness/GeometryLiveness.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace vizel {

// Built once on first use and shared by reference, so callers must not expect a fresh object.
const GeometryLivenessResult& GeometryLivenessResult::empty() {
  static const GeometryLivenessResult e{};
  return e;
}

namespace GeometryLiveness {

namespace {

using Points = std::vector<LandmarkPoint>;

// Accepts null so that the result of find() can be passed straight in; a missing region and an
// empty one both give no centroid.
std::optional<QPointF> centroid(const Points* points) {
  if (!points || points->empty()) return std::nullopt;
  QPointF sum;
  for (const auto& p : *points) sum += p.point;
  return sum / double(points->size());
}

std::map<LandmarkRegion, Points> byRegion(const Points& points) {
  std::map<LandmarkRegion, Points> out;
  for (const auto& p : points) out[p.region].push_back(p);
  return out;
}

// The pointer refers into `groups` and is valid only while that map lives.
const Points* find(const std::map<LandmarkRegion, Points>& groups, LandmarkRegion r) {
  auto it = groups.find(r);
  return it == groups.end() ? nullptr : &it->second;
}

double length(QPointF p) { return std::hypot(p.x(), p.y()); }

using Correspondence = std::map<LandmarkRegion, std::pair<std::vector<QPointF>, std::vector<QPointF>>>;

// Points are paired by their rank within a region after sorting on indexInRegion, so the order in
// which a frame lists its landmarks does not matter.
Correspondence correspondingPoints(const Points& a, const Points& b) {
  const auto ga = byRegion(a), gb = byRegion(b);
  Correspondence out;
  auto sorted = [](Points pts) {
    std::stable_sort(pts.begin(), pts.end(),
                     [](const LandmarkPoint& x, const LandmarkPoint& y) { return x.indexInRegion < y.indexInRegion; });
    std::vector<QPointF> out;
    for (const auto& p : pts) out.push_back(p.point);
    return out;
  };
  for (auto r : allLandmarkRegions) {
    const Points* pa = find(ga, r);
    const Points* pb = find(gb, r);
    // With unequal counts there is no telling which point went missing, and pairing by rank would
    // match different spots of the face. The whole region is dropped instead.
    if (!pa || !pb || pa->size() != pb->size() || pa->empty()) continue;
    out[r] = {sorted(*pa), sorted(*pb)};
  }
  return out;
}

// Appends to both lists in step, so src[i] and dst[i] remain the same landmark in the two frames.
template <std::size_t N>
void gather(const Correspondence& c, const std::array<LandmarkRegion, N>& regions, std::vector<QPointF>& src,
            std::vector<QPointF>& dst) {
  // Region case order: the sets are declared in it.
  for (auto r : regions) {
    auto it = c.find(r);
    if (it == c.end()) continue;
    src.insert(src.end(), it->second.first.begin(), it->second.first.end());
    dst.insert(dst.end(), it->second.second.begin(), it->second.second.end());
  }
}

double clamp01(double v) { return v <= 0 ? 0 : std::min(1.0, v); }

}  // namespace

std::optional<PairSample> pairGeometry(const LivenessFrame& a, const LivenessFrame& b) {
  if (!a.hasReliableLandmarks || !b.hasReliableLandmarks) return std::nullopt;
  // The negated comparison also turns away NaN, which would otherwise spread through every
  // division by d.
  if (!b.interocularDistance || !(*b.interocularDistance > 0)) return std::nullopt;
  const double d = *b.interocularDistance;
  const Correspondence c = correspondingPoints(a.landmarks, b.landmarks);
  std::vector<QPointF> fitA, fitB, probeA, probeB, eyeA, eyeB;
  gather(c, geometryFitRegions, fitA, fitB);
  gather(c, geometryProbeRegions, probeA, probeB);
  gather(c, std::array{LandmarkRegion::leftEye, LandmarkRegion::rightEye}, eyeA, eyeB);
  // Four point pairs already determine a homography exactly and would leave no residual; asking
  // for six keeps some surplus to measure the fit with. Two probe points are the least for which
  // agreement in direction means anything.
  if (fitA.size() < 6 || probeA.size() < 2) return std::nullopt;
  const auto h = LandmarkGeometry::solveRobustHomography(fitA, fitB);
  if (!h) return std::nullopt;

  std::vector<double> eyeResiduals;
  for (std::size_t i = 0; i < eyeA.size(); ++i) eyeResiduals.push_back(length(eyeB[i] - h->map(eyeA[i])) / d);
  std::vector<double> probeResiduals;
  QPointF probeSum;
  for (std::size_t i = 0; i < probeA.size(); ++i) {
    const QPointF v = (probeB[i] - h->map(probeA[i])) / d;
    probeSum += v;
    probeResiduals.push_back(length(v));
  }
  // The eyes serve as the reference for how well the plane fits. Only when fewer than two eye
  // points were matched do all fit points take their place.
  std::vector<double> fitResiduals = eyeResiduals;
  if (fitResiduals.size() < 2) {
    fitResiduals.clear();
    for (std::size_t i = 0; i < fitA.size(); ++i) fitResiduals.push_back(length(fitB[i] - h->map(fitA[i])) / d);
  }
  PairSample s;
  s.fitResidual = LandmarkGeometry::medianValue(fitResiduals);
  s.probeResidual = LandmarkGeometry::medianValue(probeResiduals);
  double meanResidual = 0;
  for (double r : probeResiduals) meanResidual += r;
  meanResidual /= double(probeResiduals.size());
  // Length of the mean miss vector over the mean miss length. Two misses of (0.02, 0) give 1,
  // while (0.02, 0) and (-0.02, 0) cancel to 0. The guard avoids dividing by a vanishing mean.
  s.coherence = meanResidual > 1e-8 ? length(probeSum / double(probeResiduals.size())) / meanResidual : 0;
  // The lower bound keeps a near-perfect fit from inflating the ratio: a probe residual of 0.01
  // over a fit of 0.0005 gives 5, not 20.
  s.excessRatio = s.probeResidual / std::max(0.002, s.fitResidual);
  double moved = 0;
  for (std::size_t i = 0; i < fitA.size(); ++i) moved += length(fitB[i] - fitA[i]);
  s.motion = moved / (d * double(fitA.size()));
  return s;
}

// Five frames give 0-1, 1-2, 2-3, 3-4, then 0-2, 1-3, 2-4, and last 0-4.
std::vector<FramePair> pairIndices(int n) {
  std::vector<FramePair> out;
  if (n < 2) return out;
  for (int k = 1; k < n; ++k) out.push_back({k - 1, k, 1});
  if (n >= 5) {
    const int h = n / 2;
    for (int k = 0; k <= n - h - 1; ++k) out.push_back({k, k + h, 2});
  }
  // With two frames this pair would repeat the neighbouring pair 0-1.
  if (n != 2) out.push_back({0, n - 1, 3});
  return out;
}

// Returns the first value, in ascending order, at which the running weight reaches half the total.
// Values 1.2, 1.5 and 1.9 with weights 1, 1 and 3 have a half of 2.5 and give 1.9, where a plain
// median gives 1.5.
std::optional<double> weightedMedian(const std::vector<double>& values, const std::vector<double>& weights) {
  if (values.empty() || values.size() != weights.size()) return std::nullopt;
  std::vector<std::pair<double, double>> pairs;
  for (std::size_t i = 0; i < values.size(); ++i) pairs.emplace_back(values[i], weights[i]);
  std::stable_sort(pairs.begin(), pairs.end(), [](auto& x, auto& y) { return x.first < y.first; });
  double total = 0;
  for (auto& p : pairs) total += p.second;
  // Without positive total weight there is no halfway point, so the weights are ignored.
  if (!(total > 0)) return LandmarkGeometry::medianValue(values);
  double running = 0;
  for (auto& p : pairs) {
    running += p.second;
    if (running >= total / 2) return p.first;
  }
  return pairs.back().first;
}

// Yaw is read as radians: -0.1, 0.05 and 0.15 span 0.25, about 14.3 degrees.
std::optional<double> yawRangeDegrees(const std::vector<LivenessFrame>& frames) {
  std::vector<double> yaws;
  for (const auto& f : frames)
    if (f.yaw) yaws.push_back(double(*f.yaw) * 180 / std::numbers::pi);
  if (yaws.size() < 3) return std::nullopt;
  auto [lo, hi] = std::minmax_element(yaws.begin(), yaws.end());
  return *hi - *lo;
}

// Each ratio is entered only when its inputs exist, so readers must expect missing keys.
std::map<QString, double> diagnosticRatios(const LivenessFrame* f) {
  std::map<QString, double> out;
  if (!f) return out;
  const auto groups = byRegion(f->landmarks);
  const bool hasInterocular = f->interocularDistance && *f->interocularDistance > 0;
  if (hasInterocular) out[QStringLiteral("interocular")] = *f->interocularDistance;
  double faceW = 0, faceH = 0;
  if (!f->landmarks.empty()) {
    auto [minX, maxX] = std::minmax_element(f->landmarks.begin(), f->landmarks.end(),
                                            [](auto& a, auto& b) { return a.point.x() < b.point.x(); });
    auto [minY, maxY] = std::minmax_element(f->landmarks.begin(), f->landmarks.end(),
                                            [](auto& a, auto& b) { return a.point.y() < b.point.y(); });
    faceW = maxX->point.x() - minX->point.x();
    faceH = maxY->point.y() - minY->point.y();
  }
  if (faceW > 0 && hasInterocular) out[QStringLiteral("eye / faceW")] = *f->interocularDistance / faceW;
  const auto l = centroid(find(groups, LandmarkRegion::leftEye));
  const auto r = centroid(find(groups, LandmarkRegion::rightEye));
  const auto n = centroid(find(groups, LandmarkRegion::nose));
  if (!l || !r || !n || !(faceH > 0)) return out;
  out[QStringLiteral("nose-eye / faceH")] = length(*n - (*l + *r) / 2) / faceH;
  const Points* lips = find(groups, LandmarkRegion::outerLips);
  if (!lips || lips->empty()) return out;
  const QPointF m = *centroid(lips);
  const double noseMouth = length(m - *n);
  out[QStringLiteral("nose-mouth / faceH")] = noseMouth / faceH;
  if (faceW > 0) {
    auto [lo, hi] = std::minmax_element(lips->begin(), lips->end(),
                                        [](auto& a, auto& b) { return a.point.x() < b.point.x(); });
    out[QStringLiteral("mouthW / faceW")] = (hi->point.x() - lo->point.x()) / faceW;
  }
  if (noseMouth > 0 && f->interocularDistance)
    out[QStringLiteral("eye / nose-mouth")] = *f->interocularDistance / noseMouth;
  return out;
}

GeometryLivenessResult evaluate(const std::vector<LivenessFrame>& window, const GeometryTuning& tuning) {
  GeometryLivenessResult result;
  const LivenessFrame* newest = window.empty() ? nullptr : &window.back();
  result.validLandmarkCount = newest ? int(newest->landmarks.size()) : 0;
  result.diagnosticRatios = diagnosticRatios(newest);
  // Too few frames still yield the landmark count and ratios, with scores left at zero.
  if (window.size() <= 2) return result;

  // When too few frames carry a yaw, the gate opens only if the tuning asks for no turn at all. A
  // closed gate withholds the scores, but the pair measurements below are still reported.
  bool gateOpen = tuning.minimumYawRangeDegrees <= 0;
  if (const auto range = yawRangeDegrees(window)) {
    result.diagnosticRatios[QStringLiteral("yaw range (deg)")] = *range;
    gateOpen = *range >= tuning.minimumYawRangeDegrees;
  }

  std::vector<double> fit, probe, excess, coherence, motion, weights;
  for (const auto& pair : pairIndices(int(window.size()))) {
    const auto s = pairGeometry(window[std::size_t(pair.first)], window[std::size_t(pair.second)]);
    if (!s) {
      ++result.rejectedPairCount;
      continue;
    }
    // Nearly still pairs carry mostly landmark jitter. They are skipped without being counted as
    // rejected, so the analyzed and rejected counts need not add up to the number of pairs.
    if (s->motion < tuning.minimumPairMotion) continue;
    fit.push_back(s->fitResidual);
    probe.push_back(s->probeResidual);
    excess.push_back(s->excessRatio);
    coherence.push_back(s->coherence);
    motion.push_back(s->motion);
    weights.push_back(pair.weight);
  }
  result.pairsAnalyzed = int(fit.size());
  if (!fit.empty()) {
    result.medianFitResidual = LandmarkGeometry::medianValue(fit);
    result.medianProbeResidual = LandmarkGeometry::medianValue(probe);
    double sum = 0;
    for (double m : motion) sum += m;
    result.motionMagnitude = sum / double(motion.size());
  }
  result.excessRatio = weightedMedian(excess, weights);
  result.coherence = weightedMedian(coherence, weights);

  // With the default tuning, an excess of 1.575 and a coherence of 0.675 both map to 0.5, giving a
  // score of 0.5 * (0.35 + 0.325) = 0.3375. Three pairs make p 0.5 and the confidence 0.5 * 0.75 =
  // 0.375. Excess scales the whole score, so coherence alone cannot raise it.
  if (gateOpen && result.excessRatio && result.coherence && result.pairsAnalyzed >= 2) {
    const double e = clamp01((*result.excessRatio - tuning.excessRatioFloor) /
                             std::max(0.01, tuning.excessRatioCeiling - tuning.excessRatioFloor));
    const double c = clamp01((*result.coherence - tuning.coherenceFloor) / std::max(0.01, 1 - tuning.coherenceFloor));
    const double p = clamp01(result.pairsAnalyzed / 6.0);
    const float ef = float(e), cf = float(c), pf = float(p);
    result.planarResidualScore = ef * (0.35f + 0.65f * cf);
    result.planarConfidence = pf * (0.5f + 0.5f * cf);
  }
  return result;
}

}  // namespace GeometryLiveness

}  // namespace vizel
