#include "Zazur/shell/AppDelegate.h"

#include "VizelFaceID/host/VizelFaceID.h"
#include "Zazur/phonelink/CatchPairingView.h"
#include "Zazur/portal/PortalEffectPicker.h"
#include "Zazur/portal/PortalPreviewWallpaper.h"

#include "Zazur/aiusage/AIUsagePageView.h"
#include "Zazur/aiusage/AIUsagePane.h"
#include "Zazur/settings/SettingsView.h"
#include "Zazur/audio/AudioOutputMonitor.h"
#include "Zazur/audio/VolumeMonitor.h"
#include "Zazur/nowplaying/AppleScriptPlayerSource.h"
#include "Zazur/nowplaying/ArtworkPalette.h"
#include "Zazur/nowplaying/MediaAdapterPlayerSource.h"
#include "Zazur/nowplaying/PlayerPageFactory.h"
#include "Zazur/nowplaying/RemoteArtworkProvider.h"
#include "Zazur/shell/AppInfo.h"
#include "Zazur/tray/TrayPageView.h"
#include "Zazur/weather/WeatherPageView.h"
#include "Zazur/shell/LegacyFaceIDCleanup.h"
#include "Zazur/system/BrightnessMonitor.h"
#include "Zazur/system/MagicPeripheralMonitor.h"
#include "Zazur/system/PowerSourceMonitor.h"
#include "platform/MprisNowPlayingFramework.h"
#include "platform/NetworkSession.h"
#include "platform/phonelink/ComputerName.h"
#include "core/lockscreen/LockAwakePolicy.h"
#include "core/shell/Log.h"
#include "core/shell/NotificationCenter.h"
#include "core/shell/MainThread.h"

#include <QCoreApplication>
#include <QDir>
#include <QGuiApplication>
#include <QPalette>
#include <QPointer>

