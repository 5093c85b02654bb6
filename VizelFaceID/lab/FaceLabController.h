#pragma once
// The model behind the Face Lab: its own camera, pipeline and liveness
// analyzer over live frames, every intermediate result published for the lab
// window, sample capture into the enrolled faces, a diagnostic
// identification with the lab's own threshold, threshold calibration and a
// short log. It never unlocks anything and never writes a face-unlock
// setting. GUI thread only; one frame at a time is analysed off it.

#include "VizelFaceID/camera/CameraManager.h"
#include "VizelFaceID/credentials/FaceEnrollmentStore.h"
#include "VizelFaceID/liveness/LivenessAnalysis.h"
#include "VizelFaceID/recognition/LivenessFeatures.h"
#include "VizelFaceID/recognition/FaceVision.h"

#include "core/shell/Clock.h"
#include "core/shell/Published.h"
#include "platform/OwnerAuthentication.h"

#include <QObject>
#include <QUuid>

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <vector>

namespace vizel {

class SecureCredentialManager;

struct RecognitionResult {
  QUuid id = QUuid::createUuid();
  QString name;
  float centroidSimilarity = 0;
  float maxSampleSimilarity = 0;
  bool isStale = false;
};

struct CalibrationSample {
  QUuid id = QUuid::createUuid();
  float centroidSimilarity = 0;
  bool isGenuine = false;
};

// Where a guided enrollment flow is on screen; the host feeds it from the
// notch overlay.
enum class FaceLabOverlayPhase { closed, scanning, success, failure, collapsing, onboarding };

// Text of an alignment tier as the lab shows it.
QString alignmentTierLabel(AlignmentTier tier);

class FaceLabController : public QObject {
 public:
  using Detect = std::function<std::expected<std::vector<DetectedFace>, FaceDetectorError>(const FacePicture&)>;
  // Yes/no question to the operator; false when nobody can answer.
  using Confirm = std::function<bool(const QString& question)>;

  struct Dependencies {
    std::unique_ptr<CameraManager> camera;
    FaceEnrollmentStore* store = nullptr;
    std::shared_ptr<const FaceRecognizer> pipeline;  // a new one when absent
    Detect detect;                                      // the shared detector when absent
    SecureCredentialManager* credentials = nullptr;
    // Asked before the lab writes a sample into the enrolled faces.
    std::shared_ptr<zazur::platform::OwnerAuthentication> ownerAuthentication;
    // Hand-overs to the guided flows of the notch overlay.
    std::function<void()> startFullOnboarding;
    std::function<void()> startAddIdentity;
    std::function<void(const FaceIdentity&)> startRecapture;
    zazur::Clock* clock = nullptr;  // liveness time stamps; the system clock when absent
  };

  explicit FaceLabController(Dependencies deps, QObject* parent = nullptr);
  ~FaceLabController() override;

  CameraManager& camera() { return *camera_; }
  FaceEnrollmentStore& store() { return *store_; }
  const FaceRecognizer& pipeline() const { return *pipeline_; }
  LivenessAnalyzer& livenessAnalyzer() { return analyzer_; }

  // Bumped on every change the window should redraw for.
  zazur::Published<std::uint64_t>& changed() { return changed_; }

  const std::vector<DetectedFace>& detectedFaces() const { return detectedFaces_; }
  const std::optional<RecognizedFace>& currentResult() const { return currentResult_; }
  const LivenessSnapshot& currentLiveness() const { return currentLiveness_; }
  const GeometryLivenessResult& currentGeometry() const { return currentGeometry_; }
  const std::optional<LivenessFrame>& lastLivenessFrame() const { return lastLivenessFrame_; }
  LivenessMode livenessMode() const { return livenessMode_; }
  const LivenessTuning& livenessTuning() const { return livenessTuning_; }
  const std::set<LivenessCue>& enabledLivenessCues() const { return enabledLivenessCues_; }
  const QString& enrollName() const { return enrollName_; }
  double threshold() const { return threshold_; }
  const std::vector<RecognitionResult>& recognitionResults() const { return recognitionResults_; }
  const std::optional<RecognitionResult>& bestMatch() const { return bestMatch_; }
  const std::vector<QString>& logLines() const { return logLines_; }
  const std::optional<QString>& sessionError() const { return sessionError_; }
  const std::vector<CalibrationSample>& calibrationSamples() const { return calibrationSamples_; }
  // Whether the guided flows can be handed over to (the application's
  // overlay; not in a lab window of its own).
  bool canStartFullOnboarding() const { return bool(fullOnboarding_); }
  bool isProcessingFrame() const { return isProcessingFrame_; }

