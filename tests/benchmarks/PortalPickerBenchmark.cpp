// The settings window's effect picker at 2x: one whole frame of the picker
// (showcase, play row and the eight tiles) once its tiles are drawn, and one
// frame of the showcase alone, as its 30-per-second loop draws it while the
// iPhone pane shows (a core's share is that time × 30 per second).

#include "Zazur/portal/PortalEffectPicker.h"
#include "Zazur/portal/PortalPreviewWallpaper.h"
#include "Zazur/shell/SettingsStore.h"
#include "platform/UserDefaults.h"

#include <QImage>

#include <benchmark/benchmark.h>

namespace {

using namespace zazur;

struct Picker {
  platform::InMemoryUserDefaults defaults;
  SettingsStore settings{defaults};
  PortalPreviewWallpaper backdrop;
  PortalEffectPicker picker{settings, {}, backdrop};
  Picker() {
    settings.portalStyle = PortalStyle::goal;
    picker.resize(600, 900);
    picker.show();
  }
};

void pickerFrame(benchmark::State& state) {
  Picker p;
  QImage frame(QSize(600, 900) * 2, QImage::Format_ARGB32_Premultiplied);
  frame.setDevicePixelRatio(2);
  p.picker.render(&frame);  // the tiles' miniatures are drawn once
  double t = 0;
  for (auto _ : state) {
    p.picker.showcase()->setFixedTime(t += 1.0 / 30);
    p.picker.render(&frame);
    benchmark::DoNotOptimize(frame.constBits());
  }
}
BENCHMARK(pickerFrame)->Unit(benchmark::kMillisecond);

void pickerShowcaseFrame(benchmark::State& state) {
  Picker p;
  auto* showcase = p.picker.showcase();
  QImage frame(showcase->size() * 2, QImage::Format_ARGB32_Premultiplied);
  frame.setDevicePixelRatio(2);
  double t = 0;
  for (auto _ : state) {
    showcase->setFixedTime(t += 1.0 / 30);
    showcase->render(&frame);
    benchmark::DoNotOptimize(frame.constBits());
  }
}
BENCHMARK(pickerShowcaseFrame)->Unit(benchmark::kMillisecond);

}  // namespace
