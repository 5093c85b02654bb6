/*
 * Finds faces in a picture, describes them and cuts out 112 x 112 aligned faces. detectFaces runs
 * the box network, then passes each surviving box to describe, which adds landmarks, head angles
 * and a quality; faceInBox enters at describe with a box the caller already has. FaceAligner then
 * maps the landmarks onto fixed reference points, with coarser fallbacks. Pixels are 8-bit BGR
 * throughout, and each network has its own mutex, held for its forward pass. detectFaces and
 * faceInBox turn OpenCV exceptions into errors, while boxes and align let them through.
 */
#include "VizelFaceID/recognition/FaceDetection.h"

#include "VizelFaceID/recognition/FaceModels.h"

#include "core/shell/RegularFile.h"

#include <QBuffer>
#include <QFile>
#include <QImageReader>

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <array>
#include <cmath>

namespace vizel {

// ---- Images ----------------------------------------------------------------

namespace FaceImage {

// Returns a new three-channel matrix that owns its pixels, so the QImage may be destroyed
// afterwards. Alpha is dropped, not blended, and a null image gives an empty matrix.
cv::Mat fromQImage(const QImage& image) {
  if (image.isNull()) return {};
  // Camera frames come as 32-bit pixels, B, G, R, A in memory: one pass.
  if (Q_BYTE_ORDER == Q_LITTLE_ENDIAN &&
      (image.format() == QImage::Format_RGB32 || image.format() == QImage::Format_ARGB32)) {
    // The view borrows the QImage's memory without copying. The const_cast is needed only because
    // cv::Mat takes a non-const pointer; cvtColor just reads through it.
    const cv::Mat view(image.height(), image.width(), CV_8UC4, const_cast<uchar*>(image.constBits()),
                       std::size_t(image.bytesPerLine()));
    cv::Mat bgr;
    cv::cvtColor(view, bgr, cv::COLOR_BGRA2BGR);
    return bgr;
  }
  const QImage rgb = image.convertToFormat(QImage::Format_RGB888);
  // The row step must be passed on, since QImage pads rows to four bytes: a 5-pixel RGB row holds
  // 15 bytes but takes 16. The view points into rgb, which therefore has to live until cvtColor is
  // done.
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
  // This QImage only wraps rgb's buffer, which is freed on return, so the deep copy is essential.
  return QImage(rgb.data, rgb.cols, rgb.rows, int(rgb.step), QImage::Format_RGB888).copy();
}

// The checks run from cheap to costly: byte limit, emptiness, declared dimensions, and decoding
// last. A small file that declares an enormous picture is thus refused before its pixels are
// allocated.
std::expected<cv::Mat, QString> readChecked(const QString& path) {
  auto bytes = zazur::readRegularFile(path, maxFileBytes);
  if (!bytes) return std::unexpected(zazur::describe(bytes.error()));
  if (bytes->isEmpty()) return std::unexpected(QStringLiteral("o arquivo está vazio"));
  // The size from the header, before anything is decoded.
  // Qt decodes (turned upright by the file's orientation tag); OpenCV only
  // gets the pixels.
  QBuffer buffer(&*bytes);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer);
  reader.setAutoTransform(true);
  // An invalid size also comes back when a format cannot tell its size up front, so such files are
  // refused as well. A quarter turn from the orientation tag swaps width and height but leaves the
  // product checked below unchanged.
  const QSize size = reader.size();
  if (!size.isValid()) return std::unexpected(QStringLiteral("não é uma imagem de um formato conhecido"));
  // Widening comes before the multiplication: 50,000 x 50,000 is 2.5 billion, which would overflow
  // a 32-bit int.
  if (qint64(size.width()) * size.height() > maxPixels)
    return std::unexpected(QStringLiteral("a imagem tem %1 × %2 pixels, mais do que os %3 milhões aceitos")
                               .arg(size.width())
                               .arg(size.height())
                               .arg(maxPixels / 1'000'000));
  // A failed decode yields a null QImage, which fromQImage turns into the empty matrix tested
  // next.
  cv::Mat image = fromQImage(reader.read());
  if (image.empty()) return std::unexpected(QStringLiteral("a imagem não pôde ser decodificada"));
  return image;
}

// Drops the reason for a failure; callers see only an empty matrix.
cv::Mat read(const QString& path) { return readChecked(path).value_or(cv::Mat()); }

// A three-channel input comes back sharing its pixels with the caller's matrix, so the result must
// not be written to. Grey and four-channel inputs give a new matrix. Any other channel count or
// depth gives an empty one.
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
  // Capping the side by the image comes first because it keeps width - side and height - side from
  // going negative, which std::clamp below needs. In a 640 x 480 image, a 60 x 80 box at (600, 10)
  // gets side 80 and x = 590, which is then moved to 560.
  side = std::min({side, double(width), double(height)});
  double x = box.center().x() - side / 2, y = box.center().y() - side / 2;
  x = std::clamp(x, 0.0, width - side);
  y = std::clamp(y, 0.0, height - side);
  const int s = std::max(1, int(std::floor(side)));
  // The size is cut again after rounding so the crop stays inside the image. A zero-sized box on
  // the right edge gives width 0 here, and landmarks68 turns down crops under 2 pixels.
  return {int(std::floor(x)), int(std::floor(y)), std::min(s, width - int(std::floor(x))),
          std::min(s, height - int(std::floor(y)))};
}

