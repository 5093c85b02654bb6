#include "VizelFaceID/unlock/ScanAdapters.h"

#include "VizelFaceID/liveness/LivenessFrame.h"

namespace vizel {

std::optional<ScanFrame> ManagedScanCamera::currentFrame() const {
  const auto& frame = camera_.currentFrame().value();
  if (!frame) return std::nullopt;
  return ScanFrame{frame->id, frame->image, frame->source, frame->sourceSize};
}

PipelineFrameAnalyzer::PipelineFrameAnalyzer(std::shared_ptr<const FaceDetector> detector,
                                             std::shared_ptr<const FaceRecognitionPipeline> pipeline,
                                             std::function<double()> now)
    : detector_(std::move(detector)), pipeline_(std::move(pipeline)), now_(std::move(now)) {}

std::optional<FrameAnalysis> PipelineFrameAnalyzer::analyze(const ScanFrame& frame, std::optional<QRectF> preferNear) {
  if (!detector_ || !pipeline_) return std::nullopt;
  const cv::Mat image = FaceImage::fromQImage(frame.image);
  if (image.empty()) return std::nullopt;
  const auto faces = detector_->detectFaces(image);
  if (!faces) return std::nullopt;
  const auto face = FaceRecognitionPipeline::selectDominantFace(*faces, preferNear);
  if (!face) return std::nullopt;
  auto result = pipeline_->recognize(*face, image);
  if (!result) return std::nullopt;
  std::optional<QImage> crop;
  if (frame.image.width() >= 1 && frame.image.height() >= 1) {
    CameraFrame cameraFrame{frame.id, frame.image, frame.source, frame.sourceSize};
    crop = CameraManager::faceCrop(cameraFrame, face->boundingBox);
  }
  FrameAnalysis out;
  out.normalizedBox = face->normalizedBoundingBox;
  out.livenessFrame = LivenessFeatureExtractor::extract(*result, image, crop, now_());
  out.embedding = std::move(result->embedding);
  return out;
}

bool StoreFaceMatcher::matches(const std::vector<float>& embedding, float threshold) {
  const auto scored = pipeline_->score(embedding, store_.activeIdentities());
  return pipeline_->bestMatchForUnlock(scored, threshold).has_value();
}

AnalyzerLivenessJudge::AnalyzerLivenessJudge(VizelSettings& settings) {
  analyzer_.modeProvider = [&settings] { return settings.livenessMode().value(); };
}

LivenessVerdict AnalyzerLivenessJudge::observe(const FrameAnalysis& analysis) {
  const auto* frame = std::any_cast<LivenessFrame>(&analysis.livenessFrame);
  if (!frame) return LivenessVerdict::pending;
  switch (analyzer_.observe(*frame).decision.kind) {
    case LivenessDecision::Kind::confirmed: return LivenessVerdict::confirmed;
    case LivenessDecision::Kind::denied: return LivenessVerdict::denied;
    case LivenessDecision::Kind::pending: return LivenessVerdict::pending;
  }
  return LivenessVerdict::pending;
}

LivenessJudgeFactory AnalyzerLivenessJudge::factory(VizelSettings& settings) {
  return [&settings] { return std::make_unique<AnalyzerLivenessJudge>(settings); };
}

}  // namespace vizel
