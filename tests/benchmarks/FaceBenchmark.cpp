// Face recognition on one core: loading the models, and one 640 x 480 camera
// frame with one face through detection, landmarks, alignment and embedding.
// Goals: model loading ≤ 0.5 s, a scan's frame ≤ 25 ms (median).

#include "VizelFaceID/recognition/FaceDetection.h"
#include "VizelFaceID/recognition/FaceFollower.h"
#include "VizelFaceID/recognition/FaceRecognitionPipeline.h"

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <benchmark/benchmark.h>

using namespace vizel;

namespace {

// A portrait from Debian's opencv-doc package, scaled and padded to a
// 640 x 480 frame.
cv::Mat frameWithOneFace() {
  const cv::Mat portrait = FaceImage::read(QStringLiteral("/usr/share/doc/opencv-doc/opencv4/html/230501201_1.jpg"));
  if (portrait.empty()) return {};
  const double scale = 480.0 / portrait.rows;
  cv::Mat scaled, frame(480, 640, CV_8UC3, cv::Scalar::all(40));
  cv::resize(portrait, scaled, cv::Size(), scale, scale, cv::INTER_AREA);
  scaled.copyTo(frame(cv::Rect((640 - scaled.cols) / 2, 0, scaled.cols, scaled.rows)));
  return frame;
}

void BM_FaceModelLoading(benchmark::State& state) {
  cv::setNumThreads(1);
  for (auto _ : state) {
    auto detector = FaceDetector::load();
    auto embedder = ArcFaceEmbedder::create();
    if (!detector || !embedder) {
      state.SkipWithError("face models missing: run scripts/fetch-face-models");
      return;
    }
    benchmark::DoNotOptimize(detector);
  }
}
BENCHMARK(BM_FaceModelLoading)->Unit(benchmark::kMillisecond)->Iterations(5)->Repetitions(3)->ReportAggregatesOnly(true);

// The detector and the embedding pipeline just read from the models; none
// when they are missing.
struct FreshModels {
  std::shared_ptr<FaceDetector> detector;
  std::unique_ptr<const FaceRecognitionPipeline> pipeline;
};
std::optional<FreshModels> loadModels() {
  auto detector = FaceDetector::load();
  auto embedder = ArcFaceEmbedder::create();
  if (!detector || !embedder) return std::nullopt;
  return FreshModels{*detector, std::make_unique<const FaceRecognitionPipeline>(
                                    std::shared_ptr<const FaceEmbedder>(std::move(*embedder)), std::nullopt)};
}

// One frame through detection (by the detector itself, or by a scan's
// follower), landmarks, alignment and embedding; false (the benchmark
// skipped) when it shows no face.
bool recognizeFrame(benchmark::State& state, const FreshModels& models, const cv::Mat& frame,
                    FaceFollower* follower = nullptr) {
  auto faces = follower ? follower->faces(frame, 1) : models.detector->detectFaces(frame);
  const auto face = faces ? FaceRecognitionPipeline::selectDominantFace(*faces) : std::nullopt;
  if (!face) {
    state.SkipWithError("no face found in the frame");
    return false;
  }
  auto result = models.pipeline->recognize(*face, frame);
  benchmark::DoNotOptimize(result);
  return true;
}

void BM_FaceFrame(benchmark::State& state) {
  cv::setNumThreads(1);
  const cv::Mat frame = frameWithOneFace();
  const auto models = loadModels();
  if (frame.empty() || !models) {
    state.SkipWithError("needs the face models and the opencv-doc photos");
    return;
  }
  for (auto _ : state)
    if (!recognizeFrame(state, *models, frame)) return;
}
BENCHMARK(BM_FaceFrame)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

// The first frame through networks just loaded, as a scan's first frame
// meets them (its follower knowing no face yet): with 0, the networks as
// read; with 1, warmed up on a blank input when they were built (as the
// application builds them).
void BM_FaceFirstFrame(benchmark::State& state) {
  cv::setNumThreads(1);
  const cv::Mat frame = frameWithOneFace();
  const bool warmed = state.range(0) != 0;
  // The last frame's networks are freed with the clock stopped: a scan keeps
  // its networks after its first frame.
  std::unique_ptr<FreshModels> models;
  std::unique_ptr<FaceFollower> follower;
  for (auto _ : state) {
    state.PauseTiming();
    follower.reset();
    models.reset();
    auto loaded = loadModels();
    if (frame.empty() || !loaded) {
      state.SkipWithError("needs the face models and the opencv-doc photos");
      return;
    }
    models = std::make_unique<FreshModels>(std::move(*loaded));
    if (warmed) {
      models->detector->warmUp();
      models->pipeline->embedder().warmUp();
    }
    follower = std::make_unique<FaceFollower>(models->detector);
    state.ResumeTiming();
    if (!recognizeFrame(state, *models, frame, follower.get())) return;
  }
}
BENCHMARK(BM_FaceFirstFrame)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(8)->Repetitions(3);

// A face moving 2 px a frame and back, so that a follower has something to
// follow.
std::vector<cv::Mat> movingFrames() {
  const cv::Mat still = frameWithOneFace();
  std::vector<cv::Mat> frames;
  if (still.empty()) return frames;
  for (int i = 0; i < 16; ++i) {
    cv::Mat moved;
    const cv::Matx23d shift(1, 0, 2.0 * (i < 8 ? i : 16 - i), 0, 1, 0);
    cv::warpAffine(still, moved, shift, still.size(), cv::INTER_LINEAR, cv::BORDER_CONSTANT, cv::Scalar::all(40));
    frames.push_back(moved);
  }
  return frames;
}

// A scan's frames through a follower that runs the detector on one frame in
// `state.range(0)`: with 1, every frame is a detection frame of a running
// scan (the detector's input chosen from the face's last box); with 4, as a
// scan runs, the face followed between detections. Landmarks and embedding on
// every frame.
void BM_FaceFrameFollowed(benchmark::State& state) {
  cv::setNumThreads(1);
  const std::vector<cv::Mat> frames = movingFrames();
  auto detector = FaceDetector::load();
  auto embedder = ArcFaceEmbedder::create();
  if (frames.empty() || !detector || !embedder) {
    state.SkipWithError("needs the face models and the opencv-doc photos");
    return;
  }
  const FaceRecognitionPipeline pipeline(std::shared_ptr<const FaceEmbedder>(std::move(*embedder)), std::nullopt);
  FaceFollower follower(*detector, int(state.range(0)));
  std::uint64_t id = 0;
  for (auto _ : state) {
    const cv::Mat& frame = frames[id % frames.size()];
    auto faces = follower.faces(frame, ++id);
    const auto face = faces ? FaceRecognitionPipeline::selectDominantFace(*faces) : std::nullopt;
    if (!face) {
      state.SkipWithError("no face found in the frame");
      return;
    }
    auto result = pipeline.recognize(*face, frame);
    benchmark::DoNotOptimize(result);
  }
  state.counters["detections"] = benchmark::Counter(follower.detections(), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_FaceFrameFollowed)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

// The two halves of a frame, to see where the time goes.
void BM_FaceDetectionOnly(benchmark::State& state) {
  cv::setNumThreads(1);
  const cv::Mat frame = frameWithOneFace();
  auto detector = FaceDetector::load();
  if (frame.empty() || !detector) {
    state.SkipWithError("needs the face models and the opencv-doc photos");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize((*detector)->detectFaces(frame));
}
BENCHMARK(BM_FaceDetectionOnly)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_FaceAlignAndEmbed(benchmark::State& state) {
  cv::setNumThreads(1);
  const cv::Mat frame = frameWithOneFace();
  auto detector = FaceDetector::load();
  auto embedder = ArcFaceEmbedder::create();
  if (frame.empty() || !detector || !embedder) {
    state.SkipWithError("needs the face models and the opencv-doc photos");
    return;
  }
  const auto faces = (*detector)->detectFaces(frame);
  const auto face = FaceRecognitionPipeline::selectDominantFace(*faces);
  if (!face) {
    state.SkipWithError("no face found in the frame");
    return;
  }
  const FaceRecognitionPipeline pipeline(std::shared_ptr<const FaceEmbedder>(std::move(*embedder)), std::nullopt);
  for (auto _ : state) benchmark::DoNotOptimize(pipeline.recognize(*face, frame));
}
BENCHMARK(BM_FaceAlignAndEmbed)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace
