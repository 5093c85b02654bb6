/*
 * Runs ONNX networks on the CPU through OpenCV's DNN module, behind the FaceNetwork and
 * FaceNetworks interfaces. A caller takes the shared factory, loads a model, turns a picture into
 * a blob and passes that to the network; box overlaps are thinned out afterwards. The factory
 * keeps no state, while a network holds its input and parameters between calls.
 */
#include "VizelFaceID/recognition/dnn/DnnFaceNetworks.h"

namespace vizel {

namespace {

class DnnNetwork final : public FaceNetwork {
 public:
  explicit DnnNetwork(cv::dnn::Net net) : net_(std::move(net)) {}
  cv::Mat forward(const cv::Mat& blob) override {
    net_.setInput(blob);
    // The clone gives the caller its own data, since the returned Mat can share a buffer that the
    // next run overwrites.
    return net_.forward().clone();
  }
  std::vector<cv::Mat> forwardAll(const cv::Mat& blob) override {
    std::vector<cv::Mat> outs;
    net_.setInput(blob);
    net_.forward(outs, net_.getUnconnectedOutLayersNames());
    return outs;
  }
  void setParameter(const std::string& layer, int index, const cv::Mat& value) override {
    const int id = net_.getLayerId(layer);
    if (id < 0) throw cv::Exception(cv::Error::StsObjectNotFound, "no layer " + layer, __func__, __FILE__, __LINE__);
    net_.setParam(id, index, value);
  }

 private:
  cv::dnn::Net net_;
};

class DnnNetworks final : public FaceNetworks {
 public:
  std::unique_ptr<FaceNetwork> readOnnx(const QByteArray& bytes) const override {
    cv::dnn::Net net = cv::dnn::readNetFromONNX(bytes.constData(), std::size_t(bytes.size()));
    // An empty net becomes a null pointer, so callers must test the result.
    if (net.empty()) return nullptr;
    net.setPreferableBackend(cv::dnn::DNN_BACKEND_OPENCV);
    net.setPreferableTarget(cv::dnn::DNN_TARGET_CPU);
    return wrapDnnNetwork(std::move(net));
  }
  cv::Mat blobFromImage(const cv::Mat& image, double scale, cv::Size size, cv::Scalar mean, bool swapRB) const override {
    return cv::dnn::blobFromImage(image, scale, size, mean, swapRB, /*crop=*/false);
  }
  std::vector<int> suppressOverlaps(const std::vector<cv::Rect2d>& boxes, const std::vector<float>& scores,
                                    float scoreThreshold, float overlapThreshold) const override {
    std::vector<int> keep;
    // Fills keep with indices into boxes, best score first.
    cv::dnn::NMSBoxes(boxes, scores, scoreThreshold, overlapThreshold, keep);
    return keep;
  }
};

}  // namespace

std::unique_ptr<FaceNetwork> wrapDnnNetwork(cv::dnn::Net net) { return std::make_unique<DnnNetwork>(std::move(net)); }

}  // namespace vizel

const vizel::FaceNetworks* vizel_face_networks() {
  static const vizel::DnnNetworks networks;
  return &networks;
}
