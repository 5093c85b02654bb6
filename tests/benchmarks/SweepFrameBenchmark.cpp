// One frame of the enrolment's direction sweep over a 1920 × 1080 screen and
// over a 3024 × 1964 one at 2x, in the middle of the wave (every streak lit),
// as its window makes it: the part the streaks light now or lit last frame
// is cleared (as the window's backing store clears it) and the sweep writes
// its frame there. And the first frames, while the streaks' blurred
// pictures are still being made. The goal is at most 4 ms a frame (median),
// a quarter of a 60 Hz frame, in wall time and in the whole process's
// processor time.

#include "VizelFaceID/onboarding/EnrollmentSweep.h"
#include "core/shell/Clock.h"

#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <QThread>

#include <benchmark/benchmark.h>

#include "FrameTimes.h"

using namespace vizel;

namespace {

void sweepFrames(benchmark::State& state, QSize size, double ratio,
                 EnrollmentSweepDirection direction = EnrollmentSweepDirection::right) {
  zazur::ManualClock clock;
  EnrollmentDirectionSweep sweep(direction, clock);
  sweep.setPaintsOverClear(true);  // as in its window, whose backing store clears what it repaints
  sweep.resize(size);
  QImage target(size * ratio, QImage::Format_ARGB32_Premultiplied);
  target.setDevicePixelRatio(ratio);
  target.fill(Qt::transparent);
  double at = 0.6;
  sweep.setElapsed(at);
  sweep.render(&target);  // the pictures are made here
  QRegion lit = sweep.coverAt(at);
  std::vector<double> frames;
  const double cpuStart = zazur::bench::processCpuMs();
  for (auto _ : state) {
    at = at >= 0.8 ? 0.6 : at + 1.0 / 60;
    QElapsedTimer timer;
    timer.start();
    sweep.setElapsed(at);
    const QRegion now = sweep.coverAt(at);
    const QRegion dirty = now | lit;
    lit = now;
    {
      // What the window's backing store does before the sweep paints.
      QPainter p(&target);
      p.setCompositionMode(QPainter::CompositionMode_Source);
      for (const QRect& r : dirty) p.fillRect(r, Qt::transparent);
    }
    sweep.render(&target, dirty.boundingRect().topLeft(), dirty);
    frames.push_back(double(timer.nsecsElapsed()) / 1e6);
  }
  zazur::bench::reportFrameTimes(state, frames);
  zazur::bench::reportProcessCpu(state, zazur::bench::processCpuMs() - cpuStart);
}

void BM_SweepFrame(benchmark::State& state) { sweepFrames(state, QSize(1920, 1080), 1); }
BENCHMARK(BM_SweepFrame)->Unit(benchmark::kMillisecond);

void BM_SweepFrame2x(benchmark::State& state) { sweepFrames(state, QSize(1512, 982), 2); }
BENCHMARK(BM_SweepFrame2x)->Unit(benchmark::kMillisecond);

// The same towards a corner: the streaks cross the screen turned, and their
// light covers more of it.
void BM_SweepFrame2xDiagonal(benchmark::State& state) {
  sweepFrames(state, QSize(1512, 982), 2, EnrollmentSweepDirection::topLeft);
}
BENCHMARK(BM_SweepFrame2xDiagonal)->Unit(benchmark::kMillisecond);

// The first frames of a sweep as its window shows it: the pictures are asked
// for as the window opens and the sweep starts at once; its frames are
// painted when due, 60 a second, up to the first that shows light. The
// figure is the slowest of them (the first lit frame must not wait for the
// pictures), and the processor time of the whole start, pictures included.
void BM_SweepFirstFrame(benchmark::State& state) {
  zazur::ManualClock clock;
  QImage target(1920, 1080, QImage::Format_ARGB32_Premultiplied);
  std::vector<double> slowest;
  int opening = 0;
  const double cpuStart = zazur::bench::processCpuMs();
  for (auto _ : state) {
    const QSize size(1920, 1080 - opening++ % 2);  // pictures of their own
    QElapsedTimer opened;
    opened.start();
    const auto prepared = SweepPictures::forCanvas(QSizeF(size));
    EnrollmentDirectionSweep sweep(EnrollmentSweepDirection::right, clock);
    sweep.setPaintsOverClear(true);
    sweep.resize(size);
    double worst = 0;
    for (int frame = 0;; ++frame) {
      const double at = frame / 60.0;
      while (double(opened.nsecsElapsed()) < at * 1e9) QThread::usleep(200);
      target.fill(Qt::transparent);
      QElapsedTimer timer;
      timer.start();
      sweep.setElapsed(at);
      sweep.render(&target);
      worst = std::max(worst, double(timer.nsecsElapsed()) / 1e6);
      if (!sweep.coverAt(at).isEmpty()) break;
    }
    slowest.push_back(worst);
  }
  zazur::bench::reportFrameTimes(state, slowest);
  zazur::bench::reportProcessCpu(state, zazur::bench::processCpuMs() - cpuStart);
}
BENCHMARK(BM_SweepFirstFrame)->Unit(benchmark::kMillisecond)->Iterations(20);

// A sweep painted in the middle of the wave with no pictures made before:
// it makes every one it needs, with the workers' help.
void BM_SweepColdFrame(benchmark::State& state) {
  zazur::ManualClock clock;
  QImage target(1920, 1080, QImage::Format_ARGB32_Premultiplied);
  const double cpuStart = zazur::bench::processCpuMs();
  for (auto _ : state) {
    EnrollmentDirectionSweep sweep(EnrollmentSweepDirection::right, clock);
    sweep.setPaintsOverClear(true);
    sweep.resize(1920, 1080);
    sweep.setElapsed(0.6);
    target.fill(Qt::transparent);
    sweep.render(&target);
  }
  zazur::bench::reportProcessCpu(state, zazur::bench::processCpuMs() - cpuStart);
}
BENCHMARK(BM_SweepColdFrame)->Unit(benchmark::kMillisecond);

}  // namespace