// Scores focus from 0 to 1: a Laplacian deviation of 10 gives 100 / 400 = 0.25, and 20 or more
// gives 1. The box may reach outside the image, as only the overlap is measured; an overlap under
// 4 pixels either way scores 0.
float sharpness(const cv::Mat& grey, const QRectF& box) {
  const cv::Rect r = cv::Rect(int(box.x()), int(box.y()), int(box.width()), int(box.height())) &
                     cv::Rect(0, 0, grey.cols, grey.rows);
  if (r.width < 4 || r.height < 4) return 0;
  cv::Mat face, lap;
  // Resizing to one fixed size first makes the edge strength comparable between near and far
  // faces.
  cv::resize(grey(r), face, cv::Size(64, 64), 0, 0, cv::INTER_AREA);
  cv::Laplacian(face, lap, CV_32F);
  cv::Scalar mean, stddev;
  cv::meanStdDev(lap, mean, stddev);
  return float(std::min(1.0, stddev[0] * stddev[0] / 400.0));
}

// The detector's anchor boxes for an input of `size`: for each of its four
// strides, a box of each of that stride's sizes centred on every cell of the
// stride's grid, row by row, as fractions of the input (centre x, centre y,
// width, height). The model carries them for its own 320 x 240 input.
std::vector<std::array<float, 4>> anchorBoxes(cv::Size size) {
  static constexpr std::array<int, 4> strides{8, 16, 32, 64};
  static const std::array<std::vector<float>, 4> sides{{{10, 16, 24}, {32, 48}, {64, 96}, {128, 192, 256}}};
  std::vector<std::array<float, 4>> out;
  for (std::size_t k = 0; k < strides.size(); ++k) {
    // Partial cells count, hence the rounding up: 240 / 32 = 7.5 gives 8 rows. A 320 x 240 input
    // has 3600 + 600 + 160 + 60 = 4420 anchors, and a 160 x 120 one has 900 + 160 + 40 + 18 =
    // 1118.
    const int columns = (size.width + strides[k] - 1) / strides[k], rows = (size.height + strides[k] - 1) / strides[k];
    // Anchors are matched to the network's outputs by index alone, so the nesting order of stride,
    // row, column and side must not change.
    for (int j = 0; j < rows; ++j)
      for (int i = 0; i < columns; ++i)
        for (const float side : sides[k]) {
          std::array<float, 4> a{float((i + 0.5) / columns), float((j + 0.5) / rows), side / float(size.width),
                                 side / float(size.height)};
          // The largest boxes can exceed the input: 256 / 240 is above 1 and becomes 1.
          for (float& v : a) v = std::clamp(v, 0.0f, 1.0f);
          out.push_back(a);
        }
  }
  return out;
}

// Makes `net` (a fresh copy of the detector) read an input of `size`: the
// anchors its box decoding adds and multiplies by are replaced with that
// size's, and one blank input checks that every head agrees. False when the
// network is not the detector this expects.
bool retarget(FaceNetwork& net, cv::Size size) {
  const auto anchors = anchorBoxes(size);
  const int n = int(anchors.size());
  // The shapes follow what each layer combines with: centres as n pairs, sides as one flat row of
  // 2n values.
  cv::Mat centres(std::vector<int>{1, n, 2}, CV_32F), sides(std::vector<int>{1, 2 * n}, CV_32F);
  for (int i = 0; i < n; ++i) {
    centres.ptr<float>()[2 * i] = anchors[std::size_t(i)][0];
    centres.ptr<float>()[2 * i + 1] = anchors[std::size_t(i)][1];
    sides.ptr<float>()[2 * i] = anchors[std::size_t(i)][2];
    sides.ptr<float>()[2 * i + 1] = anchors[std::size_t(i)][3];
  }
  try {
    // These layer names belong to one particular model file. With another model they have to be
    // looked up again, or the smaller inputs can drop out with no error, since load skips a
    // network for which this function returns false.
    net.setParameter("onnx_node!Add_158/const", 0, centres);  // centre offsets + anchor centres
    net.setParameter("onnx_node!Mul_156", 0, sides);          // centre offsets × anchor sides
    // Passing sides itself would only share its buffer with the layer above; the clone gives this
    // layer its own.
    net.setParameter("onnx_node!Mul_164", 0, sides.clone());  // exp(size) × anchor sides
    const auto outs = net.forwardAll(cv::Mat(std::vector<int>{1, 3, size.height, size.width}, CV_32F, cv::Scalar(0)));
    if (outs.size() != 2) return false;
    for (const auto& o : outs)
      if (o.dims != 3 || o.size[1] != n) return false;
  } catch (const cv::Exception&) {
    return false;
  }
  return true;
}

}  // namespace

FaceDetector::FaceDetector(const FaceNetworks& networks, std::unique_ptr<FaceNetwork> detect,
                           std::unique_ptr<FaceNetwork> landmark, std::vector<SmallerInput> smaller)
    : networks_(networks), detect_(std::move(detect)), landmark_(std::move(landmark)), smaller_(std::move(smaller)) {}

std::expected<std::shared_ptr<FaceDetector>, FaceDetectorError> FaceDetector::load(const QString& modelDir) {
  auto detect = FaceModels::load(FaceModel::detect, modelDir);
  if (!detect) return std::unexpected(modelError(detect.error()));
  auto landmark = FaceModels::load(FaceModel::landmark, modelDir);
  if (!landmark) return std::unexpected(modelError(landmark.error()));
  // One network per smaller input, so that none is set up again for another
  // size between frames. One that cannot be made is simply not used.
  std::vector<SmallerInput> smaller;
  // Keep the sizes in ascending order: inputFor takes the first that fits and nearFaceInput takes
  // the last. For a 320 x 240 input they are 160 x 120 and 240 x 180.
  for (const cv::Size size : {cv::Size(inputWidth / 2, inputHeight / 2), cv::Size(inputWidth * 3 / 4, inputHeight * 3 / 4)}) {
    auto net = FaceModels::load(FaceModel::detect, modelDir);
    // The mutex sits behind a unique_ptr because std::mutex cannot be moved, while vector elements
    // must be movable when the vector grows.
    if (net && retarget(**net, size)) smaller.push_back({size, std::move(*net), std::make_unique<std::mutex>()});
  }
  // Both models loaded, so the library is there.
  return std::shared_ptr<FaceDetector>(new FaceDetector(**FaceNetworkLibrary::networks(), std::move(*detect),
                                                        std::move(*landmark), std::move(smaller)));
}

// Picks the smallest input at which the face still spans minimumFaceAtInput pixels. A face 200
// pixels wide in a 1280-pixel image covers 200 x 160 / 1280 = 25 pixels of a 160-wide input. An
// unknown width, passed as zero or less, gives the full input.
cv::Size FaceDetector::inputFor(double faceWidth, double imageWidth) const {
  if (faceWidth > 0 && imageWidth > 0)
    for (const auto& s : smaller_)
      if (faceWidth * s.size.width / imageWidth >= minimumFaceAtInput) return s.size;
  return {inputWidth, inputHeight};
}

