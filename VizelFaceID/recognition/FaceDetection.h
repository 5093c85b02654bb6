#pragma once
// Faces in a camera image, and the 112 x 112 picture of one face that the
// embedding model expects.
//
// Detection runs two ONNX models (through the networks library): a box
// detector on a 320 x 240 copy of the image (smaller when the caller knows
// the face is large), then, for the boxes found, a
// 68-point landmark model on a grey 64 x 64 crop of each box made square.
// Head angles come from fitting a generic 3D face to six landmarks
// (a least-squares fit of its pose). Images are 8-bit BGR matrices (grey and BGRA are accepted and
// converted).

#include "VizelFaceID/recognition/FaceNetwork.h"
#include "VizelFaceID/recognition/FaceTypes.h"
#include "VizelFaceID/recognition/LandmarkGeometry.h"

#include <QImage>
#include <QRectF>
#include <QSizeF>
#include <QString>

#include <opencv2/core.hpp>

#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace vizel {

struct AlignedFace {
  cv::Mat image;  // 112 x 112 BGR
  AlignmentTier tier = AlignmentTier::paddedCrop;
};

namespace FaceImage {
// An 8-bit BGR copy of any QImage; an empty matrix for a null image.
cv::Mat fromQImage(const QImage& image);
QImage toQImage(const cv::Mat& bgr);
// The largest image file read and the most pixels decoded: a small file can
// announce a picture of billions of pixels.
inline constexpr qint64 maxFileBytes = qint64(64) << 20;
inline constexpr qint64 maxPixels = 50'000'000;
// Reads a regular image file of at most `maxFileBytes` whose header announces
// at most `maxPixels`; the reason when it cannot be read or decoded.
std::expected<cv::Mat, QString> readChecked(const QString& path);
// The same, with an empty matrix for any failure.
cv::Mat read(const QString& path);
// BGR from grey or BGRA; the same matrix when already BGR; empty otherwise.
cv::Mat asBgr(const cv::Mat& image);
}  // namespace FaceImage

class FaceDetector {
 public:
  // Loads the detector and landmark models (from `modelDir`, or the usual
  // search when empty).
  static std::expected<std::shared_ptr<FaceDetector>, FaceDetectorError> load(const QString& modelDir = {});
  // One detector for the process, loaded on first use. A failed load is
  // retried on the next call (the models may have been installed since).
  static std::expected<std::shared_ptr<FaceDetector>, FaceDetectorError> shared();

  // Runs each network once on an empty input: a network's first pass sets
  // up its layers and buffers, which would otherwise fall on the first frame
  // of a scan. shared() warms its detector before handing it out.
  void warmUp() const;

  // The faces in the image, best detector score first. A picture without
  // faces gives an empty list and runs no landmark pass. Safe to call from
  // several threads (each network runs one image at a time).
  std::expected<std::vector<DetectedFace>, FaceDetectorError> detectFaces(const cv::Mat& image) const;

  // The face in a known box (from an earlier frame): the landmark pass and
  // the head angles on that box, `score` standing in for the detector's.
  std::expected<DetectedFace, FaceDetectorError> faceInBox(const cv::Mat& image, const QRectF& box, float score) const;

  // Head angles (yaw, roll, pitch) from 68 landmarks, for a camera whose
  // focal length is the image width.
  static std::optional<std::array<float, 3>> headAngles(const std::vector<QPointF>& points68, QSizeF imageSize);

  static constexpr float scoreThreshold = 0.65f;
  static constexpr float nmsThreshold = 0.4f;

  // The box detector's own input, and the smaller ones it also runs at (a
  // quarter and a little over half of the work) for a face known to be large.
  static constexpr int inputWidth = 320, inputHeight = 240;
  // The narrowest a face may be, in pixels of a smaller input, for that input
  // to be used.
  static constexpr double minimumFaceAtInput = 56;
  // The input for an image `imageWidth` pixels wide whose face was last
  // `faceWidth` pixels wide: the smallest at which that face keeps
  // `minimumFaceAtInput` pixels; the full input for an unknown face (<= 0).
  cv::Size inputFor(double faceWidth, double imageWidth) const;
  // The input a detection that knows of no face tries first, for a face near
  // the camera: the largest of the smaller inputs (the full one without
  // them).
  cv::Size nearFaceInput() const;

 private:
  friend class FaceFollower;
  struct SmallerInput {
    cv::Size size;
    std::unique_ptr<FaceNetwork> net;
    std::unique_ptr<std::mutex> mutex;
  };
  FaceDetector(const FaceNetworks& networks, std::unique_ptr<FaceNetwork> detect, std::unique_ptr<FaceNetwork> landmark,
               std::vector<SmallerInput> smaller);
  // The boxes found at `input` (one of inputFor()'s sizes; the full input
  // otherwise).
  std::vector<std::pair<QRectF, float>> boxes(const cv::Mat& bgr, cv::Size input = {inputWidth, inputHeight}) const;
  std::optional<std::vector<QPointF>> landmarks68(const cv::Mat& grey, const QRectF& box) const;
  DetectedFace describe(const cv::Mat& grey, const QRectF& box, float score) const;

  const FaceNetworks& networks_;
  std::unique_ptr<FaceNetwork> detect_, landmark_;
  std::vector<SmallerInput> smaller_;  // smallest first
  mutable std::mutex detectMutex_, landmarkMutex_;
};

namespace FaceAligner {

// The five-point template of 112 x 112 face-recognition models: eyes, nose
// tip, mouth corners (pixels, origin top-left).
const std::array<QPointF, 5>& referencePoints();
const std::array<QPointF, 2>& eyeReferencePoints();

// Five points, then two points, then the padded crop; absent only when even
// the crop is empty.
std::optional<AlignedFace> align(const DetectedFace& face, const cv::Mat& image);

// The face box grown by 20 % of its size on every side, clipped to the image;
// empty when it lies wholly outside.
QRectF paddedBox(const QRectF& box, QSizeF imageSize);
std::optional<std::vector<QPointF>> fivePoints(const FaceLandmarks& landmarks, QSizeF imageSize);
std::optional<std::vector<QPointF>> twoPoints(const FaceLandmarks& landmarks, QSizeF imageSize);

}  // namespace FaceAligner
}  // namespace vizel
