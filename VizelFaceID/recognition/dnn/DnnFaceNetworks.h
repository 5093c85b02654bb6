#pragma once
// The networks library's own side: OpenCV's DNN module behind FaceNetwork.
// Tests and tools that build a network in code wrap it here.

#include "VizelFaceID/recognition/FaceNetwork.h"

#include <opencv2/dnn.hpp>

namespace vizel {

std::unique_ptr<FaceNetwork> wrapDnnNetwork(cv::dnn::Net net);

}  // namespace vizel
