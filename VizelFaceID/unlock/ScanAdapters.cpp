/*
 * Connects the scan interfaces to the camera manager, the recognition parts, the enrolled faces
 * and the liveness analyzer. A scan prepares the analyzer, then passes it camera frames; each
 * analysis carries type-erased data that the liveness judge and the later embedding step unpack.
 * The follower is state kept from frame to frame, so a mutex guards it and prepare() resets it.
 */
#include "VizelFaceID/unlock/ScanAdapters.h"

#include <QColor>

namespace vizel {

void ManagedScanCamera::start(std::function<void()> started) {
  // If the factory gives no camera, the next start tries it again.
  if (!camera_ && make_) camera_ = make_();
  if (!camera_) {
    // Called even without a camera, so the caller isn't left waiting; currentFrame() then gives
    // nothing.
    if (started) started();
    return;
  }
  camera_->start(std::move(started));
}

std::optional<ScanFrame> ManagedScanCamera::currentFrame() const {
  if (!camera_) return std::nullopt;
  const auto& frame = camera_->currentFrame().value();
  if (!frame) return std::nullopt;
  return ScanFrame{frame->id, frame->image, frame->source, frame->sourceSize};
}

PipelineFrameAnalyzer::PipelineFrameAnalyzer(std::shared_ptr<FaceRecognitionParts> parts, std::function<double()> now)
    : parts_(std::move(parts)), now_(std::move(now)) {}

// Wraps ready-made parts in factories that return them, so both constructors share one path.
PipelineFrameAnalyzer::PipelineFrameAnalyzer(std::shared_ptr<const FaceFinder> detector,
                                             std::shared_ptr<const FaceRecognizer> pipeline,
                                             std::function<double()> now)
    : PipelineFrameAnalyzer(std::make_shared<FaceRecognitionParts>([pipeline] { return pipeline; },
                                                                   [detector] { return detector; }),
                            std::move(now)) {}

// Returns the reason for a failure, or nullopt when scanning can begin. The unlock refusal is
// checked before the follower is built.
std::optional<QString> PipelineFrameAnalyzer::prepare() {
  std::lock_guard lock(mutex_);
  const auto pipeline = parts_->pipeline();
  if (!pipeline) return QStringLiteral("o reconhecimento facial não foi montado");
  if (auto refusal = pipeline->unlockRefusalReason()) return refusal;
  const auto vision = FaceVisionLibrary::vision();
  if (!vision) return vision.error();
  // The follower survives from scan to scan; after a failed attempt the next prepare() tries
  // again.
  if (!follower_) {
    auto detector = parts_->detector();
    if (!detector) return QStringLiteral("o detector de rostos não pôde ser carregado");
    follower_ = (*vision)->makeTracker(std::move(detector));
    // One blank frame through the follower, before the scan's first: what
    // the picture conversion and the detection set up on first use is paid
    // here.
    QImage blank(640, 480, QImage::Format_RGB32);
    blank.fill(QColor(40, 40, 40));
    if (const auto picture = (*vision)->picture(blank)) (void)follower_->faces(*picture, 0, std::nullopt);
  }
  // Each scan starts from nothing: the scan's first frame is detected as a
  // first frame, whatever the blank frame or the last scan's frames showed.
  follower_->reset();
  return std::nullopt;
}

// Goes from picture to faces, dominant face, alignment, then the optional embedding and liveness
// features. Nullopt covers both a frame without a usable face and a failed step.
std::optional<FrameAnalysis> PipelineFrameAnalyzer::analyze(const ScanFrame& frame, std::optional<QRectF> preferNear,
                                                            bool withEmbedding, bool withLiveness) {
  std::lock_guard lock(mutex_);
  const auto pipeline = parts_->pipeline();
  if (!pipeline) return std::nullopt;
  // The parts load the library; without it they gave none.
  const auto vision = FaceVisionLibrary::vision();
  if (!vision) return std::nullopt;
  // Covers a frame that arrives without a successful prepare() before it.
  if (!follower_)
    if (auto detector = parts_->detector()) follower_ = (*vision)->makeTracker(std::move(detector));
  if (!follower_) return std::nullopt;
  const auto image = (*vision)->picture(frame.image);
  if (!image || image->size().isEmpty()) return std::nullopt;
  const auto faces = follower_->faces(*image, frame.id, preferNear);
  if (!faces) return std::nullopt;
  const auto face = (*vision)->selectDominantFace(*faces, preferNear);
  if (!face) return std::nullopt;
  auto result = pipeline->align(*face, *image);
  if (!result) return std::nullopt;
  if (withEmbedding && !pipeline->embed(*result)) return std::nullopt;
  FrameAnalysis out;
  out.normalizedBox = face->normalizedBoundingBox;
  if (withLiveness) {
    // The crop is cut from the frame's pictures, not from the aligned face; it stays empty if the
    // image has no pixels.
    std::optional<QImage> crop;
    if (frame.image.width() >= 1 && frame.image.height() >= 1) {
      CameraFrame cameraFrame{frame.id, frame.image, frame.source, frame.sourceSize};
      crop = CameraManager::faceCrop(cameraFrame, face->boundingBox);
    }
    out.livenessFrame = (*vision)->livenessFeatures(*result, *image, crop, now_());
  }
  // Both branches move out of `result`, so this must follow the liveness features, which read it.
  // Without an embedding the whole aligned face is kept, so embed() can finish the work without
  // detecting again.
  if (withEmbedding)
    out.embedding = std::move(result->embedding);
  else
    out.embeddingInput = std::move(*result);
  return out;
}

// Completes an analysis made with `withEmbedding` false. Success clears the input, so a second
// call on the same analysis returns false.
bool PipelineFrameAnalyzer::embed(FrameAnalysis& analysis) {
  // The pointer form of any_cast gives null for an empty or differently typed value instead of
  // throwing.
  auto* aligned = std::any_cast<RecognizedFace>(&analysis.embeddingInput);
  const auto pipeline = parts_->pipeline();
  if (!aligned || !pipeline || !pipeline->embed(*aligned)) return false;
  analysis.embedding = std::move(aligned->embedding);
  analysis.embeddingInput.reset();
  return true;
}

bool StoreFaceMatcher::matches(const std::vector<float>& embedding, float threshold) {
  const auto pipeline = parts_->pipeline();
  if (!pipeline) return false;
  // Scores the active identities first, then lets the pipeline's unlock rule pick one; no winner
  // means no match.
  const auto scored = pipeline->score(embedding, store_.activeIdentities());
  return pipeline->bestMatchForUnlock(scored, threshold).has_value();
}

AnalyzerLivenessJudge::AnalyzerLivenessJudge(VizelSettings& settings) {
  // The mode is looked up through the provider rather than copied here, so the settings object
  // must outlive the judge.
  analyzer_.modeProvider = [&settings] { return settings.livenessMode().value(); };
}

LivenessVerdict AnalyzerLivenessJudge::observe(const FrameAnalysis& analysis) {
  const auto* frame = std::any_cast<LivenessFrame>(&analysis.livenessFrame);
  // An analysis made without liveness features leaves the window untouched.
  if (!frame) return LivenessVerdict::pending;
  switch (analyzer_.observe(*frame).decision.kind) {
    case LivenessDecision::Kind::confirmed: return LivenessVerdict::confirmed;
    case LivenessDecision::Kind::denied: return LivenessVerdict::denied;
    case LivenessDecision::Kind::pending: return LivenessVerdict::pending;
  }
  return LivenessVerdict::pending;
}

LivenessJudgeFactory AnalyzerLivenessJudge::factory(VizelSettings& settings) {
  // Each call builds a new judge, so no window carries over from an earlier one.
  return [&settings] { return std::make_unique<AnalyzerLivenessJudge>(settings); };
}

}  // namespace vizel