// Gives the largest of the reduced inputs that loaded, or the full input when none did.
cv::Size FaceDetector::nearFaceInput() const {
  return smaller_.empty() ? cv::Size(inputWidth, inputHeight) : smaller_.back().size;
}

// The lock is held through loading and warm-up, so callers arriving together wait and share one
// detector. A failure is not remembered: the next call tries to load again.
std::expected<std::shared_ptr<FaceDetector>, FaceDetectorError> FaceDetector::shared() {
  static std::mutex mutex;
  static std::shared_ptr<FaceDetector> instance;
  std::lock_guard lock(mutex);
  if (instance) return instance;
  auto loaded = load();
  if (!loaded) return loaded;
  (*loaded)->warmUp();
  instance = *loaded;
  return loaded;
}

void FaceDetector::warmUp() const {
  // The smaller inputs' networks ran once when they were retargeted.
  try {
    {
      // The inner block releases this lock before the landmark one is taken, so the two are not
      // held together here.
      std::lock_guard lock(detectMutex_);
      detect_->forwardAll(cv::Mat(std::vector<int>{1, 3, inputHeight, inputWidth}, CV_32F, cv::Scalar(0)));
    }
    std::lock_guard lock(landmarkMutex_);
    landmark_->forward(cv::Mat(std::vector<int>{1, 1, 64, 64}, CV_32F, cv::Scalar(0)));
  } catch (const cv::Exception&) {
    // A network that cannot run says so again on the first frame.
  }
}

// Returns boxes in pixels of bgr, highest score first. They are not clipped to the image, so code
// that crops with them has to do that itself.
std::vector<std::pair<QRectF, float>> FaceDetector::boxes(const cv::Mat& bgr, cv::Size input) const {
  const auto smaller = std::find_if(smaller_.begin(), smaller_.end(), [&](const auto& s) { return s.size == input; });
  // A size without its own network falls back to the full input, so the blob fits the network
  // chosen below.
  if (smaller == smaller_.end()) input = cv::Size(inputWidth, inputHeight);
  // The mean and scale bring bytes to about -1 to 1: 0 becomes -127 / 128 and 255 becomes 128 /
  // 128.
  const cv::Mat blob = networks_.blobFromImage(bgr, 1.0 / 128.0, input, cv::Scalar(127, 127, 127), /*swapRB=*/false);
  std::vector<cv::Mat> outs;
  if (smaller != smaller_.end()) {
    // Only this size's network is locked, so calls using other input sizes do not wait for it.
    std::lock_guard lock(*smaller->mutex);
    outs = smaller->net->forwardAll(blob);
  } else {
    std::lock_guard lock(detectMutex_);
    outs = detect_->forwardAll(blob);
  }
  const cv::Mat* scores = nullptr;
  const cv::Mat* boxes = nullptr;
  // The outputs are told apart by their last dimension, 2 for scores and 4 for corners, not by the
  // order they arrive in. The pointers refer into outs, which must stay unchanged while they are
  // used.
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
    // Written as a negated comparison so that a NaN score is dropped too; the corner test below
    // does the same for NaN coordinates.
    if (!(p >= scoreThreshold)) continue;
    // Corners are fractions of the whole picture, whatever the input size: 0.25 across a
    // 1280-pixel image is x = 320.
    const double x1 = b[4 * i] * W, y1 = b[4 * i + 1] * H, x2 = b[4 * i + 2] * W, y2 = b[4 * i + 3] * H;
    if (!(x2 > x1 && y2 > y1)) continue;
    rects.emplace_back(x1, y1, x2 - x1, y2 - y1);
    conf.push_back(p);
  }
  const std::vector<int> keep = networks_.suppressOverlaps(rects, conf, scoreThreshold, nmsThreshold);
  std::vector<std::pair<QRectF, float>> out;
  for (int k : keep) out.push_back({QRectF(rects[k].x, rects[k].y, rects[k].width, rects[k].height), conf[k]});
  std::stable_sort(out.begin(), out.end(), [](auto& a, auto& c) { return a.second > c.second; });
  return out;
}

