#pragma once
// The face code as the rest of the application sees it: detection, the face
// followed between detections, alignment, embeddings, liveness features and
// matching, behind plain C++ and Qt types. The code itself runs on OpenCV and
// lives in its own library, "libvizel-vision.so" (with the networks library
// it loads in turn), opened the first time a scan, an enrolment or the Face
// Lab needs it: a session that never scans maps none of OpenCV. The library
// is looked for beside the executable, then through the usual library
// search; a process that links it (tests, tools) uses its own copy.
//
// When the library cannot be loaded, the recognizer and finder given in its
// place say why in every answer (an error, a refusal), so that each feature
// shows the reason instead of failing silently.

#include "VizelFaceID/recognition/LivenessFeatures.h"
#include "VizelFaceID/recognition/FaceTypes.h"

#include <QImage>
#include <QRectF>
#include <QSize>
#include <QString>

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <vector>

namespace vizel {

// A picture as the face code holds it: a camera frame converted once for
// every pass over it, or the aligned picture of one face.
class FacePicture {
 public:
  virtual ~FacePicture() = default;
  virtual QSize size() const = 0;
  // An RGB copy, for showing or saving.
  virtual QImage toImage() const = 0;
  // The library's own form of the picture; null for a picture made outside
  // it (the library then converts toImage()).
  virtual const void* native() const { return nullptr; }
  // A picture of the pixels themselves, made without the library.
  static std::shared_ptr<const FacePicture> fromImage(const QImage& image);
};

// One face of one picture, aligned as the embedder wants it and, once
// embed() ran, embedded.
struct RecognizedFace {
  std::vector<float> embedding;  // empty until embedded
  std::shared_ptr<const FacePicture> alignedImage;
  AlignmentTier alignmentTier = AlignmentTier::paddedCrop;
  std::optional<float> quality;
  DetectedFace face;
};

// The detector: the faces in a picture, best score first. Any thread.
class FaceFinder {
 public:
  virtual ~FaceFinder() = default;
  virtual std::expected<std::vector<DetectedFace>, FaceDetectorError> detectFaces(const FacePicture& picture) const = 0;
};

// Follows one face over a camera's frames (ids grow by one per frame), the
// detector running only every few frames. One frame at a time.
class FaceTracker {
 public:
  virtual ~FaceTracker() = default;
  virtual std::expected<std::vector<DetectedFace>, FaceDetectorError> faces(const FacePicture& picture,
                                                                            std::uint64_t frameId,
                                                                            const std::optional<QRectF>& preferNear) = 0;
  // Forgets what the frames so far showed: the next frame is detected as a
  // scan's first.
  virtual void reset() = 0;
};

// The recognition pipeline: align and embed one face, score the embedding
// against enrolled identities. Any thread.
class FaceRecognizer {
 public:
  virtual ~FaceRecognizer() = default;
  virtual const FaceEmbedderInfo& embedder() const = 0;
  // Set when the fallback descriptor (or nothing at all) stands in for the
  // embedding model.
  virtual const std::optional<QString>& fallbackReason() const = 0;
  bool usingFallbackEmbedder() const { return fallbackReason().has_value(); }
  // False for the stand-in of a missing library (fallbackReason() says why).
  virtual bool isAvailable() const { return true; }
  // Why an unlock is refused with this recognizer; none when it may unlock.
  virtual std::optional<QString> unlockRefusalReason() const = 0;

  // The face aligned as the embedder wants it; the embedding left empty.
  virtual std::expected<RecognizedFace, RecognitionError> align(const DetectedFace& face,
                                                                const FacePicture& picture) const = 0;
  // The embedding of an aligned face, filled in.
  virtual std::expected<void, RecognitionError> embed(RecognizedFace& face) const = 0;
  // align() then embed().
  std::expected<RecognizedFace, RecognitionError> recognize(const DetectedFace& face, const FacePicture& picture) const;

  virtual std::vector<ScoredIdentity> score(const std::vector<float>& embedding,
                                            const std::vector<FaceIdentity>& identities) const = 0;
  virtual std::optional<ScoredIdentity> bestMatch(const std::vector<ScoredIdentity>& scores, float threshold) const = 0;
  // bestMatch(), but never while the fallback embedder is in use.
  virtual std::optional<ScoredIdentity> bestMatchForUnlock(const std::vector<ScoredIdentity>& scores,
                                                           float threshold) const = 0;
};

// What the library offers.
class FaceVision {
 public:
  virtual ~FaceVision() = default;
  // The picture of a camera frame or photo; null for a null image.
  virtual std::shared_ptr<const FacePicture> picture(const QImage& image) const = 0;
  // The embedding model's pipeline, or the fallback descriptor's with the
  // reason the model could not be loaded. Loads the model and runs it once on
  // a blank face (slow), so that a scan's first frame does not pay for it.
  virtual std::shared_ptr<const FaceRecognizer> makeRecognizer() const = 0;
  // One detector for the process, loaded on first use; a failed load is
  // retried on the next call.
  virtual std::expected<std::shared_ptr<const FaceFinder>, FaceDetectorError> sharedFinder() const = 0;
  // Follows faces with `finder`; a finder not made by the library is asked
  // on every frame.
  virtual std::unique_ptr<FaceTracker> makeTracker(std::shared_ptr<const FaceFinder> finder) const = 0;
  // The face a scan looks at: the one nearest `preferNear` (a normalized
  // box), else the largest, among those wide enough.
  virtual std::optional<DetectedFace> selectDominantFace(const std::vector<DetectedFace>& faces,
                                                         const std::optional<QRectF>& preferNear) const = 0;
  virtual std::optional<DetectedFace> largestFace(const std::vector<DetectedFace>& faces) const = 0;
  // `frame` is the picture the face was found in (for a device outline),
  // `faceCrop` the face region of the camera frame (for glare).
  virtual LivenessFrame livenessFeatures(const RecognizedFace& face, const FacePicture& frame,
                                         const std::optional<QImage>& faceCrop, double timestamp) const = 0;
  virtual void setMinimumProminentFaceWidth(float width) const = 0;
};

namespace FaceVisionLibrary {
// Loads the library on first call (any thread); later calls answer at once.
// A failed load gives the reason and is tried again on the next call.
std::expected<const FaceVision*, QString> vision();
// Whether the library was loaded (without loading it).
bool isLoaded();

// Stand-ins that answer every call with `reason` (the library is missing).
std::shared_ptr<const FaceRecognizer> unavailableRecognizer(const QString& reason);
std::shared_ptr<const FaceFinder> unavailableFinder(const QString& reason);
// The library's recognizer, or the stand-in with the reason it is missing.
std::shared_ptr<const FaceRecognizer> recognizer();
// The library's shared finder, or the error that it, or the library, is missing.
std::expected<std::shared_ptr<const FaceFinder>, FaceDetectorError> sharedFinder();
// The library's picture of `image`, or one made without it.
std::shared_ptr<const FacePicture> picture(const QImage& image);
}  // namespace FaceVisionLibrary

// The narrowest face (a fraction of the picture's width) a scan looks at.
// Kept here and handed to the library whenever it is loaded.
namespace FaceProminence {
float minimumWidth();
void setMinimumWidth(float width);
}  // namespace FaceProminence

}  // namespace vizel

// The library's one entry point.
extern "C" const vizel::FaceVision* vizel_face_vision();
