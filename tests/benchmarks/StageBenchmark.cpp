// The 3D stages: one 640 × 400 still of every stage (the stage played along
// the demo gesture to 1.2 s after the release, then drawn), one live frame
// at 1512 × 982 (one more step of a played stage and its drawing), and the
// live frames at 1920 × 1080 through the software renderer and through
// OpenGL (skipped without a context: run under a display, e.g.
// tests/support/on-xvfb, where Mesa's software GL counts), with the median
// and 90th percentile of the frame times. The GL frame is timed read back at
// once (as a still is) and read back a frame late (as the live view does).
// Beside the wall times, the processor time of the whole process per frame
// (cpu_p50_ms, cpu_p90_ms, cpu_mean_ms): with Mesa's software GL the drawing
// runs on its own threads, and that time is what a frame costs there.

#include "Zazur/portal/PortalPictures.h"
#include "Zazur/portal/stage/StageGLRenderer.h"
#include "Zazur/portal/stage/StageRenderer.h"
#include "Zazur/portal/stage/StageStill.h"

#include "FrameTimes.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <vector>

namespace {

using namespace zazur;

void stageStill640(benchmark::State& state, PortalStyle style) {
  const QImage photo = PortalSamplePhoto::cgImage();
  for (auto _ : state) {
    const QImage still = stageStill(style, 2.6, QSize(640, 400), false, photo);
    benchmark::DoNotOptimize(still.constBits());
  }
}

void stageDraw640(benchmark::State& state, PortalStyle style) {
  const auto stage = playedStage(style, 2.6, QSize(640, 400), false, PortalSamplePhoto::cgImage());
  for (auto _ : state) {
    const QImage still = StageRenderer::render(*stage, QSize(640, 400));
    benchmark::DoNotOptimize(still.constBits());
  }
}

void stageLiveFrame1512(benchmark::State& state, PortalStyle style) {
  const QSize screen(1512, 982);
  const auto stage = playedStage(style, 2.6, screen, false, PortalSamplePhoto::cgImage());
  double t = 2.6;
  for (auto _ : state) {
    t += 1.0 / 60;
    if (t > 4.4) t = 2.6;  // a rewind restarts the run, as the demo loop does
    stage->apply(demoStageInput(style, t, screen, false));
    const QImage frame = StageRenderer::render(*stage, screen);
    benchmark::DoNotOptimize(frame.constBits());
  }
}

// Made once and left to the end of the process: its context must not be torn
// down after the application object is gone.
StageGLRenderer* glRenderer() {
  static StageGLRenderer* renderer = StageGLRenderer::create().release();
  return renderer;
}

enum class Path { cpu, gpu, gpuLive };

double processMilliseconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

void stageLiveFrame1920(benchmark::State& state, PortalStyle style, Path path) {
  const bool gpu = path != Path::cpu;
  const QSize screen(1920, 1080);
  if (gpu && !glRenderer()) {
    state.SkipWithError("no OpenGL 3.3 context here");
    for (auto _ : state) {
    }
    return;
  }
  const auto stage = playedStage(style, 1.6, screen, false, PortalSamplePhoto::cgImage());
  double t = 1.6;
  std::vector<double> times, cpu;
  for (auto _ : state) {
    t += 1.0 / 60;
    if (t > 4.4) t = 1.6;
    const auto start = std::chrono::steady_clock::now();
    const double cpuStart = processMilliseconds();
    stage->apply(demoStageInput(style, t, screen, false));
    const QImage frame = path == Path::gpu       ? glRenderer()->render(*stage, screen).value_or(QImage())
                         : path == Path::gpuLive ? glRenderer()->renderAhead(*stage, screen).value_or(QImage())
                                                 : StageRenderer::render(*stage, screen);
    times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    cpu.push_back(processMilliseconds() - cpuStart);
    benchmark::DoNotOptimize(frame.constBits());
  }
  bench::reportFrameTimes(state, times);
  state.counters["cpu_p50_ms"] = bench::percentile(cpu, 0.5);
  state.counters["cpu_p90_ms"] = bench::percentile(cpu, 0.9);
  double total = 0;
  for (double c : cpu) total += c;
  state.counters["cpu_mean_ms"] = cpu.empty() ? 0 : total / double(cpu.size());
}

#define STAGE_BENCHMARKS(name, style)                                                            \
  BENCHMARK_CAPTURE(stageStill640, name, style)->Unit(benchmark::kMillisecond);                  \
  BENCHMARK_CAPTURE(stageDraw640, name, style)->Unit(benchmark::kMillisecond);                   \
  BENCHMARK_CAPTURE(stageLiveFrame1512, name, style)->Unit(benchmark::kMillisecond);                \
  BENCHMARK_CAPTURE(stageLiveFrame1920, name##_cpu, style, Path::cpu)->Iterations(60)->Unit(benchmark::kMillisecond); \
  BENCHMARK_CAPTURE(stageLiveFrame1920, name##_gpu, style, Path::gpu)->Iterations(60)->Unit(benchmark::kMillisecond); \
  BENCHMARK_CAPTURE(stageLiveFrame1920, name##_gpu_live, style, Path::gpuLive)->Iterations(60)->Unit(benchmark::kMillisecond);

STAGE_BENCHMARKS(rocket, PortalStyle::rocket)
STAGE_BENCHMARKS(confetti, PortalStyle::confetti)
STAGE_BENCHMARKS(volcano, PortalStyle::volcano)
STAGE_BENCHMARKS(goal, PortalStyle::goal)
STAGE_BENCHMARKS(meteor, PortalStyle::meteor)
STAGE_BENCHMARKS(blackhole, PortalStyle::blackhole)

}  // namespace