// Gives the points in pixels of the whole grey picture, or nullopt when the crop is too small or
// the network's output does not have the expected form.
std::optional<std::vector<QPointF>> FaceDetector::landmarks68(const cv::Mat& grey, const QRectF& box) const {
  const cv::Rect crop = squareCrop(box, grey.cols, grey.rows);
  if (crop.width < 2 || crop.height < 2) return std::nullopt;
  cv::Mat small, blob;
  cv::resize(grey(crop), small, cv::Size(64, 64), 0, 0, cv::INTER_LINEAR);
  // One plane: the blob is the picture itself, scaled to 0…1.
  small.convertTo(blob, CV_32F, 1.0 / 256.0);
  blob = blob.reshape(1, {1, 1, 64, 64});
  cv::Mat out;
  {
    std::lock_guard lock(landmarkMutex_);
    out = landmark_->forward(blob);
  }
  // 136 values are 68 pairs of x and y, each a fraction of the crop: x = 0.5 in a crop 80 wide
  // starting at 560 lands at 600.
  if (out.total() != 136 || out.type() != CV_32F) return std::nullopt;
  const float* v = out.ptr<float>();
  std::vector<QPointF> pts;
  pts.reserve(68);
  for (int i = 0; i < 68; ++i)
    pts.emplace_back(crop.x + double(v[2 * i]) * crop.width, crop.y + double(v[2 * i + 1]) * crop.height);
  return pts;
}

namespace {

// The rotation of a rotation vector (axis times angle).
cv::Matx33d rotation(const cv::Vec3d& r) {
  const double angle = cv::norm(r);
  // For a tiny angle the axis r / angle is undefined, so the first-order form, identity plus the
  // cross-product matrix, is used. fitPose's starting turn of 0 takes this path.
  if (angle < 1e-12) return cv::Matx33d(1, 0, 0, 0, 1, 0, 0, 0, 1) + cv::Matx33d(0, -r[2], r[1], r[2], 0, -r[0], -r[1], r[0], 0);
  const cv::Vec3d k = r / angle;
  const cv::Matx33d K(0, -k[2], k[1], k[2], 0, -k[0], -k[1], k[0], 0);
  return cv::Matx33d::eye() + std::sin(angle) * K + (1 - std::cos(angle)) * (K * K);
}

// Pixel offsets of the model's points under pose (r, t), seen by a pinhole
// camera of focal length f with its centre at c, from the points seen.
double reprojection(const std::vector<cv::Point3d>& model, const std::vector<cv::Point2d>& seen, double f,
                    cv::Point2d c, const cv::Matx33d& R, const cv::Vec3d& t, double* residuals) {
  double sum = 0;
  for (std::size_t i = 0; i < model.size(); ++i) {
    const cv::Vec3d v = R * cv::Vec3d(model[i].x, model[i].y, model[i].z) + t;
    // A depth near zero is replaced to avoid dividing by it. Negative depths pass through, and
    // fitPose rejects final poses whose translation lies behind the camera.
    const double z = std::abs(v[2]) > 1e-9 ? v[2] : 1e-9;
    const double dx = c.x + f * v[0] / z - seen[i].x, dy = c.y + f * v[1] / z - seen[i].y;
    // Residuals are interleaved as x, y per point, so the buffer needs twice as many entries as
    // there are points. Null skips them.
    if (residuals) residuals[2 * i] = dx, residuals[2 * i + 1] = dy;
    sum += dx * dx + dy * dy;
  }
  return sum;
}

// The head's pose that best explains the points seen: Levenberg-Marquardt on
// the reprojection error from a few starting turns, keeping the best fit.
// The rotation is updated on the right by a small rotation vector, so the
// step never meets the vector's wrap-around at half a turn.
std::optional<std::pair<cv::Matx33d, cv::Vec3d>> fitPose(const std::vector<cv::Point3d>& model,
                                                           const std::vector<cv::Point2d>& seen, double f,
                                                           cv::Point2d c) {
  const std::size_t n = model.size();
  // Each point gives two equations for six unknowns. Three would just do but can fit several
  // poses, so four is the minimum.
  if (n < 4 || seen.size() != n || !(f > 0)) return std::nullopt;
  // Distance from the spread of the points, position from their centre.
  double modelSpread = 0, seenSpread = 0;
  cv::Point2d seenCentre(0, 0);
  cv::Point3d modelCentre(0, 0, 0);
  for (std::size_t i = 0; i < n; ++i) seenCentre += seen[i], modelCentre += model[i];
  seenCentre *= 1.0 / double(n);
  modelCentre *= 1.0 / double(n);
  for (std::size_t i = 0; i < n; ++i) {
    modelSpread += std::hypot(model[i].x - modelCentre.x, model[i].y - modelCentre.y);
    seenSpread += cv::norm(seen[i] - seenCentre);
  }
  if (!(seenSpread > 0) || !std::isfinite(seenSpread)) return std::nullopt;
  // Similar triangles, taking the face as frontal: a spread of 100 mm seen as 50 pixels at f = 640
  // puts it at 1280 mm. This is only a starting value for the fit.
  const double z0 = f * modelSpread / seenSpread;

  std::optional<std::pair<cv::Matx33d, cv::Vec3d>> best;
  double bestError = 0;
  std::vector<double> r(2 * n), rStep(2 * n);
  // A single start can settle in the wrong local minimum, so the fit also begins with the head
  // turned about 34 degrees (0.6 radians) to either side.
  for (const double turn : {0.0, -0.6, 0.6}) {
    cv::Matx33d R = rotation(cv::Vec3d(0, turn, 0));
    const cv::Vec3d m = R * cv::Vec3d(modelCentre.x, modelCentre.y, modelCentre.z);
    // Chosen so that the model's centre, once rotated, sits at depth z0 and projects exactly onto
    // the centre of the seen points.
    cv::Vec3d t((seenCentre.x - c.x) * z0 / f - m[0], (seenCentre.y - c.y) * z0 / f - m[1], z0 - m[2]);
    double error = reprojection(model, seen, f, c, R, t, r.data());
    double lambda = 1e-3;
    for (int iteration = 0; iteration < 100 && error > 1e-12; ++iteration) {
      // Jacobian by central differences: three rotation, three translation.
      cv::Matx<double, 6, 6> JtJ = cv::Matx<double, 6, 6>::zeros();
      cv::Vec<double, 6> Jtr = cv::Vec<double, 6>::all(0);
      std::vector<std::array<double, 6>> J(2 * n);
      for (int k = 0; k < 6; ++k) {
        // The translation step grows with distance, so that it does not vanish in rounding: at
        // 1280 mm it is 0.00128 mm. Rotation uses a fixed millionth of a radian.
        const double h = k < 3 ? 1e-6 : 1e-6 * std::max(1.0, cv::norm(t));
        cv::Vec3d d(0, 0, 0);
        d[k % 3] = h;
        std::vector<double> plus(2 * n), minus(2 * n);
        if (k < 3) {
          // The small turn is multiplied on the right, just as the accepted step is below. The two
          // must agree, or the derivatives would describe a different update.
          reprojection(model, seen, f, c, R * rotation(d), t, plus.data());
          reprojection(model, seen, f, c, R * rotation(-d), t, minus.data());
        } else {
          reprojection(model, seen, f, c, R, t + d, plus.data());
          reprojection(model, seen, f, c, R, t - d, minus.data());
        }
        for (std::size_t i = 0; i < 2 * n; ++i) J[i][std::size_t(k)] = (plus[i] - minus[i]) / (2 * h);
      }
      for (std::size_t i = 0; i < 2 * n; ++i)
        for (int a = 0; a < 6; ++a) {
          Jtr[a] += J[i][std::size_t(a)] * r[i];
          for (int b = 0; b < 6; ++b) JtJ(a, b) += J[i][std::size_t(a)] * J[i][std::size_t(b)];
        }
      bool improved = false;
      // Tries ever stronger damping until a step lowers the error. Small lambda acts like
      // Gauss-Newton, large lambda like a short gradient step. If nothing helps, the present pose
      // stands.
      while (lambda < 1e12) {
        cv::Matx<double, 6, 6> A = JtJ;
        // Damping is scaled by each diagonal entry because radians and millimetres differ in
        // magnitude. The floor keeps a direction with no effect on the error from leaving a zero
        // there.
        for (int a = 0; a < 6; ++a) A(a, a) += lambda * std::max(JtJ(a, a), 1e-12);
        cv::Vec<double, 6> step;
        if (!cv::solve(A, -Jtr, step, cv::DECOMP_CHOLESKY)) break;
        const cv::Matx33d R2 = R * rotation(cv::Vec3d(step[0], step[1], step[2]));
        const cv::Vec3d t2 = t + cv::Vec3d(step[3], step[4], step[5]);
        const double e2 = reprojection(model, seen, f, c, R2, t2, rStep.data());
        if (std::isfinite(e2) && e2 < error) {
          const bool small = error - e2 < 1e-12 * std::max(1.0, error);
          // r has to be swapped together with the pose, as the next iteration's gradient is built
          // from the residuals of the current R and t.
          R = R2, t = t2, error = e2, r.swap(rStep);
          lambda = std::max(lambda / 10, 1e-12);
          // A step with a negligible gain is still kept, but it ends the iteration.
          improved = !small;
          break;
        }
        lambda *= 10;
      }
      if (!improved) break;
    }
    // A face behind the camera can project onto the same points, so such a fit is discarded
    // however small its error.
    if (!std::isfinite(error) || t[2] <= 0) continue;
    if (!best || error < bestError) best = std::pair{R, t}, bestError = error;
  }
  return best;
}

}  // namespace

