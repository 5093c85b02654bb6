// Liveness on one core: the features of one 640 x 480 camera frame (device
// outline search over the whole frame, glare of the face crop, landmark
// measures), and one analyzer step over a full two-second window.

#include "VizelFaceID/liveness/LivenessAnalysis.h"
#include "VizelFaceID/liveness/LivenessFrame.h"
#include "VizelFaceID/recognition/FaceDetection.h"

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <benchmark/benchmark.h>

#include <cmath>
#include <numbers>

using namespace vizel;

namespace {

// A portrait from Debian's opencv-doc package padded to 640 x 480, or a
// drawn stand-in when the package is missing.
cv::Mat cameraFrame() {
  const cv::Mat portrait = FaceImage::read(QStringLiteral("/usr/share/doc/opencv-doc/opencv4/html/230501201_1.jpg"));
  // The dark grey left on both sides pads a narrower portrait out to 640 x 480.
  cv::Mat frame(480, 640, CV_8UC3, cv::Scalar::all(40));
  if (portrait.empty()) {
    cv::ellipse(frame, cv::Point(320, 240), cv::Size(80, 100), 0, 0, 360, cv::Scalar(120, 150, 200), cv::FILLED);
    return frame;
  }
  // The height always fills the frame, so the scaled width has to stay within 640 or the centred
  // rectangle below falls outside the frame. A 600 x 800 portrait gives scale 0.6 and 360 x 480,
  // placed at x = 140.
  const double scale = 480.0 / portrait.rows;
  cv::Mat scaled;
  cv::resize(portrait, scaled, cv::Size(), scale, scale, cv::INTER_AREA);
  // Writes through a view into `frame`, which works in place because size and type match.
  scaled.copyTo(frame(cv::Rect((640 - scaled.cols) / 2, 0, scaled.cols, scaled.rows)));
  return frame;
}

// 68 plausible landmarks around the middle of the frame.
FaceRecognitionResult recognisedFace(double yaw = 0) {
  std::vector<QPointF> pts(68);
  for (int i = 0; i < 17; ++i) pts[std::size_t(i)] = {250 + 140.0 * i / 16, 250 + 60 * std::sin(std::numbers::pi * i / 16)};
  for (int i = 17; i < 27; ++i) pts[std::size_t(i)] = {262 + 12.0 * (i - 17), 205};
  // Turning moves the nose sideways while the jaw, brows and eyes stay put, more towards the tip:
  // at yaw 0.3 the bridge's points shift by 12, 24, 36 and 48 pixels.
  for (int i = 27; i < 31; ++i) pts[std::size_t(i)] = {320 + 40 * yaw * (i - 26), 215 + 10.0 * (i - 27)};
  for (int i = 31; i < 36; ++i) pts[std::size_t(i)] = {305 + 7.5 * (i - 31) + 50 * yaw, 255};
  for (int e = 0; e < 2; ++e)
    for (int i = 0; i < 6; ++i) {
      const double a = std::numbers::pi * i / 3;
      pts[std::size_t(36 + 6 * e + i)] = {290 + 60.0 * e + 12 * std::cos(a), 225 + 4 * std::sin(a)};
    }
  // Twelve points for the outer lip (48 to 59), then eight on a smaller ellipse for the inner one
  // (60 to 67).
  for (int i = 48; i < 68; ++i) {
    const double a = 2 * std::numbers::pi * (i - 48) / (i < 60 ? 12 : 8);
    pts[std::size_t(i)] = {320 + (i < 60 ? 25 : 18) * std::cos(a), 290 + (i < 60 ? 9 : 5) * std::sin(a)};
  }
  FaceRecognitionResult r;
  r.alignmentTier = AlignmentTier::fivePoint;
  r.face.boundingBox = QRectF(240, 180, 160, 190);
  r.face.imageSize = QSizeF(640, 480);
  r.face.yaw = float(yaw);
  r.face.landmarks = FaceLandmarks::from68(pts);
  return r;
}

void BM_LivenessFrameFeatures(benchmark::State& state) {
  // A process-wide OpenCV setting that keeps its parallel loops on this thread.
  cv::setNumThreads(1);
  const cv::Mat frame = cameraFrame();
  const FaceRecognitionResult face = recognisedFace();
  // About 1.3 times the bounding box around the same centre (320, 275). The clone gives the crop
  // its own continuous rows instead of the frame's stride.
  const QImage crop = FaceImage::toQImage(frame(cv::Rect(216, 151, 208, 248)).clone());
  double t = 0;
  for (auto _ : state) {
    auto f = LivenessFeatureExtractor::extract(face, frame, crop, t += 1.0 / 30);
    benchmark::DoNotOptimize(f);
  }
}
BENCHMARK(BM_LivenessFrameFeatures)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_LivenessAnalyzerFullWindow(benchmark::State& state) {
  LivenessAnalyzer analyzer(2);
  analyzer.modeProvider = [] { return LivenessMode::heavy; };
  std::vector<LivenessFrame> frames;
  // Extracted ahead of the timed loop, without image or crop, so only landmarks feed them. The yaw
  // swings by 0.3 either way every 45 frames, 1.5 s at 30 frames a second.
  for (int i = 0; i < 120; ++i) {
    const double yaw = 0.3 * std::sin(2 * std::numbers::pi * i / 45.0);
    frames.push_back(LivenessFeatureExtractor::extract(recognisedFace(yaw), cv::Mat(), std::nullopt, 0));
  }
  // Fills the window with stamps 0 to 59/30 s, so the first timed step, at 2.0 s, follows without
  // a gap.
  for (int i = 0; i < 60; ++i) {
    frames[std::size_t(i)].timestamp = i / 30.0;
    analyzer.observe(frames[std::size_t(i)]);
  }
  std::size_t n = 60;
  for (auto _ : state) {
    // A copy, since the frames are reused while time must keep rising: step 120 takes frame 0
    // again, stamped 4.0 s.
    LivenessFrame f = frames[n % frames.size()];
    f.timestamp = double(n++) / 30.0;
    benchmark::DoNotOptimize(analyzer.observe(f));
  }
}
BENCHMARK(BM_LivenessAnalyzerFullWindow)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace
