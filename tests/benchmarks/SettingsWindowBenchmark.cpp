// Opening the settings window and switching its panes, each measured to the
// first painted frame, against the budget of one 60 Hz frame (16.7 ms); and
// one frame of the open window. The argument is the device pixel ratio: 1
// for this desktop's screens, 2 for a high-density screen.

#include "Zazur/notch/design/PaintCache.h"
#include "Zazur/settings/PaneFormView.h"
#include "Zazur/settings/SettingsView.h"
#include "app/settings/SettingsFixture.h"

#include "SettingsBench.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTimer>
#include <QImage>
#include <QPainter>
#include <QThread>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <numeric>
#include <vector>

#include <malloc.h>

using namespace zazur;
using namespace zazur::bench;

namespace {

constexpr double frameMs = 1000.0 / 60.0;

// Lays the view out and paints it once, as the first frame on screen.
void paintOnce(QWidget& view, QImage& image) {
  QApplication::sendPostedEvents();
  image.fill(Qt::transparent);
  QPainter p(&image);
  view.render(&p, QPoint(), QRegion(), QWidget::DrawChildren);
}

void report(benchmark::State& state, std::chrono::steady_clock::duration total) {
  const double ms = std::chrono::duration<double, std::milli>(total).count();
  if (state.iterations() > 0) {
    state.counters["ms_per_op"] = ms / double(state.iterations());
    state.counters["share_of_60Hz_frame_pct"] = ms / double(state.iterations()) / frameMs * 100.0;
  }
}

QImage frameImage(int ratio) {
  QImage image(QSize(860, 640) * ratio, QImage::Format_ARGB32_Premultiplied);
  image.setDevicePixelRatio(ratio);
  return image;
}

// Keeps the window's own backing store from painting while it is shown, so
// that the frame drawn at the benchmark's ratio is the only one.
class NoBackingStorePaint : public QObject {
 public:
  explicit NoBackingStorePaint(QWidget& window) : window_(window) { qApp->installEventFilter(this); }
  ~NoBackingStorePaint() override { qApp->removeEventFilter(this); }
  bool eventFilter(QObject* watched, QEvent* event) override {
    return event->type() == QEvent::UpdateRequest && watched == &window_;
  }

 private:
  QWidget& window_;
};

// Lets the pane finish what it builds after its first frame.
void settle() {
  for (int i = 0; i < 3; ++i) {
    QThread::msleep(PaneFormView::completionDelayMs + 20);
    QApplication::processEvents();
  }
}

// The first frame of a window built on each open, with the construction and
// the sections it builds after its first frame (the old way of counting:
// its own backing store and the benchmark's image are both painted).
void BM_OpenSettingsWindow(benchmark::State& state) {
  test::SettingsFixture fixture;
  QImage image = frameImage(int(state.range(0)));
  std::chrono::steady_clock::duration total{};
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    SettingsNavigation navigation;
    SettingsView view(fixture.services(), navigation);
    view.setAttribute(Qt::WA_DontShowOnScreen);
    view.resize(860, 640);
    view.show();
    paintOnce(view, image);
    total += std::chrono::steady_clock::now() - start;
    state.PauseTiming();
    view.hide();
    state.ResumeTiming();
  }
  report(state, total);
}
BENCHMARK(BM_OpenSettingsWindow)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

// What a user waits for on the first open: the window built, laid out and
// painted once at the ratio. Texts, glyphs and a few small pictures stay
// cached for the next window, so the first open of the process (run the case
// alone to see it) is reported apart, as cold_ms.
void BM_SettingsWindowOpen(benchmark::State& state) {
  static double cold = 0;
  test::SettingsFixture fixture;
  QImage image = frameImage(int(state.range(0)));
  std::chrono::steady_clock::duration total{};
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    {
      SettingsNavigation navigation;
      SettingsView view(fixture.services(), navigation);
      NoBackingStorePaint once(view);
      view.setAttribute(Qt::WA_DontShowOnScreen);
      view.resize(860, 640);
      view.show();
      paintOnce(view, image);
      const auto took = std::chrono::steady_clock::now() - start;
      total += took;
      if (cold == 0) cold = std::chrono::duration<double, std::milli>(took).count();
      state.PauseTiming();
      view.hide();
    }
    QApplication::processEvents();
    state.ResumeTiming();
  }
  report(state, total);
  state.counters["cold_ms"] = cold;
}
BENCHMARK(BM_SettingsWindowOpen)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

