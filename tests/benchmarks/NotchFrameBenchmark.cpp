// Painting one frame of the notch at 2x device pixel ratio, so that we know
// the budget left for 60 frames a second (16.7 ms).

#include "Zazur/notch/NotchRootView.h"

#include <QImage>
#include <QPainter>

#include <benchmark/benchmark.h>

#include <chrono>

using namespace zazur;

namespace {

NotchViewState expandedState(bool glass) {
  NotchViewState s;
  s.isExpanded = true;
  s.page = ExpandedPage::weather;
  s.availablePages = {ExpandedPage::player, ExpandedPage::aiUsage, ExpandedPage::weather, ExpandedPage::tray};
  s.availableUpdate = QStringLiteral("2.1");
  s.liquidGlassNotch = glass;
  return s;
}

// Renders the panel into a 2x image per iteration; reports the share of a
// 60 Hz frame (16.7 ms) one frame takes.
void renderFrames(benchmark::State& state, NotchRootView& view) {
  QImage image(QSize(640, 260) * 2, QImage::Format_ARGB32_Premultiplied);
  image.setDevicePixelRatio(2);
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    image.fill(Qt::transparent);
    QPainter p(&image);
    view.render(&p, QPoint(), QRegion(), QWidget::DrawChildren);
    p.end();
    benchmark::DoNotOptimize(image.constBits());
  }
  const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  if (state.iterations() > 0) state.counters["share_of_60Hz_frame_pct"] = ms / double(state.iterations()) / (1000.0 / 60.0) * 100.0;
}

void paintFrame(benchmark::State& state, NotchViewState s) {
  ManualClock clock;
  NotchPageFactory pages;
  NotchRootView view(NotchScreen{QSizeF(200, 32), true, 1}, pages, NotchActions{}, clock);
  view.setAttribute(Qt::WA_DontShowOnScreen);
  view.show();
  view.setState(s);
  view.finishAnimations();
  renderFrames(state, view);
}

void BM_ExpandedNotchFrameGlass(benchmark::State& state) { paintFrame(state, expandedState(true)); }
void BM_ExpandedNotchFrameBlack(benchmark::State& state) { paintFrame(state, expandedState(false)); }

void BM_SliderNotchFrame(benchmark::State& state) {
  NotchViewState s;
  s.activeOverlay = OverlayEvent::Volume{0.6, false};
  s.notchOverlay = s.activeOverlay;
  paintFrame(state, s);
}

// A frame in the middle of the expansion spring.
void BM_ExpandingNotchFrame(benchmark::State& state) {
  ManualClock clock;
  NotchPageFactory pages;
  NotchRootView view(NotchScreen{QSizeF(200, 32), true, 1}, pages, NotchActions{}, clock);
  view.setAttribute(Qt::WA_DontShowOnScreen);
  view.show();
  view.setState(NotchViewState());
  view.setState(expandedState(true));
  clock.advance(0.08);
  view.refreshFrame();
  renderFrames(state, view);
}

}  // namespace

BENCHMARK(BM_ExpandedNotchFrameGlass)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExpandedNotchFrameBlack)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SliderNotchFrame)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExpandingNotchFrame)->Unit(benchmark::kMillisecond);
