// Painting one frame of the notch at 2x device pixel ratio, so that we know
// the budget left for 60 frames a second (16.7 ms).

#include "BenchmarkImages.h"
#include "BenchmarkTrack.h"

#include "Zazur/aiusage/AIUsagePageView.h"
#include "Zazur/aiusage/AIUsagePresentationStore.h"
#include "Zazur/notch/NotchRootView.h"
#include "Zazur/notch/NotchViewBinding.h"
#include "Zazur/notch/NotchViewModel.h"
#include "Zazur/nowplaying/PlayerPageFactory.h"
#include "Zazur/shell/SettingsStore.h"
#include "Zazur/tray/TrayPageView.h"
#include "Zazur/tray/TrayStore.h"
#include "Zazur/weather/WeatherPageView.h"
#include "core/shell/Json.h"
#include "core/tray/Tray.h"
#include "platform/UserDefaults.h"

#include <QCoreApplication>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <QUuid>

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

// The real pages over a view model with content on every page: a track
// with artwork, two AI accounts, the weather and four tray files.
struct PagesWithContent {
  explicit PagesWithContent(bool glass) {
    settings.liquidGlassNotch = glass;
    settings.fileTrayEnabled = true;
    fillTray();
    tray = std::make_unique<TrayStore>(trayFolder.path());
    WeatherSnapshot w;
    w.temperature = 23.4;
    w.high = 27;
    w.low = 16;
    w.condition = WeatherCondition::partlyCloudy;
    w.locationName = QStringLiteral("São Paulo");
    w.uvIndex = 6;
    w.windSpeed = 14;
    for (int i = 0; i < 6; ++i)
      w.hourly.push_back({clock.now().addSecs(3600 * (i + 1)), 23.0 - i, w.condition, true, 10 * i});
    weather = std::make_shared<const WeatherSnapshot>(w);
    aiUsage.snapshots() = accounts();
    model = std::make_unique<NotchViewModel>(NotchViewModel::Dependencies{
        .settings = settings, .clock = clock, .tray = tray.get(), .weather = &weather, .aiUsageStore = &aiUsage});
    QCoreApplication::processEvents();
    clock.advance(1);
    model->receive(track());
    addPlayerPages(pages, *model, nullptr, nullptr);
    addAIUsagePage(pages, *model);
    addWeatherPage(pages, *model);
    addTrayPage(pages, *model, *tray);
  }

  NotchViewState state(ExpandedPage page) {
    model->page = page;
    model->isExpanded = true;
    return makeNotchViewState(*model, NotchViewReadings{}, false);
  }

  NowPlaying track() {
    QImage art(600, 600, QImage::Format_RGB32);
    art.fill(QColor(200, 90, 60));
    return bench::playingTrack(clock, bench::pngBytes(art));
  }

  std::vector<AIProviderSnapshot> accounts() {
    using D = AIUsageWindowDescriptor;
    const QDateTime now = clock.now();
    const auto account = [&](AIProviderKind kind, double session, double weekly, const char* plan) {
      const bool claude = kind == AIProviderKind::claude;
      return AIProviderSnapshot(rawValue(kind), kind, std::nullopt, QString::fromLatin1(plan), std::nullopt,
                                std::nullopt, std::nullopt, std::nullopt, AIProviderStatus::ok(),
                                {AIUsageWindow("session", claude ? D::claudeSession() : D::codexSession(300), session,
                                               now.addSecs(5400), {}, {}),
                                 AIUsageWindow("weekly", claude ? D::claudeWeeklyAll() : D::codexWeekly(7), weekly,
                                               now.addDays(3), {}, {})},
                                std::nullopt, std::nullopt, now);
    };
    return {account(AIProviderKind::claude, 0.42, 0.18, "Max"), account(AIProviderKind::codex, 0.77, 0.35, "Plus")};
  }

  void fillTray() {
    std::vector<TrayItem> items;
    const QStringList names = {"Praia.png", "Relatório trimestral de vendas 2025.pdf", "notas.txt", "capa.jpg"};
    for (int i = 0; i < names.size(); ++i) {
      const QString path = trayFolder.filePath(names[i]);
      QFile f(path);
      (void)f.open(QIODevice::WriteOnly);
      items.push_back({QUuid::createUuid(), names[i], names[i], 1000 * (i + 1), clock.now().addSecs(i),
                       TrayStore::kind(path)});
    }
    (void)writeFileAtomically(trayFolder.filePath(QStringLiteral("index.json")), Tray::encodeIndex(items));
  }

  ManualClock clock;
  platform::InMemoryUserDefaults defaults;
  SettingsStore settings{defaults};
  QTemporaryDir trayFolder;
  std::unique_ptr<TrayStore> tray;
  WeatherFeed weather;
  AIUsagePresentationStore aiUsage;
  std::unique_ptr<NotchViewModel> model;
  NotchPageFactory pages;
};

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
  PagesWithContent content(glass);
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
