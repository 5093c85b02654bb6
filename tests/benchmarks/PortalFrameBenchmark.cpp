// One full-screen frame of the edge cartoon on the simulated built-in screen
// at 2x (3024 × 1964 pixels), at instants of the demo gesture: the open gate
// while dragging, the release with its burst and trail, and the landing.

#include "Zazur/portal/PortalPictures.h"
#include "Zazur/portal/PortalScene.h"
#include "core/portal/PortalDemoScript.h"

#include <QImage>
#include <QPainter>

#include <benchmark/benchmark.h>

namespace {

using namespace zazur;

void edgeCartoonFrame(benchmark::State& state, PortalStyle style, double t) {
  PortalScene scene;
  scene.size = QSizeF(1512, 982);
  scene.style = style;
  scene.aspect = 0.75;
  scene.along = 0.45;
  scene.moment = PortalDemoScript::moment(t, style);
  scene.topInset = 38;
  scene.cardImage = PortalSamplePhoto::cgImage();
  scene.image = PortalSamplePhoto::nsImage();
  QImage frame(3024, 1964, QImage::Format_ARGB32_Premultiplied);
  frame.setDevicePixelRatio(2);
  for (auto _ : state) {
    frame.fill(Qt::transparent);
    QPainter painter(&frame);
    scene.paint(painter);
    painter.end();
    benchmark::DoNotOptimize(frame.constBits());
  }
}

BENCHMARK_CAPTURE(edgeCartoonFrame, portal_dragging, PortalStyle::portal, 1.2)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(edgeCartoonFrame, portal_released, PortalStyle::portal, 1.6)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(edgeCartoonFrame, portal_landing, PortalStyle::portal, 2.2)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(edgeCartoonFrame, rainbow_dragging, PortalStyle::rainbow, 1.2)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(edgeCartoonFrame, rainbow_released, PortalStyle::rainbow, 1.6)->Unit(benchmark::kMillisecond);

}  // namespace

namespace {

// The heaviest moment of each stage style's cartoon (most layers at once),
// full screen at 2x, one core.
void stageCartoonFrame(benchmark::State& state, PortalStyle style, double sinceRelease) {
  edgeCartoonFrame(state, style, 1.4 + sinceRelease);
}

BENCHMARK_CAPTURE(stageCartoonFrame, rocket, PortalStyle::rocket, 0.5)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(stageCartoonFrame, confetti, PortalStyle::confetti, 1.5)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(stageCartoonFrame, volcano, PortalStyle::volcano, 1.5)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(stageCartoonFrame, goal, PortalStyle::goal, 1.05)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(stageCartoonFrame, meteor, PortalStyle::meteor, 1.25)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(stageCartoonFrame, blackhole, PortalStyle::blackhole, 0.8)->Unit(benchmark::kMillisecond);

}  // namespace

namespace {

// What every full-screen frame pays before drawing: clearing 3024 × 1964.
void clearFrame(benchmark::State& state) {
  QImage frame(3024, 1964, QImage::Format_ARGB32_Premultiplied);
  for (auto _ : state) {
    frame.fill(Qt::transparent);
    benchmark::DoNotOptimize(frame.constBits());
  }
}
BENCHMARK(clearFrame)->Unit(benchmark::kMillisecond);

}  // namespace
