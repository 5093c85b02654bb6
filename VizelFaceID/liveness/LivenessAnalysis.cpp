/*
 * Turns a stream of face frames into a liveness verdict. LivenessAnalyzer::observe adds the frame
 * to its window, drops frames that are too old, refreshes the evaluator's settings and scores the
 * geometry. LivenessCues::readings then converts window and geometry into one level and confidence
 * per cue, and LivenessEvaluator::observe adds these to its counters and derives the decision. The
 * scorers keep nothing between calls: what persists is the window, the last results and the
 * evaluator's cue states, so the counters outlive the frames that raised them. Frames of another
 * face therefore need a reset first.
 */
#include "VizelFaceID/liveness/LivenessAnalysis.h"

#include <algorithm>
#include <cmath>

namespace vizel {

std::optional<LivenessMode> livenessModeFromRaw(const QString& raw) {
  if (raw == QStringLiteral("light")) return LivenessMode::light;
  if (raw == QStringLiteral("heavy")) return LivenessMode::heavy;
  return std::nullopt;
}

QString rawValue(LivenessCue cue) {
  switch (cue) {
    case LivenessCue::glossGlare: return QStringLiteral("glossGlare");
    case LivenessCue::deviceDetected: return QStringLiteral("deviceDetected");
    case LivenessCue::flatVs3D: return QStringLiteral("flatVs3D");
    case LivenessCue::depthPose: return QStringLiteral("depthPose");
    case LivenessCue::blink: return QStringLiteral("blink");
  }
  return {};
}

// Searches by rawValue, so the names are spelled in one place. The match is exact, including case;
// an unknown name gives nullopt.
std::optional<LivenessCue> livenessCueFromRaw(const QString& raw) {
  for (auto c : allLivenessCues)
    if (rawValue(c) == raw) return c;
  return std::nullopt;
}

std::set<LivenessCue> allLivenessCueSet() { return {allLivenessCues.begin(), allLivenessCues.end()}; }

const LivenessTuning& LivenessTuning::defaultTuning() {
  static const LivenessTuning t{};
  return t;
}

float LivenessTuning::levelThreshold(LivenessCue cue) const {
  switch (cue) {
    case LivenessCue::glossGlare: return glossLevel;
    case LivenessCue::deviceDetected: return deviceLevel;
    case LivenessCue::flatVs3D: return flatVs3DLevel;
    case LivenessCue::depthPose: return depthPoseLevel;
    // The blink scorer returns level 0 or 1, nothing between, so this threshold is a plain yes or
    // no and needs no tuning field.
    case LivenessCue::blink: return 0.5f;
  }
  return 1;
}

int LivenessTuning::frameThreshold(LivenessCue cue) const {
  switch (cue) {
    case LivenessCue::glossGlare: return glossFrames;
    case LivenessCue::deviceDetected: return deviceFrames;
    case LivenessCue::flatVs3D: return flatVs3DFrames;
    case LivenessCue::depthPose: return depthPoseFrames;
    case LivenessCue::blink: return blinkFrames;
  }
  return 1;
}

const LivenessSnapshot& LivenessSnapshot::empty() {
  static const LivenessSnapshot s{};
  return s;
}

// ---- Cue scoring ------------------------------------------------------------

namespace LivenessCues {

// The level is the highlight share, ramped from 1 % to 8 % of the crop, times a weight for how
// concentrated it is. For example, a fraction of 0.045 gives 0.5, a cluster ratio of 0.65 gives
// 0.3 + 0.7 * 0.5 = 0.65, so the level is 0.325.
CueReading glossGlare(const LivenessFrame* newest) {
  if (!newest || !newest->glare) return {};
  const GlareSample& g = *newest->glare;
  const float f = (g.specularFraction - 0.01f) / 0.07f;
  const float fraction = f <= 0 ? 0.f : std::min(1.f, f);
  const float k = (g.specularClusterRatio - 0.3f) / 0.7f;
  // The weight stays at 0.3 or more, so widely scattered highlights lower the level but cannot
  // erase it.
  const float cluster = k <= 0 ? 0.3f : 0.3f + 0.7f * std::min(1.f, k);
  // Confidence depends on crop width alone: 50 pixels or fewer give 0, so the reading cannot
  // count; 90 give 0.5 and 130 or more give 1.
  const float w = (float(g.cropPixelWidth) - 50.f) / 80.f;
  return {fraction * cluster, w <= 0 ? 0.f : std::min(1.f, w)};
}

std::map<LivenessCue, CueReading> readings(const std::vector<LivenessFrame>& window,
                                           const GeometryLivenessResult& geometry) {
  const LivenessFrame* newest = window.empty() ? nullptr : &window.back();
  std::map<LivenessCue, CueReading> out;
  out[LivenessCue::glossGlare] = glossGlare(newest);
  // A measured overlap of 0 is evidence with full confidence, while a missing measurement is no
  // evidence. Keep the two apart.
  if (newest && newest->deviceOverlapFraction) {
    const double v = *newest->deviceOverlapFraction;
    out[LivenessCue::deviceDetected] = {float(v <= 0 ? 0.0 : std::min(1.0, v)), 1.f};
  } else {
    out[LivenessCue::deviceDetected] = {};
  }
  out[LivenessCue::flatVs3D] = {geometry.planarResidualScore, geometry.planarConfidence};
  out[LivenessCue::depthPose] = LivenessScoring::poseDepthConsistency(window);
  out[LivenessCue::blink] = LivenessScoring::blinkDynamics(window);
  return out;
}

}  // namespace LivenessCues

namespace LivenessScoring {

std::optional<double> pearsonCorrelation(const std::vector<double>& x, const std::vector<double>& y) {
  if (x.size() != y.size() || x.size() < 2) return std::nullopt;
  const double n = double(x.size());
  double mx = 0, my = 0;
  for (std::size_t i = 0; i < x.size(); ++i) mx += x[i], my += y[i];
  mx /= n;
  my /= n;
  double sxy = 0, sxx = 0, syy = 0;
  for (std::size_t i = 0; i < x.size(); ++i) {
    sxy += (x[i] - mx) * (y[i] - my);
    sxx += (x[i] - mx) * (x[i] - mx);
    syy += (y[i] - my) * (y[i] - my);
  }
  // A constant series has no correlation and would divide by zero. The negated comparisons also
  // turn away NaN sums.
  if (!(sxx > 0) || !(syy > 0)) return std::nullopt;
  return sxy / (std::sqrt(syy) * std::sqrt(sxx));
}

// Maps the correlation of nose offset and tan(yaw) from -1…1 to a level of 0…1, so a threshold of
// 0.8 asks for a correlation of 0.6. Confidence grows with the yaw range covered: 12° gives 0,
// 19.5° gives 0.5, 27° or more gives 1.
CueReading poseDepthConsistency(const std::vector<LivenessFrame>& window) {
  constexpr double twelveDegrees = 0.20943951023931953;
  constexpr double fifteenDegrees = 0.2617993877991494;
  std::vector<double> offsets, tangents;
  for (const auto& f : window) {
    // A frame adds to both series or to neither, which keeps offsets and tangents paired by index.
    if (!f.noseOffsetRatio || !f.yaw || !f.hasReliableLandmarks) continue;
    offsets.push_back(*f.noseOffsetRatio);
    tangents.push_back(double(std::tan(*f.yaw)));
  }
  if (offsets.size() < 4) return {};
  auto [lo, hi] = std::minmax_element(tangents.begin(), tangents.end());
  // The tangents are turned back into angles because the limits are angles in radians. A
  // correlation alone does not tell how far the head turned, so small ranges are refused below.
  const double span = std::abs(std::atan(*hi) - std::atan(*lo));
  if (!(span > twelveDegrees)) return {};
  const auto r = pearsonCorrelation(offsets, tangents);
  if (!r) return {};
  // Rounding can carry a correlation slightly past ±1, hence the clamp.
  const double level = std::clamp((*r + 1) * 0.5, 0.0, 1.0);
  const double c = (span - twelveDegrees) / fifteenDegrees;
  return {float(level), float(c <= 0 ? 0.0 : std::min(1.0, c))};
}

// Openness is the mean of both eyes' aspect ratios, judged relative to the widest sample, so no
// absolute eye size matters. With 0.30, 0.31, 0.15, 0.29, 0.30 the dip is 0.15 / 0.31 = 0.48,
// below 0.65, and both neighbours exceed 0.7, so it is a blink.
CueReading blinkDynamics(const std::vector<LivenessFrame>& window) {
  std::vector<double> open;
  for (const auto& f : window)
    if (f.leftEyeAspectRatio && f.rightEyeAspectRatio) open.push_back((*f.leftEyeAspectRatio + *f.rightEyeAspectRatio) / 2);
  if (open.size() < 4) return {};
  const double m = *std::max_element(open.begin(), open.end());
  if (!(m > 0)) return {};
  const std::size_t i = std::size_t(std::min_element(open.begin(), open.end()) - open.begin());
  // A minimum at either end lacks a sample before or after it, so closing and reopening cannot
  // both be shown yet.
  if (i == 0 || i + 1 == open.size()) return {};
  if (!(open[i] / m < 0.65)) return {};
  bool before = false, after = false;
  // Looks at up to three samples on each side of the dip. The index is unsigned, so i - 3 would
  // wrap around for a dip near the start.
  for (std::size_t k = i >= 3 ? i - 3 : 0; k < i; ++k) before = before || open[k] / m > 0.7;
  for (std::size_t k = i + 1; k < std::min(open.size(), i + 4); ++k) after = after || open[k] / m > 0.7;
  return before && after ? CueReading{1, 1} : CueReading{};
}

}  // namespace LivenessScoring

// ---- Evaluator ----------------------------------------------------------------

LivenessSnapshot LivenessEvaluator::observe(const std::map<LivenessCue, CueReading>& readings) {
  // Counted before the decision is taken, so the current frame is included: with a light-mode
  // minimum of 3, the third observation can already confirm.
  ++framesObserved;
  for (auto cue : allLivenessCues) {
    LivenessCueState state;
    if (auto it = states.find(cue); it != states.end()) state = it->second;
    auto r = readings.find(cue);
    state.reading = r == readings.end() ? CueReading{} : r->second;
    // A frame that misses the threshold leaves the count alone, so counted frames need not be
    // consecutive: hits on frames 1, 5 and 9 reach a frame threshold of 3.
    if (state.reading.confidence > 0 && state.reading.level >= tuning.levelThreshold(cue)) {
      ++state.framesCounted;
      if (state.framesCounted >= tuning.frameThreshold(cue)) state.hasFired = true;
    }
    states[cue] = state;
  }
  return {currentDecision(), mode, states, framesObserved};
}

LivenessDecision LivenessEvaluator::currentDecision() const {
  auto fired = [&](LivenessCue cue) {
    auto it = states.find(cue);
    // Enabling is checked here and not while counting, so disabling a fired cue removes its
    // influence and enabling it again restores it at once.
    return enabledCues.contains(cue) && it != states.end() && it->second.hasFired;
  };
  // The order decides which cue is reported when both have fired: glare comes before the device
  // outline.
  for (auto cue : {LivenessCue::glossGlare, LivenessCue::deviceDetected})
    if (fired(cue)) return LivenessDecision::denied(cue);
  if (mode == LivenessMode::heavy) {
    for (auto cue : {LivenessCue::flatVs3D, LivenessCue::depthPose, LivenessCue::blink})
      if (fired(cue)) return LivenessDecision::confirmed(cue);
    return LivenessDecision::pending();
  }
  return framesObserved < tuning.lightModeMinimumFrames ? LivenessDecision::pending() : LivenessDecision::confirmed();
}

// ---- Analyzer -------------------------------------------------------------------

LivenessAnalyzer::LivenessAnalyzer(double windowDuration) : windowDuration_(windowDuration) {}

LivenessSnapshot LivenessAnalyzer::observe(const LivenessFrame& frame) {
  frames_.push_back(frame);
  const double now = frame.timestamp;
  const std::size_t last = frames_.size() - 1;
  std::vector<LivenessFrame> kept;
  kept.reserve(frames_.size());
  // The frame just added stays whatever its age test says, so the window handed to the scorers is
  // never empty.
  for (std::size_t i = 0; i < frames_.size(); ++i)
    if (i == last || !(now - frames_[i].timestamp > windowDuration_)) kept.push_back(std::move(frames_[i]));
  frames_ = std::move(kept);

  // Settings are refreshed before scoring so that they apply to this frame. Counts and fired flags
  // gathered under earlier settings are kept. Each provider must hold a callable, since calling an
  // empty std::function throws.
  evaluator_.mode = modeProvider();
  evaluator_.tuning = tuningProvider();
  evaluator_.enabledCues = enabledCuesProvider();

  lastGeometry_ = GeometryLiveness::evaluate(frames_, geometryTuning);
  lastSnapshot_ = evaluator_.observe(LivenessCues::readings(frames_, lastGeometry_));
  return lastSnapshot_;
}

// The evaluator's mode, tuning and enabled cues are left as they are; the next observation
// overwrites them from the providers.
void LivenessAnalyzer::reset() {
  frames_.clear();
  evaluator_.states.clear();
  evaluator_.framesObserved = 0;
  lastSnapshot_ = LivenessSnapshot::empty();
  lastGeometry_ = GeometryLivenessResult::empty();
}

}  // namespace vizel
