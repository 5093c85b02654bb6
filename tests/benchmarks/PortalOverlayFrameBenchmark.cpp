// Every frame of the demo gesture of each style, full screen, drawn as the
// overlay draws it live (in bands on the frame pool into reused buffers, each
// setting back only what its last frame drew and drawing only where the
// frame can draw),
// at 1920 × 1080 (1x) and at 3024 × 1964 (1512 × 982 points at 2x): the
// whole gesture from the drag to the landing, each instant once. Reports the
// median and the 90th percentile of the frame times, and of the processor
// time a frame took on all threads together (the work, which a busy machine
// does not stretch); "one_thread" draws the same frames in one pass.

#include "Zazur/portal/PortalFramePainter.h"
#include "Zazur/portal/PortalPictures.h"
#include "Zazur/portal/PortalScene.h"
#include "core/portal/PortalDemoScript.h"

#include <QImage>
#include <QPainter>

#include "FrameTimes.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include <time.h>

namespace {

using namespace zazur;

// The gesture from the drag to the landing, 30 instants a second.
std::vector<double> instantsOf(PortalStyle style) {
  std::vector<double> instants;
  for (double t = 0.6; t < PortalDemoScript::loop(style); t += 1.0 / 30) instants.push_back(t);
  return instants;
}

double processMilliseconds() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

void overlayFrames(benchmark::State& state, PortalStyle style, bool retina, bool banded) {
  const QSizeF points = retina ? QSizeF(1512, 982) : QSizeF(1920, 1080);
  const double dpr = retina ? 2 : 1;
  PortalScene scene;
  scene.size = points;
  scene.style = style;
  scene.aspect = 0.75;
  scene.along = 0.45;
  scene.topInset = 38;
  scene.cardImage = PortalSamplePhoto::cgImage();
  scene.image = PortalSamplePhoto::nsImage();
  // Three buffers in turn, as the overlay's drawing thread takes them while
  // the window holds the newest.
  struct Buffer {
    QImage image;
    QRect drawn;
  };
  std::vector<Buffer> buffers(3);
  for (Buffer& b : buffers) {
    b.image = QImage((points * dpr).toSize(), QImage::Format_ARGB32_Premultiplied);
    b.image.setDevicePixelRatio(dpr);
    b.drawn = b.image.rect();
  }
  const std::vector<double> instants = instantsOf(style);
  std::vector<double> times, work;
  std::size_t i = 0;
  for (auto _ : state) {
    Buffer& frame = buffers[i % buffers.size()];
    scene.moment = PortalDemoScript::moment(instants[i++ % instants.size()], style);
    const auto start = std::chrono::steady_clock::now();
    const double cpu = processMilliseconds();
    if (banded) {
      frame.drawn =
          PortalFramePainter::paint(frame.image, frame.drawn, scene.bounds(), [&](QPainter& p) { scene.paint(p); });
    } else {
      frame.image.fill(Qt::transparent);
      QPainter p(&frame.image);
      scene.paint(p);
    }
    times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    work.push_back(processMilliseconds() - cpu);
    benchmark::DoNotOptimize(frame.image.constBits());
  }
  bench::reportFrameTimes(state, times);
  state.counters["cpu_p50_ms"] = bench::percentile(work, 0.5);
  state.counters["cpu_p90_ms"] = bench::percentile(work, 0.9);
}

int frames(PortalStyle style) { return int(instantsOf(style).size()); }

#define OVERLAY_FRAMES(name, style)                                                                             \
  BENCHMARK_CAPTURE(overlayFrames, name##_1920x1080, style, false, true)                                        \
      ->Iterations(frames(style))                                                                               \
      ->Unit(benchmark::kMillisecond);                                                                          \
  BENCHMARK_CAPTURE(overlayFrames, name##_3024x1964, style, true, true)                                         \
      ->Iterations(frames(style))                                                                               \
      ->Unit(benchmark::kMillisecond);                                                                          \
  BENCHMARK_CAPTURE(overlayFrames, name##_3024x1964_one_thread, style, true, false)                             \
      ->Iterations(60)                                                                                          \
      ->Unit(benchmark::kMillisecond);

OVERLAY_FRAMES(portal, PortalStyle::portal)
OVERLAY_FRAMES(rainbow, PortalStyle::rainbow)
OVERLAY_FRAMES(rocket, PortalStyle::rocket)
OVERLAY_FRAMES(confetti, PortalStyle::confetti)
OVERLAY_FRAMES(volcano, PortalStyle::volcano)
OVERLAY_FRAMES(goal, PortalStyle::goal)
OVERLAY_FRAMES(meteor, PortalStyle::meteor)
OVERLAY_FRAMES(blackhole, PortalStyle::blackhole)

}  // namespace
