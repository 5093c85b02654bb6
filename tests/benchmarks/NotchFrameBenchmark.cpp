// Painting one frame of the notch at 2x device pixel ratio, so that we know
// the budget left for 60 frames a second (16.7 ms).

#include "NotchPages.h"

#include "Zazur/notch/NotchRootView.h"

#include <QCoreApplication>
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

// The open notch on one page, as the application draws it.
void paintPage(benchmark::State& state, ExpandedPage page, bool glass) {
  bench::PagesWithContent content(glass);
  NotchRootView view(NotchScreen{QSizeF(200, 32), true, 1}, content.pages, NotchActions{}, content.clock);
  view.setAttribute(Qt::WA_DontShowOnScreen);
  view.show();
  view.setState(content.state(page));
  view.finishAnimations();
  QCoreApplication::processEvents();
  renderFrames(state, view);
}

// Arguments: the page (0 player, 1 AI usage, 2 weather, 3 tray) and glass.
void BM_ExpandedNotchPage(benchmark::State& state) {
  const ExpandedPage pages[] = {ExpandedPage::player, ExpandedPage::aiUsage, ExpandedPage::weather, ExpandedPage::tray};
  const char* names[] = {"player", "aiUsage", "weather", "tray"};
  state.SetLabel(std::string(names[state.range(0)]) + (state.range(1) ? " glass" : " black"));
  paintPage(state, pages[state.range(0)], state.range(1) != 0);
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

// The open notch with empty pages (the frame, glass and page dots alone).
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

BENCHMARK(BM_ExpandedNotchPage)->ArgsProduct({{0, 1, 2, 3}, {1, 0}})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExpandedNotchFrameGlass)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExpandedNotchFrameBlack)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SliderNotchFrame)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExpandingNotchFrame)->Unit(benchmark::kMillisecond);