// The window on its first pane, shown, painted once and with every section
// built.
struct OpenWindow {
  explicit OpenWindow(int ratio) : image(frameImage(ratio)), view(fixture.services(), navigation), once(view) {
    view.setAttribute(Qt::WA_DontShowOnScreen);
    view.resize(860, 640);
    view.show();
    paintOnce(view, image);
    settle();
    paintOnce(view, image);
  }
  test::SettingsFixture fixture;
  QImage image;
  SettingsNavigation navigation;
  SettingsView view;
  NoBackingStorePaint once;
};

// Opening the window again: it is kept while closed, so this is showing it
// and its first frame.
void BM_SettingsWindowReopen(benchmark::State& state) {
  OpenWindow window(int(state.range(0)));
  std::chrono::steady_clock::duration total{};
  for (auto _ : state) {
    state.PauseTiming();
    window.view.hide();
    QApplication::processEvents();
    state.ResumeTiming();
    const auto start = std::chrono::steady_clock::now();
    window.view.show();
    paintOnce(window.view, window.image);
    total += std::chrono::steady_clock::now() - start;
  }
  report(state, total);
}
BENCHMARK(BM_SettingsWindowReopen)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

// One whole frame of the open window on its first pane, as an exposure or a
// change of appearance asks for.
void BM_SettingsWindowFrame(benchmark::State& state) {
  OpenWindow window(int(state.range(0)));
  std::chrono::steady_clock::duration total{};
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    paintOnce(window.view, window.image);
    total += std::chrono::steady_clock::now() - start;
  }
  report(state, total);
}
BENCHMARK(BM_SettingsWindowFrame)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

// Switches to one pane from the general pane (or to general from media), both
// built and shown once before: the frame at the ratio is the only one painted.
void BM_SwitchPane(benchmark::State& state) {
  const SettingsPane pane = SettingsPanes::all()[std::size_t(state.range(0))];
  const int ratio = int(state.range(1));
  state.SetLabel(SettingsPanes::rawValue(pane).toStdString());
  test::SettingsFixture fixture;
  everyPaneListed(fixture);
  SettingsNavigation navigation;
  SettingsView view(fixture.services(), navigation);
  NoBackingStorePaint once(view);
  view.setAttribute(Qt::WA_DontShowOnScreen);
  view.resize(860, 640);
  view.show();
  QImage image = frameImage(ratio);
  const SettingsPane from = pane == SettingsPane::general ? SettingsPane::media : SettingsPane::general;
  for (SettingsPane visit : {pane, from}) {
    view.select(visit);
    (void)view.paneView();  // built at once
    paintOnce(view, image);
  }
  std::chrono::steady_clock::duration total{};
  for (auto _ : state) {
    state.PauseTiming();
    view.select(from);
    paintOnce(view, image);
    state.ResumeTiming();
    const auto start = std::chrono::steady_clock::now();
    view.select(pane);
    paintOnce(view, image);
    total += std::chrono::steady_clock::now() - start;
  }
  report(state, total);
}
BENCHMARK(BM_SwitchPane)->ArgsProduct({benchmark::CreateDenseRange(0, 12, 1), {1, 2}})->Unit(benchmark::kMillisecond);

}  // namespace

// A window shown and painted once on another pane than the given one.
struct AwayFrom {
  struct Navigation : SettingsNavigation {
    explicit Navigation(SettingsPane pane) {
      selection = pane == SettingsPane::general ? SettingsPane::media : SettingsPane::general;
    }
  };
  AwayFrom(test::SettingsFixture& fixture, SettingsPane pane, QImage& image)
      : navigation(pane), view(fixture.services(), navigation), once(view) {
    view.setAttribute(Qt::WA_DontShowOnScreen);
    view.resize(860, 640);
    view.show();
    paintOnce(view, image);
  }
  Navigation navigation;
  SettingsView view;
  NoBackingStorePaint once;
};

// Switches to a pane not shown before in this window, built at once (as when
// the window opens on it; a click on it while the window is open makes it
// ready in short slices first, see BM_SwitchPaneCold and
// BM_SettingsClickOnScreen), from the general pane; the window is built anew,
// untimed, for every switch.
void BM_SwitchPaneFirstTime(benchmark::State& state) {
  const SettingsPane pane = SettingsPanes::all()[std::size_t(state.range(0))];
  const int ratio = int(state.range(1));
  state.SetLabel(SettingsPanes::rawValue(pane).toStdString());
  test::SettingsFixture fixture;
  everyPaneListed(fixture);
  QImage image = frameImage(ratio);
  std::chrono::steady_clock::duration total{};
  for (auto _ : state) {
    state.PauseTiming();
    {
      AwayFrom window(fixture, pane, image);
      SettingsView& view = window.view;
      state.ResumeTiming();
      const auto start = std::chrono::steady_clock::now();
      view.select(pane);
      (void)view.paneView();
      paintOnce(view, image);
      total += std::chrono::steady_clock::now() - start;
      state.PauseTiming();
      view.hide();
    }
    QApplication::processEvents();
    state.ResumeTiming();
  }
  report(state, total);
}
BENCHMARK(BM_SwitchPaneFirstTime)
    ->ArgsProduct({benchmark::CreateDenseRange(0, 12, 1), {1, 2}})
    ->Unit(benchmark::kMillisecond);

// The first visit to a pane in a fresh process, as a user meets it: fonts,
// glyphs, shared pictures and style polish the pane is the first to use are
// made on this switch and then stay for the process, so only the first
// iteration of the process is cold. Run the case alone, in a process of its
// own, once per measurement (repeat the process, not the iteration):
//   zazur_benchmarks --benchmark_filter='BM_SwitchPaneCold/10/2/'
// The window itself, on the general pane, is opened and painted untimed
// first, and stands about 0.7 s before the click, asleep between six turns
// of its event loop: the preparation of the panes, a slice a turn, has
// barely begun (see BM_SwitchPanePrepared for the window that stood with its
// loop running until every pane was ready). A pane not ready when clicked
// is made ready first, the pane before it staying in view: the click's own
// frame (click_frame_cpu_ms), each turn of the event loop until the pane is
// ready (slice_max_cpu_ms, the longest; slices, their count), the turn that
// shows it with its frame (shown_frame_cpu_ms), and shown_after_ms, the wall
// time from the click to that frame. cold_cpu_ms is the longest of them: the
// longest the main thread was taken at once from the click to the pane's
// first frame; cold_ms, for a pane shown by the click itself, the wall time
// of the click's turn and frame.
void firstVisitInAFreshProcess(benchmark::State& state, bool afterPreparation);

void BM_SwitchPaneCold(benchmark::State& state) { firstVisitInAFreshProcess(state, false); }
BENCHMARK(BM_SwitchPaneCold)
    ->ArgsProduct({benchmark::CreateDenseRange(0, 12, 1), {1, 2}})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

namespace {

// The process's resident memory, in megabytes.
double residentMb() {
  QFile status(QStringLiteral("/proc/self/status"));
  if (!status.open(QIODevice::ReadOnly)) return 0;
  for (const QByteArray& line : status.readAll().split('\n'))
    if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024;
  return 0;
}

}  // namespace

// One switch to the pane, from the general pane, in a window opened and
// painted untimed first that stood a moment (`afterPreparation`: until it
// made every pane ready).
void firstVisitInAFreshProcess(benchmark::State& state, bool afterPreparation) {
  static bool used = false;
  const SettingsPane pane = SettingsPanes::all()[std::size_t(state.range(0))];
  state.SetLabel(SettingsPanes::rawValue(pane).toStdString() + (used ? " (warm: run alone)" : ""));
  test::SettingsFixture fixture;
  everyPaneListed(fixture);
  QImage image = frameImage(int(state.range(1)));
  double wall = 0, cpu = 0, prepared = 0, clickFrame = 0, sliceMax = 0, shownAfter = 0;
  int slices = 0;
  for (auto _ : state) {
    AwayFrom window(fixture, pane, image);
    SettingsView& view = window.view;
    if (afterPreparation) {
      const auto opened = std::chrono::steady_clock::now();
      if (!waitPrepared(view)) state.SkipWithError("the panes were not made ready within a minute");
      prepared = std::chrono::duration<double>(std::chrono::steady_clock::now() - opened).count();
      settle();
    } else {
      // The window stands a moment, as before a click, its idle work done.
      settle();
      settle();
    }
    paintOnce(view, image);
    double cpuStart = threadCpuMs();
    const auto clicked = std::chrono::steady_clock::now();
    auto start = clicked;
    view.select(pane);
    if (view.pendingPane()) {
      // The click's frame, then one turn of the loop at a time until the
      // pane shows (the last turn is the one that shows it).
      paintOnce(view, image);
      clickFrame = threadCpuMs() - cpuStart;
      QElapsedTimer bound;
      bound.start();
      while (view.pendingPane() && bound.elapsed() < 60'000) {
        cpuStart = threadCpuMs();
        start = std::chrono::steady_clock::now();
        QApplication::processEvents(QEventLoop::WaitForMoreEvents);
        if (view.pendingPane()) {
          sliceMax = std::max(sliceMax, threadCpuMs() - cpuStart);
          ++slices;
        }
      }
      if (view.pendingPane()) state.SkipWithError("the pane clicked never showed");
    }
    paintOnce(view, image);
    const auto shown = std::chrono::steady_clock::now();
    wall = std::chrono::duration<double, std::milli>(shown - start).count();
    cpu = threadCpuMs() - cpuStart;
    shownAfter = std::chrono::duration<double, std::milli>(shown - clicked).count();
    view.hide();
  }
  used = true;
  state.counters["cold_cpu_ms"] = std::max({cpu, clickFrame, sliceMax});
  if (clickFrame == 0) {
    state.counters["cold_ms"] = wall;
  } else {
    state.counters["click_frame_cpu_ms"] = clickFrame;
    state.counters["slice_max_cpu_ms"] = sliceMax;
    state.counters["slices"] = slices;
    state.counters["shown_frame_cpu_ms"] = cpu;
    state.counters["shown_after_ms"] = shownAfter;
  }
  if (afterPreparation) state.counters["prepared_s"] = prepared;
}

// The first visit to a pane in a fresh process once the window has stood
// open long enough to make every pane ready (built hidden, laid out, drawn
// once off screen): what a user meets who opens the window, reads, then
// clicks. One switch per process, as BM_SwitchPaneCold:
//   zazur_benchmarks --benchmark_filter='BM_SwitchPanePrepared/10/2/'
// cold_cpu_ms is the main thread's processor time from the switch to its
// first painted frame; prepared_s how long the window stood until ready.
void BM_SwitchPanePrepared(benchmark::State& state) { firstVisitInAFreshProcess(state, true); }
BENCHMARK(BM_SwitchPanePrepared)
    ->ArgsProduct({benchmark::CreateDenseRange(0, 12, 1), {1, 2}})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// The preparation itself, in a fresh process: the window opened on the
// general pane and painted once, then left standing until every pane is
// ready; measured from a little before the preparation begins (0.3 s after
// the window is shown). Each turn of the event loop is one uninterrupted stretch of the
// main thread (a frame or a click waits for it to end); its processor time
// is measured from one wait for events to the next. slice_max_cpu_ms and
// slice_median_cpu_ms are over the turns that did work (≥ 0.05 ms),
// slices their count, total_cpu_ms their sum; resident_growth_mb what the
// process's resident memory grew by, from the first frame to ready. Run alone, once per process:
//   zazur_benchmarks --benchmark_filter='BM_PreparePanes/2'
void BM_PreparePanes(benchmark::State& state) {
  constexpr int preparationStartMs = 250;
  test::SettingsFixture fixture;
  everyPaneListed(fixture);
  QImage image = frameImage(int(state.range(0)));
  std::vector<double> slices;
  double prepared = 0, residentBefore = 0, residentAfter = 0;
  for (auto _ : state) {
    AwayFrom window(fixture, SettingsPane::media, image);
    SettingsView& view = window.view;
    residentBefore = residentMb();
    const auto opened = std::chrono::steady_clock::now();
    // The window's own first turns (the rest of its first pane) come before.
    runFor(preparationStartMs);
    bool ready = false;
    {
      Turns turns;
      ready = waitPrepared(view);
      slices = std::move(turns.ms);
    }
    if (!ready) state.SkipWithError("the panes were not made ready within a minute");
    prepared = std::chrono::duration<double>(std::chrono::steady_clock::now() - opened).count();
    residentAfter = residentMb();
    view.hide();
  }
  std::erase_if(slices, [](double ms) { return ms < 0.05; });
  std::sort(slices.begin(), slices.end());
  if (!slices.empty()) {
    state.counters["slice_max_cpu_ms"] = slices.back();
    state.counters["slice_median_cpu_ms"] = slices[slices.size() / 2];
    state.counters["slice_p90_cpu_ms"] = slices[slices.size() * 9 / 10];
  }
  state.counters["slices"] = double(slices.size());
  state.counters["total_cpu_ms"] = std::accumulate(slices.begin(), slices.end(), 0.0);
  state.counters["prepared_s"] = prepared;
  state.counters["resident_growth_mb"] = residentAfter - residentBefore;
}
BENCHMARK(BM_PreparePanes)->Arg(1)->Arg(2)->Iterations(1)->Unit(benchmark::kMillisecond);

namespace {

// The heap's blocks in use, in megabytes (freed blocks that the allocator
// keeps do not count).
double heapInUseMb() {
  const struct mallinfo2 info = mallinfo2();
  return double(info.uordblks + info.hblkhd) / (1024.0 * 1024.0);
}

}  // namespace

// What the settings window leaves in the process once closed (it is hidden,
// never destroyed), in a fresh process: opened on the general pane and
// closed at once (0); left standing until it made every pane ready (1);
// every pane of the sidebar visited (2). resident_mb and heap_mb are what
// the process's resident memory and its heap in use grew by from before the
// window was made to after it closed; resident_trimmed_mb the same once the
// allocator gave back what it could. Run alone, once per process:
//   zazur_benchmarks --benchmark_filter='BM_SettingsWindowResident/1/2'
// turn_max_cpu_ms is the longest turn of the event loop after the window's
// first frame (its first pane finishing, the preparation, the close) until
// a second after it closed (not counted for 2: each visit is a switch).
void BM_SettingsWindowResident(benchmark::State& state) {
  const int mode = int(state.range(0));
  test::SettingsFixture fixture;
  everyPaneListed(fixture);
  QImage image = frameImage(int(state.range(1)));
  image.fill(Qt::transparent);  // its pages resident before the window is made
  QApplication::processEvents();
  malloc_trim(0);
  double resident = 0, heap = 0, trimmed = 0, longest = 0, shared = 0;
  for (auto _ : state) {
    const double residentBefore = residentMb(), heapBefore = heapInUseMb();
    AwayFrom window(fixture, SettingsPane::media, image);  // on the general pane
    SettingsView& view = window.view;
    auto turns = std::make_unique<Turns>();
    // Closed at once: before the preparation begins.
    runFor(mode == 0 ? 250 : 3 * (PaneFormView::completionDelayMs + 20));
    if (mode == 1) (void)waitPrepared(view);
    if (mode == 2) {
      turns.reset();  // each visit is a switch, measured apart
      for (SettingsPane pane : SettingsPanes::all()) {
        view.select(pane);
        (void)view.paneView();  // shown at once
        paintOnce(view, image);
        settle();
      }
    }
    view.hide();
    runFor(1000);
    if (turns) longest = turns->longest();
    turns.reset();
    resident = residentMb() - residentBefore;
    heap = heapInUseMb() - heapBefore;
    malloc_trim(0);
    trimmed = residentMb() - residentBefore;
    shared = double(PaintCache::sharedBytes()) / (1024.0 * 1024.0);
  }
  state.counters["resident_mb"] = resident;
  state.counters["heap_mb"] = heap;
  state.counters["resident_trimmed_mb"] = trimmed;
  state.counters["turn_max_cpu_ms"] = longest;
  state.counters["shared_pictures_mb"] = shared;
}
BENCHMARK(BM_SettingsWindowResident)
    ->ArgsProduct({{0, 1, 2}, {1, 2}})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
