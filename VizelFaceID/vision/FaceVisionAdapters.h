#pragma once
// The vision library's own side of FaceVision.h: the OpenCV classes behind
// its plain interfaces. Tests and tools that build a pipeline or detector of
// their own wrap it here.

#include "VizelFaceID/recognition/FaceDetection.h"
#include "VizelFaceID/recognition/FaceRecognitionPipeline.h"
#include "VizelFaceID/recognition/FaceVision.h"

#include <opencv2/core.hpp>

#include <memory>

namespace vizel::FaceVisionAdapters {

std::shared_ptr<const FacePicture> picture(cv::Mat image);
// The matrix of a picture: its own for the library's pictures, a converted
// copy for others; empty for an empty picture.
cv::Mat matrix(const FacePicture& picture);

std::shared_ptr<const FaceRecognizer> recognizer(std::shared_ptr<const FaceRecognitionPipeline> pipeline);
std::shared_ptr<const FaceFinder> finder(std::shared_ptr<const FaceDetector> detector);

// The library's result and the plain one, each way.
FaceRecognitionResult toResult(const RecognizedFace& face);
RecognizedFace fromResult(FaceRecognitionResult result);

}  // namespace vizel::FaceVisionAdapters
