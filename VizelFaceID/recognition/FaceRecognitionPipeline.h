#pragma once
// From the faces found in one camera image to who is in front of the camera:
// pick the face, align and embed it, score it against enrolled identities by
// cosine similarity, and accept the best identity only when it was enrolled
// with the same embedder and clears the threshold.

#include "VizelFaceID/recognition/FaceDetection.h"
#include "VizelFaceID/recognition/FaceEmbedder.h"
#include "VizelFaceID/recognition/FaceIdentity.h"

#include <QString>

#include <atomic>
#include <expected>
#include <memory>
#include <optional>
#include <vector>

namespace vizel {

struct FaceRecognitionResult {
  std::vector<float> embedding;
  cv::Mat alignedImage;
  AlignmentTier alignmentTier = AlignmentTier::paddedCrop;
  std::optional<float> quality;
  DetectedFace face;
};

class FaceRecognitionPipeline {
 public:
  // Builds the model embedder, or the feature-print fallback with the reason
  // the model could not be loaded.
  FaceRecognitionPipeline();
  // With a given embedder (tests, tools); `fallbackReason` marks it as the
  // fallback.
  FaceRecognitionPipeline(std::shared_ptr<const FaceEmbedder> embedder, std::optional<QString> fallbackReason);

  const FaceEmbedder& embedder() const { return *embedder_; }
  std::shared_ptr<const FaceEmbedder> sharedEmbedder() const { return embedder_; }
  bool usingFallbackEmbedder() const { return fallbackReason_.has_value(); }
  const std::optional<QString>& fallbackReason() const { return fallbackReason_; }

  // Any thread. recognize() is align() then embed(): a caller that may not
  // need the embedding (a scan waiting for liveness) aligns first.
  std::expected<FaceRecognitionResult, RecognitionError> recognize(const DetectedFace& face, const cv::Mat& image) const;
  // The face aligned as the embedder wants it; the embedding left empty.
  std::expected<FaceRecognitionResult, RecognitionError> align(const DetectedFace& face, const cv::Mat& image) const;
  // The embedding of an aligned result, filled in.
  std::expected<void, RecognitionError> embed(FaceRecognitionResult& result) const;
  std::vector<ScoredIdentity> score(const std::vector<float>& embedding, const std::vector<FaceIdentity>& identities) const;
  std::optional<ScoredIdentity> bestMatch(const std::vector<ScoredIdentity>& scores, float threshold) const;

  // Unlocking: the fallback descriptor is not strong enough to open the
  // session, so an unlock is refused while it is in use and this says why.
  std::optional<QString> unlockRefusalReason() const;
  // bestMatch(), but never while the fallback embedder is in use.
  std::optional<ScoredIdentity> bestMatchForUnlock(const std::vector<ScoredIdentity>& scores, float threshold) const;

  static std::optional<DetectedFace> selectDominantFace(const std::vector<DetectedFace>& faces,
                                                        const std::optional<QRectF>& preferNear = std::nullopt);
  static std::optional<DetectedFace> largestFace(const std::vector<DetectedFace>& faces);

  static float minimumProminentFaceWidth();
  static void setMinimumProminentFaceWidth(float width);

 private:
  std::shared_ptr<const FaceEmbedder> embedder_;
  std::optional<QString> fallbackReason_;
};

}  // namespace vizel
