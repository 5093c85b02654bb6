#pragma once
// The scan services over the real parts: the camera manager, the detector
// and recognition pipeline with the liveness features, the store of enrolled
// faces, and the windowed liveness analyzer.

#include "VizelFaceID/camera/CameraManager.h"
#include "VizelFaceID/credentials/FaceEnrollmentStore.h"
#include "VizelFaceID/liveness/LivenessAnalysis.h"
#include "VizelFaceID/preferences/VizelSettings.h"
#include "VizelFaceID/recognition/FaceDetection.h"
#include "VizelFaceID/recognition/FaceRecognitionPipeline.h"
#include "VizelFaceID/unlock/ScanServices.h"

#include <functional>
#include <memory>

namespace vizel {

class ManagedScanCamera final : public ScanCamera {
 public:
  explicit ManagedScanCamera(CameraManager& camera) : camera_(camera) {}
  void start(std::function<void()> started) override { camera_.start(std::move(started)); }
  void stop() override { camera_.stop(); }
  std::optional<ScanFrame> currentFrame() const override;
  std::optional<QString> errorMessage() const override { return camera_.errorMessage().value(); }

 private:
  CameraManager& camera_;
};

// Detection, dominant face, embedding, liveness crop and features. Any
// thread, one frame at a time; `now` gives the liveness timestamps.
class PipelineFrameAnalyzer final : public FrameAnalyzer {
 public:
  PipelineFrameAnalyzer(std::shared_ptr<const FaceDetector> detector, std::shared_ptr<const FaceRecognitionPipeline> pipeline,
                        std::function<double()> now);
  std::optional<FrameAnalysis> analyze(const ScanFrame& frame, std::optional<QRectF> preferNear) override;

 private:
  std::shared_ptr<const FaceDetector> detector_;
  std::shared_ptr<const FaceRecognitionPipeline> pipeline_;
  std::function<double()> now_;
};

// Matches against the store's enabled identities; never while the
// pipeline runs on its fallback descriptor.
class StoreFaceMatcher final : public FaceMatcher {
 public:
  StoreFaceMatcher(FaceEnrollmentStore& store, std::shared_ptr<const FaceRecognitionPipeline> pipeline)
      : store_(store), pipeline_(std::move(pipeline)) {}
  bool matches(const std::vector<float>& embedding, float threshold) override;

 private:
  FaceEnrollmentStore& store_;
  std::shared_ptr<const FaceRecognitionPipeline> pipeline_;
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
