// One frame of the lock-screen widgets panel over the wallpaper of a
// 1512 × 982 screen at 2x (at rest and mid-transition), of the lyrics column
// alone, of the clock and of the "aurora" backdrop. The goal is at most 4 ms each (median), a quarter
// of a 60 Hz frame.

#include "BenchmarkImages.h"
#include "FrameRendering.h"

#include "Zazur/lockscreen/LockBackdrop.h"
#include "Zazur/lockscreen/LockClockView.h"
#include "Zazur/lockscreen/LockPanel.h"
#include "Zazur/lockscreen/LockScreenLayouts.h"
#include "Zazur/lockscreen/SystemLockScreenWidgetsView.h"
#include "Zazur/lyrics/LockLyricsView.h"
#include "Zazur/notch/NotchViewModel.h"
#include "Zazur/shell/SettingsStore.h"
#include "Zazur/weather/WallpaperPicture.h"
#include "platform/SimulatedLockScreen.h"
#include "platform/SkyLightBridge.h"
#include "platform/UserDefaults.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>


using namespace zazur;

namespace {

const char* lrc =
    "[00:08.00]Vai minha tristeza\n[00:12.00]E diz a ela que sem ela não pode ser\n"
    "[00:17.00]Diz-lhe numa prece\n[00:21.00]Que ela regresse\n[00:24.00]Porque eu não posso mais sofrer\n"
    "[00:29.00]Chega de saudade\n[00:33.00]A realidade é que sem ela não há paz\n[00:38.00]Não há beleza\n"
    "[00:42.00]É só tristeza e a melancolia\n[00:46.00]Que não sai de mim, não sai de mim, não sai\n"
    "[00:52.00]Mas se ela voltar\n[00:55.00]Se ela voltar, que coisa linda\n[00:59.00]Que coisa louca\n"
    "[01:03.00]Pois há menos peixinhos a nadar no mar\n[01:08.00]Do que os beijinhos que eu darei na sua boca\n";

NowPlaying reading(const Clock& clock) {
  NowPlaying np;
  np.track = {QStringLiteral("Chega de Saudade"), QStringLiteral("João Gilberto"), QStringLiteral("Chega de Saudade"), 198};
  np.state = PlaybackState::playing;
  np.position = 30;
  np.observedAt = clock.now();
  np.syncedLyrics = SyncedLyrics::fromLRC(QString::fromUtf8(lrc));
  np.artworkData = bench::gradientArtwork(QColor(240, 130, 60), QColor(60, 20, 80));
  return np;
}

QImage wallpaper(QSize size) {
  QImage image(size, QImage::Format_ARGB32_Premultiplied);
  QPainter p(&image);
  QLinearGradient g(0, 0, 0, size.height());
  g.setColorAt(0, QColor(28, 36, 84));
  g.setColorAt(1, QColor(236, 140, 104));
  p.fillRect(image.rect(), g);
  return image;
}

using bench::renderFrames;
using bench::Under;

// The widgets panel of a 1512 × 982 screen with the status row, the player
// and its lyrics, over the wallpaper under the band, at 2x.
struct WidgetsPanel {
  ManualClock clock;
  platform::InMemoryUserDefaults defaults;
  SettingsStore settings{defaults};
  std::unique_ptr<NotchViewModel> vm;
  SystemLockScreenState lockState;
  std::unique_ptr<SystemLockScreenWidgetsView> view;
  QImage background, frame;

