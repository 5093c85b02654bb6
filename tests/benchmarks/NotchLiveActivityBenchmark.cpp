// Frames of the notch that animate while the user watches it closed or
// showing an alert: the closed pill with the track playing (artwork, the
// sweeping waveform or the live meter bars), a heads-up display growing out
// of it, a battery alert mid-change, the accessory card with its swaying
// glyph, the edge HUD easing in, the notch opening on the tray for a dragged
// file and the edge drop panel widening. At 1x and 2x; the goal is at most
// 4 ms a frame (mean), wall and process CPU.

#include "FrameRendering.h"
#include "NotchPages.h"

#include "Zazur/notch/NotchRootView.h"
#include "Zazur/notch/NotchViewBinding.h"
#include "Zazur/notch/NotchViewModel.h"
#include "Zazur/nowplaying/PlayerPageFactory.h"
#include "Zazur/shell/SettingsStore.h"
#include "Zazur/system/EdgeHUD.h"
#include "Zazur/tray/EdgeDropController.h"
#include "Zazur/tray/EdgeDropView.h"
#include "platform/UserDefaults.h"

#include <QCoreApplication>
#include <QPainter>

#include <benchmark/benchmark.h>

#include <cmath>

using namespace zazur;

namespace {

// The notch of a screen with a camera housing, over a model as the
// application binds it.
struct Notch {
  ManualClock clock;
  platform::InMemoryUserDefaults defaults;
  SettingsStore settings{defaults};
  std::unique_ptr<NotchViewModel> model;
  NotchPageFactory pages;
  std::unique_ptr<NotchRootView> view;
  QImage frame;

  explicit Notch(int ratio) {
    model = std::make_unique<NotchViewModel>(NotchViewModel::Dependencies{.settings = settings, .clock = clock});
    addPlayerPages(pages, *model, nullptr, nullptr);
    view = std::make_unique<NotchRootView>(NotchScreen{QSizeF(200, 32), true, 1}, pages, NotchActions{}, clock);
    view->setAttribute(Qt::WA_DontShowOnScreen);
    view->show();
    frame = bench::frameFor(*view, ratio);
  }
  NotchViewState state() const { return makeNotchViewState(*model, NotchViewReadings{}, false); }
  void bind() {
    view->setState(state());
    QCoreApplication::processEvents();
  }
  void playTrack() {
    model->receive(bench::playingTrack(clock, bench::gradientArtwork(QColor(200, 90, 60), QColor(40, 30, 90))));
    QCoreApplication::processEvents();
  }
};

void BM_ClosedPillNowPlaying(benchmark::State& state) {
  const int ratio = int(state.range(0));
  const bool meter = state.range(1) != 0;
  state.SetLabel(meter ? "meter bars" : "waveform sweep");
  Notch notch(ratio);
  notch.playTrack();
  NotchViewState s = notch.state();
  if (meter) s.audioLevels = {0.3, 0.6, 0.9, 0.5, 0.2};
  notch.view->setState(s);
  notch.view->finishAnimations();
  QCoreApplication::processEvents();
  int n = 0;
  bench::renderFrames(state, *notch.view, notch.frame, [&] {
    notch.clock.advance(1.0 / 60);
    if (meter) {
      // The meter hands new levels every frame.
      ++n;
      for (int i = 0; i < 5; ++i) s.audioLevels[i] = 0.5 + 0.45 * std::sin(0.3 * n + i);
      notch.view->setState(s);
    }
  });
  bench::keepFrame(QStringLiteral("closed-pill-%1-%2x").arg(meter ? "meter" : "sweep").arg(ratio));
}

// The volume slider growing out of the playing pill: 0.1 s into the morph.
void BM_PillHUDAppearing(benchmark::State& state) {
  Notch notch(int(state.range(0)));
  notch.playTrack();
  notch.bind();
  notch.view->finishAnimations();
  NotchViewState s = notch.state();
  s.activeOverlay = OverlayEvent::Volume{0.6, false};
  s.notchOverlay = s.activeOverlay;
  notch.view->setState(s);
  notch.clock.advance(0.1);
  notch.view->refreshFrame();
  bench::renderFrames(state, *notch.view, notch.frame, [] {});
  bench::keepFrame(QStringLiteral("pill-hud-appearing-%1x").arg(state.range(0)));
}

// A battery alert in the closed pill 0.1 s into its symbol swap and number
// roll (charging 41 → 42 %).
void BM_PillBatteryAlertChanging(benchmark::State& state) {
  Notch notch(int(state.range(0)));
  notch.model->present(OverlayEvent::Battery{PowerStatus{41, false, false}});
  notch.bind();
  notch.view->finishAnimations();
  notch.clock.advance(1);
  notch.model->present(OverlayEvent::Battery{PowerStatus{42, true, true}});
  notch.bind();
  notch.clock.advance(0.1);
  notch.view->refreshFrame();
  bench::renderFrames(state, *notch.view, notch.frame, [] {});
  bench::keepFrame(QStringLiteral("pill-battery-changing-%1x").arg(state.range(0)));
}

// The accessory card of headphones that just connected, its glyph swaying
// under the light streak, the clock moving on by a 60 Hz frame each time.
void BM_AccessoryCardFrame(benchmark::State& state) {
  const bool spotlight = state.range(1) != 0;
  state.SetLabel(spotlight ? "spotlight" : "beside");
  Notch notch(int(state.range(0)));
  notch.settings.accessoryAlertStyle = spotlight ? AccessoryAlertStyle::spotlight : AccessoryAlertStyle::beside;
  AirPodsBattery battery;
  battery.deviceName = QStringLiteral("AirPods Pro de Ana");
  battery.left = 80;
  battery.right = 76;
  battery.caseLevel = 45;
  battery.model = HeadphoneModel::airPodsPro;
  notch.model->handle(OverlayEvent::AirPods{battery});
  notch.bind();
  notch.view->finishAnimations();
  notch.clock.advance(1);
  QCoreApplication::processEvents();
  bench::renderFrames(state, *notch.view, notch.frame, [&] { notch.clock.advance(1.0 / 60); });
  bench::keepFrame(QStringLiteral("accessory-card-%1-%2x").arg(spotlight ? "spotlight" : "beside").arg(state.range(0)));
}

// The edge HUD's capsule 0.1 s into coming in with the brightness.
void BM_EdgeHUDAppearing(benchmark::State& state) {
  ManualClock clock;
  EdgeHUDView view(clock);
  view.setAttribute(Qt::WA_DontShowOnScreen);
  view.resize(view.sizeHint());
  view.show();
  view.setOverlay(OverlayEvent::Brightness{0.7}, QColor(255, 214, 10));
  clock.advance(0.1);
  QCoreApplication::processEvents();
  QImage frame = bench::frameFor(view, int(state.range(0)));
  bench::renderFrames(state, view, frame, [] {});
  bench::keepFrame(QStringLiteral("edge-hud-appearing-%1x").arg(state.range(0)));
}

// A file dragged over the closed pill: the notch springs open on the tray
// page (the real pages, four files in the tray), 0.1 s in.
void BM_NotchOpeningForADrop(benchmark::State& state) {
  const int ratio = int(state.range(0));
  bench::PagesWithContent content(true);
  NotchRootView view(NotchScreen{QSizeF(200, 32), true, 1}, content.pages, NotchActions{}, content.clock);
  view.setAttribute(Qt::WA_DontShowOnScreen);
  view.show();
  content.model->isExpanded = false;
  view.setState(makeNotchViewState(*content.model, NotchViewReadings{}, false));
  view.finishAnimations();
  QCoreApplication::processEvents();
  view.setState(content.state(ExpandedPage::tray));
  content.clock.advance(0.1);
  view.refreshFrame();
  QImage frame = bench::frameFor(view, ratio);
  bench::renderFrames(state, view, frame, [] {});
  bench::keepFrame(QStringLiteral("notch-opening-for-drop-%1x").arg(ratio));
}

// The edge drop panel of a 1080-point-high screen widening from the strip
// to the card as a drag reaches the right edge: each frame a new width
// (the card's 0.2 s), the phone ready to take the drop.
void BM_EdgeDropPanelWidening(benchmark::State& state) {
  const int ratio = int(state.range(0));
  EdgeDropModel model;
  model.state = EdgeDropModel::State::ready();
  QWidget panel;
  panel.setAttribute(Qt::WA_DontShowOnScreen);
  panel.setAttribute(Qt::WA_TranslucentBackground);
  EdgeDropView view(model, &panel);
  panel.resize(int(EdgeDropController::cardWidth), 1050);
  panel.show();
  QCoreApplication::processEvents();
  QImage frame = bench::frameFor(panel, ratio);
  int n = 5;  // the first frame halfway
  bench::renderFrames(state, panel, frame, [&] {
    // 12 frames from the strip to the whole card, then again.
    const double t = double(++n % 12) / 11;
    panel.resize(int(EdgeDropController::stripWidth + t * (EdgeDropController::cardWidth - EdgeDropController::stripWidth)), 1050);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
  });
  bench::keepFrame(QStringLiteral("edge-drop-widening-%1x").arg(ratio));
}

}  // namespace

BENCHMARK(BM_NotchOpeningForADrop)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->Repetitions(3)->ReportAggregatesOnly(true);
BENCHMARK(BM_EdgeDropPanelWidening)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->Repetitions(3)->ReportAggregatesOnly(true);
BENCHMARK(BM_ClosedPillNowPlaying)->ArgsProduct({{1, 2}, {0, 1}})->Unit(benchmark::kMillisecond)->Repetitions(3)->ReportAggregatesOnly(true);
BENCHMARK(BM_PillHUDAppearing)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->Repetitions(3)->ReportAggregatesOnly(true);
BENCHMARK(BM_PillBatteryAlertChanging)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->Repetitions(3)->ReportAggregatesOnly(true);
BENCHMARK(BM_AccessoryCardFrame)->ArgsProduct({{1, 2}, {0, 1}})->Unit(benchmark::kMillisecond)->Repetitions(3)->ReportAggregatesOnly(true);
BENCHMARK(BM_EdgeHUDAppearing)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->Repetitions(3)->ReportAggregatesOnly(true);
