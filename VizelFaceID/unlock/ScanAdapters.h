#pragma once
// The scan services over the real parts: the camera manager, the detector
// and recognition pipeline with the liveness features, the store of enrolled
// faces, and the windowed liveness analyzer.

#include "VizelFaceID/camera/CameraManager.h"
#include "VizelFaceID/credentials/FaceEnrollmentStore.h"
#include "VizelFaceID/liveness/LivenessAnalysis.h"
#include "VizelFaceID/preferences/VizelSettings.h"
#include "VizelFaceID/recognition/FaceRecognitionParts.h"
#include "VizelFaceID/recognition/FaceVision.h"
#include "VizelFaceID/unlock/ScanServices.h"

#include <functional>
#include <memory>
#include <mutex>

namespace vizel {

// The camera manager is made when the first scan starts: until then no
// capture session (and none of the multimedia back end) is loaded.
class ManagedScanCamera final : public ScanCamera {
 public:
  using Factory = std::function<std::unique_ptr<CameraManager>()>;
  explicit ManagedScanCamera(Factory make) : make_(std::move(make)) {}
  void start(std::function<void()> started) override;
  void stop() override {
    if (camera_) camera_->stop();
  }
  std::optional<ScanFrame> currentFrame() const override;
  std::optional<QString> errorMessage() const override {
    return camera_ ? camera_->errorMessage().value() : std::nullopt;
  }
  // Null until the first scan.
  CameraManager* manager() const { return camera_.get(); }

 private:
  Factory make_;
  std::unique_ptr<CameraManager> camera_;
};

// Detection (the face followed between detections), dominant face,
// alignment, liveness crop and features, embedding. Any thread, one call at a time;
// `now` gives the liveness timestamps. Over lazily built parts, prepare()
// (or else the first frame) loads the models, on the worker's thread.
class PipelineFrameAnalyzer final : public FrameAnalyzer {
 public:
  PipelineFrameAnalyzer(std::shared_ptr<FaceRecognitionParts> parts, std::function<double()> now);
  PipelineFrameAnalyzer(std::shared_ptr<const FaceFinder> detector, std::shared_ptr<const FaceRecognizer> pipeline,
                        std::function<double()> now);
  // Builds the detector, the pipeline and the follower, and starts the
  // follower afresh for the scan; the reason when the library or the models
  // are missing, or the pipeline may not unlock.
  std::optional<QString> prepare() override;
  std::optional<FrameAnalysis> analyze(const ScanFrame& frame, std::optional<QRectF> preferNear,
                                       bool withEmbedding, bool withLiveness) override;
  bool embed(FrameAnalysis& analysis) override;

 private:
  std::shared_ptr<FaceRecognitionParts> parts_;
  // A scan superseded while its frame is analysed leaves that call running
  // beside the next scan's: the follower is used by one call at a time.
  std::mutex mutex_;
  std::unique_ptr<FaceTracker> follower_;
  std::function<double()> now_;
};

// Matches against the store's enabled identities; never while the
// pipeline runs on its fallback descriptor.
class StoreFaceMatcher final : public FaceMatcher {
 public:
  StoreFaceMatcher(FaceEnrollmentStore& store, std::shared_ptr<FaceRecognitionParts> parts)
      : store_(store), parts_(std::move(parts)) {}
  bool matches(const std::vector<float>& embedding, float threshold) override;

 private:
  FaceEnrollmentStore& store_;
  std::shared_ptr<FaceRecognitionParts> parts_;
};

// A 2 s liveness window whose mode follows the settings.
class AnalyzerLivenessJudge final : public LivenessJudge {
 public:
  explicit AnalyzerLivenessJudge(VizelSettings& settings);
  LivenessVerdict observe(const FrameAnalysis& analysis) override;
  static LivenessJudgeFactory factory(VizelSettings& settings);

 private:
  LivenessAnalyzer analyzer_{2.0};
};

}  // namespace vizel