  WidgetsPanel() {
    settings.lockScreenPreset = LockScreenPreset::clear;
    vm = std::make_unique<NotchViewModel>(NotchViewModel::Dependencies{.settings = settings, .clock = clock});
    vm->nowPlaying = reading(clock);
    auto weather = std::make_shared<WeatherSnapshot>();
    weather->temperature = 23;
    vm->weather = std::shared_ptr<const WeatherSnapshot>(weather);
    lockState.status = LockScreenStatus{PowerStatus{76, false, false}, std::nullopt, true, QStringLiteral("Dormir")};
    const QRectF band = LockScreenLayouts::bandFrame({0, 0, 1512, 982});
    view = std::make_unique<SystemLockScreenWidgetsView>(*vm, lockState, clock);
    view->setAttribute(Qt::WA_DontShowOnScreen);
    view->resize(band.size().toSize());
    view->show();
    // The widgets come in as they show.
    lockState.isVisible = true;
    view->refresh();
    QCoreApplication::processEvents();
    // The widgets panel covers the band: each frame is the wallpaper under
    // the band with the view over it.
    const QPoint at(int(band.x()), int(982 - band.bottom()));  // the band's top left, y down
    // The wallpaper as the lock screen holds it: decoded opaque, at the
    // screen's pixel ratio, so it lies pixel for pixel under the panel.
    const QImage screen = wallpaper(QSize(3024, 1964)).convertToFormat(QImage::Format_RGB32);
    background = screen.copy(QRect(at * 2, view->size() * 2));
    background.setDevicePixelRatio(2);
    frame = QImage(view->size() * 2, QImage::Format_ARGB32_Premultiplied);
    frame.setDevicePixelRatio(2);
  }
  // Every motion settled.
  void settle() {
    clock.advance(5);
    view->refresh();
    QCoreApplication::processEvents();
  }
};

// At rest, the clock moving on by a 60 Hz frame each time.
void BM_LockWidgetsFrameOverWallpaper(benchmark::State& state) {
  WidgetsPanel panel;
  panel.settle();
  renderFrames(state, *panel.view, panel.frame, [&] { panel.clock.advance(1.0 / 60); }, &panel.background);
}

// Mid-transition, every frame the same instant: 0.1 s into the widgets
// coming in (the row, the player and the lyrics scaled and faded as
// layers), or 0.15 s into the lyrics column sliding in beside the player.
void BM_LockWidgetsFrameMidTransition(benchmark::State& state) {
  WidgetsPanel panel;
  if (state.range(0) == 1) {
    panel.settings.lyricsOnLockScreen = false;
    panel.settle();
    panel.lockState.toggleLyrics(false);
    panel.view->refresh();
    panel.clock.advance(0.15);
  } else {
    panel.clock.advance(0.1);
  }
  panel.view->refresh();  // lays out that instant's frame
  renderFrames(state, *panel.view, panel.frame, [] {}, &panel.background);
}

void BM_LockLyricsColumnFrame(benchmark::State& state) {
  ManualClock clock;
  const NowPlaying np = reading(clock);
  LockLyricsView::Options options;
  options.fontSize = 26.5;
  LockLyricsView view(*LyricsTimeline::from(np), np, options, clock);
  view.setAttribute(Qt::WA_DontShowOnScreen);
  view.resize(560, 390);
  view.show();
  QCoreApplication::processEvents();
  QImage frame(QSize(1120, 780), QImage::Format_ARGB32_Premultiplied);
  frame.setDevicePixelRatio(2);
  renderFrames(state, view, frame, [&] { clock.advance(1.0 / 60); });
}

}  // namespace

BENCHMARK(BM_LockWidgetsFrameOverWallpaper)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
// 0: the widgets coming in; 1: the lyrics column sliding in.
BENCHMARK(BM_LockWidgetsFrameMidTransition)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_LockLyricsColumnFrame)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

namespace {

// The lock clock over its piece of the wallpaper (the top of a 1512 × 982
// screen at 2x), with depth; the time moves on by a 60 Hz frame each time.
void BM_LockClockFrame(benchmark::State& state) {
  ManualClock clock;
  platform::InMemoryUserDefaults defaults;
  SettingsStore settings(defaults);
  settings.lockClockEnabled = true;
  settings.lockClockDepth = true;
  NotchViewModel vm(NotchViewModel::Dependencies{.settings = settings, .clock = clock});
  SystemLockScreenState lockState;
  lockState.isVisible = true;
  LockClockState clockState(QDateTime(QDate(2026, 12, 27), QTime(9, 41)));
  const QSize size(1512, 300);
  auto picture = std::make_shared<WallpaperPicture>();
  picture->piece = wallpaper(size * 2).convertToFormat(QImage::Format_RGB32);  // as decoded
  QImage subject(size * 2, QImage::Format_ARGB32_Premultiplied);
  subject.fill(Qt::transparent);
  {
    QPainter p(&subject);
    p.fillRect(QRect(0, 400, 3024, 200), QColor(22, 26, 52));
  }
  picture->subject = subject;
  clockState.picture = std::shared_ptr<const WallpaperPicture>(picture);
  clockState.screenHeight = 982;
  LockClockView view(vm, clockState, lockState);
  view.setAttribute(Qt::WA_DontShowOnScreen);
  view.resize(size);
  view.show();
  QCoreApplication::processEvents();
  QImage frame(size * 2, QImage::Format_ARGB32_Premultiplied);
  frame.setDevicePixelRatio(2);
  // Opaque: the wallpaper's piece covers it.
  renderFrames(
      state, view, frame,
      [&] {
        clock.advance(1.0 / 60);
        clockState.now = clockState.now().addMSecs(16);
      },
      nullptr, Under::lastFrame);
}

// The "aurora" backdrop over a whole 1512 × 982 screen at 2x, the motion
// moving on by a 60 Hz frame each time (a new picture every frame).
void BM_LockAuroraBackdropFrame(benchmark::State& state) {
  ManualClock clock;
  const NowPlaying np = reading(clock);
  LockMotionBackdrop view(clock);
  view.setAttribute(Qt::WA_DontShowOnScreen);
  view.resize(1512, 982);
  view.show();
  view.update(np.artworkData, false);
  QCoreApplication::processEvents();
  QImage frame(QSize(3024, 1964), QImage::Format_ARGB32_Premultiplied);
  frame.setDevicePixelRatio(2);
  renderFrames(state, view, frame, [&] { clock.advance(1.0 / 60); }, nullptr, Under::lastFrame);
}

// The backdrop's panel fading in over the lock screen (at half its alpha),
// hosted in the lock screen's window as on this machine: the "aurora" under
// the panel's fade, over the wallpaper the window shows, with the login
// interface over them, on a 1512 × 982 screen at 2x.
void BM_LockBackdropPanelFading(benchmark::State& state) {
  ManualClock clock;
  const NowPlaying np = reading(clock);
  QTemporaryDir folder;
  const QString file = folder.filePath(QStringLiteral("wallpaper.png"));
  wallpaper(QSize(3024, 1964)).save(file);
  auto screens = std::make_shared<platform::SimulatedScreens>();
  auto pictures = std::make_shared<platform::SimulatedDesktopPictures>();
  pictures->pictures[1] = QUrl::fromLocalFile(file);
  auto* backdrop = new LockMotionBackdrop(clock);
  auto panel = std::make_unique<LockPanel>(backdrop, screens);
  platform::SimulatedLockScreen lockScreen(
      {std::make_shared<platform::SimulatedSession>(), screens, pictures, [](const QString&) { return false; }});
  platform::SkyLightBridge space(lockScreen.entryPoints(), lockScreen.windowReader());
  lockScreen.lock();
  // Placed as the widgets controller places it, then half faded in.
  panel->setFrame(screens->screens().front().frame);
  panel->setAlpha(0);
  panel->orderFrontRegardless();
  if (!space.prepare(panel.get(), platform::LockScreenLayer::belowLoginInterface)) {
    state.SkipWithError("the lock screen hosts no window");
    return;
  }
  panel->setAlpha(0.5);
  backdrop->update(np.artworkData, false);
  QCoreApplication::processEvents();
  QWidget& window = *lockScreen.window();
  QImage frame(window.size() * 2, QImage::Format_ARGB32_Premultiplied);
  frame.setDevicePixelRatio(2);
  // The window is opaque: each frame is drawn over the last.
  renderFrames(state, window, frame, [&] { clock.advance(1.0 / 60); }, nullptr, Under::lastFrame);
}

}  // namespace

BENCHMARK(BM_LockBackdropPanelFading)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_LockClockFrame)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_LockAuroraBackdropFrame)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
