// One step of a face-unlock scan on one core: a 640 x 480 camera frame with
// one face through detection, embedding, the liveness crop and features, the
// liveness window and the match against one enrolled identity. With the
// argument 0, a step while liveness is still pending: no embedding, no match.

#include "VizelFaceID/unlock/ScanAdapters.h"
#include "VizelFaceID/vision/FaceVisionAdapters.h"

#include <QImage>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <benchmark/benchmark.h>

using namespace vizel;

namespace {

QImage frameWithOneFace() {
  const cv::Mat portrait = FaceImage::read(QStringLiteral("/usr/share/doc/opencv-doc/opencv4/html/230501201_1.jpg"));
  if (portrait.empty()) return {};
  const double scale = 480.0 / portrait.rows;
  cv::Mat scaled, frame(480, 640, CV_8UC3, cv::Scalar::all(40));
  cv::resize(portrait, scaled, cv::Size(), scale, scale, cv::INTER_AREA);
  scaled.copyTo(frame(cv::Rect((640 - scaled.cols) / 2, 0, scaled.cols, scaled.rows)));
  return FaceImage::toQImage(frame);
}

void BM_FaceUnlockScanStep(benchmark::State& state) {
  cv::setNumThreads(1);
  const QImage image = frameWithOneFace();
  auto detector = FaceDetector::load();
  auto embedder = ArcFaceEmbedder::create();
  if (image.isNull() || !detector || !embedder) {
    state.SkipWithError("needs the face models and the opencv-doc photos");
    return;
  }
  auto pipeline = std::make_shared<const FaceRecognitionPipeline>(std::shared_ptr<const FaceEmbedder>(std::move(*embedder)),
                                                                  std::nullopt);
  double t = 0;
  PipelineFrameAnalyzer analyzer(FaceVisionAdapters::finder(*detector), FaceVisionAdapters::recognizer(pipeline),
                                 [&t] { return t; });
  const ScanFrame frame{1, image, image, QSizeF(image.size())};
  const auto first = analyzer.analyze(frame, std::nullopt, true);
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
  const bool live = state.range(0) != 0;
  for (auto _ : state) {
    t += 1.0 / 30;
    auto analysis = analyzer.analyze(frame, first->normalizedBox, live);
    const auto verdict = judge.observe(*analysis);
    benchmark::DoNotOptimize(verdict);
    if (!live) continue;
    const auto match = pipeline->bestMatchForUnlock(pipeline->score(analysis->embedding, identities), 0.66f);
    benchmark::DoNotOptimize(match);
  }
}
BENCHMARK(BM_FaceUnlockScanStep)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace
