#include "VizelFaceID/recognition/FaceDetection.h"

#include "VizelFaceID/recognition/FaceModels.h"

#include "core/shell/RegularFile.h"

#include <QBuffer>
#include <QFile>
#include <QImageReader>

#include <opencv2/calib3d.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>

namespace vizel {

QString rawValue(AlignmentTier tier) {
  switch (tier) {
    case AlignmentTier::fivePoint: return QStringLiteral("5 pontos");
    case AlignmentTier::twoPoint: return QStringLiteral("2 pontos (só os olhos)");
    case AlignmentTier::paddedCrop: return QStringLiteral("recorte com margem (sem alinhamento)");
  }
  return {};
}

std::optional<AlignmentTier> alignmentTierFromRaw(const QString& raw) {
  for (auto t : {AlignmentTier::fivePoint, AlignmentTier::twoPoint, AlignmentTier::paddedCrop})
    if (rawValue(t) == raw) return t;
  return std::nullopt;
}

// ---- Images ----------------------------------------------------------------

namespace FaceImage {

cv::Mat fromQImage(const QImage& image) {
  if (image.isNull()) return {};
  const QImage rgb = image.convertToFormat(QImage::Format_RGB888);
  cv::Mat view(rgb.height(), rgb.width(), CV_8UC3, const_cast<uchar*>(rgb.constBits()),
               std::size_t(rgb.bytesPerLine()));
  cv::Mat bgr;
  cv::cvtColor(view, bgr, cv::COLOR_RGB2BGR);
  return bgr;
}

QImage toQImage(const cv::Mat& image) {
  const cv::Mat bgr = asBgr(image);
  if (bgr.empty()) return {};
  cv::Mat rgb;
  cv::cvtColor(bgr, rgb, cv::COLOR_BGR2RGB);
  return QImage(rgb.data, rgb.cols, rgb.rows, int(rgb.step), QImage::Format_RGB888).copy();
}

std::expected<cv::Mat, QString> readChecked(const QString& path) {
  auto bytes = zazur::readRegularFile(path, maxFileBytes);
  if (!bytes) return std::unexpected(zazur::describe(bytes.error()));
  if (bytes->isEmpty()) return std::unexpected(QStringLiteral("o arquivo está vazio"));
  // The size from the header, before anything is decoded.
  QBuffer buffer(&*bytes);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer);
  const QSize size = reader.size();
  if (!size.isValid()) return std::unexpected(QStringLiteral("não é uma imagem de um formato conhecido"));
  if (qint64(size.width()) * size.height() > maxPixels)
    return std::unexpected(QStringLiteral("a imagem tem %1 × %2 pixels, mais do que os %3 milhões aceitos")
                               .arg(size.width())
                               .arg(size.height())
                               .arg(maxPixels / 1'000'000));
  // Qt decodes (turned upright by the file's orientation tag); OpenCV only
  // gets the pixels.
  reader.setAutoTransform(true);
  cv::Mat image = fromQImage(reader.read());
  if (image.empty()) return std::unexpected(QStringLiteral("a imagem não pôde ser decodificada"));
  return image;
}

cv::Mat read(const QString& path) { return readChecked(path).value_or(cv::Mat()); }

cv::Mat asBgr(const cv::Mat& image) {
  if (image.empty() || image.depth() != CV_8U) return {};
  if (image.channels() == 3) return image;
  cv::Mat out;
  if (image.channels() == 1)
    cv::cvtColor(image, out, cv::COLOR_GRAY2BGR);
  else if (image.channels() == 4)
    cv::cvtColor(image, out, cv::COLOR_BGRA2BGR);
  return out;
}

}  // namespace FaceImage

// ---- Detection -------------------------------------------------------------

namespace {

FaceDetectorError modelError(const FaceModelFailure& f) {
  return {QStringLiteral("Não foi possível carregar o detector de rostos: %1.").arg(f.reason())};
}

FaceDetectorError inferenceError(const cv::Exception& e) {
  return {QStringLiteral("O detector de rostos falhou: %1").arg(QString::fromStdString(e.msg).trimmed())};
}

// The square crop the landmark model reads: the box made square around its
// centre, moved inside the image and shrunk when the image is smaller.
cv::Rect squareCrop(const QRectF& box, int width, int height) {
  double side = std::max(box.width(), box.height());
  side = std::min({side, double(width), double(height)});
  double x = box.center().x() - side / 2, y = box.center().y() - side / 2;
  x = std::clamp(x, 0.0, width - side);
  y = std::clamp(y, 0.0, height - side);
  const int s = std::max(1, int(std::floor(side)));
  return {int(std::floor(x)), int(std::floor(y)), std::min(s, width - int(std::floor(x))),
          std::min(s, height - int(std::floor(y)))};
}

float sharpness(const cv::Mat& grey, const QRectF& box) {
  const cv::Rect r = cv::Rect(int(box.x()), int(box.y()), int(box.width()), int(box.height())) &
                     cv::Rect(0, 0, grey.cols, grey.rows);
  if (r.width < 4 || r.height < 4) return 0;
  cv::Mat face, lap;
  cv::resize(grey(r), face, cv::Size(64, 64), 0, 0, cv::INTER_AREA);
  cv::Laplacian(face, lap, CV_32F);
  cv::Scalar mean, stddev;
  cv::meanStdDev(lap, mean, stddev);
  return float(std::min(1.0, stddev[0] * stddev[0] / 400.0));
}

}  // namespace

FaceDetector::FaceDetector(cv::dnn::Net detect, cv::dnn::Net landmark)
    : detect_(std::move(detect)), landmark_(std::move(landmark)) {}

std::expected<std::shared_ptr<FaceDetector>, FaceDetectorError> FaceDetector::load(const QString& modelDir) {
  auto detect = FaceModels::load(FaceModel::detect, modelDir);
  if (!detect) return std::unexpected(modelError(detect.error()));
  auto landmark = FaceModels::load(FaceModel::landmark, modelDir);
  if (!landmark) return std::unexpected(modelError(landmark.error()));
  return std::shared_ptr<FaceDetector>(new FaceDetector(std::move(*detect), std::move(*landmark)));
}

std::expected<std::shared_ptr<FaceDetector>, FaceDetectorError> FaceDetector::shared() {
  static std::mutex mutex;
  static std::shared_ptr<FaceDetector> instance;
  std::lock_guard lock(mutex);
  if (instance) return instance;
  auto loaded = load();
  if (loaded) instance = *loaded;
  return loaded;
}

std::vector<std::pair<QRectF, float>> FaceDetector::boxes(const cv::Mat& bgr) const {
  cv::Mat blob = cv::dnn::blobFromImage(bgr, 1.0 / 128.0, cv::Size(320, 240), cv::Scalar(127, 127, 127),
                                        /*swapRB=*/false, /*crop=*/false);
  std::vector<cv::Mat> outs;
  {
    std::lock_guard lock(detectMutex_);
    detect_.setInput(blob);
    detect_.forward(outs, detect_.getUnconnectedOutLayersNames());
  }
  const cv::Mat* scores = nullptr;
  const cv::Mat* boxes = nullptr;
  for (const auto& o : outs) {
    if (o.dims != 3 || o.type() != CV_32F) continue;
    if (o.size[2] == 2) scores = &o;
    if (o.size[2] == 4) boxes = &o;
  }
  if (!scores || !boxes || scores->size[1] != boxes->size[1])
    throw cv::Exception(cv::Error::StsError, "unexpected detector outputs", __func__, __FILE__, __LINE__);
  const int n = scores->size[1];
  const float* s = scores->ptr<float>();
  const float* b = boxes->ptr<float>();
  const double W = bgr.cols, H = bgr.rows;
  std::vector<cv::Rect2d> rects;
  std::vector<float> conf;
  for (int i = 0; i < n; ++i) {
    const float p = s[2 * i + 1];
    if (!(p >= scoreThreshold)) continue;
    const double x1 = b[4 * i] * W, y1 = b[4 * i + 1] * H, x2 = b[4 * i + 2] * W, y2 = b[4 * i + 3] * H;
    if (!(x2 > x1 && y2 > y1)) continue;
    rects.emplace_back(x1, y1, x2 - x1, y2 - y1);
    conf.push_back(p);
  }
  std::vector<int> keep;
  cv::dnn::NMSBoxes(rects, conf, scoreThreshold, nmsThreshold, keep);
  std::vector<std::pair<QRectF, float>> out;
  for (int k : keep) out.push_back({QRectF(rects[k].x, rects[k].y, rects[k].width, rects[k].height), conf[k]});
  std::stable_sort(out.begin(), out.end(), [](auto& a, auto& c) { return a.second > c.second; });
  return out;
}

std::optional<std::vector<QPointF>> FaceDetector::landmarks68(const cv::Mat& grey, const QRectF& box) const {
  const cv::Rect crop = squareCrop(box, grey.cols, grey.rows);
  if (crop.width < 2 || crop.height < 2) return std::nullopt;
  cv::Mat small;
  cv::resize(grey(crop), small, cv::Size(64, 64), 0, 0, cv::INTER_LINEAR);
  cv::Mat blob = cv::dnn::blobFromImage(small, 1.0 / 256.0, cv::Size(64, 64), cv::Scalar(), false, false);
  cv::Mat out;
  {
    std::lock_guard lock(landmarkMutex_);
    landmark_.setInput(blob);
    out = landmark_.forward().clone();
  }
  if (out.total() != 136 || out.type() != CV_32F) return std::nullopt;
  const float* v = out.ptr<float>();
  std::vector<QPointF> pts;
  pts.reserve(68);
  for (int i = 0; i < 68; ++i)
    pts.emplace_back(crop.x + double(v[2 * i]) * crop.width, crop.y + double(v[2 * i + 1]) * crop.height);
  return pts;
}

std::optional<std::array<float, 3>> FaceDetector::headAngles(const std::vector<QPointF>& p, QSizeF imageSize) {
  if (p.size() != 68 || imageSize.isEmpty()) return std::nullopt;
  // A generic face in millimetres, camera axes: x right, y down, z away from
  // the camera; the nose tip at the origin.
  static const std::vector<cv::Point3d> model{
      {0, 0, 0},          // nose tip (30)
      {0, 330, 65},       // chin (8)
      {-225, -170, 135},  // outer corner of the eye on the picture's left (36)
      {225, -170, 135},   // outer corner of the other eye (45)
      {-150, 150, 125},   // mouth corner on the picture's left (48)
      {150, 150, 125},    // other mouth corner (54)
  };
  const std::vector<cv::Point2d> image{{p[30].x(), p[30].y()}, {p[8].x(), p[8].y()},   {p[36].x(), p[36].y()},
                                       {p[45].x(), p[45].y()}, {p[48].x(), p[48].y()}, {p[54].x(), p[54].y()}};
  const double f = imageSize.width();
  const cv::Matx33d camera(f, 0, imageSize.width() / 2, 0, f, imageSize.height() / 2, 0, 0, 1);
  cv::Mat rvec, tvec;
  try {
    if (!cv::solvePnP(model, image, camera, cv::noArray(), rvec, tvec, false, cv::SOLVEPNP_ITERATIVE))
      return std::nullopt;
  } catch (const cv::Exception&) {
    return std::nullopt;
  }
  if (tvec.at<double>(2) <= 0) return std::nullopt;
  cv::Matx33d R;
  cv::Rodrigues(rvec, R);
  const cv::Vec3d forward = R * cv::Vec3d(0, 0, -1);  // where the nose points
  const cv::Vec3d up = R * cv::Vec3d(0, -1, 0);       // towards the top of the head
  const double yaw = std::atan2(forward[0], -forward[2]);
  const double pitch = std::atan2(forward[1], std::hypot(forward[0], forward[2]));
  const double roll = std::atan2(up[0], -up[1]);
  return std::array<float, 3>{float(yaw), float(roll), float(pitch)};
}

DetectedFace FaceDetector::describe(const cv::Mat& grey, const QRectF& box, float score) const {
  const double W = grey.cols, H = grey.rows;
  DetectedFace face;
  face.boundingBox = box;
  face.normalizedBoundingBox =
      QRectF(box.x() / W, 1.0 - (box.y() + box.height()) / H, box.width() / W, box.height() / H);
  face.imageSize = QSizeF(W, H);
  double frontal = 1;
  if (auto pts = landmarks68(grey, box)) {
    face.landmarks = FaceLandmarks::from68(*pts);
    if (auto angles = headAngles(*pts, face.imageSize)) {
      face.yaw = (*angles)[0];
      face.roll = (*angles)[1];
      face.pitch = (*angles)[2];
      frontal = std::max(0.0, std::cos(double(*face.yaw)) * std::cos(double(*face.pitch)));
    }
  }
  // Capture quality: detector confidence, times how sharp the face is
  // (Laplacian variance of a 64 x 64 copy), times how frontal it is,
  // times how much of the embedding's 112-pixel input the face really
  // fills: a face of a few pixels, blown up, looks sharp but tells little.
  const double resolution = std::clamp(std::min(box.width(), box.height()) / 112.0, 0.0, 1.0);
  face.quality = float(
      std::clamp(double(score) * (0.4 + 0.6 * sharpness(grey, box)) * frontal * resolution, 0.0, 1.0));
  return face;
}

namespace {
const FaceDetectorError kEmptyImage{QStringLiteral("A imagem está vazia ou num formato sem suporte.")};
}

std::expected<std::vector<DetectedFace>, FaceDetectorError> FaceDetector::detectFaces(const cv::Mat& image) const {
  const cv::Mat bgr = FaceImage::asBgr(image);
  if (bgr.empty()) return std::unexpected(kEmptyImage);
  std::vector<DetectedFace> faces;
  try {
    const auto found = boxes(bgr);
    if (found.empty()) return faces;
    cv::Mat grey;
    cv::cvtColor(bgr, grey, cv::COLOR_BGR2GRAY);
    for (const auto& [box, score] : found) faces.push_back(describe(grey, box, score));
  } catch (const cv::Exception& e) {
    return std::unexpected(inferenceError(e));
  }
  return faces;
}

std::expected<DetectedFace, FaceDetectorError> FaceDetector::faceInBox(const cv::Mat& image, const QRectF& box,
                                                                       float score) const {
  const cv::Mat bgr = FaceImage::asBgr(image);
  if (bgr.empty()) return std::unexpected(kEmptyImage);
  try {
    cv::Mat grey;
    cv::cvtColor(bgr, grey, cv::COLOR_BGR2GRAY);
    return describe(grey, box, score);
  } catch (const cv::Exception& e) {
    return std::unexpected(inferenceError(e));
  }
}

// ---- Alignment -------------------------------------------------------------

