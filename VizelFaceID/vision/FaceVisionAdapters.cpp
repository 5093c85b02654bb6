/*
 * Puts the OpenCV-based pipeline, detector and follower behind interfaces that exchange
 * FacePicture and RecognizedFace, so callers handle no cv::Mat. Pictures are unwrapped by matrix()
 * on the way in, and results are wrapped by fromResult() on the way out. OpenCvVision builds these
 * adapters, and vizel_face_vision() hands out its single instance.
 */
#include "VizelFaceID/vision/FaceVisionAdapters.h"

#include "VizelFaceID/liveness/LivenessFrame.h"
#include "VizelFaceID/recognition/FaceFollower.h"

namespace vizel::FaceVisionAdapters {

namespace {

class MatPicture final : public FacePicture {
 public:
  // Copying a cv::Mat shares its pixels, so whoever passed the image must not draw into it
  // afterwards.
  explicit MatPicture(cv::Mat image) : image_(std::move(image)) {}
  QSize size() const override { return {image_.cols, image_.rows}; }
  QImage toImage() const override { return FaceImage::toQImage(image_); }
  // matrix() casts this pointer back to cv::Mat, so a picture type that returns something non-null
  // here must point to one.
  const void* native() const override { return &image_; }

 private:
  cv::Mat image_;
};

class PipelineRecognizer final : public FaceRecognizer {
 public:
  explicit PipelineRecognizer(std::shared_ptr<const FaceRecognitionPipeline> pipeline) : pipeline_(std::move(pipeline)) {}
  const FaceEmbedderInfo& embedder() const override { return pipeline_->embedder(); }
  const std::optional<QString>& fallbackReason() const override { return pipeline_->fallbackReason(); }
  std::optional<QString> unlockRefusalReason() const override { return pipeline_->unlockRefusalReason(); }
  std::expected<RecognizedFace, RecognitionError> align(const DetectedFace& face,
                                                        const FacePicture& picture) const override {
    auto result = pipeline_->align(face, matrix(picture));
    if (!result) return std::unexpected(result.error());
    return fromResult(std::move(*result));
  }
  // Works on a converted copy and takes back the embedding alone. On an error `face` is left as it
  // was.
  std::expected<void, RecognitionError> embed(RecognizedFace& face) const override {
    FaceRecognitionResult result = toResult(face);
    if (auto embedded = pipeline_->embed(result); !embedded) return embedded;
    face.embedding = std::move(result.embedding);
    return {};
  }
  std::vector<ScoredIdentity> score(const std::vector<float>& embedding,
                                    const std::vector<FaceIdentity>& identities) const override {
    return pipeline_->score(embedding, identities);
  }
  std::optional<ScoredIdentity> bestMatch(const std::vector<ScoredIdentity>& scores, float threshold) const override {
    return pipeline_->bestMatch(scores, threshold);
  }
  std::optional<ScoredIdentity> bestMatchForUnlock(const std::vector<ScoredIdentity>& scores,
                                                   float threshold) const override {
    return pipeline_->bestMatchForUnlock(scores, threshold);
  }

 private:
  std::shared_ptr<const FaceRecognitionPipeline> pipeline_;
};

// Besides detecting, it exposes its detector, which makeTracker() needs to build a follower.
class DetectorFinder final : public FaceFinder {
 public:
  explicit DetectorFinder(std::shared_ptr<const FaceDetector> detector) : detector_(std::move(detector)) {}
  std::expected<std::vector<DetectedFace>, FaceDetectorError> detectFaces(const FacePicture& picture) const override {
    return detector_->detectFaces(matrix(picture));
  }
  const std::shared_ptr<const FaceDetector>& detector() const { return detector_; }

 private:
  std::shared_ptr<const FaceDetector> detector_;
};

// Keeps the follower's state from one frame to the next, so frames of unrelated scans need a
// reset() between them.
class FollowerTracker final : public FaceTracker {
 public:
  explicit FollowerTracker(std::shared_ptr<const FaceDetector> detector) : follower_(std::move(detector)) {}
  std::expected<std::vector<DetectedFace>, FaceDetectorError> faces(const FacePicture& picture, std::uint64_t frameId,
                                                                    const std::optional<QRectF>& preferNear) override {
    return follower_.faces(matrix(picture), frameId, preferNear);
  }
  void reset() override { follower_.reset(); }

 private:
  FaceFollower follower_;
};

// A finder of someone else's: asked on every frame.
class EveryFrameTracker final : public FaceTracker {
 public:
  explicit EveryFrameTracker(std::shared_ptr<const FaceFinder> finder) : finder_(std::move(finder)) {}
  std::expected<std::vector<DetectedFace>, FaceDetectorError> faces(const FacePicture& picture, std::uint64_t,
                                                                    const std::optional<QRectF>&) override {
    // The frame id and the preferred place are ignored, and as nothing is remembered, reset() has
    // nothing to clear.
    return finder_->detectFaces(picture);
  }
  void reset() override {}

