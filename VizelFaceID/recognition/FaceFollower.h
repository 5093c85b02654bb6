#pragma once
// Follows the face of a camera's frames so that the box detector, the most
// costly pass after the embedding, runs only every few frames. Between
// detections the landmark model runs on the box the last frame's landmarks
// give; the detector runs again once `detectEvery` camera frames have passed,
// when more than one frame was skipped, and whenever the followed landmarks stop looking like the
// same face (a jump, a sudden change of size, a box leaving the picture).
// A detection that knows the followed face's box runs the detector at the
// smallest input that keeps that face large (FaceDetector::inputFor), and at
// its full input when that finds no prominent face. One that knows of no face
// (a scan's first frame) looks first for a face near the camera, at
// FaceDetector::nearFaceInput(), and at the full input when none that large
// is there or its box does not fit its landmarks; after a detection that
// found no face to follow, straight at the full input until one is found (or
// reset()).
//
// Between detections only the followed face is reported: a second face is
// seen at the next detection.

#include "VizelFaceID/recognition/FaceDetection.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

namespace vizel {

class FaceFollower {
 public:
  static constexpr int defaultDetectEvery = 4;
  // The widest a box from the near-face guess may be, in widths of its
  // face's landmarks (boxes from the full input measure 0.8 to 1.05).
  static constexpr double maximumGuessedBoxWidth = 1.1;

  explicit FaceFollower(std::shared_ptr<const FaceDetector> detector, int detectEvery = defaultDetectEvery);

  // The faces of frame `frameId` (ids grow by one per camera frame), as
  // FaceDetector::detectFaces gives them. `preferNear` (a normalized box, as
  // in FaceRecognitionPipeline::selectDominantFace) picks the face to follow
  // when a detection finds several. Any thread, one frame at a time.
  std::expected<std::vector<DetectedFace>, FaceDetectorError> faces(const cv::Mat& image, std::uint64_t frameId,
                                                                    const std::optional<QRectF>& preferNear = {});
  // Forgets the followed face and the frames without one: the next frame is
  // detected as a first frame.
  void reset();

  // How many of the frames so far ran the detector (tests, benchmarks).
  int detections() const;

  // The box the detector would draw around these landmarks, given how its
  // box sat around the landmarks when it last ran.
  struct BoxFit {
    double dx = 0, dy = 0, sw = 1, sh = 1;  // fractions of the landmarks' extent
    static BoxFit between(const QRectF& landmarkExtent, const QRectF& detectorBox);
    QRectF apply(const QRectF& landmarkExtent) const;
  };
  static QRectF extent(const FaceLandmarks& landmarks, QSizeF imageSize);

 private:
  struct Followed {
    QRectF extent;  // of the landmarks, pixels
    BoxFit fit;
    float score = 0;  // the detector's, at the last detection
    QSizeF imageSize;
    std::uint64_t frameId = 0;           // the last frame followed
    std::uint64_t detectedInFrame = 0;   // the last frame detected
  };
  std::expected<std::vector<DetectedFace>, FaceDetectorError> detect(const cv::Mat& image, std::uint64_t frameId,
                                                                     const std::optional<QRectF>& preferNear);
  static bool sameFace(const QRectF& before, const QRectF& now, QSizeF imageSize);

  std::shared_ptr<const FaceDetector> detector_;
  const int detectEvery_;
  mutable std::mutex mutex_;
  std::optional<Followed> followed_;
  // Whether the last detection found no face to follow.
  bool sawNoFace_ = false;
  int detections_ = 0;
};

}  // namespace vizel