namespace zazur {

namespace {
const Logger& log() {
  static const Logger logger("App");
  return logger;
}

// The first output device the system reports as the default.
std::optional<OutputDeviceInfo> defaultOutputDevice(const std::shared_ptr<platform::CoreAudio>& audio) {
  for (const auto& device : CoreAudioOutput(audio).outputDevices())
    if (device.isDefault) return OutputDeviceInfo{device.name, device.symbolName};
  return std::nullopt;
}
}  // namespace

AppDelegate::AppDelegate(platform::System system) : AppDelegate(std::move(system), Options{}) {}

AppDelegate::AppDelegate(platform::System system, Options options)
    : system_(std::move(system)), options_(std::move(options)) {
  Clock& clock = options_.clock;
  // 1. The settings over the standard user defaults.
  settings_ = std::make_unique<SettingsStore>(*system_.defaults);
  // 2. The one Accessibility permission.
  accessibility_ = std::make_unique<AccessibilityPermission>(*system_.accessibilityTrust, clock);
  // 3. The weather service, over the shared network session.
  weatherService_ = std::make_unique<WeatherService>(WeatherService::Dependencies{
      platform::sharedNetworkSession(), *system_.location, *system_.geocoder, clock});
  // 4. Focus, AirPods, listening mode, display brightness.
  focusMonitor_ = std::make_unique<FocusMonitor>(clock);
  airPodsMonitor_ = std::make_unique<AirPodsMonitor>(system_.bluetooth, clock);
  listeningModeMonitor_ = std::make_unique<ListeningModeMonitor>(system_.bluetooth, clock);
  displayBrightness_ = std::make_unique<DisplayBrightness>(system_.displayServices);
  // 5.
  isIslandArtworkOpen_ = false;
  // 6. The session lock observer.
  sessionLock_ = std::make_unique<SessionLockObserver>(system_.session, clock);
  // 7. The two keep-display-awake assertions, not held.
  displayAwake_ = std::make_unique<DisplayAwakeAssertion>(system_.power);
  lockAwake_ = std::make_unique<DisplayAwakeAssertion>(system_.power);
  // 8. The level meter.
  audioLevels_ = std::make_unique<AudioLevelMonitor>(system_.coreAudio, system_.audioTaps, clock);
  // 9. The synced-lyrics and music-video services over the shared network
  // session.
  LRCLibClient::Options lyrics;
  if (options_.lyricsURL.isValid()) lyrics.baseURL = options_.lyricsURL;
  syncedLyrics_ = std::make_unique<SyncedLyricsService>(LRCLibClient(&platform::sharedNetworkSession(), lyrics));
  musicVideo_ = std::make_unique<MusicVideoService>(MusicVideoClient(&platform::sharedNetworkSession()));
  // 10. The equalizer engine.
  equalizer_ = std::make_unique<PerAppEQEngine>(system_.coreAudio, system_.audioTaps, clock);
  // 11. The updater, when the information dictionary names a feed.
  const QVariantMap info = options_.info ? *options_.info
                                         : AppInfo::infoDictionary().value_or(QJsonObject()).toVariantMap();
  const QString running = options_.version ? options_.version() : AppInfo::version();
  auto makeFramework = system_.updateFramework;
  updater_ = AppUpdater::forReleaseBuild(
      info,
      [makeFramework, running](const QVariant& feed) -> std::unique_ptr<platform::UpdateFramework> {
        return makeFramework ? makeFramework(feed, running) : nullptr;
      },
      {clock, *system_.session, *system_.idleTime, *system_.workspace, *system_.power});
  // 12. No subscriptions, features not started, no keep-awake limit.
  featuresStarted_ = false;
  isDisplayAwakeWanted_ = false;
  // 13. One AppleScript runner for both player sources.
  auto runner = std::make_shared<AppleScriptRunner>(system_.scriptHost);
  auto liked = std::make_shared<LikedTracksStore>(system_.defaults);  // the one store, shared by all sources
  // 14. The Music source, then the Spotify source.
  AppleScriptPlayerSource::Configuration music;
  music.player = MediaPlayer::music;
  music.secondsPerDurationUnit = 1.0;
  music.artworkProvider = std::make_shared<MusicArtworkProvider>(runner);
  music.lyricsProvider = std::make_shared<MusicLyricsProvider>(runner);
  music.favoriteExpression = QStringLiteral("favorited of t");
  AppleScriptPlayerSource::Configuration spotify;
  spotify.player = MediaPlayer::spotify;
  spotify.secondsPerDurationUnit = 0.001;  // Spotify reports milliseconds
  spotify.artworkReferenceExpression = QStringLiteral("artwork url of t");
  spotify.artworkProvider = std::make_shared<RemoteArtworkProvider>();
  auto musicSource = std::make_shared<AppleScriptPlayerSource>(music, runner, liked, system_.applications, clock);
  auto spotifySource = std::make_shared<AppleScriptPlayerSource>(spotify, runner, liked, system_.applications, clock);
  // 15. The universal source, 16. the now-playing service.
  nowPlayingService_ = std::make_unique<NowPlayingService>(
      std::vector<std::shared_ptr<NowPlayingSource>>{musicSource, spotifySource},
      universalMediaSource(system_, liked, clock), clock);
}

std::shared_ptr<NowPlayingSource> AppDelegate::universalMediaSource(const platform::System& system,
                                                                    std::shared_ptr<LikedTracksStore> likedTracks,
                                                                    Clock& clock) {
  // A desktop player's https artwork (Spotify's covers) comes through the
  // remote-artwork rules, on the now-playing queue.
  if (auto* mpris = dynamic_cast<platform::MprisNowPlayingFramework*>(system.nowPlayingFramework.get()))
    mpris->setRemoteArtworkFetcher([provider = std::make_shared<RemoteArtworkProvider>()](const QString& url) {
      return provider->artwork(url);
    });
  auto remote = std::make_shared<MediaRemotePlayerSource>(system.nowPlayingFramework, likedTracks,
                                                          system.applications, clock);
  if (auto paths = MediaAdapterProcess::Paths::bundled())
    return std::make_shared<MediaAdapterPlayerSource>(std::make_unique<MediaAdapterProcess>(*paths, clock), remote,
                                                      likedTracks, system.applications, clock);
  return remote;
}

AppDelegate::~AppDelegate() {
  cancellables_.clear();
  nowPlayingService_.reset();
  launchWindows_.reset();
  statusItem_.reset();
  notchWindow_.reset();
  viewModel_.reset();
  trayStore_.reset();
}

std::optional<Track> AppDelegate::lyricsTrack(const std::optional<NowPlaying>& reading) {
  // Another application's reading has no lyrics; a media player of the
  // desktop's own does, as the two players do.
  if (!reading || (reading->sourceName && !reading->desktopPlayer)) return std::nullopt;
  return reading->track;
}

std::optional<NowPlaying> AppDelegate::mergedReading(const std::optional<NowPlaying>& reading,
                                                     const std::optional<SyncedLyricsService::Entry>& entry) {
  if (!reading) return std::nullopt;
  if (entry && entry->track == reading->track) return reading->with(entry->lyrics);
  return reading;
}

bool AppDelegate::isPlaying() const {
  const auto& reading = nowPlayingService_->nowPlaying();
  return reading && reading->state == PlaybackState::playing;
}

std::vector<OverlayEventSource*>& AppDelegate::overlaySources() {
  if (!overlaySources_) {
    Clock& clock = options_.clock;
    // The order is also the start and stop order.
    auto volume = std::make_unique<VolumeMonitor>(system_.coreAudio);
    auto brightness = std::make_unique<BrightnessMonitor>(*displayBrightness_, clock);
    auto power = std::make_unique<PowerSourceMonitor>(system_.power);
    auto output = std::make_unique<AudioOutputMonitor>(system_.coreAudio);
    auto lowPower = std::make_unique<LowPowerModeMonitor>(system_.power);
    auto peripherals = std::make_unique<MagicPeripheralMonitor>(system_.peripherals, system_.power, clock);
    overlaySources_ = std::vector<OverlayEventSource*>{
        volume.get(),          brightness.get(),           power.get(),  focusMonitor_.get(),
        airPodsMonitor_.get(), listeningModeMonitor_.get(), output.get(), lowPower.get(),
        peripherals.get()};
    ownedOverlaySources_.push_back(std::move(volume));
    ownedOverlaySources_.push_back(std::move(brightness));
    ownedOverlaySources_.push_back(std::move(output));
    ownedOverlaySources_.push_back(std::move(power));
    ownedOverlaySources_.push_back(std::move(lowPower));
    ownedOverlaySources_.push_back(std::move(peripherals));
  }
  return *overlaySources_;
}

MediaKeyInterceptor& AppDelegate::mediaKeys() {
  if (!mediaKeys_) {
    // While the screen is locked every media key goes to the system.
    auto session = system_.session;
    auto trust = system_.accessibilityTrust;
    mediaKeys_ = std::make_unique<MediaKeyInterceptor>(
        system_.eventTaps, std::make_unique<VolumeControl>(system_.coreAudio), *displayBrightness_,
        [session] { return SessionState::isScreenLocked(*session); },
        [trust] { return trust && trust->isProcessTrusted(); });
  }
  return *mediaKeys_;
}

NotchViewReadings AppDelegate::notchReadings() {
  NotchViewReadings readings;
  // The collapsed pill shows the temperature and the condition's symbol.
  readings.weather = [](const WeatherSnapshot& w) {
    return std::optional<NotchWeather>(NotchWeather{w.temperature, w.condition, w.isDay});
  };
  return readings;
}

// The AI usage service, built on first use: three queries that read the
// settings at each call, the standard user defaults and the default cache.
AIUsageService& AppDelegate::aiUsageService() {
  if (!aiUsageService_) {
    SettingsStore* settings = settings_.get();
    AIUsageServiceEnvironment environment = options_.aiUsage;
    if (!environment.clock) environment.clock = &options_.clock;
    if (!environment.workspace) environment.workspace = system_.workspace.get();
    if (!environment.power) environment.power = system_.power.get();
    aiUsageService_ = std::make_unique<AIUsageService>(
        [settings] { return settings->aiUsageEnabled(); }, [settings] { return settings->enabledAIProviders(); },
        [settings] { return settings->hiddenAIAccountIDs(); }, *system_.defaults, std::nullopt,
        std::move(environment));
  }
  return *aiUsageService_;
}

// What every AI usage view holds: the service's three values and its seven
// actions, each holding the service weakly.
AIUsagePresentationStore& AppDelegate::aiUsagePresentation() {
  if (!aiUsagePresentation_) {
    AIUsageService& service = aiUsageService();
    QPointer<AIUsageService> weak = &service;
    AIUsageActions actions;
    actions.refreshIfDue = [weak] {
      if (weak) weak->refreshIfDue(90);
    };
    actions.refreshNow = [weak] {
      if (weak) weak->refreshNow();
    };
    actions.requestAccess = [weak](const QString& id) {
      if (weak) weak->requestAccess(id);
    };
    actions.openApp = [weak](AIProviderKind kind) { return weak && weak->openApp(kind); };
    actions.accountInfo = [weak](const QString& id) -> std::optional<AIUsageAccountDisplayInfo> {
      if (!weak) return std::nullopt;
      const auto info = weak->accountInfo(id);
      if (!info) return std::nullopt;
      return AIUsageAccountDisplayInfo{info->label, info->plan, weak->isManagedSession(id)};
    };
    actions.addAccount = [weak](AIProviderKind kind) {
      if (!weak) return AIUsageAddAccountResult::failed(QStringLiteral("Consumo de IA desligado."));
      const auto outcome = weak->accountManager().addAccount(kind);
      switch (outcome.kind) {
        case AIAccountManager::Outcome::Case::unavailable: return AIUsageAddAccountResult::unavailable(outcome.message);
        case AIAccountManager::Outcome::Case::failed: return AIUsageAddAccountResult::failed(outcome.message);
        case AIAccountManager::Outcome::Case::loginStarted: return AIUsageAddAccountResult::loginStarted();
      }
      return AIUsageAddAccountResult::failed(outcome.message);
    };
    actions.removeAccount = [weak](const QString& id) {
      if (weak) weak->removeAccount(id);
    };
    aiUsagePresentation_ = std::make_unique<AIUsagePresentationStore>(service.snapshots, service.isRefreshing,
                                                                      service.lastUpdatedAt, std::move(actions));
  }
  return *aiUsagePresentation_;
}

std::function<QWidget*(QWidget*)> AppDelegate::aiUsagePaneFactory() {
  QPointer<AppDelegate> self = this;
  return [self](QWidget* parent) -> QWidget* {
    if (!self) return nullptr;
    return new AIUsagePane(*self->settings_, &self->aiUsagePresentation(), parent);
  };
}

std::function<QWidget*(QWidget*)> AppDelegate::portalEffectPickerFactory() {
  QPointer<AppDelegate> self = this;
  return [self](QWidget* parent) -> QWidget* {
    if (!self) return nullptr;
    // The picker's miniatures paint this desktop's picture.
    auto screens = self->system_.screens;
    PortalPreviewWallpaper::shared().setEnvironment(
        {[screens] { return screens ? screens->screens() : std::vector<platform::Screen>{}; },
         self->system_.desktopPictures, QDir::homePath(),
         [] { return QGuiApplication::palette().color(QPalette::Window).lightness() < 128; }});
    return new PortalEffectPicker(
        *self->settings_,
        [self](PortalStyle style, std::optional<QString> folder, double after) {
          if (self) self->playPortalDemo(style, folder.value_or(QString()), after);
        },
        parent);
  };
}

// Launching has finished: every feature is built and wired in the fixed order
// below, one named step each. A feature joining later adds its own step at
// the place its comment names.
void AppDelegate::startFeatures() {
  // 1.
  if (featuresStarted_) return;
  featuresStarted_ = true;

  buildTrayStore();                 // 2.
  publishNotchNowPlaying();         // 3.
  aiUsagePresentation();            // 4. (builds the AI usage service)
  buildNotchViewModel();            // 5.
  connectUpdater();                 // 6.
  showNotchWindow();                // 7.
  startEdgeHUD();                   // 8.
  buildLockScreenWidgets();         // 9.
  cleanUpLegacyFaceID();            // 10.
  startFaceUnlock();                // 11.
  buildLockIsland();                // 12., 13. S3
  startSessionLock();               // 14.
  buildReceivingSide();             // 15.
  buildPortalOverlay();             // 16. S9, S10, onPortal
  buildSendingSide();               // 17.
  buildStatusItem();                // 18.
  connectFaceUnlockMenu();
  followLockScreenLayout();         // 19. S13
  followHUDTakeover();              // 19. S14
  promptForAccessibility();         // 20.
  showLaunchWindows();              // 21.
  followKeepAwake();                // 22. S15, S16
  followLyricsAndMusicVideo();      //     S17, S18
  followLevelMeter();               //     S19
  followEqualizer();                //     S20, S21
  startNowPlaying();                // 23. S22
  startWeather();                   // 24. S23, S24
  followListeningMode();            // 25. S25
  followAIUsage();                  //     S26–S28, the reset subscription
  startAIUsage();                   // 26.
  startOverlaySources();            // 27.
  startReceiver();                  // 28.
  connectEdgeDropSent();            // 29.
  log().info(QStringLiteral("Features started"));
}

// 2. The tray store, over "Tray" in the Application Support folder.
void AppDelegate::buildTrayStore() {
  trayStore_ = std::make_unique<TrayStore>(TrayStore::defaultDirectory());
}

// 3. The notch's now-playing publisher: the latest reading, with the synced
// lyrics of the lyrics service's entry when that entry is for the reading's
// track.
void AppDelegate::publishNotchNowPlaying() {
  QPointer<AppDelegate> self = this;
  combineLatest<std::optional<NowPlaying>, std::optional<SyncedLyricsService::Entry>>(
      nowPlayingService_->nowPlaying, syncedLyrics_->current, cancellables_,
      [self](const std::optional<NowPlaying>& reading, const std::optional<SyncedLyricsService::Entry>& entry) {
        if (!self) return;
        // The poll repeats what is playing every few seconds: the notch
        // (and its repaint) hears only of a change.
        auto merged = mergedReading(reading, entry);
        const auto& shown = self->notchNowPlaying_();
        if (merged && shown && merged->continues(*shown)) return;
        if (!merged && !shown) return;
        self->notchNowPlaying_ = std::move(merged);
      });
}

// 5. The notch view model.
void AppDelegate::buildNotchViewModel() {
  QPointer<AppDelegate> self = this;
  FocusMonitor* focus = focusMonitor_.get();
  viewModel_ = std::make_unique<NotchViewModel>(NotchViewModel::Dependencies{
      .settings = *settings_,
      .clock = options_.clock,
      .audioLevels = &audioLevels_->levels,
      .audioLevelsActive = &audioLevels_->isActive,
      .tray = trayStore_.get(),
      .nowPlaying = &notchNowPlaying_,
      .weather = &weatherService_->snapshot,
      .isFocusActive = [focus] { return focus->isFocusActive(); },
      .commandHandler = [self](const PlayerCommand& command) {
        if (self) self->nowPlayingService_->send(command);
      },
      .aiUsageStore = aiUsagePresentation_.get(),
      .defaultOutput = defaultOutputDevice(system_.coreAudio),
      .artworkColor = [](const QByteArray& artwork) { return std::optional<QColor>(ArtworkPalette::color(artwork)); },
  });
}

// 6. The updater: S1, S2, the install action, announcements, checks.
void AppDelegate::connectUpdater() {
  if (!updater_) return;
  QPointer<AppDelegate> self = this;
  QPointer<NotchViewModel> viewModel = viewModel_.get();
  cancellables_ += updater_->availableVersion.subscribe(
      onMain<std::optional<QString>>(viewModel_.get(), [viewModel](const std::optional<QString>& v) {
        if (viewModel) viewModel->availableUpdate = v;
      }));
  cancellables_ += updater_->readyToInstallVersion.subscribe(
      onMain<std::optional<QString>>(viewModel_.get(), [viewModel](const std::optional<QString>& v) {
        if (viewModel) viewModel->readyUpdateVersion = v;
      }));
  viewModel_->installUpdate = [self] {
    if (self) self->installUpdate();
  };
  updater_->onUpdateFound = [viewModel](const QString& version) {
    if (viewModel) viewModel->offerUpdate(version);
  };
  updater_->startCheckingOnLaunchAndWake();
  updater_->startQuietInstall([self] { return self && self->isPlaying(); });
}

// 7. The notch window controller, shown, with the player page, its backdrop
// and the accessory card, the weather page and the tray page.
void AppDelegate::showNotchWindow() {
  NotchPageFactory pages;
  addPlayerPages(pages, *viewModel_, system_.coreAudio, system_.notchWindowing.get());
  addWeatherPage(pages, *viewModel_);
  addTrayPage(pages, *viewModel_, *trayStore_);
  addAIUsagePage(pages, *viewModel_);
  NotchViewReadings readings = notchReadings();
  const NotchViewModel* model = viewModel_.get();
  readings.aiHeadline = [model] { return aiUsageHeadline(*model); };
  notchWindow_ = std::make_unique<NotchWindowController>(
      *viewModel_, *settings_,
      NotchWindowController::Services{system_.screens, system_.eventMonitors, system_.notchWindowing,
                                      &options_.clock},
      std::move(pages), std::move(readings));
  notchWindow_->show();
}

// 8. The edge HUD, started.
void AppDelegate::startEdgeHUD() {
  edgeHUD_ = std::make_unique<EdgeHUDController>(*viewModel_, *settings_, *system_.screens,
                                                 system_.notchWindowing.get(), options_.clock);
  edgeHUD_->start();
}

// 10. The older face-unlock feature's data.
void AppDelegate::cleanUpLegacyFaceID() { LegacyFaceIDCleanup::run(*system_.defaults, *system_.keychain); }

// 14. S4, then the lock observer starts. updateLockWidgets(locked:) runs here
// with the lock-screen widgets.
void AppDelegate::startSessionLock() {
  QPointer<AppDelegate> self = this;
  cancellables_ += sessionLock_->isLocked.subscribe(skipFirst<bool>([self](const bool& locked) {
    if (self) self->lockStateChanged(locked);
  }));
  sessionLock_->start();
  updateLockWidgets(sessionLock_->isLocked());
}

// 15. The phone link's receiving side with S5–S8. The pairing code and this
// Mac's identity are made here once and shared with the sender. A code is
// made the first time receiving is switched on.
void AppDelegate::buildReceivingSide() {
  pairingCode_ = std::make_unique<CatchPairingCode>(system_.keychain);
  deviceIdentity_ = PlatformDevice::make(platform::computerName(), options_.version ? options_.version() : AppInfo::version());
  catchReceiver_ = std::make_unique<CatchReceiver>(
      *pairingCode_, deviceIdentity_,
      CatchReceiver::Dependencies{system_.defaults, system_.receivedItemActions, system_.serviceDirectory,
                                  system_.catchServer, &options_.clock});
  CatchReceiver* receiver = catchReceiver_.get();
  CatchPairingCode* pairing = pairingCode_.get();
  cancellables_ += settings_->catchEnabled.subscribe([receiver, pairing](const bool& enabled) {
    if (enabled) pairing->ensureCode();
    receiver->setEnabled(enabled);
  });
  cancellables_ += settings_->catchSaveFolder.subscribe(
      [receiver](const QString& path) { receiver->setSaveFolder(path); });
  cancellables_ += settings_->catchAfterReceiving.subscribe(
      [receiver](const CatchAfterReceiving& action) { receiver->setAfterReceiving(action); });
  cancellables_ += settings_->catchOpenLinks.subscribe([receiver](const bool& open) { receiver->setOpenLinks(open); });
}

// 16. The portal overlay with S9 and S10. S9: the style the phone is told
// (none while effects are off) and what the overlay shows follow the three
// portal settings together; S10: the save folder is the overlay's readable
// folder. The receiver's portal events run the overlay's five steps; a phone
// that keeps beginning gestures is held to a few presentations a minute.
void AppDelegate::buildPortalOverlay() {
  portalOverlay_ = std::make_unique<PortalOverlayController>(PortalOverlayController::Environment{
      options_.clock, system_.screens, system_.notchWindowing, announcer(), true});
  CatchReceiver* receiver = catchReceiver_.get();
  PortalOverlayController* overlay = portalOverlay_.get();
  combineLatest<bool, PortalStyle, bool>(
      settings_->portalEffectsOn, settings_->portalStyle, settings_->portalEffectOnMac, cancellables_,
      [receiver, overlay](const bool& on, const PortalStyle& style, const bool& onMac) {
        receiver->setPortalStyle(on ? std::optional<QString>(rawValue(style)) : std::nullopt);
        overlay->style = style;
        overlay->model().style = style;
        overlay->showsEffect = onMac;
        overlay->model().showsEffect = onMac;
      });
  cancellables_ += settings_->catchSaveFolder.subscribe(
      [overlay](const QString& path) { overlay->readableFolder = path; });
  QPointer<AppDelegate> self = this;
  receiver->onPortal = [self](const CatchPortalEvent& event) {
    if (!self || !self->portalOverlay_) return;
    if (event.is<CatchPortalEvent::Begin>() && !self->portalStarts_.admit(self->options_.clock.uptime())) {
      log().notice(QStringLiteral("Portal gesture dropped: too many in a minute"));
      return;
    }
    self->portalOverlay_->handle(event);
  };
}

// The portal's outcomes reach assistive technology through the one live region.
std::function<void(const QString&)> AppDelegate::announcer() {
  return [self = QPointer<AppDelegate>(this)](const QString& text) {
    if (self) self->announcer_.announce(text);
  };
}

PortalDemoPlayer& AppDelegate::portalDemo() {
  if (!portalDemo_)
    portalDemo_ = std::make_unique<PortalDemoPlayer>(PortalOverlayController::Environment{
        options_.clock, system_.screens, system_.notchWindowing, announcer(), true});
  return *portalDemo_;
}

void AppDelegate::playPortalDemo(PortalStyle style, const QString& readableFolder, double after) {
  portalDemo().play(style, readableFolder, after);
}

// 17. The sending side and the edge drop, with S11 and S12.
void AppDelegate::buildSendingSide() {
  phoneSender_ = std::make_unique<PhoneSender>(*pairingCode_, deviceIdentity_, system_.serviceDirectory);
  PhoneSender* sender = phoneSender_.get();
  edgeDrop_ = std::make_unique<EdgeDropController>(*sender, system_.eventMonitors, system_.screens,
                                                   system_.notchWindowing.get(), options_.clock);
  EdgeDropController* edgeDrop = edgeDrop_.get();
  combineLatest<bool, bool>(settings_->catchEnabled, settings_->portalSendEnabled, cancellables_,
                            [sender, edgeDrop](const bool& receiving, const bool& sending) {
                              const bool enabled = receiving && sending;
                              sender->setEnabled(enabled);
                              if (edgeDrop->isEnabled != enabled) {
                                edgeDrop->isEnabled = enabled;
                                edgeDrop->update();
                              }
                            });
  // S12: the haptic tap follows its setting.
  cancellables_ += settings_->portalHaptics.subscribe([edgeDrop](const bool& on) { edgeDrop->haptics = on; });
}

// 29. Items sent from the edge drop show as the notch's sent event.
void AppDelegate::connectEdgeDropSent() {
  QPointer<NotchViewModel> viewModel = viewModel_.get();
  edgeDrop_->onSent = [viewModel](int count) {
    if (viewModel) viewModel->handle(OverlayEvent::CatchSent{count});
  };
}

// 18. The status item.
void AppDelegate::buildStatusItem() {
  QPointer<AppDelegate> self = this;
  statusItem_ = std::make_unique<StatusItemController>(
      *settings_, *accessibility_, updater_.get(),
      StatusItemController::Environment{*system_.statusBar, *system_.workspace,
                                        [self] {
                                          if (self) self->terminate();
                                        },
                                        options_.version});
  statusItem_->playPortalDemo = [self](PortalStyle style, const QString& folder, double after) {
    if (self) self->playPortalDemo(style, folder, after);
  };
  statusItem_->makeSettingsView = [self]() -> QWidget* {
    if (!self || !self->statusItem_) return nullptr;
    return new SettingsView(self->settingsServices(), self->statusItem_->settingsNavigation());
  };
  // "Bloquear a tela" once a password can unlock the simulated lock screen.
  if (auto lockScreen = system_.lockScreen; lockScreen && lockScreen->canLock())
    statusItem_->lockScreen = [lockScreen] { lockScreen->lock(); };
}

SettingsServices AppDelegate::settingsServices() {
  SettingsServices services = settingsHosts;
  if (!services.aiUsagePane) services.aiUsagePane = aiUsagePaneFactory();
  if (!services.pairingView) services.pairingView = catchPairingViewFactory();
  if (!services.portalEffectPicker) services.portalEffectPicker = portalEffectPickerFactory();
  if (!services.equalizerStatus.status && equalizer_) {
    // The engine's per-player state as the equalizer pane reads it.
    PerAppEQEngine* engine = equalizer_.get();
    services.equalizerStatus.status = [engine](MediaPlayer player) -> std::optional<EqualizerStatus> {
      const auto& map = engine->status();
      const auto it = map.find(player);
      if (it == map.end()) return std::nullopt;
      using K = PerAppEQEngine::Status::Kind;
      using E = EqualizerStatus::Kind;
      const K kind = it->second.kind;
      const E mapped = kind == K::unavailable ? E::unavailable
                       : kind == K::off       ? E::off
                       : kind == K::neutral   ? E::neutral
                       : kind == K::waiting   ? E::waiting
                                              : E::active;
      return EqualizerStatus{mapped, it->second.message};
    };
    services.equalizerStatus.observe = [engine](std::function<void()> changed) {
      return engine->status.subscribe(skipFirst<PerAppEQEngine::StatusMap>(
          [changed](const PerAppEQEngine::StatusMap&) { changed(); }));
    };
  }
  if (statusItem_) {
    QPointer<StatusItemController> status = statusItem_.get();
    if (!services.showChanges)
      services.showChanges = [status] {
        if (status) status->showChanges();
      };
    if (!services.showAbout)
      services.showAbout = [status] {
        if (status) status->showAbout();
      };
  }
  services.settings = settings_.get();
  services.accessibility = accessibility_.get();
  services.workspace = system_.workspace.get();
  services.loginItems = system_.loginItem.get();
  services.updater = updater_.get();
  services.catchReceiver = catchReceiver_.get();
  services.pairingCode = pairingCode_.get();
  services.screens = system_.screens.get();
  services.clock = &options_.clock;
  return services;
}

// 19. S14: the HUD takeover follows the two replacement settings, the enabled
// kinds and the Accessibility trust (combine latest; the values are taken as
// delivered).
void AppDelegate::followHUDTakeover() {
  QPointer<AppDelegate> self = this;
  combineLatest<bool, bool, OverlayKindSet, bool>(
      settings_->replaceSystemHUD, settings_->replaceBrightnessHUD, settings_->enabledOverlays,
      accessibility_->isGranted, cancellables_,
      [self](const bool& replaceVolume, const bool& replaceBrightness, const OverlayKindSet& enabled,
             const bool& trusted) {
        if (self) self->updateHUDTakeover(replaceVolume, replaceBrightness, enabled, trusted);
      });
}

// 20. The Accessibility prompt.
void AppDelegate::promptForAccessibility() {
  if ((settings_->replaceSystemHUD() || settings_->replaceBrightnessHUD()) && !accessibility_->isGranted())
    accessibility_->prompt();
}

// 21. The launch windows.
void AppDelegate::showLaunchWindows() {
  QPointer<AppDelegate> self = this;
  launchWindows_ = std::make_unique<LaunchWindowsController>(
      *system_.defaults, *accessibility_,
      LaunchWindowsController::Environment{*system_.location, *system_.workspace, options_.version,
                                           options_.changelogPath, [self] {
                                             return self && self->statusItem_ &&
                                                    self->statusItem_->statusItem().isShownByDesktop();
                                           }});
  launchWindows_->showIfNeeded(settings_->isExistingInstall());
  if (statusItem_) {
    QPointer<LaunchWindowsController> launch = launchWindows_.get();
    statusItem_->onShowChanges = [launch] {
      if (launch) launch->showAllChanges();
    };
  }
}

// 22. S15: the lock-screen keep-awake assertion (and-ed with the playing flag
// of the now-playing reading). S16: keep the display awake.
void AppDelegate::followKeepAwake() {
  QPointer<AppDelegate> self = this;
  const auto lockAwakeChanged = [self] {
    postToMain(self, [self] {
      if (!self) return;
      self->lockAwake_->setEnabled(LockAwakePolicy::shouldHoldDisplay(
          self->settings_->lockScreenKeepAwake(), self->sessionLock_->isLocked(), self->isPlaying()));
    });
  };
  combineLatest<bool, bool>(settings_->lockScreenKeepAwake, sessionLock_->isLocked, cancellables_,
                            [lockAwakeChanged](const bool&, const bool&) { lockAwakeChanged(); });
  const auto displayAwakeChanged = [self] {
    postToMain(self, [self] {
      if (!self) return;
      const auto& s = *self->settings_;
      self->updateDisplayAwake(s.keepDisplayAwake() && (!s.keepAwakeOnlyWhilePlaying() || self->isPlaying()),
                               s.keepAwakeLimit());
    });
  };
  cancellables_ += settings_->keepDisplayAwake.subscribe([displayAwakeChanged](const bool&) { displayAwakeChanged(); });
  cancellables_ += settings_->keepAwakeOnlyWhilePlaying.subscribe(
      skipFirst<bool>([displayAwakeChanged](const bool&) { displayAwakeChanged(); }));
  cancellables_ += settings_->keepAwakeLimit.subscribe(
      skipFirst<KeepAwakeLimit>([displayAwakeChanged](const KeepAwakeLimit&) { displayAwakeChanged(); }));
  // The playing flag of the now-playing reading feeds S15 and S16.
  cancellables_ += nowPlayingService_->nowPlaying.subscribe(map<std::optional<NowPlaying>, bool>(
      [](const std::optional<NowPlaying>& r) { return r && r->state == PlaybackState::playing; },
      skipFirst<bool>(removeDuplicates<bool>([lockAwakeChanged, displayAwakeChanged](const bool&) {
        lockAwakeChanged();
        displayAwakeChanged();
      }))));
}

// S17: the synced lyrics follow the setting and the lyrics track. S18: the
// music video follows the music-video preset of the lock-screen widgets and
// the lyrics track. Both deliver on a later main-queue turn.
void AppDelegate::followLyricsAndMusicVideo() {
  QPointer<AppDelegate> self = this;
  // The lyrics track and whether the music video is wanted change only when
  // their value does.
  cancellables_ += nowPlayingService_->nowPlaying.subscribe(map<std::optional<NowPlaying>, std::optional<Track>>(
      lyricsTrack, removeDuplicates<std::optional<Track>>([self](const std::optional<Track>& track) {
        if (self) self->lyricsTrack_ = track;
      })));
  auto videoWanted = removeDuplicates<bool>([self](const bool& wanted) {
    if (self) self->musicVideoWanted_ = wanted;
  });
  combineLatest<LockScreenPreset, bool>(settings_->lockScreenPreset, settings_->systemLockScreenWidgetsEnabled,
                                        cancellables_,
                                        [videoWanted](const LockScreenPreset& preset, const bool& widgets) {
                                          videoWanted(preset == LockScreenPreset::musicVideo && widgets);
                                        });
  combineLatest<bool, std::optional<Track>>(
      settings_->syncedLyricsEnabled, lyricsTrack_, cancellables_,
      [self](const bool& enabled, const std::optional<Track>& track) {
        postToMain(self, [self, track, enabled] {
          if (self) self->syncedLyrics_->update(track, enabled);
        });
      });
  combineLatest<bool, std::optional<Track>>(
      musicVideoWanted_, lyricsTrack_, cancellables_, [self](const bool& enabled, const std::optional<Track>& track) {
        postToMain(self, [self, track, enabled] {
          if (self) self->musicVideo_->update(track, enabled);
        });
      });
}

// S19: the level meter runs while the live waveform is on and something plays.
void AppDelegate::followLevelMeter() {
  AudioLevelMonitor* meter = audioLevels_.get();
  auto meterWanted = std::make_shared<std::function<void(const bool&)>>(
      removeDuplicates<bool>(onMain<bool>(this, [meter](const bool& wanted) {
        if (wanted)
          meter->start();
        else
          meter->stop();
      })));
  combineLatest<bool, std::optional<NowPlaying>>(
      settings_->liveWaveform, nowPlayingService_->nowPlaying, cancellables_,
      [meterWanted](const bool& live, const std::optional<NowPlaying>& reading) {
        (*meterWanted)(live && reading && reading->state == PlaybackState::playing);
      });
}

// S20: the equalizer follows its switch and the players' settings; S21: the
// player that plays right now (none for a reading from another application).
void AppDelegate::followEqualizer() {
  PerAppEQEngine* engine = equalizer_.get();
  QPointer<PerAppEQEngine> target = engine;
  combineLatest<bool, EQSettings>(settings_->eqEnabled, settings_->eqSettings, cancellables_,
                                  [target](const bool& enabled, const EQSettings& settings) {
                                    postToMain(target, [target, enabled, settings] {
                                      if (target) target->update(enabled, settings);
                                    });
                                  });
  cancellables_ += nowPlayingService_->nowPlaying.subscribe(map<std::optional<NowPlaying>, std::optional<MediaPlayer>>(
      [](const std::optional<NowPlaying>& reading) -> std::optional<MediaPlayer> {
        if (reading && reading->state == PlaybackState::playing && !reading->sourceName) return reading->player;
        return std::nullopt;
      },
      removeDuplicates<std::optional<MediaPlayer>>(
          [engine](const std::optional<MediaPlayer>& player) { engine->setPlaying(player); })));
}

// 23. The now-playing service, with the stored preference; then S22 passes
// every later change of it.
void AppDelegate::startNowPlaying() {
  nowPlayingService_->start(settings_->playerPreference());
  NowPlayingService* nowPlaying = nowPlayingService_.get();
  cancellables_ += settings_->playerPreference.subscribe(
      skipFirst<PlayerPreference>([nowPlaying](const PlayerPreference& p) { nowPlaying->updatePreference(p); }));
}

// 24. S23 and S24 pass the stored location settings and every change to the
// weather service, which then starts.
void AppDelegate::startWeather() {
  WeatherService* weather = weatherService_.get();
  cancellables_ += settings_->preciseLocation.subscribe([weather](const bool& on) { weather->applyPreciseLocation(on); });
  cancellables_ += settings_->weatherIPFallback.subscribe([weather](const bool& on) { weather->applyIPFallback(on); });
  weatherService_->start();
}

// 25. S25: listening-mode alerts follow the enabled overlay kinds.
void AppDelegate::followListeningMode() {
  ListeningModeMonitor* listening = listeningModeMonitor_.get();
  cancellables_ += settings_->enabledOverlays.subscribe(map<OverlayKindSet, bool>(
      [](const OverlayKindSet& kinds) { return kinds.count(OverlayKind::listeningMode) > 0; },
      removeDuplicates<bool>([listening](const bool& on) { listening->setEnabled(on); })));
}

// S26: the feature switch starts the service, or stops it and deletes its
// cache; S27: the enabled tools; S28: a new set of hidden accounts asks for a
// refresh; a settings reset clears the cache. All later changes only.
void AppDelegate::followAIUsage() {
  QPointer<AIUsageService> service = &aiUsageService();
  cancellables_ += settings_->aiUsageEnabled.subscribe(skipFirst<bool>(onMain<bool>(service, [service](const bool& on) {
    if (!service) return;
    if (on) service->start();
    else service->stop(true);
  })));
  cancellables_ += settings_->enabledAIProviders.subscribe(skipFirst<std::set<AIProviderKind>>(
      onMain<std::set<AIProviderKind>>(service, [service](const std::set<AIProviderKind>& kinds) {
        if (service) service->applyEnabledProviders(kinds);
      })));
  cancellables_ += settings_->hiddenAIAccountIDs.subscribe(skipFirst<std::set<QString>>(removeDuplicates<std::set<QString>>(
      onMain<std::set<QString>>(service, [service](const std::set<QString>&) {
        if (service) service->refreshIfDue(0);
      }))));
  cancellables_ += NotificationCenter::defaultCenter().observe(SettingsStore::didResetNotification,
                                                                   [service](const Notification&) {
                                                                     postToMain(service, [service] {
                                                                       if (service) service->clearCache();
                                                                     });
                                                                   });
}

// 26. The AI usage service starts (it polls only while the feature is on).
void AppDelegate::startAIUsage() { aiUsageService().start(); }

// 27. Every overlay-event source, in list order, into the view model.
void AppDelegate::startOverlaySources() {
  QPointer<NotchViewModel> viewModel = viewModel_.get();
  for (OverlayEventSource* source : overlaySources())
    source->start([viewModel](const OverlayEvent& event) {
      if (viewModel) viewModel->handle(event);
    });
}

// 28. The phone-link receiver, last.
void AppDelegate::startReceiver() {
  QPointer<NotchViewModel> viewModel = viewModel_.get();
  catchReceiver_->start([viewModel](const OverlayEvent& event) {
    if (viewModel) viewModel->handle(event);
  });
}

void AppDelegate::lockStateChanged(bool locked) {
  // 1. The lock or unlock sound.
  if ((locked && settings_->lockSoundsEnabled()) || (!locked && settings_->unlockSoundEnabled()))
    playLockSound(*system_.sounds, locked ? LockSound::lock : LockSound::unlock, float(settings_->lockSoundVolume()));
  // 2. The unlocked event.
  if (!locked && viewModel_) viewModel_->handle(OverlayEvent(OverlayEvent::Unlocked{}));
  // 3.
  updateLockWidgets(locked);
}

void AppDelegate::updateHUDTakeover(bool replaceVolume, bool replaceBrightness, const OverlayKindSet& enabled,
                                    bool trusted) {
  const auto kinds = MediaKeyPolicy::takenOverHUDs(enabled, replaceVolume, replaceBrightness);
  auto& keys = mediaKeys();
  keys.setTakenOverHUDs(kinds);
  if (kinds.empty() || !trusted) {
    keys.stop();
    return;
  }
  // Media-key events skip the overlay policy.
  QPointer<NotchViewModel> viewModel = viewModel_.get();
  keys.start([viewModel](const OverlayEvent& event) {
    if (viewModel) viewModel->present(event);
  });
}

void AppDelegate::installUpdate() {
  if (!updater_) return;
  if (updater_->installNow) {
    auto action = std::move(updater_->installNow);
    updater_->installNow = nullptr;
    action();
    return;
  }
  updater_->checkForUpdates();
}

void AppDelegate::updateDisplayAwake(bool wanted, KeepAwakeLimit limit) {
  const bool previous = isDisplayAwakeWanted_;
  isDisplayAwakeWanted_ = wanted;
  if (!wanted) {
    displayAwakeLimit_.cancel();
    hasDisplayAwakeLimit_ = false;
    displayAwake_->setEnabled(false);
    return;
  }
  // A running limit is neither restarted nor changed; a spent one stays spent.
  if (previous && hasDisplayAwakeLimit_ && limit != KeepAwakeLimit::never) return;
  displayAwakeLimit_.cancel();
  hasDisplayAwakeLimit_ = false;
  displayAwake_->setEnabled(true);
  const auto duration = seconds(limit);
  if (!duration) return;
  hasDisplayAwakeLimit_ = true;
  QPointer<AppDelegate> self = this;
  displayAwakeLimit_ = options_.clock.schedule(*duration, [self] {
    if (self) self->displayAwake_->setEnabled(false);
  });
}

void AppDelegate::terminate() {
  if (launchWindows_) launchWindows_->applicationWillQuit();
  if (options_.terminate) options_.terminate();
  else QCoreApplication::quit();
}

bool AppDelegate::applicationShouldHandleReopen(bool) {
  if (statusItem_) statusItem_->showSettings();
  return false;
}

void AppDelegate::showSettings() {
  if (statusItem_) statusItem_->showSettings();
}

std::function<QWidget*(QWidget*)> AppDelegate::catchPairingViewFactory() const {
  if (!pairingCode_) return {};
  return zazur::catchPairingViewFactory(*pairingCode_);
}

void AppDelegate::applicationWillTerminate() {
  if (!featuresStarted_ || terminations_ > 0) return;
  ++terminations_;
  // 1. The media-key interceptor stops.
  mediaKeys().stop();
  // 2. The universal source stops observing.
  if (auto observable = nowPlayingService_->observableFallback()) observable->stopObserving();
  // 3. The AI usage service stops, keeping its cache.
  aiUsageService().stop(false);
  // 4. Both keep-awake assertions are released.
  displayAwake_->setEnabled(false);
  lockAwake_->setEnabled(false);
  // 5. The level meter stops.
  audioLevels_->stop();
  // 6. The equalizer is switched off: every chain is taken down.
  equalizer_->setEnabled(false);
  equalizer_->reconcile();
  // 7. Every overlay-event source stops, in list order.
  for (OverlayEventSource* source : overlaySources()) source->stop();
  // 8. The phone-link receiver stops; the sender is left as it is.
  if (catchReceiver_) catchReceiver_->stop();
  log().info(QStringLiteral("Stopped"));
}

}  // namespace zazur