 private:
  std::shared_ptr<const FaceFinder> finder_;
};

class OpenCvVision final : public FaceVision {
 public:
  std::shared_ptr<const FacePicture> picture(const QImage& image) const override {
    // A null image gives a null picture, which callers have to check before using it.
    if (image.isNull()) return nullptr;
    return FaceVisionAdapters::picture(FaceImage::fromQImage(image));
  }
  // The model is run once before the pipeline is handed out: its first
  // pass would otherwise fall on a scan's first frame.
  std::shared_ptr<const FaceRecognizer> makeRecognizer() const override {
    auto pipeline = std::make_shared<const FaceRecognitionPipeline>();
    pipeline->embedder().warmUp();
    return recognizer(std::move(pipeline));
  }
  std::expected<std::shared_ptr<const FaceFinder>, FaceDetectorError> sharedFinder() const override {
    auto detector = FaceDetector::shared();
    if (!detector) return std::unexpected(detector.error());
    // Each call makes a new wrapper, but the detector inside is the shared one; a detector error
    // is passed on as it is.
    return finder(*detector);
  }
  std::unique_ptr<FaceTracker> makeTracker(std::shared_ptr<const FaceFinder> finder) const override {
    // Only a DetectorFinder holds a detector that can be followed. A finder from finder()
    // therefore gets a FollowerTracker, while another implementation is asked again for each
    // frame.
    if (const auto* own = dynamic_cast<const DetectorFinder*>(finder.get()))
      return std::make_unique<FollowerTracker>(own->detector());
    return std::make_unique<EveryFrameTracker>(std::move(finder));
  }
  std::optional<DetectedFace> selectDominantFace(const std::vector<DetectedFace>& faces,
                                                 const std::optional<QRectF>& preferNear) const override {
    return FaceRecognitionPipeline::selectDominantFace(faces, preferNear);
  }
  std::optional<DetectedFace> largestFace(const std::vector<DetectedFace>& faces) const override {
    return FaceRecognitionPipeline::largestFace(faces);
  }
  LivenessFrame livenessFeatures(const RecognizedFace& face, const FacePicture& frame,
                                 const std::optional<QImage>& faceCrop, double timestamp) const override {
    // The extractor takes the pipeline's own result type, so the face is converted back first.
    return LivenessFeatureExtractor::extract(toResult(face), matrix(frame), faceCrop, timestamp);
  }
  void setMinimumProminentFaceWidth(float width) const override {
    FaceRecognitionPipeline::setMinimumProminentFaceWidth(width);
  }
};

}  // namespace

std::shared_ptr<const FacePicture> picture(cv::Mat image) { return std::make_shared<MatPicture>(std::move(image)); }

// For a MatPicture the returned matrix shares the picture's pixels, so writing into it would
// change the picture too. Other pictures go through a QImage conversion on every call.
cv::Mat matrix(const FacePicture& picture) {
  if (const void* own = picture.native()) return *static_cast<const cv::Mat*>(own);
  return FaceImage::fromQImage(picture.toImage());
}

std::shared_ptr<const FaceRecognizer> recognizer(std::shared_ptr<const FaceRecognitionPipeline> pipeline) {
  return std::make_shared<PipelineRecognizer>(std::move(pipeline));
}

std::shared_ptr<const FaceFinder> finder(std::shared_ptr<const FaceDetector> detector) {
  return std::make_shared<DetectorFinder>(std::move(detector));
}

// Copies the embedding but, for a MatPicture, not the pixels of the aligned image. A face without
// an aligned image gets an empty matrix.
FaceRecognitionResult toResult(const RecognizedFace& face) {
  return FaceRecognitionResult{face.embedding, face.alignedImage ? matrix(*face.alignedImage) : cv::Mat(),
                               face.alignmentTier, face.quality, face.face};
}

// The aligned image is wrapped even when its matrix is empty, so the pointer in the returned face
// is not null; a missing image shows as a size of 0 by 0.
RecognizedFace fromResult(FaceRecognitionResult result) {
  return RecognizedFace{std::move(result.embedding), picture(std::move(result.alignedImage)), result.alignmentTier,
                        result.quality, std::move(result.face)};
}

}  // namespace vizel::FaceVisionAdapters

const vizel::FaceVision* vizel_face_vision() {
  // Built on the first call, which C++ makes safe across threads, and kept until the program ends.
  // Callers borrow the pointer and must not delete it.
  static const vizel::FaceVisionAdapters::OpenCvVision vision;
  return &vision;
}
