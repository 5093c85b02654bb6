#pragma once
// The liveness decision over a sliding window of frames of one face.
//
// Five cues, each read once per frame from the window: two deny (specular
// screen glare on the face, a device outline around it), three confirm (a
// face geometry that is not planar, a nose that follows the head's turn, a
// blink). A cue counts a frame when its reading has confidence and reaches
// the cue's level; after enough counted frames it fires, and stays fired
// until reset. Light mode confirms after a few observed frames unless a
// denying cue fired; heavy mode confirms only on a fired confirming cue.
// In both a fired denying cue wins.

#include "VizelFaceID/liveness/GeometryLiveness.h"
#include "VizelFaceID/recognition/LivenessFeatures.h"
#include "VizelFaceID/recognition/LivenessMode.h"

#include <QString>

#include <array>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <vector>

namespace vizel {

QString rawValue(LivenessMode mode);  // "light", "heavy"
std::optional<LivenessMode> livenessModeFromRaw(const QString& raw);

enum class LivenessCue { glossGlare, deviceDetected, flatVs3D, depthPose, blink };
inline constexpr std::array<LivenessCue, 5> allLivenessCues{LivenessCue::glossGlare, LivenessCue::deviceDetected,
                                                            LivenessCue::flatVs3D, LivenessCue::depthPose,
                                                            LivenessCue::blink};
QString rawValue(LivenessCue cue);  // the case name
std::optional<LivenessCue> livenessCueFromRaw(const QString& raw);
std::set<LivenessCue> allLivenessCueSet();

// One cue's reading for one frame. Confidence 0 means no evidence: such a
// reading never counts, whatever its level.
struct CueReading {
  float level = 0;
  float confidence = 0;
  bool operator==(const CueReading&) const = default;
};

struct LivenessTuning {
  float glossLevel = 0.04f;
  int glossFrames = 3;
  float deviceLevel = 0.15f;
  int deviceFrames = 3;
  float flatVs3DLevel = 0.25f;
  int flatVs3DFrames = 2;
  float depthPoseLevel = 0.8f;
  int depthPoseFrames = 2;
  int blinkFrames = 1;
  int lightModeMinimumFrames = 3;
  bool operator==(const LivenessTuning&) const = default;

  static const LivenessTuning& defaultTuning();
  float levelThreshold(LivenessCue cue) const;  // 0.5 for the blink
  int frameThreshold(LivenessCue cue) const;
};

struct LivenessCueState {
  CueReading reading;
  int framesCounted = 0;
  bool hasFired = false;  // latched
  bool operator==(const LivenessCueState&) const = default;
};

struct LivenessDecision {
  enum class Kind { confirmed, denied, pending };
  Kind kind = Kind::pending;
  // confirmed: the confirming cue, absent when light mode confirmed by frame
  // count; denied: glossGlare or deviceDetected.
  std::optional<LivenessCue> cue;

  static LivenessDecision confirmed(std::optional<LivenessCue> by = std::nullopt) { return {Kind::confirmed, by}; }
  static LivenessDecision denied(LivenessCue by) { return {Kind::denied, by}; }
  static LivenessDecision pending() { return {}; }
  bool operator==(const LivenessDecision&) const = default;
};

struct LivenessSnapshot {
  LivenessDecision decision;
  LivenessMode mode = LivenessMode::light;
  std::map<LivenessCue, LivenessCueState> cueStates;  // all five after the first observation
  int frameCount = 0;  // frames observed since creation or the last reset
  bool operator==(const LivenessSnapshot&) const = default;

  static const LivenessSnapshot& empty();
};

// Cue scorers: pure, any thread. Any shortage of data gives level 0,
// confidence 0.
namespace LivenessCues {
CueReading glossGlare(const LivenessFrame* newest);
// Exactly the five cues, from the window (oldest first) and its geometry.
std::map<LivenessCue, CueReading> readings(const std::vector<LivenessFrame>& window,
                                           const GeometryLivenessResult& geometry);
}  // namespace LivenessCues

namespace LivenessScoring {
// Whether the nose offset follows tan(yaw) over the window, as on a 3D face.
CueReading poseDepthConsistency(const std::vector<LivenessFrame>& window);
// Whether the eyes closed and opened again within the window (1/1 or 0/0).
CueReading blinkDynamics(const std::vector<LivenessFrame>& window);
std::optional<double> pearsonCorrelation(const std::vector<double>& x, const std::vector<double>& y);
}  // namespace LivenessScoring

struct LivenessEvaluator {
  LivenessMode mode = LivenessMode::light;
  LivenessTuning tuning = LivenessTuning::defaultTuning();
  std::set<LivenessCue> enabledCues = allLivenessCueSet();
  std::map<LivenessCue, LivenessCueState> states;
  int framesObserved = 0;

  // Every cue is counted, enabled or not; only enabled cues decide.
  LivenessSnapshot observe(const std::map<LivenessCue, CueReading>& readings);
  LivenessDecision currentDecision() const;
};

// Confined to the GUI thread. Frames are given in time order; the window
// reaches back `windowDuration` seconds from the newest frame (a frame
// exactly that old stays).
class LivenessAnalyzer {
 public:
  explicit LivenessAnalyzer(double windowDuration);

  // Read on every observation: a change takes effect at the next frame.
  std::function<LivenessMode()> modeProvider = [] { return LivenessMode::light; };
  std::function<LivenessTuning()> tuningProvider = [] { return LivenessTuning::defaultTuning(); };
  std::function<std::set<LivenessCue>()> enabledCuesProvider = [] { return allLivenessCueSet(); };

  LivenessSnapshot observe(const LivenessFrame& frame);
  // Forgets frames and cue states; keeps the providers.
  void reset();

  double windowDuration() const { return windowDuration_; }
  const std::vector<LivenessFrame>& frames() const { return frames_; }
  const LivenessEvaluator& evaluator() const { return evaluator_; }
  const LivenessSnapshot& lastSnapshot() const { return lastSnapshot_; }
  const GeometryLivenessResult& lastGeometry() const { return lastGeometry_; }

  // The geometry tuning the analyzer always uses.
  static constexpr GeometryTuning geometryTuning{1.15, 2.0, 0.35, 0.008, 12.0};

 private:
  double windowDuration_;
  std::vector<LivenessFrame> frames_;
  LivenessEvaluator evaluator_;
  LivenessSnapshot lastSnapshot_ = LivenessSnapshot::empty();
  GeometryLivenessResult lastGeometry_ = GeometryLivenessResult::empty();
};

}  // namespace vizel
