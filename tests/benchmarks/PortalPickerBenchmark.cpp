// The settings window's effect picker at 2x: one whole frame of the picker
// (showcase, play row and the eight tiles) once its tiles are drawn, over
// one loop of its style (the time past a loop's end would draw an idle
// scene); one frame of the showcase alone for a style (over one whole loop),
// as its 30-per-second loop draws it while the iPhone pane shows (a core's
// share is that time × 30 per second); the region one tick of the loop
// repaints, as the window's backing store asks for it; all three in the
// process's CPU time (the painter's fill threads and the pool threads the
// showcase draws on count); and the share of a core the picker takes while
// it shows in a window, its own timer driving it.

#include "Zazur/portal/PortalEffectPicker.h"
#include "Zazur/portal/PortalPreviewWallpaper.h"
#include "Zazur/shell/SettingsStore.h"
#include "core/portal/PortalDemoScript.h"
#include "core/portal/PortalPreviewModel.h"
#include "platform/UserDefaults.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <QImage>

#include <benchmark/benchmark.h>

#include <cmath>

#include <sys/resource.h>

namespace {

using namespace zazur;

struct Picker {
  platform::InMemoryUserDefaults defaults;
  SettingsStore settings{defaults};
  PortalPreviewWallpaper backdrop;
  PortalEffectPicker picker{settings, {}, backdrop};
  explicit Picker(PortalStyle style = PortalStyle::goal, bool onScreen = false) {
    settings.portalStyle = style;
    if (!onScreen) picker.setAttribute(Qt::WA_DontShowOnScreen);
    picker.resize(600, 900);
    picker.show();
  }
};

PortalStyle styleArg(benchmark::State& state) {
  const PortalStyle style = allPortalStyles[std::size_t(state.range(0))];
  state.SetLabel(portalStyleName(style).toStdString());
  return style;
}

void pickerFrame(benchmark::State& state) {
  Picker p;
  QImage frame(QSize(600, 900) * 2, QImage::Format_ARGB32_Premultiplied);
  frame.setDevicePixelRatio(2);
  p.picker.render(&frame);  // the tiles' miniatures are drawn once
  int n = 0;
  for (auto _ : state) {
    p.picker.showcase()->setFixedTime(std::fmod(++n / 30.0, PortalDemoScript::loop(PortalStyle::goal)));
    p.picker.render(&frame);
    benchmark::DoNotOptimize(frame.constBits());
  }
}
BENCHMARK(pickerFrame)->Iterations(177)->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);

void pickerShowcaseFrame(benchmark::State& state) {
  Picker p(styleArg(state));
  auto* showcase = p.picker.showcase();
  QImage frame(showcase->size() * 2, QImage::Format_ARGB32_Premultiplied);
  frame.setDevicePixelRatio(2);
  int n = 0;
  for (auto _ : state) {
    showcase->setFixedTime(std::fmod(++n / 30.0, PortalDemoScript::loop(showcase->style())));
    showcase->render(&frame);
    benchmark::DoNotOptimize(frame.constBits());
  }
}
BENCHMARK(pickerShowcaseFrame)->DenseRange(0, 7)->Iterations(177)->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);

// What one tick of the loop costs the window: the showcase marks what moves
// and the window repaints it (the backing store repaints every widget under
// that region, the window's background first).
void pickerTick(benchmark::State& state) {
  Picker p(styleArg(state), true);
  auto* showcase = p.picker.showcase();
  showcase->setFixedTime(0);
  QApplication::processEvents();
  int n = 0;
  for (auto _ : state) {
    showcase->setFixedTime(std::fmod(++n / 30.0, PortalDemoScript::loop(showcase->style())));
    QApplication::processEvents();
  }
}
BENCHMARK(pickerTick)->Arg(1)->Arg(4)->Arg(5)->Iterations(177)->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);

double processCpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// The picker in a window for two seconds of its own loop: the process's CPU
// (every thread) over the wall time, as a percentage of one core.
void pickerShowing(benchmark::State& state) {
  Picker p(styleArg(state), true);
  QApplication::processEvents();
  double cpu = 0, wall = 0;
  for (auto _ : state) {
    QElapsedTimer clock;
    QEventLoop loop;
    QTimer::singleShot(2000, &loop, &QEventLoop::quit);
    const double before = processCpuSeconds();
    clock.start();
    loop.exec();
    cpu += processCpuSeconds() - before;
    wall += double(clock.elapsed()) / 1000;
  }
  state.counters["core_pct"] = 100 * cpu / wall;
}
BENCHMARK(pickerShowing)->Arg(1)->Arg(5)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