// The result is in radians in the order yaw, roll, pitch, which describe relies on. In picture
// terms, yaw is positive when the nose points right, pitch when it points down, and roll when the
// top of the head leans right. A face looking straight at the camera has forward (0, 0, -1) and
// gives zeros.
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
  // Points are paired with the model by position, so this order must follow the list above.
  const std::vector<cv::Point2d> image{{p[30].x(), p[30].y()}, {p[8].x(), p[8].y()},   {p[36].x(), p[36].y()},
                                       {p[45].x(), p[45].y()}, {p[48].x(), p[48].y()}, {p[54].x(), p[54].y()}};
  // The camera's real focal length is not known here, so the image width stands for it, which
  // means a horizontal view of about 53 degrees. The angles are approximate for other lenses.
  const double f = imageSize.width();
  const auto pose = fitPose(model, image, f, cv::Point2d(imageSize.width() / 2, imageSize.height() / 2));
  if (!pose || pose->second[2] <= 0) return std::nullopt;
  const cv::Matx33d& R = pose->first;
  const cv::Vec3d forward = R * cv::Vec3d(0, 0, -1);  // where the nose points
  const cv::Vec3d up = R * cv::Vec3d(0, -1, 0);       // towards the top of the head
  const double yaw = std::atan2(forward[0], -forward[2]);
  const double pitch = std::atan2(forward[1], std::hypot(forward[0], forward[2]));
  const double roll = std::atan2(up[0], -up[1]);
  return std::array<float, 3>{float(yaw), float(roll), float(pitch)};
}

// Missing landmarks or angles do not make this fail: those fields stay unset, the frontal factor
// stays 1 and the face is still returned.
DetectedFace FaceDetector::describe(const cv::Mat& grey, const QRectF& box, float score) const {
  const double W = grey.cols, H = grey.rows;
  DetectedFace face;
  face.boundingBox = box;
  // The normalized box counts y from the bottom edge, unlike boundingBox: a box at y = 80 with
  // height 80 in a 480-pixel image gets 1 - 160 / 480, about 0.67.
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
      // The cosine goes negative beyond 90 degrees, so it is cut at 0. A yaw of 60 degrees alone
      // halves the quality.
      frontal = std::max(0.0, std::cos(double(*face.yaw)) * std::cos(double(*face.pitch)));
    }
  }
  // Capture quality: detector confidence, times how sharp the face is
  // (Laplacian variance of a 64 x 64 copy), times how frontal it is,
  // times how much of the embedding's 112-pixel input the face really
  // fills: a face of a few pixels, blown up, looks sharp but tells little.
  const double resolution = std::clamp(std::min(box.width(), box.height()) / 112.0, 0.0, 1.0);
  // Even a fully blurred face keeps 0.4 of its score. With score 0.9, sharpness 0.5, a frontal
  // pose and a shorter side of 56 pixels, this gives 0.9 x 0.7 x 1 x 0.5 = 0.315.
  face.quality = float(
      std::clamp(double(score) * (0.4 + 0.6 * sharpness(grey, box)) * frontal * resolution, 0.0, 1.0));
  return face;
}

