#pragma once
// The neural networks of detection and embedding, behind a small interface.
// Running them needs OpenCV's DNN module and protobuf (about 3 MB resident
// once loaded), which a session that never scans should not map: they live
// in their own library, "libvizel-networks.so", loaded the first time a model
// is read. The library is looked for beside the executable, then through the
// usual library search; when a process already links it (tests, tools), that
// copy is used.

#include <QByteArray>
#include <QString>

#include <opencv2/core.hpp>

#include <expected>
#include <memory>
#include <string>
#include <vector>

namespace vizel {

// One loaded network. Not thread-safe: callers run one input at a time.
class FaceNetwork {
 public:
  virtual ~FaceNetwork() = default;
  // The first output of the network (a copy the caller owns). Throws
  // cv::Exception when the network cannot run the input.
  virtual cv::Mat forward(const cv::Mat& blob) = 0;
  // Every output that feeds no other layer, in the network's order.
  virtual std::vector<cv::Mat> forwardAll(const cv::Mat& blob) = 0;
  // Replaces the `index`-th stored tensor of the layer named `layer` (a
  // constant, weights). Throws cv::Exception when there is no such layer.
  virtual void setParameter(const std::string& layer, int index, const cv::Mat& value) = 0;
};

// What only the networks library can do.
class FaceNetworks {
 public:
  virtual ~FaceNetworks() = default;
  // An ONNX model from memory; null for an empty network. Throws
  // cv::Exception for a model that cannot be parsed.
  virtual std::unique_ptr<FaceNetwork> readOnnx(const QByteArray& bytes) const = 0;
  // The network input of one image: resized to `size`, `mean` subtracted,
  // scaled, planes first (NCHW, 32-bit float); R and B swapped on request.
  virtual cv::Mat blobFromImage(const cv::Mat& image, double scale, cv::Size size, cv::Scalar mean,
                                bool swapRB) const = 0;
  // Greedy non-maximum suppression: the indices of the boxes kept.
  virtual std::vector<int> suppressOverlaps(const std::vector<cv::Rect2d>& boxes, const std::vector<float>& scores,
                                            float scoreThreshold, float overlapThreshold) const = 0;
};

namespace FaceNetworkLibrary {
// Loads the library on first call (any thread); later calls answer at once.
// A failed load gives the reason and is tried again on the next call.
std::expected<const FaceNetworks*, QString> networks();
// Whether the library is mapped in this process (without loading it).
bool isLoaded();
}  // namespace FaceNetworkLibrary

}  // namespace vizel

// The library's one entry point.
extern "C" const vizel::FaceNetworks* vizel_face_networks();
