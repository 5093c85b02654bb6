#pragma once
// Face embedders: a picture of one face in, a vector of floats out, whose
// direction identifies the person. The main embedder runs a 512-float
// face-recognition model (ONNX, through the networks library) on a 112 x 112 aligned face; the
// fallback "feature print" is a descriptor of our own, used only when the
// model cannot be loaded. Every stored identity records the identifier of
// the embedder that made it, and matches happen only within one embedder.

#include "VizelFaceID/recognition/FaceNetwork.h"
#include "VizelFaceID/recognition/FaceTypes.h"

#include <QString>

#include <opencv2/core.hpp>

#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

namespace vizel {

class FaceEmbedder : public FaceEmbedderInfo {
 public:
  // Any thread.
  virtual std::expected<std::vector<float>, EmbeddingError> embedding(const cv::Mat& image) const = 0;
  // Runs the model once on a blank face, so that its first real face does
  // not pay for setting the network up.
  virtual void warmUp() const {}
};

class ArcFaceEmbedder final : public FaceEmbedder {
 public:
  static constexpr int inputSide = 112;
  static constexpr int outputLength = 512;

  // Loads fr_feature.onnx (from `modelDir`, or the usual search when empty).
  static std::expected<std::unique_ptr<ArcFaceEmbedder>, ArcFaceEmbedderError> create(const QString& modelDir = {});
  // Wraps a network already built (tests and tools).
  ArcFaceEmbedder(const FaceNetworks& networks, std::unique_ptr<FaceNetwork> net);

  QString name() const override { return QStringLiteral("ArcFace (fr_feature)"); }
  QString modelIdentifier() const override { return embeddingModelIdentifier(); }
  int embeddingDimension() const override { return outputLength; }
  bool requiresAlignment() const override { return true; }
  std::expected<std::vector<float>, EmbeddingError> embedding(const cv::Mat& image) const override;
  void warmUp() const override;

 private:
  const FaceNetworks& networks_;
  std::unique_ptr<FaceNetwork> net_;
  mutable std::mutex mutex_;
  mutable cv::Mat input_;  // the network's input, under mutex_
};

// The fallback: a signed, mean-centred descriptor of the padded face crop.
// The crop is made grey, 64 x 64 and contrast-equalised; the descriptor joins
// its gradient-orientation histograms (HOG, 8-pixel cells, 16-pixel blocks)
// and the low-frequency cosine coefficients of the picture, each part centred
// on its own mean and scaled to unit length. Centring matters: cosine on the
// raw, all-positive histograms scores every face alike.
class FeaturePrintEmbedder final : public FaceEmbedder {
 public:
  static constexpr int descriptorLength = 1764 + 255;

  QString name() const override { return QStringLiteral("Feature Print (HOG + DCT)"); }
  QString modelIdentifier() const override { return QStringLiteral("feature-print-hog-dct-v1"); }
  int embeddingDimension() const override { return descriptorLength; }
  bool requiresAlignment() const override { return false; }
  std::expected<std::vector<float>, EmbeddingError> embedding(const cv::Mat& image) const override;
};

namespace FaceEmbedding {
std::vector<float> l2Normalized(const std::vector<float>& v);
std::optional<std::vector<float>> average(const std::vector<std::vector<float>>& vectors);
// 0 for different lengths, empty vectors or a zero norm; 32-bit arithmetic.
float cosineSimilarity(const std::vector<float>& a, const std::vector<float>& b);
}  // namespace FaceEmbedding

}  // namespace vizel
