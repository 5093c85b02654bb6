#pragma once
// The detector and the recognition pipeline, built the first time a scan, an
// enrolment or the lab asks for them: loading the models takes a fraction of
// a second and about 10 MB, which an application start should not pay for.
// Whoever asks first (usually the scan's worker thread) waits for the load;
// every later caller gets the same parts.

#include "VizelFaceID/recognition/FaceDetection.h"
#include "VizelFaceID/recognition/FaceRecognitionPipeline.h"

#include <functional>
#include <memory>
#include <mutex>

namespace vizel {

class FaceRecognitionParts {
 public:
  using PipelineFactory = std::function<std::shared_ptr<const FaceRecognitionPipeline>()>;
  using DetectorFactory = std::function<std::shared_ptr<const FaceDetector>()>;

  FaceRecognitionParts(PipelineFactory pipeline, DetectorFactory detector);

  // Any thread. A factory that gives null is asked again on the next call
  // (the models may have been installed since).
  std::shared_ptr<const FaceDetector> detector();
  std::shared_ptr<const FaceRecognitionPipeline> pipeline();
  // Whether the pipeline was built (without building it).
  std::shared_ptr<const FaceRecognitionPipeline> pipelineIfBuilt() const;

 private:
  PipelineFactory makePipeline_;
  DetectorFactory makeDetector_;
  mutable std::mutex mutex_;
  std::shared_ptr<const FaceRecognitionPipeline> pipeline_;
  std::shared_ptr<const FaceDetector> detector_;
};

}  // namespace vizel
