// One frame of the enrolment's direction sweep over a 1920 x 1080 screen, in
// the middle of the wave (every streak lit), and the first frame, which also
// makes the streaks' blurred pictures.

#include "VizelFaceID/onboarding/EnrollmentSweep.h"
#include "core/shell/Clock.h"

#include <QElapsedTimer>
#include <QImage>
#include <QPainter>

#include <benchmark/benchmark.h>

#include "FrameTimes.h"

using namespace vizel;

namespace {

void BM_SweepFrame(benchmark::State& state) {
  zazur::ManualClock clock;
  EnrollmentDirectionSweep sweep(EnrollmentSweepDirection::right, clock);
  sweep.resize(1920, 1080);
  QImage target(1920, 1080, QImage::Format_ARGB32_Premultiplied);
  sweep.setElapsed(0.6);
  sweep.render(&target);  // the pictures are made here
  std::vector<double> frames;
  double at = 0.6;
  for (auto _ : state) {
    at = at >= 0.8 ? 0.6 : at + 1.0 / 60;
    sweep.setElapsed(at);
    QElapsedTimer timer;
    timer.start();
    sweep.render(&target);
    frames.push_back(double(timer.nsecsElapsed()) / 1e6);
  }
  zazur::bench::reportFrameTimes(state, frames);
}
BENCHMARK(BM_SweepFrame)->Unit(benchmark::kMillisecond);

void BM_SweepFirstFrame(benchmark::State& state) {
  zazur::ManualClock clock;
  QImage target(1920, 1080, QImage::Format_ARGB32_Premultiplied);
  for (auto _ : state) {
    EnrollmentDirectionSweep sweep(EnrollmentSweepDirection::right, clock);
    sweep.resize(1920, 1080);
    sweep.setElapsed(0.6);
    sweep.render(&target);
  }
}
BENCHMARK(BM_SweepFirstFrame)->Unit(benchmark::kMillisecond);

}  // namespace
