// One step of a face-unlock scan on one core: a 640 x 480 camera frame with
// one face through detection (or following), embedding, the liveness crop and
// features, the liveness window and the match against one enrolled identity.
// First argument 0: a step while liveness is still pending (no embedding, no
// match). Second argument 1: the camera's frames as a scan meets them (a new
// frame each step, the face moving, so the face is followed between
// detections); 0: the same frame again each step, so every step detects.

#include "VizelFaceID/unlock/ScanAdapters.h"
#include "VizelFaceID/vision/FaceVisionAdapters.h"

#include <QImage>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <benchmark/benchmark.h>

using namespace vizel;

namespace {

// The face moving 2 px a frame and back.
std::vector<QImage> framesWithOneFace() {
  const cv::Mat portrait = FaceImage::read(QStringLiteral("/usr/share/doc/opencv-doc/opencv4/html/230501201_1.jpg"));
  if (portrait.empty()) return {};
  const double scale = 480.0 / portrait.rows;
  cv::Mat scaled, frame(480, 640, CV_8UC3, cv::Scalar::all(40));
  cv::resize(portrait, scaled, cv::Size(), scale, scale, cv::INTER_AREA);
  scaled.copyTo(frame(cv::Rect((640 - scaled.cols) / 2, 0, scaled.cols, scaled.rows)));
  std::vector<QImage> frames;
  for (int i = 0; i < 16; ++i) {
    cv::Mat moved;
    const cv::Matx23d shift(1, 0, 2.0 * (i < 8 ? i : 16 - i), 0, 1, 0);
    cv::warpAffine(frame, moved, shift, frame.size(), cv::INTER_LINEAR, cv::BORDER_CONSTANT, cv::Scalar::all(40));
    frames.push_back(FaceImage::toQImage(moved));
  }
  return frames;
}

void BM_FaceUnlockScanStep(benchmark::State& state) {
  cv::setNumThreads(1);
  const std::vector<QImage> images = framesWithOneFace();
  auto detector = FaceDetector::load();
  auto embedder = ArcFaceEmbedder::create();
  if (images.empty() || !detector || !embedder) {
    state.SkipWithError("needs the face models and the opencv-doc photos");
    return;
  }
  auto pipeline = std::make_shared<const FaceRecognitionPipeline>(std::shared_ptr<const FaceEmbedder>(std::move(*embedder)),
                                                                  std::nullopt);
  double t = 0;
  PipelineFrameAnalyzer analyzer(FaceVisionAdapters::finder(*detector), FaceVisionAdapters::recognizer(pipeline),
                                 [&t] { return t; });
  const auto frame = [&images](std::uint64_t id) {
    const QImage& image = images[id % images.size()];
    return ScanFrame{id, image, image, QSizeF(image.size())};
  };
  const auto first = analyzer.analyze(frame(1), std::nullopt, true, true);
  if (!first) {
    state.SkipWithError("no face found in the frame");
    return;
  }
  FaceIdentity owner;
  owner.name = QStringLiteral("Dona");
  owner.samples = {FaceSample{first->embedding, std::nullopt, {}, std::nullopt}};
  owner.modelIdentifier = pipeline->embedder().modelIdentifier();
  owner.embeddingDimension = int(first->embedding.size());
  const std::vector<FaceIdentity> identities{owner};
  zazur::platform::InMemoryUserDefaults defaults;
  VizelSettings settings(defaults);
  AnalyzerLivenessJudge judge(settings);
  const bool live = state.range(0) != 0, advancing = state.range(1) != 0;
  std::uint64_t id = 1;
  std::optional<QRectF> preferNear = first->normalizedBox;
  for (auto _ : state) {
    t += 1.0 / 30;
    if (advancing) ++id;
    auto analysis = analyzer.analyze(frame(id), preferNear, live, true);
    if (!analysis) {
      state.SkipWithError("the face was lost");
      return;
    }
    preferNear = analysis->normalizedBox;
    const auto verdict = judge.observe(*analysis);
    benchmark::DoNotOptimize(verdict);
    if (!live) continue;
    const auto match = pipeline->bestMatchForUnlock(pipeline->score(analysis->embedding, identities), 0.66f);
    benchmark::DoNotOptimize(match);
  }
}
BENCHMARK(BM_FaceUnlockScanStep)
    ->Args({1, 0})
    ->Args({0, 0})
    ->Args({1, 1})
    ->Args({0, 1})
    ->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

// A scan's first frame over parts built on first use, as the application
// builds them (the models read, then run once on a blank input): with 0, the
// first frame builds them; with 1, the scan readied them as it started
// (prepare()), off the timed frame. Embedded, as a first frame is only when
// the liveness check is off, so no liveness features are read (with the
// check on, a first frame reads them and is not embedded: less work).
void BM_FaceUnlockFirstScanFrame(benchmark::State& state) {
  cv::setNumThreads(1);
  const std::vector<QImage> images = framesWithOneFace();
  const auto vision = FaceVisionLibrary::vision();
  if (images.empty() || !vision || !FaceDetector::load()) {
    state.SkipWithError("needs the face models and the opencv-doc photos");
    return;
  }
  const bool prepared = state.range(0) != 0;
  const ScanFrame frame{1, images[0], images[0], QSizeF(images[0].size())};
  // The last frame's parts and analysis are freed with the clock stopped: a
  // scan keeps its parts after its first frame.
  std::optional<PipelineFrameAnalyzer> analyzer;
  std::optional<FrameAnalysis> analysis;
  for (auto _ : state) {
    state.PauseTiming();
    analysis.reset();
    analyzer.reset();
    auto parts = std::make_shared<FaceRecognitionParts>(
        [vision] { return (*vision)->makeRecognizer(); },
        []() -> std::shared_ptr<const FaceFinder> {
          auto detector = FaceDetector::load();
          if (!detector) return nullptr;
          (*detector)->warmUp();
          return FaceVisionAdapters::finder(*detector);
        });
    analyzer.emplace(std::move(parts), [] { return 0.0; });
    if (prepared && analyzer->prepare()) {
      state.SkipWithError("the parts could not be built");
      return;
    }
    state.ResumeTiming();
    analysis = analyzer->analyze(frame, std::nullopt, true, false);
    if (!analysis) {
      state.SkipWithError("no face found in the frame");
      return;
    }
    benchmark::DoNotOptimize(analysis);
  }
}
BENCHMARK(BM_FaceUnlockFirstScanFrame)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(6)->Repetitions(3)
    ->ReportAggregatesOnly(true);

}  // namespace
