/*
 * Builds the detector and the pipeline on first request and hands out shared ownership of them,
 * with one mutex covering both.
 */
#include "VizelFaceID/recognition/FaceRecognitionParts.h"

namespace vizel {

FaceRecognitionParts::FaceRecognitionParts(PipelineFactory pipeline, DetectorFactory detector)
    : makePipeline_(std::move(pipeline)), makeDetector_(std::move(detector)) {}

std::shared_ptr<const FaceFinder> FaceRecognitionParts::detector() {
  std::lock_guard lock(mutex_);
  // The factory runs with the lock held, so it must not call back into this object, or it would
  // deadlock.
  if (!detector_ && makeDetector_) detector_ = makeDetector_();
  return detector_;
}

std::shared_ptr<const FaceRecognizer> FaceRecognitionParts::pipeline() {
  std::lock_guard lock(mutex_);
  if (!pipeline_ && makePipeline_) pipeline_ = makePipeline_();
  return pipeline_;
}

std::shared_ptr<const FaceRecognizer> FaceRecognitionParts::pipelineIfBuilt() const {
  std::lock_guard lock(mutex_);
  return pipeline_;
}

}  // namespace vizel
