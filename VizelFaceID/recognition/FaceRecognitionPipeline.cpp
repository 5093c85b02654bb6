/*
 * Turns a detected face into an embedding and compares that with enrolled identities. Data flows
 * from align() to embed(), then score(), then bestMatch() or bestMatchForUnlock(), and each step
 * relies on the form the previous one returns. The embedder chosen at construction decides how
 * faces are cropped and which identities can match, and the presence of a fallback reason blocks
 * unlocking. Choosing which face to process is separate and static, and depends on a process-wide
 * minimum width.
 */
#include "VizelFaceID/recognition/FaceRecognitionPipeline.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>

namespace vizel {

namespace {
// Shared by the whole process and compared with the normalized box width, so 0.18 asks for a face
// at least 18% as wide as the unit range.
std::atomic<float>& minimumWidth() {
  static std::atomic<float> width{0.18f};
  return width;
}
}  // namespace

FaceRecognitionPipeline::FaceRecognitionPipeline() {
  auto arc = ArcFaceEmbedder::create();
  if (arc) {
    embedder_ = std::shared_ptr<const FaceEmbedder>(std::move(*arc));
  } else {
    // The stored reason is more than a message: usingFallbackEmbedder() tests for its presence, so
    // it must be set whenever this embedder is chosen.
    embedder_ = std::make_shared<FeaturePrintEmbedder>();
    fallbackReason_ = arc.error().description();
  }
}

FaceRecognitionPipeline::FaceRecognitionPipeline(std::shared_ptr<const FaceEmbedder> embedder,
                                                 std::optional<QString> fallbackReason)
    : embedder_(std::move(embedder)), fallbackReason_(std::move(fallbackReason)) {}

std::expected<FaceRecognitionResult, RecognitionError> FaceRecognitionPipeline::recognize(const DetectedFace& face,
                                                                                          const cv::Mat& image) const {
  auto result = align(face, image);
  if (!result) return result;
  if (auto embedded = embed(*result); !embedded) return std::unexpected(embedded.error());
  return result;
}

std::expected<FaceRecognitionResult, RecognitionError> FaceRecognitionPipeline::align(const DetectedFace& face,
                                                                                      const cv::Mat& image) const {
  std::optional<AlignedFace> aligned;
  // An embedder that needs landmarks gets the aligner's output; any other gets a plain crop around
  // the face with some padding.
  if (embedder_->requiresAlignment()) {
    aligned = FaceAligner::align(face, image);
  } else {
    const cv::Mat bgr = FaceImage::asBgr(image);
    const QRectF box = FaceAligner::paddedBox(face.boundingBox, QSizeF(bgr.cols, bgr.rows));
    if (!bgr.empty() && !box.isEmpty()) {
      // Edges round outwards so no partly covered pixel is lost: a box from 10.4 to 20.2 becomes
      // columns 10 up to 21, 11 wide. The right and bottom edges are capped at the image size,
      // because rounding up could step past it.
      const int x0 = int(std::floor(box.left())), y0 = int(std::floor(box.top()));
      const int x1 = std::min(bgr.cols, int(std::ceil(box.right())));
      const int y1 = std::min(bgr.rows, int(std::ceil(box.bottom())));
      if (x1 > x0 && y1 > y0)
        aligned = AlignedFace{bgr(cv::Rect(x0, y0, x1 - x0, y1 - y0)).clone(), AlignmentTier::paddedCrop};
    }
  }
  if (!aligned) return std::unexpected(RecognitionError{FaceRecognitionPipelineError::alignmentFailed});
  return FaceRecognitionResult{{}, aligned->image, aligned->tier, face.quality, face};
}

std::expected<void, RecognitionError> FaceRecognitionPipeline::embed(FaceRecognitionResult& result) const {
  auto embedding = embedder_->embedding(result.alignedImage);
  if (!embedding) return std::unexpected(RecognitionError{embedding.error()});
  // Assigned only on success, so a failed call leaves the result as it was.
  result.embedding = std::move(*embedding);
  return {};
}

std::vector<ScoredIdentity> FaceRecognitionPipeline::score(const std::vector<float>& embedding,
                                                           const std::vector<FaceIdentity>& identities) const {
  std::vector<ScoredIdentity> out;
  for (const auto& identity : identities) {
    std::vector<std::vector<float>> vectors;
    for (const auto& s : identity.samples) vectors.push_back(s.embedding);
    const auto centroid = FaceEmbedding::average(vectors);
    // Identities without a usable average, such as one with no samples, are left out, so the
    // output can be shorter than the input.
    if (!centroid) continue;
    // Cosine similarity can be negative, so starting from 0 would hide the true best of a poor
    // match.
    float best = -std::numeric_limits<float>::infinity();
    for (const auto& v : vectors) best = std::max(best, FaceEmbedding::cosineSimilarity(embedding, v));
    out.push_back({identity, FaceEmbedding::cosineSimilarity(embedding, *centroid), best});
  }
  // Best centroid match first, the order bestMatch() depends on. The stable sort keeps identities
  // with equal scores in their enrolled order.
  std::stable_sort(out.begin(), out.end(),
                   [](const ScoredIdentity& a, const ScoredIdentity& b) { return a.centroidSimilarity > b.centroidSimilarity; });
  return out;
}

std::optional<ScoredIdentity> FaceRecognitionPipeline::bestMatch(const std::vector<ScoredIdentity>& scores,
                                                                 float threshold) const {
  if (scores.empty()) return std::nullopt;
  const auto& top = scores.front();
  // Vectors from different embedders are not comparable. Only the front entry is considered: if it
  // came from another model the answer is nobody, even when a later entry would qualify.
  if (top.identity.modelIdentifier != embedder_->modelIdentifier()) return std::nullopt;
  // Both the average and at least one single sample must reach the threshold, and equality counts.
  // With a threshold of 0.5, a centroid score of 0.62 and a best sample of 0.48 are refused.
  if (top.centroidSimilarity >= threshold && top.maxSampleSimilarity >= threshold) return top;
  return std::nullopt;
}

std::optional<QString> FaceRecognitionPipeline::unlockRefusalReason() const {
  if (!fallbackReason_) return std::nullopt;
  return QStringLiteral("O desbloqueio pelo rosto está suspenso: o modelo de reconhecimento não pôde ser carregado (%1)")
      .arg(*fallbackReason_);
}

std::optional<ScoredIdentity> FaceRecognitionPipeline::bestMatchForUnlock(const std::vector<ScoredIdentity>& scores,
                                                                          float threshold) const {
  // Enforced here as well as reported by unlockRefusalReason(), so a caller that skips that
  // question still gets no match.
  if (usingFallbackEmbedder()) return std::nullopt;
  return bestMatch(scores, threshold);
}

// Drops faces narrower than the minimum, then prefers the one closest to a previous position, and
// otherwise takes the largest. The result is a copy, so it outlives the input list.
std::optional<DetectedFace> FaceRecognitionPipeline::selectDominantFace(const std::vector<DetectedFace>& faces,
                                                                        const std::optional<QRectF>& preferNear) {
  const double minimum = double(minimumProminentFaceWidth());
  std::vector<const DetectedFace*> kept;
  for (const auto& f : faces)
    if (f.normalizedBoundingBox.width() >= minimum) kept.push_back(&f);
  if (kept.empty()) return std::nullopt;
  if (preferNear) {
    const QPointF c = preferNear->center();
    const DetectedFace* nearest = nullptr;
    double best = std::numeric_limits<double>::infinity();
    for (const auto* f : kept) {
      const QPointF fc = f->normalizedBoundingBox.center();
      const double d = std::hypot(fc.x() - c.x(), fc.y() - c.y());
      if (d < best) {
        best = d;
        nearest = f;
      }
    }
    // Staying near the given position keeps the choice from jumping to a bigger face. A centre
    // moved from (0.5, 0.5) to (0.6, 0.5) is 0.1 away and wins whatever its size; at 0.3 or more
    // the largest face is taken.
    if (nearest && best < 0.3) return *nearest;
  }
  const DetectedFace* largest = kept.front();
  // The strict comparison keeps the earlier face when areas are equal.
  for (const auto* f : kept)
    if (f->boundingBox.width() * f->boundingBox.height() > largest->boundingBox.width() * largest->boundingBox.height())
      largest = f;
  return *largest;
}

// Unlike selectDominantFace(), this applies no minimum width, so even a tiny face is returned if
// it is the largest.
std::optional<DetectedFace> FaceRecognitionPipeline::largestFace(const std::vector<DetectedFace>& faces) {
  if (faces.empty()) return std::nullopt;
  const DetectedFace* largest = &faces.front();
  for (const auto& f : faces)
    if (f.boundingBox.width() * f.boundingBox.height() > largest->boundingBox.width() * largest->boundingBox.height())
      largest = &f;
  return *largest;
}

// Relaxed ordering is enough because the width stands alone and no other data is published through
// it.
float FaceRecognitionPipeline::minimumProminentFaceWidth() { return minimumWidth().load(std::memory_order_relaxed); }
void FaceRecognitionPipeline::setMinimumProminentFaceWidth(float width) {
  minimumWidth().store(width, std::memory_order_relaxed);
}

}  // namespace vizel