namespace FaceAligner {

const std::array<QPointF, 5>& referencePoints() {
  static const std::array<QPointF, 5> points{QPointF(38.2946, 51.6963), QPointF(73.5318, 51.5014),
                                             QPointF(56.0252, 71.7366), QPointF(41.5493, 92.3655),
                                             QPointF(70.7299, 92.2041)};
  return points;
}

const std::array<QPointF, 2>& eyeReferencePoints() {
  static const std::array<QPointF, 2> points{referencePoints()[0], referencePoints()[1]};
  return points;
}

namespace {

std::optional<QPointF> eyePoint(const std::optional<LandmarkPoints>& pupil, const std::optional<LandmarkPoints>& eye,
                                QSizeF size) {
  if (pupil)
    if (auto c = LandmarkGeometry::centroid(*pupil, size)) return c;
  if (eye) return LandmarkGeometry::centroid(*eye, size);
  return std::nullopt;
}

std::optional<std::pair<QPointF, QPointF>> orderedEyes(const FaceLandmarks& l, QSizeF size) {
  const auto first = eyePoint(l.leftPupil, l.leftEye, size);
  const auto second = eyePoint(l.rightPupil, l.rightEye, size);
  if (!first || !second) return std::nullopt;
  if (second->x() < first->x()) return std::pair{*second, *first};
  return std::pair{*first, *second};
}

std::optional<cv::Mat> warp(const cv::Mat& bgr, const std::vector<QPointF>& src, const std::vector<QPointF>& dst) {
  const auto t = LandmarkGeometry::solveSimilarityTransform(src, dst);
  if (!t) return std::nullopt;
  const cv::Matx23d m(t->a, t->c, t->tx, t->b, t->d, t->ty);
  cv::Mat out;
  cv::warpAffine(bgr, out, m, cv::Size(112, 112), cv::INTER_LINEAR, cv::BORDER_CONSTANT, cv::Scalar::all(0));
  return out;
}

}  // namespace

std::optional<std::vector<QPointF>> fivePoints(const FaceLandmarks& l, QSizeF size) {
  const auto eyes = orderedEyes(l, size);
  if (!eyes) return std::nullopt;
  if (!l.nose) return std::nullopt;
  const auto nose = LandmarkGeometry::centroid(*l.nose, size);
  if (!nose) return std::nullopt;
  if (!l.outerLips) return std::nullopt;
  const auto lips = LandmarkGeometry::imagePoints(*l.outerLips, size);
  if (lips.empty()) return std::nullopt;
  QPointF lo = lips.front(), hi = lips.front();
  for (const auto& p : lips) {
    if (p.x() < lo.x()) lo = p;
    if (p.x() > hi.x()) hi = p;
  }
  return std::vector<QPointF>{eyes->first, eyes->second, *nose, lo, hi};
}

std::optional<std::vector<QPointF>> twoPoints(const FaceLandmarks& l, QSizeF size) {
  const auto eyes = orderedEyes(l, size);
  if (!eyes) return std::nullopt;
  return std::vector<QPointF>{eyes->first, eyes->second};
}

QRectF paddedBox(const QRectF& box, QSizeF imageSize) {
  const QRectF grown = box.adjusted(-0.2 * box.width(), -0.2 * box.height(), 0.2 * box.width(), 0.2 * box.height());
  const QRectF clipped = grown.intersected(QRectF(QPointF(0, 0), imageSize));
  return clipped.isValid() && !clipped.isEmpty() ? clipped : QRectF();
}

std::optional<AlignedFace> align(const DetectedFace& face, const cv::Mat& image) {
  const cv::Mat bgr = FaceImage::asBgr(image);
  if (bgr.empty()) return std::nullopt;
  const QSizeF size(bgr.cols, bgr.rows);
  if (face.landmarks) {
    if (auto five = fivePoints(*face.landmarks, size)) {
      const auto& ref = referencePoints();
      if (auto img = warp(bgr, *five, {ref.begin(), ref.end()})) return AlignedFace{*img, AlignmentTier::fivePoint};
    }
    if (auto two = twoPoints(*face.landmarks, size)) {
      const auto& ref = eyeReferencePoints();
      if (auto img = warp(bgr, *two, {ref.begin(), ref.end()})) return AlignedFace{*img, AlignmentTier::twoPoint};
    }
  }
  const QRectF box = paddedBox(face.boundingBox, size);
  if (box.isEmpty()) return std::nullopt;
  const int x0 = int(std::floor(box.left())), y0 = int(std::floor(box.top()));
  const int x1 = std::min(bgr.cols, int(std::ceil(box.right()))), y1 = std::min(bgr.rows, int(std::ceil(box.bottom())));
  if (x1 <= x0 || y1 <= y0) return std::nullopt;
  cv::Mat out;
  cv::resize(bgr(cv::Rect(x0, y0, x1 - x0, y1 - y0)), out, cv::Size(112, 112), 0, 0, cv::INTER_LINEAR);
  return AlignedFace{out, AlignmentTier::paddedCrop};
}

}  // namespace FaceAligner
}  // namespace vizel