  void setLivenessMode(LivenessMode mode);
  void setLivenessTuning(const LivenessTuning& tuning);
  void setEnrollName(const QString& name);
  void setThreshold(double threshold);
  void setConfirm(Confirm confirm) { confirm_ = std::move(confirm); }

  void startCamera(std::function<void()> done = {});
  void stop();
  void unlockSession(std::function<void()> done = {});
  void setLivenessCue(LivenessCue cue, bool enabled);
  void resetLiveness();

  void captureSample();
  void deleteIdentity(const FaceIdentity& identity);
  void startFullOnboarding();
  void startRecapture(const FaceIdentity& identity);
  void startAddIdentity();
  void recognize();
  void recordCalibrationSample(bool isGenuine);
  void clearCalibrationSamples();
  std::optional<float> suggestedThreshold() const;
  bool calibrationDistributionsOverlap() const;
  static int lowQualityCount(const FaceIdentity& identity);
  bool isStale(const FaceIdentity& identity) const;

  static constexpr std::size_t maxLogLines = 200;
  static constexpr double livenessWindowSeconds = 2.0;

 private:
  struct FrameOutcome {
    std::optional<std::pair<RecognizedFace, LivenessFrame>> value;
    bool noFace = false;
    QString error;
  };
  static FrameOutcome analyse(const FaceRecognizer& pipeline, const Detect& detect, const CameraFrame& frame,
                              double timestamp);
  void log(const QString& message);
  void observeFrames();
  void processLatestFrame();
  void apply(FrameOutcome outcome);
  void storeSample(const QString& name, std::vector<float> embedding, std::optional<float> quality,
                   AlignmentTier tier);
  void notify() { changed_.set(changed_.value() + 1); }

  std::unique_ptr<CameraManager> camera_;
  FaceEnrollmentStore* store_;
  std::shared_ptr<const FaceRecognizer> pipeline_;
  Detect detect_;
  SecureCredentialManager* credentials_;
  std::shared_ptr<zazur::platform::OwnerAuthentication> owner_;
  std::function<void()> fullOnboarding_, addIdentity_;
  std::function<void(const FaceIdentity&)> recapture_;
  zazur::Clock& clock_;
  Confirm confirm_;

  zazur::Published<std::uint64_t> changed_{0};
  std::vector<DetectedFace> detectedFaces_;
  std::optional<RecognizedFace> currentResult_;
  LivenessAnalyzer analyzer_{livenessWindowSeconds};
  LivenessSnapshot currentLiveness_ = LivenessSnapshot::empty();
  GeometryLivenessResult currentGeometry_ = GeometryLivenessResult::empty();
  std::optional<LivenessFrame> lastLivenessFrame_;
  LivenessMode livenessMode_ = LivenessMode::heavy;
  LivenessTuning livenessTuning_ = LivenessTuning::defaultTuning();
  std::set<LivenessCue> enabledLivenessCues_ = allLivenessCueSet();
  QString enrollName_;
  double threshold_ = 0.6;
  std::vector<RecognitionResult> recognitionResults_;
  std::optional<RecognitionResult> bestMatch_;
  std::vector<QString> logLines_;
  std::optional<QString> sessionError_;
  bool isProcessingFrame_ = false;
  bool processingScheduled_ = false;
  std::uint64_t run_ = 0;  // moves at every stop; older results are dropped
  bool ownerConfirmed_ = false;  // the owner allowed captures for this lab session
  bool ownerPromptOpen_ = false;
  std::vector<CalibrationSample> calibrationSamples_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace vizel
