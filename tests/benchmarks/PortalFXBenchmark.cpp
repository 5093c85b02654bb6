// One frame of the GPU portal effect at 1512 × 982 pixels just after the
// release (bent picture, burst ring, flash, card and particles): the C++
// reference of the passes, and the GL passes with the read-back (skipped
// without a GL context; run under a display for it).

#include "Zazur/portal/PortalFXRenderer.h"
#include "Zazur/portal/PortalPictures.h"
#include "Zazur/portal/PortalPreviewWallpaper.h"
#include "core/portal/PortalDemoScript.h"

#include <benchmark/benchmark.h>

namespace {

using namespace zazur;

PortalFXInput frameInput(double t) {
  PortalFXInput in;
  in.screen = QSizeF(1512, 982);
  in.moment = PortalDemoScript::moment(t, PortalStyle::portal);
  in.along = 0.45;
  in.windows = {QRectF(0, 0.93, 1, 0.07), QRectF(0.1, 0.1, 0.4, 0.5)};
  return in;
}

void referenceFrame(benchmark::State& state, double t) {
  const QImage wall = PortalPreviewWallpaper::fallback().scaled(1512, 982);
  const QImage& card = PortalSamplePhoto::cgImage();
  const PortalFXInput in = frameInput(t);
  const QSize size(1512, 982);
  const auto u = PortalFXFrameImage::uniforms(in, size, &wall, &card);
  QImage frame(size, QImage::Format_ARGB32_Premultiplied);
  for (auto _ : state) {
    frame.fill(Qt::transparent);
    PortalFXReference::render(frame, u, in.windows, &wall, &card);
    benchmark::DoNotOptimize(frame.constBits());
  }
}

void glFrame(benchmark::State& state, double t) {
  static PortalFXRenderer* const renderer = PortalFXRenderer::create().release();  // kept past the application
  if (!renderer) {
    state.SkipWithError("no GL context");
    return;
  }
  const QImage wall = PortalPreviewWallpaper::fallback().scaled(1512, 982);
  const QImage& card = PortalSamplePhoto::cgImage();
  const PortalFXInput in = frameInput(t);
  for (auto _ : state) {
    auto image = renderer->snapshot(&wall, &card, in, QSize(1512, 982));
    benchmark::DoNotOptimize(image);
  }
}

BENCHMARK_CAPTURE(referenceFrame, released, 1.5)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(referenceFrame, resting, 1.9)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(glFrame, released, 1.5)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(glFrame, resting, 1.9)->Unit(benchmark::kMillisecond);

}  // namespace
