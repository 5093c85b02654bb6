#include "Zazur/shell/AppDelegate.h"

#include "Zazur/audio/AudioOutputMonitor.h"
#include "Zazur/audio/VolumeMonitor.h"
#include "Zazur/nowplaying/AppleScriptPlayerSource.h"
#include "Zazur/nowplaying/ArtworkPalette.h"
#include "Zazur/nowplaying/MediaAdapterPlayerSource.h"
#include "Zazur/nowplaying/PlayerPageFactory.h"
#include "Zazur/nowplaying/RemoteArtworkProvider.h"
#include "Zazur/shell/AppInfo.h"
#include "Zazur/weather/WeatherPageView.h"
#include "Zazur/shell/LegacyFaceIDCleanup.h"
#include "Zazur/system/BrightnessMonitor.h"
#include "Zazur/system/MagicPeripheralMonitor.h"
#include "Zazur/system/PowerSourceMonitor.h"
#include "platform/NetworkSession.h"
#include "platform/phonelink/ComputerName.h"
#include "core/lockscreen/LockAwakePolicy.h"
#include "core/shell/Log.h"
#include "core/shell/MainThread.h"

#include <QCoreApplication>
#include <QPointer>

namespace zazur {

namespace {
const Logger& log() {
  static const Logger logger("App");
  return logger;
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
  syncedLyrics_ = std::make_unique<SyncedLyricsService>(LRCLibClient(&platform::sharedNetworkSession()));
  musicVideo_ = std::make_unique<MusicVideoService>(MusicVideoClient(&platform::sharedNetworkSession()));
  // 10. The equalizer joins here.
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
  if (!reading || reading->sourceName) return std::nullopt;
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

void AppDelegate::startFeatures() {
  // 1.
  if (featuresStarted_) return;
  featuresStarted_ = true;
  QPointer<AppDelegate> self = this;

  // 2. The tray store, over "Tray" in the Application Support folder.
  trayStore_ = std::make_unique<TrayStore>(TrayStore::defaultDirectory());
  // 3. The notch's now-playing publisher: the latest reading, with the synced
  // lyrics of the lyrics service's entry when that entry is for the reading's
  // track.
  combineLatest<std::optional<NowPlaying>, std::optional<SyncedLyricsService::Entry>>(
      nowPlayingService_->nowPlaying, syncedLyrics_->current, cancellables_,
      [self](const std::optional<NowPlaying>& reading, const std::optional<SyncedLyricsService::Entry>& entry) {
        if (self) self->notchNowPlaying_ = mergedReading(reading, entry);
      });
  // 4. The AI usage presentation store joins here.

  // 5. The notch view model.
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
      .artworkColor = [](const QByteArray& artwork) { return std::optional<QColor>(ArtworkPalette::color(artwork)); },
  });
  QPointer<NotchViewModel> viewModel = viewModel_.get();

