/*
 * Builds one self-contained fixture for benchmarks that need a filled notch. The constructor
 * writes the tray folder to disk, opens the store on it, fills the weather and account sources,
 * and only then creates the view model that is handed them all. The track goes in last, and the
 * page factory is filled over the finished model. Callers then ask for the view state of a chosen
 * page, and everything shares one manual clock, so times move only when a benchmark advances it.
 */
#pragma once
// The notch's real pages over a view model with content on every page: a
// track with artwork, two AI accounts, the weather and four tray files.

#include "BenchmarkImages.h"
#include "BenchmarkTrack.h"

#include "Zazur/aiusage/AIUsagePageView.h"
#include "Zazur/aiusage/AIUsagePresentationStore.h"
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
#include <QTemporaryDir>
#include <QUuid>

namespace zazur::bench {

struct PagesWithContent {
  explicit PagesWithContent(bool glass) {
    settings.liquidGlassNotch = glass;
    settings.fileTrayEnabled = true;
    // The files and their index must be on disk before the store is constructed on the same
    // folder.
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
    // Six hours follow the current one: i = 0 is one hour ahead at 23.0 degrees, i = 5 is six
    // hours ahead at 18.0.
    for (int i = 0; i < 6; ++i)
      w.hourly.push_back({clock.now().addSecs(3600 * (i + 1)), 23.0 - i, w.condition, true, 10 * i});
    weather = std::make_shared<const WeatherSnapshot>(w);
    aiUsage.snapshots() = accounts();
    // The model is given addresses of members of this object, so the fixture has to stay where it
    // was built while the model is in use.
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

  // Changes the shared model as well as reading it: the page stays selected and the notch expanded
  // after the call.
  NotchViewState state(ExpandedPage page) {
    model->page = page;
    model->isExpanded = true;
    return makeNotchViewState(*model, NotchViewReadings{}, false);
  }

  NowPlaying track() {
    QImage art(600, 600, QImage::Format_RGB32);
    art.fill(QColor(200, 90, 60));
    return playingTrack(clock, pngBytes(art));
  }

  // Runs before the constructor advances the clock, so the accounts are stamped one second earlier
  // than the track.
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

  // Creates empty files; the 1000 to 4000 written to the index are made up, not measured from
  // disk.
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

  // Members are destroyed in reverse order, so the pages and the model go before the stores,
  // settings and clock they were built on.
  ManualClock clock;
  platform::InMemoryUserDefaults defaults;
  SettingsStore settings{defaults};
  // Removes the folder when destroyed, which happens after the store declared below it is gone.
  QTemporaryDir trayFolder;
  std::unique_ptr<TrayStore> tray;
  WeatherFeed weather;
  AIUsagePresentationStore aiUsage;
  std::unique_ptr<NotchViewModel> model;
  NotchPageFactory pages;
};

}  // namespace zazur::bench