namespace {
const FaceDetectorError kEmptyImage{QStringLiteral("A imagem está vazia ou num formato sem suporte.")};
}

// A picture without faces is a success with an empty list; errors are for unusable images and
// failed inference. Faces keep the order of boxes, best score first.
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

// Skips the box network, so the caller vouches for the box, in pixels of image, and for the score,
// which feeds straight into the quality.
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

// Target positions in the 112 x 112 output: eyes, nose, mouth corners, the picture's left before
// its right. fivePoints must return the same order.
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

// Prefers the pupil, and falls back to the eye outline when the pupil is absent or has no
// centroid.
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
  // Sorting by x makes the result independent of whose left the landmark names mean. Swapped eyes
  // would make the transform turn the face by half a turn.
  if (second->x() < first->x()) return std::pair{*second, *first};
  return std::pair{*first, *second};
}

std::optional<cv::Mat> warp(const cv::Mat& bgr, const std::vector<QPointF>& src, const std::vector<QPointF>& dst) {
  const auto t = LandmarkGeometry::solveSimilarityTransform(src, dst);
  if (!t) return std::nullopt;
  // The rows read x' = a x + c y + tx and y' = b x + d y + ty, hence a, c before b, d. The matrix
  // maps source to output, and warpAffine inverts it itself; output pixels that fall outside the
  // source become black.
  const cv::Matx23d m(t->a, t->c, t->tx, t->b, t->d, t->ty);
  cv::Mat out;
  cv::warpAffine(bgr, out, m, cv::Size(112, 112), cv::INTER_LINEAR, cv::BORDER_CONSTANT, cv::Scalar::all(0));
  return out;
}

}  // namespace

// All five points are needed: one missing feature gives nullopt, and align then tries the eyes
// alone.
std::optional<std::vector<QPointF>> fivePoints(const FaceLandmarks& l, QSizeF size) {
  const auto eyes = orderedEyes(l, size);
  if (!eyes) return std::nullopt;
  if (!l.nose) return std::nullopt;
  const auto nose = LandmarkGeometry::centroid(*l.nose, size);
  if (!nose) return std::nullopt;
  if (!l.outerLips) return std::nullopt;
  const auto lips = LandmarkGeometry::imagePoints(*l.outerLips, size);
  if (lips.empty()) return std::nullopt;
  // The mouth corners are the outer-lip points furthest left and right in the picture, which
  // matches the x ordering of the eyes. On a tie the earlier point stays.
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
  // Grows the box by a fifth of its size on each side: 50 x 100 at (100, 100) becomes 70 x 140 at
  // (90, 80). A box wholly outside the image ends as an empty rectangle.
  const QRectF grown = box.adjusted(-0.2 * box.width(), -0.2 * box.height(), 0.2 * box.width(), 0.2 * box.height());
  const QRectF clipped = grown.intersected(QRectF(QPointF(0, 0), imageSize));
  return clipped.isValid() && !clipped.isEmpty() ? clipped : QRectF();
}

// Tries five points, then the eyes, then a plain padded crop, moving on when points are missing or
// no transform can be solved. The tier returned tells the caller how well the face is aligned,
// since the last one corrects no tilt.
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
  // Edges are rounded outwards so that partly covered pixels are kept, a right edge of 100.2
  // becoming 101, then capped at the image.
  const int x0 = int(std::floor(box.left())), y0 = int(std::floor(box.top()));
  const int x1 = std::min(bgr.cols, int(std::ceil(box.right()))), y1 = std::min(bgr.rows, int(std::ceil(box.bottom())));
  if (x1 <= x0 || y1 <= y0) return std::nullopt;
  cv::Mat out;
  // The crop is stretched to a square without keeping its proportions, so a 70 x 140 area comes
  // out widened.
  cv::resize(bgr(cv::Rect(x0, y0, x1 - x0, y1 - y0)), out, cv::Size(112, 112), 0, 0, cv::INTER_LINEAR);
  return AlignedFace{out, AlignmentTier::paddedCrop};
}

}  // namespace FaceAligner
}  // namespace vizel
