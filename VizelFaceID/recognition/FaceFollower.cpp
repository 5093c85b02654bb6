#include "VizelFaceID/recognition/FaceFollower.h"

#include "VizelFaceID/recognition/FaceRecognitionPipeline.h"
#include "VizelFaceID/recognition/LandmarkGeometry.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <utility>

namespace vizel {

FaceFollower::BoxFit FaceFollower::BoxFit::between(const QRectF& e, const QRectF& box) {
  if (e.width() <= 0 || e.height() <= 0) return {};
  return {(box.x() - e.x()) / e.width(), (box.y() - e.y()) / e.height(), box.width() / e.width(),
          box.height() / e.height()};
}

QRectF FaceFollower::BoxFit::apply(const QRectF& e) const {
  return {e.x() + dx * e.width(), e.y() + dy * e.height(), sw * e.width(), sh * e.height()};
}

QRectF FaceFollower::extent(const FaceLandmarks& landmarks, QSizeF imageSize) {
  const auto points = LandmarkGeometry::allPoints(landmarks, imageSize);
  if (points.empty()) return {};
  double x0 = points.front().point.x(), x1 = x0, y0 = points.front().point.y(), y1 = y0;
  for (const auto& p : points) {
    x0 = std::min(x0, p.point.x());
    x1 = std::max(x1, p.point.x());
    y0 = std::min(y0, p.point.y());
    y1 = std::max(y1, p.point.y());
  }
  return QRectF(QPointF(x0, y0), QPointF(x1, y1));
}

FaceFollower::FaceFollower(std::shared_ptr<const FaceDetector> detector, int detectEvery)
    : detector_(std::move(detector)), detectEvery_(std::max(1, detectEvery)) {}

void FaceFollower::reset() {
  std::lock_guard lock(mutex_);
  followed_.reset();
  sawNoFace_ = false;
}

int FaceFollower::detections() const {
  std::lock_guard lock(mutex_);
  return detections_;
}

bool FaceFollower::sameFace(const QRectF& before, const QRectF& now, QSizeF imageSize) {
  if (now.width() <= 0 || now.height() <= 0 || before.width() <= 0) return false;
  const double grow = now.width() / before.width();
  if (grow < 0.8 || grow > 1.25) return false;
  const QPointF moved = now.center() - before.center();
  if (std::hypot(moved.x(), moved.y()) > 0.25 * before.width()) return false;
  // Mostly inside the picture.
  const QRectF inside = now.intersected(QRectF(QPointF(0, 0), imageSize));
  return inside.width() * inside.height() >= 0.9 * now.width() * now.height();
}

std::expected<std::vector<DetectedFace>, FaceDetectorError> FaceFollower::detect(const cv::Mat& image,
                                                                                 std::uint64_t frameId,
                                                                                 const std::optional<QRectF>& preferNear) {
  ++detections_;
  // A face still followed in the picture before is looked for at the
  // smallest input that keeps it large enough; when that finds no face
  // prominent enough to count, the detector runs again at its full input.
  const double previousWidth =
      followed_ && followed_->imageSize == QSizeF(image.cols, image.rows) ? followed_->fit.apply(followed_->extent).width() : 0;
  followed_.reset();
  // Without one, a face near the camera (the usual first frame of a scan) is
  // looked for first at a smaller input, unless the last detection found
  // none to follow.
  const bool near = previousWidth <= 0 && !std::exchange(sawNoFace_, true);  // until a face is followed below
  const cv::Mat bgr = FaceImage::asBgr(image);
  if (bgr.empty()) return detector_->detectFaces(image);  // its error
  std::vector<DetectedFace> faces;
  std::vector<float> scores;
  try {
    const cv::Size full(FaceDetector::inputWidth, FaceDetector::inputHeight);
    cv::Size input = near ? detector_->nearFaceInput() : detector_->inputFor(previousWidth, bgr.cols);
    auto found = detector_->boxes(bgr, input);
    // Known, the face needs only to be prominent there; guessed, as large at
    // that input as inputFor() asks.
    const double minimum = near ? FaceDetector::minimumFaceAtInput * bgr.cols / input.width
                                : double(FaceRecognitionPipeline::minimumProminentFaceWidth()) * bgr.cols;
    const auto counts = [&](const std::pair<QRectF, float>& f) { return f.first.width() >= minimum; };
    if (input != full && std::none_of(found.begin(), found.end(), counts)) found = detector_->boxes(bgr, full), input = full;
    if (found.empty()) return faces;
    cv::Mat grey;
    cv::cvtColor(bgr, grey, cv::COLOR_BGR2GRAY);
    const auto describeAll = [&] {
      faces.clear();
      scores.clear();
      for (const auto& [box, score] : found) {
        faces.push_back(detector_->describe(grey, box, score));
        scores.push_back(score);
      }
    };
    describeAll();
    // A guess stands only when the face's landmarks sit in its box as in a
    // box the full input draws: at a smaller input a face in harsh light can
    // come out with a box much wider than the face.
    if (near && input != full) {
      const auto guessed = FaceRecognitionPipeline::selectDominantFace(faces, preferNear);
      const QRectF e = guessed && guessed->landmarks ? extent(*guessed->landmarks, guessed->imageSize) : QRectF();
      if (e.isEmpty() || BoxFit::between(e, guessed->boundingBox).sw > maximumGuessedBoxWidth) {
        found = detector_->boxes(bgr, full);
        describeAll();
      }
    }
  } catch (const cv::Exception&) {
    return detector_->detectFaces(image);  // the same failure, described
  }
  const auto chosen = FaceRecognitionPipeline::selectDominantFace(faces, preferNear);
  if (!chosen || !chosen->landmarks) return faces;
  const auto it = std::find(faces.begin(), faces.end(), *chosen);
  const QRectF e = extent(*chosen->landmarks, chosen->imageSize);
  if (it == faces.end() || e.width() <= 0 || e.height() <= 0) return faces;
  followed_ = Followed{e, BoxFit::between(e, chosen->boundingBox), scores[std::size_t(it - faces.begin())],
                       chosen->imageSize, frameId, frameId};
  sawNoFace_ = false;
  return faces;
}

std::expected<std::vector<DetectedFace>, FaceDetectorError> FaceFollower::faces(const cv::Mat& image,
                                                                                std::uint64_t frameId,
                                                                                const std::optional<QRectF>& preferNear) {
  std::lock_guard lock(mutex_);
  if (!detector_) return std::unexpected(FaceDetectorError{QStringLiteral("O detector de rostos não está carregado.")});
  const QSizeF size(image.cols, image.rows);
  const bool due = !followed_ || frameId <= followed_->frameId || frameId - followed_->frameId > 2 ||
                   frameId - followed_->detectedInFrame >= std::uint64_t(detectEvery_) || size != followed_->imageSize;
  if (due) return detect(image, frameId, preferNear);
  auto face = detector_->faceInBox(image, followed_->fit.apply(followed_->extent), followed_->score);
  if (!face) return std::unexpected(face.error());
  const QRectF e = face->landmarks ? extent(*face->landmarks, size) : QRectF();
  if (!sameFace(followed_->extent, e, size)) return detect(image, frameId, preferNear);
  // The box of this frame's landmarks, drawn as the detector draws its own.
  const QRectF box = followed_->fit.apply(e);
  face->boundingBox = box;
  face->normalizedBoundingBox = QRectF(box.x() / size.width(), 1.0 - box.bottom() / size.height(),
                                       box.width() / size.width(), box.height() / size.height());
  followed_->extent = e;
  followed_->frameId = frameId;
  return std::vector<DetectedFace>{std::move(*face)};
}

}  // namespace vizel
