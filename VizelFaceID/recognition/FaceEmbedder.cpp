/*
 * Turns a picture of one face into a unit-length float vector, so that two faces can be compared
 * by the angle between their vectors. One path feeds a 112 x 112 face to a network as normalised
 * colour planes; the other computes its descriptor directly from a small grey copy and needs no
 * model. Both convert the picture to BGR first, report failures as values, and finish in the same
 * normalisation helper. The network path reuses one input matrix between calls, so a mutex covers
 * both filling it and running the network.
 */
#include "VizelFaceID/recognition/FaceEmbedder.h"

#include "VizelFaceID/recognition/FaceDetection.h"
#include "VizelFaceID/recognition/FaceModels.h"
#include "VizelFaceID/recognition/GradientHistograms.h"

#include <opencv2/imgproc.hpp>

#include <cmath>

namespace vizel {

// ---- ArcFace ---------------------------------------------------------------

std::expected<std::unique_ptr<ArcFaceEmbedder>, ArcFaceEmbedderError> ArcFaceEmbedder::create(const QString& dir) {
  auto net = FaceModels::load(FaceModel::feature, dir);
  if (!net) {
    // A missing model keeps its own error kind, so callers can tell it from a model that was found
    // but failed to load, which carries the reason.
    if (net.error().kind == FaceModelFailure::Kind::notFound)
      return std::unexpected(ArcFaceEmbedderError{ArcFaceEmbedderError::ModelNotFound{}});
    return std::unexpected(ArcFaceEmbedderError{ArcFaceEmbedderError::ModelLoadFailed{net.error().reason()}});
  }
  return std::make_unique<ArcFaceEmbedder>(**FaceNetworkLibrary::networks(), std::move(*net));
}

ArcFaceEmbedder::ArcFaceEmbedder(const FaceNetworks& networks, std::unique_ptr<FaceNetwork> net)
    : networks_(networks), net_(std::move(net)) {}

std::expected<std::vector<float>, EmbeddingError> ArcFaceEmbedder::embedding(const cv::Mat& image) const {
  if (image.cols != inputSide || image.rows != inputSide)
    return std::unexpected(EmbeddingError{ArcFaceEmbedderError{
        ArcFaceEmbedderError::UnexpectedInputSize{{image.cols, image.rows}, inputSide}}});
  const cv::Mat bgr = FaceImage::asBgr(image);
  if (bgr.empty())
    return std::unexpected(EmbeddingError{ArcFaceEmbedderError{ArcFaceEmbedderError::PixelBufferCreationFailed{}}});
  // R, G, B planes, (px − 127) / 128: the pre-processing enrolment and
  // verification share, written straight into the input kept between calls.
  cv::Mat out;
  try {
    std::lock_guard lock(mutex_);
    // Allocates only when the shape or type differs, so calls after the first reuse the same
    // memory.
    input_.create(std::vector<int>{1, 3, inputSide, inputSide}, CV_32F);
    constexpr int plane = inputSide * inputSide;
    // The planes lie one after another: red at 0, green at 12544, blue at 25088. Pixels arrive as
    // B, G, R, hence the crossed indices below.
    float* r = input_.ptr<float>();
    float* g = r + plane;
    float* b = g + plane;
    for (int y = 0; y < inputSide; ++y) {
      const uchar* px = bgr.ptr<uchar>(y);
      for (int x = 0; x < inputSide; ++x, px += 3) {
        const int i = y * inputSide + x;
        // Maps 0 to about -0.99, 127 to 0 and 255 to 1.
        b[i] = (float(px[0]) - 127.0f) * (1.0f / 128.0f);
        g[i] = (float(px[1]) - 127.0f) * (1.0f / 128.0f);
        r[i] = (float(px[2]) - 127.0f) * (1.0f / 128.0f);
      }
    }
    out = net_->forward(input_);
  } catch (const cv::Exception& e) {
    return std::unexpected(EmbeddingError{QString::fromStdString(e.msg).trimmed()});
  }
  if (out.empty())
    return std::unexpected(EmbeddingError{
        ArcFaceEmbedderError{ArcFaceEmbedderError::UnexpectedOutput{QStringLiteral("nenhuma saída 'embedding' encontrada")}}});
  if (out.total() != std::size_t(outputLength) || out.depth() != CV_32F)
    return std::unexpected(EmbeddingError{ArcFaceEmbedderError{ArcFaceEmbedderError::UnexpectedOutput{
        QStringLiteral("esperava %1 floats, recebeu %2").arg(outputLength).arg(qulonglong(out.total()))}}});
  const float* v = out.ptr<float>();
  return FaceEmbedding::l2Normalized(std::vector<float>(v, v + outputLength));
}

// A picture filled with 127 becomes an all-zero input; the result, error included, is dropped
// because only the pass itself matters.
void ArcFaceEmbedder::warmUp() const {
  (void)embedding(cv::Mat(inputSide, inputSide, CV_8UC3, cv::Scalar::all(127)));
}

// ---- Feature print -----------------------------------------------------------

namespace {

// Subtracting the mean lets values turn negative, so cosine can separate descriptors that were all
// positive.
void centreAndNormalise(std::vector<float>& part) {
  if (part.empty()) return;
  float mean = 0;
  for (float x : part) mean += x;
  mean /= float(part.size());
  for (float& x : part) x -= mean;
  part = FaceEmbedding::l2Normalized(part);
}

}  // namespace

std::expected<std::vector<float>, EmbeddingError> FeaturePrintEmbedder::embedding(const cv::Mat& image) const {
  const cv::Mat bgr = FaceImage::asBgr(image);
  if (bgr.empty() || bgr.cols < 8 || bgr.rows < 8)
    return std::unexpected(EmbeddingError{FaceEmbedderError::noObservation});
  cv::Mat grey, small;
  cv::cvtColor(bgr, grey, cv::COLOR_BGR2GRAY);
  // Squashes the crop to a square without keeping its proportions.
  cv::resize(grey, small, cv::Size(64, 64), 0, 0, cv::INTER_AREA);
  cv::equalizeHist(small, small);

  std::vector<float> gradients = gradientHistograms64(small);
  if (gradients.size() != 1764) return std::unexpected(EmbeddingError{FaceEmbedderError::unsupportedElementType});

  cv::Mat f, dct;
  small.convertTo(f, CV_32F, 1.0 / 255.0);
  cv::dct(f, dct);
  std::vector<float> frequencies;
  // Skips the (0, 0) coefficient, which only reflects mean brightness, leaving 16 * 16 - 1 = 255
  // values. Their order must stay fixed, since vectors are compared element by element.
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x)
      if (x || y) frequencies.push_back(dct.at<float>(y, x));

  centreAndNormalise(gradients);
  centreAndNormalise(frequencies);
  // Gradients come first, then frequencies. With both at unit length they weigh equally, and the
  // joined length of about 1.41 is scaled back to 1.
  std::vector<float> out = std::move(gradients);
  out.insert(out.end(), frequencies.begin(), frequencies.end());
  return FaceEmbedding::l2Normalized(out);
}

// ---- Vector helpers ----------------------------------------------------------

namespace FaceEmbedding {

std::vector<float> l2Normalized(const std::vector<float>& v) {
  float sum = 0;
  for (float x : v) sum += x * x;
  const float length = std::sqrt(sum);
  // Written as a negation so that a NaN length is caught as well as zero; the vector is then
  // returned unchanged. Otherwise (3, 4) becomes (0.6, 0.8).
  if (!(length > 0)) return v;
  std::vector<float> out(v.size());
  for (std::size_t i = 0; i < v.size(); ++i) out[i] = v[i] / length;
  return out;
}

// Each vector is normalised before summing, so a long one pulls no harder than a short one. The
// first vector sets the dimension and others of a different length are skipped; they still count
// in the divisor, but the final normalisation cancels that.
std::optional<std::vector<float>> average(const std::vector<std::vector<float>>& vectors) {
  if (vectors.empty() || vectors.front().empty()) return std::nullopt;
  const std::size_t d = vectors.front().size();
  std::vector<float> sum(d, 0.0f);
  for (const auto& v : vectors) {
    if (v.size() != d) continue;
    const auto n = l2Normalized(v);
    for (std::size_t i = 0; i < d; ++i) sum[i] += n[i];
  }
  for (float& x : sum) x /= float(vectors.size());
  return l2Normalized(sum);
}

// Divides by both norms, so inputs need not be normalised: (1, 0) and (1, 1) give about 0.71.
float cosineSimilarity(const std::vector<float>& a, const std::vector<float>& b) {
  if (a.size() != b.size() || a.empty()) return 0;
  float dot = 0, na = 0, nb = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    dot += a[i] * b[i];
    na += a[i] * a[i];
    nb += b[i] * b[i];
  }
  if (na == 0 || nb == 0) return 0;
  return dot / (std::sqrt(na) * std::sqrt(nb));
}

}  // namespace FaceEmbedding
}  // namespace vizel
