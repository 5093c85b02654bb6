#pragma once
// The detector and the recognition pipeline, built the first time a scan, an
// enrolment or the lab asks for them: loading the models takes a fraction of
// a second and about 10 MB, which an application start should not pay for.
// Whoever asks first (usually the scan's worker thread) waits for the load;
// every later caller gets the same parts.

#include "VizelFaceID/recognition/FaceVision.h"

#include <functional>
#include <memory>
#include <mutex>

namespace vizel {

class FaceRecognitionParts {
 public:
  using PipelineFactory = std::function<std::shared_ptr<const FaceRecognizer>()>;
  using DetectorFactory = std::function<std::shared_ptr<const FaceFinder>()>;

  FaceRecognitionParts(PipelineFactory pipeline, DetectorFactory detector);

  // Any thread. A factory that gives null is asked again on the next call
  // (the models may have been installed since).
  std::shared_ptr<const FaceFinder> detector();
  std::shared_ptr<const FaceRecognizer> pipeline();
  // Whether the pipeline was built (without building it).
  std::shared_ptr<const FaceRecognizer> pipelineIfBuilt() const;

 private:
  PipelineFactory makePipeline_;
  DetectorFactory makeDetector_;
  mutable std::mutex mutex_;
  std::shared_ptr<const FaceRecognizer> pipeline_;
  std::shared_ptr<const FaceFinder> detector_;
};

}  // namespace vizel