  // 6. The updater: S1, S2, the install action, announcements, checks.
  if (updater_) {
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

  // 7. The notch window controller, shown, with the player page, its
  // backdrop and the accessory card.
  NotchPageFactory pages;
  addPlayerPages(pages, *viewModel_, system_.coreAudio, system_.notchWindowing.get());
  addWeatherPage(pages, *viewModel_);
  notchWindow_ = std::make_unique<NotchWindowController>(
      *viewModel_, *settings_,
      NotchWindowController::Services{system_.screens, system_.eventMonitors, system_.notchWindowing,
                                      &options_.clock},
      std::move(pages), notchReadings());
  notchWindow_->show();

  // 8. The edge HUD, started.
  edgeHUD_ = std::make_unique<EdgeHUDController>(*viewModel_, *settings_, *system_.screens,
                                                 system_.notchWindowing.get(), options_.clock);
  edgeHUD_->start();

  // 9. The lock-screen widgets controller joins here.

  // 10. The older face-unlock feature's data.
  LegacyFaceIDCleanup::run(*system_.defaults, *system_.keychain);

  // 11. The face-unlock host (notch-busy callback, then start) and 12. the
  // lock-screen island join here; 13. S3 follows the island.

  // 14. S4, then the lock observer starts.
  cancellables_ += sessionLock_->isLocked.subscribe(skipFirst<bool>([self](const bool& locked) {
    if (self) self->lockStateChanged(locked);
  }));
  sessionLock_->start();
  // updateLockWidgets(locked:) runs here with the lock-screen widgets.

  // 15. The phone link's receiving side with S5–S8. The pairing code and
  // this Mac's identity are made here once and shared with the sender. A
  // code is made the first time receiving is switched on.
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
  // 16. The portal overlay (S9's overlay part, S10, onPortal) joins here; the
  // receiver's part of S9: the phone is told the style while effects are on.
  combineLatest<bool, PortalStyle>(settings_->portalEffectsOn, settings_->portalStyle, cancellables_,
                                   [receiver](const bool& on, const PortalStyle& style) {
                                     receiver->setPortalStyle(on ? std::optional<QString>(rawValue(style))
                                                                 : std::nullopt);
                                   });
  // 17. The sending side with S11; the edge drop (and S12) joins here.
  phoneSender_ = std::make_unique<PhoneSender>(*pairingCode_, deviceIdentity_, system_.serviceDirectory);
  PhoneSender* sender = phoneSender_.get();
  combineLatest<bool, bool>(settings_->catchEnabled, settings_->portalSendEnabled, cancellables_,
                            [sender](const bool& receiving, const bool& sending) {
                              sender->setEnabled(receiving && sending);
                            });

  // 18. The status item.
  statusItem_ = std::make_unique<StatusItemController>(
      *settings_, *accessibility_, updater_.get(),
      StatusItemController::Environment{*system_.statusBar, *system_.workspace,
                                        [self] {
                                          if (self) self->terminate();
                                        },
                                        options_.version});

  // 19. S13 (lock-screen layout) joins here. S14: the HUD takeover follows
  // the two replacement settings, the enabled kinds and the Accessibility
  // trust (combine latest; the values are taken as delivered).
  {
    struct Latest {
      std::optional<bool> replaceVolume, replaceBrightness, trusted;
      std::optional<OverlayKindSet> enabled;
    };
    auto latest = std::make_shared<Latest>();
    auto react = [self, latest] {
      if (self && latest->replaceVolume && latest->replaceBrightness && latest->enabled && latest->trusted)
        self->updateHUDTakeover(*latest->replaceVolume, *latest->replaceBrightness, *latest->enabled,
                                *latest->trusted);
    };
    cancellables_ += settings_->replaceSystemHUD.subscribe([latest, react](const bool& v) {
      latest->replaceVolume = v;
      react();
    });
    cancellables_ += settings_->replaceBrightnessHUD.subscribe([latest, react](const bool& v) {
      latest->replaceBrightness = v;
      react();
    });
    cancellables_ += settings_->enabledOverlays.subscribe([latest, react](const OverlayKindSet& v) {
      latest->enabled = v;
      react();
    });
    cancellables_ += accessibility_->isGranted.subscribe([latest, react](const bool& v) {
      latest->trusted = v;
      react();
    });
  }

  // 20. The Accessibility prompt.
  if ((settings_->replaceSystemHUD() || settings_->replaceBrightnessHUD()) && !accessibility_->isGranted())
    accessibility_->prompt();

  // 21. The launch windows.
  launchWindows_ = std::make_unique<LaunchWindowsController>(
      *system_.defaults, *accessibility_,
      LaunchWindowsController::Environment{*system_.location, *system_.workspace, options_.version,
                                           options_.changelogPath});
  launchWindows_->showIfNeeded(settings_->isExistingInstall());
  if (statusItem_) {
    QPointer<LaunchWindowsController> launch = launchWindows_.get();
    statusItem_->onShowChanges = [launch] {
      if (launch) launch->showAllChanges();
    };
  }

  // 22. S15: the lock-screen keep-awake assertion (and-ed with the playing
  // flag of the now-playing reading).
  const auto lockAwakeChanged = [self] {
    postToMain(self, [self] {
      if (!self) return;
      self->lockAwake_->setEnabled(LockAwakePolicy::shouldHoldDisplay(
          self->settings_->lockScreenKeepAwake(), self->sessionLock_->isLocked(), self->isPlaying()));
    });
  };
  combineLatest<bool, bool>(settings_->lockScreenKeepAwake, sessionLock_->isLocked, cancellables_,
                            [lockAwakeChanged](const bool&, const bool&) { lockAwakeChanged(); });
  // S16: keep the display awake (the playing flag joins with now playing).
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
  // S17: the synced lyrics follow the setting and the lyrics track.
  // S18: the music video follows the music-video preset of the lock-screen
  // widgets and the lyrics track. Both deliver on a later main-queue turn.
  {
    struct Latest {
      std::optional<bool> lyricsEnabled, videoEnabled;
      std::optional<std::optional<Track>> track;
    };
    auto latest = std::make_shared<Latest>();
    auto lyricsChanged = [self, latest] {
      if (!latest->lyricsEnabled || !latest->track) return;
      const auto track = *latest->track;
      const bool enabled = *latest->lyricsEnabled;
      postToMain(self, [self, track, enabled] {
        if (self) self->syncedLyrics_->update(track, enabled);
      });
    };
    auto videoChanged = [self, latest] {
      if (!latest->videoEnabled || !latest->track) return;
      const auto track = *latest->track;
      const bool enabled = *latest->videoEnabled;
      postToMain(self, [self, track, enabled] {
        if (self) self->musicVideo_->update(track, enabled);
      });
    };
    cancellables_ += settings_->syncedLyricsEnabled.subscribe([latest, lyricsChanged](const bool& on) {
      latest->lyricsEnabled = on;
      lyricsChanged();
    });
    auto videoWanted = std::make_shared<std::pair<std::optional<LockScreenPreset>, std::optional<bool>>>();
    auto videoSetting = removeDuplicates<bool>([latest, videoChanged](const bool& on) {
      latest->videoEnabled = on;
      videoChanged();
    });
    cancellables_ += settings_->lockScreenPreset.subscribe([videoWanted, videoSetting](const LockScreenPreset& p) {
      videoWanted->first = p;
      if (videoWanted->second) videoSetting(p == LockScreenPreset::musicVideo && *videoWanted->second);
    });
    cancellables_ += settings_->systemLockScreenWidgetsEnabled.subscribe([videoWanted, videoSetting](const bool& on) {
      videoWanted->second = on;
      if (videoWanted->first) videoSetting(*videoWanted->first == LockScreenPreset::musicVideo && on);
    });
    cancellables_ += nowPlayingService_->nowPlaying.subscribe(map<std::optional<NowPlaying>, std::optional<Track>>(
        lyricsTrack, removeDuplicates<std::optional<Track>>([latest, lyricsChanged, videoChanged](const std::optional<Track>& t) {
          latest->track = t;
          lyricsChanged();
          videoChanged();
        })));
  }
  // S19: the level meter runs while the live waveform is on and something plays.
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
  // S20, S21 (equalizer and its player) join here.

  // 23. The now-playing service, with the stored preference; then S22 passes
  // every later change of it.
  nowPlayingService_->start(settings_->playerPreference());
  NowPlayingService* nowPlaying = nowPlayingService_.get();
  cancellables_ += settings_->playerPreference.subscribe(
      skipFirst<PlayerPreference>([nowPlaying](const PlayerPreference& p) { nowPlaying->updatePreference(p); }));
  // 24. S23 and S24 pass the stored location settings and every change to
  // the weather service, which then starts.
  WeatherService* weather = weatherService_.get();
  cancellables_ += settings_->preciseLocation.subscribe([weather](const bool& on) { weather->applyPreciseLocation(on); });
  cancellables_ += settings_->weatherIPFallback.subscribe([weather](const bool& on) { weather->applyIPFallback(on); });
  weatherService_->start();

  // 25. S25: listening-mode alerts follow the enabled overlay kinds. S26–S28
  // and the reset subscription join with the AI usage service.
  ListeningModeMonitor* listening = listeningModeMonitor_.get();
  cancellables_ += settings_->enabledOverlays.subscribe(map<OverlayKindSet, bool>(
      [](const OverlayKindSet& kinds) { return kinds.count(OverlayKind::listeningMode) > 0; },
      removeDuplicates<bool>([listening](const bool& on) { listening->setEnabled(on); })));

  // 26. The AI usage service starts here.

  // 27. Every overlay-event source, in list order, into the view model.
  for (OverlayEventSource* source : overlaySources())
    source->start([viewModel](const OverlayEvent& event) {
      if (viewModel) viewModel->handle(event);
    });

  // 28. The phone-link receiver, last; 29. the edge drop's sent callback
  // joins here.
  catchReceiver_->start([viewModel](const OverlayEvent& event) {
    if (viewModel) viewModel->handle(event);
  });
  log().info(QStringLiteral("Features started"));
}

void AppDelegate::lockStateChanged(bool locked) {
  // 1. The lock or unlock sound.
  if ((locked && settings_->lockSoundsEnabled()) || (!locked && settings_->unlockSoundEnabled()))
    playLockSound(*system_.sounds, locked ? LockSound::lock : LockSound::unlock, float(settings_->lockSoundVolume()));
  // 2. The unlocked event.
  if (!locked && viewModel_) viewModel_->handle(OverlayEvent(OverlayEvent::Unlocked{}));
  // 3. updateLockWidgets(locked:) runs here with the lock-screen widgets.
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

void AppDelegate::applicationWillTerminate() {
  if (!featuresStarted_ || terminations_ > 0) return;
  ++terminations_;
  // 1. The media-key interceptor stops.
  mediaKeys().stop();
  // 2. The universal source stops observing.
  if (auto observable = nowPlayingService_->observableFallback()) observable->stopObserving();
  // 3. The AI usage service stops (keeping its cache) here.
  // 4. Both keep-awake assertions are released.
  displayAwake_->setEnabled(false);
  lockAwake_->setEnabled(false);
  // 5. The level meter stops.
  audioLevels_->stop();
  // 6. The equalizer is taken down here.
  // 7. Every overlay-event source stops, in list order.
  for (OverlayEventSource* source : overlaySources()) source->stop();
  // 8. The phone-link receiver stops; the sender is left as it is.
  if (catchReceiver_) catchReceiver_->stop();
  log().info(QStringLiteral("Stopped"));
}

}  // namespace zazur
