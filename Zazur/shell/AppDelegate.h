#pragma once
// The one owner of every long-lived service, monitor and controller. The
// initializer builds what must exist from the first moment, four members are
// built on first use, startFeatures() builds and wires everything else once
// launching has finished, and applicationWillTerminate() stops the running
// services in a fixed order.
//
// Growing the delegate: a feature adds its members below in the order they
// appear here, its construction at the numbered initializer step, its wiring
// at the numbered step of startFeatures(), and its stop at the numbered
// termination step. Each step in AppDelegate.cpp names the feature that plugs
// in there.

#include "Zazur/aiusage/AIUsagePresentationStore.h"
#include "Zazur/aiusage/AIUsageService.h"
#include "Zazur/notch/NotchViewModel.h"
#include "Zazur/notch/NotchWindowController.h"
#include "Zazur/nowplaying/LikedTracksStore.h"
#include "Zazur/nowplaying/NowPlayingService.h"
#include "Zazur/phonelink/CatchPairingCode.h"
#include "Zazur/phonelink/CatchReceiver.h"
#include "Zazur/phonelink/PhoneSender.h"
#include "Zazur/tray/EdgeDropController.h"
#include "Zazur/portal/PortalDemoPlayer.h"
#include "Zazur/portal/PortalOverlayController.h"
#include "core/portal/PortalRateLimit.h"
#include "Zazur/settings/AccessibilityPermission.h"
#include "Zazur/settings/SettingsServices.h"
#include "Zazur/shell/AccessibleAnnouncer.h"
#include "Zazur/shell/AppUpdater.h"
#include "Zazur/shell/SettingsStore.h"
#include "Zazur/shell/StatusItemController.h"
#include "Zazur/launch/LaunchWindowsController.h"
#include "Zazur/lockscreen/LockIslandController.h"
#include "Zazur/lockscreen/SystemLockScreenWidgetsController.h"
#include "Zazur/audio/AudioLevelMonitor.h"
#include "Zazur/audio/PerAppEQEngine.h"
#include "Zazur/lyrics/MusicVideoService.h"
#include "Zazur/lyrics/SyncedLyricsService.h"
#include "Zazur/system/AirPodsMonitor.h"
#include "Zazur/system/DisplayBrightness.h"
#include "Zazur/system/EdgeHUD.h"
#include "Zazur/system/FocusMonitor.h"
#include "Zazur/system/ListeningModeMonitor.h"
#include "Zazur/system/MediaKeyInterceptor.h"
#include "Zazur/system/OverlayEventSource.h"
#include "Zazur/system/SessionLockObserver.h"
#include "Zazur/tray/TrayStore.h"
#include "Zazur/weather/WeatherService.h"
#include "core/shell/Clock.h"
#include "platform/System.h"

#include <QObject>
#include <QUrl>

#include <memory>
#include <optional>
#include <vector>

namespace vizel {
class VizelFaceID;
class VizelSettings;
}  // namespace vizel

namespace zazur {

class AppDelegate : public QObject {
 public:
  struct Options {
    Clock& clock = Clock::system();
    // The information dictionary ("SUFeedURL"…); AppInfo's when absent.
    std::optional<QVariantMap> info;
    // Asks the application to terminate; QCoreApplication::quit by default.
    std::function<void()> terminate;
    // The running version and the release notes (tests); AppInfo and the
    // bundled resource when empty.
    std::function<QString()> version;
    std::function<std::optional<QString>()> changelogPath;
    // How the AI usage service reaches the tools (tests: a fixture home and
    // a local server); its clock and workspace default to the delegate's.
    AIUsageServiceEnvironment aiUsage;
    // Where the synced-lyrics service answers (a mirror of it); the
    // public service when empty.
    QUrl lyricsURL;
  };

  explicit AppDelegate(platform::System system);
  AppDelegate(platform::System system, Options options);
  ~AppDelegate() override;

  // The application's callbacks.
  void applicationDidFinishLaunching() { startFeatures(); }
  void applicationWillTerminate();
  // Asks the application to terminate. Windows close on the way out; that
  // closing is not the user's.
  void terminate();
  // Shows the settings when the status item exists; never asks to reopen
  // windows of its own.
  bool applicationShouldHandleReopen(bool hasVisibleWindows);
  // Closing the last window never quits.
  bool applicationShouldTerminateAfterLastWindowClosed() const { return false; }
  // The main menu's "Ajustes…".
  void showSettings();

  void startFeatures();
  void updateDisplayAwake(bool wanted, KeepAwakeLimit limit);
  // Shows the widgets or the island by the lock-screen plan; while unlocked
  // readies both for the next lock.
  void updateLockWidgets(bool locked);
  // What the lock-screen status row shows.
  LockScreenStatus readLockScreenStatus() const;

  // The track the lyrics and music-video lookups follow: the reading's, when
  // it comes from Music, Spotify or a media player of the desktop.
  static std::optional<Track> lyricsTrack(const std::optional<NowPlaying>& reading);
  // The reading with the entry's synced lyrics when the entry is for its track.
  static std::optional<NowPlaying> mergedReading(const std::optional<NowPlaying>& reading,
                                                 const std::optional<SyncedLyricsService::Entry>& entry);

  // Lazy members.
  std::vector<OverlayEventSource*>& overlaySources();

  // ---- Members, in declaration order -----------------------------------
  // (Built: init unless stated.)
  SettingsStore& settings() { return *settings_; }
  AccessibilityPermission& accessibility() { return *accessibility_; }
  NowPlayingService& nowPlayingService() { return *nowPlayingService_; }
  // The universal source: the media-adapter source with the private
  // framework's source as its fallback when the adapter's resources are in
  // the bundle and its signature is valid, else the framework's source alone.
  static std::shared_ptr<NowPlayingSource> universalMediaSource(const platform::System& system,
                                                                std::shared_ptr<LikedTracksStore> likedTracks,
                                                                Clock& clock);
  WeatherService& weatherService() { return *weatherService_; }
  // How the notch views read the features' values (the weather for the pill).
  static NotchViewReadings notchReadings();
  AIUsageService& aiUsageService();                  // lazy
  AIUsagePresentationStore& aiUsagePresentation();  // lazy
  // Builds the AI usage settings pane for the settings window.
  std::function<QWidget*(QWidget* parent)> aiUsagePaneFactory();
  std::function<QWidget*(QWidget* parent)> portalEffectPickerFactory();
  FocusMonitor& focusMonitor() { return *focusMonitor_; }
  AirPodsMonitor& airPodsMonitor() { return *airPodsMonitor_; }
  ListeningModeMonitor& listeningModeMonitor() { return *listeningModeMonitor_; }
  DisplayBrightness& displayBrightness() { return *displayBrightness_; }
  MediaKeyInterceptor& mediaKeys();  // lazy
  TrayStore* trayStore() const { return trayStore_.get(); }  // startFeatures
  NotchViewModel* viewModel() const { return viewModel_.get(); }  // startFeatures
  NotchWindowController* notchWindow() const { return notchWindow_.get(); }  // startFeatures
  EdgeHUDController* edgeHUD() const { return edgeHUD_.get(); }  // startFeatures
  SystemLockScreenWidgetsController* lockWidgets() const { return lockWidgets_.get(); }  // startFeatures
  LockIslandController* lockIsland() const { return lockIsland_.get(); }  // startFeatures
  bool isIslandArtworkOpen() const { return isIslandArtworkOpen_; }
  SessionLockObserver& sessionLock() { return *sessionLock_; }
  DisplayAwakeAssertion& displayAwake() { return *displayAwake_; }
  DisplayAwakeAssertion& lockAwake() { return *lockAwake_; }
  AudioLevelMonitor& audioLevels() { return *audioLevels_; }
  PerAppEQEngine& equalizer() { return *equalizer_; }
  SyncedLyricsService& syncedLyrics() { return *syncedLyrics_; }
  MusicVideoService& musicVideo() { return *musicVideo_; }
  // The notch's now-playing reading, merged with the synced lyrics.
  const NowPlayingFeed& notchNowPlaying() const { return notchNowPlaying_; }
  AppUpdater* updater() const { return updater_.get(); }
  StatusItemController* statusItem() const { return statusItem_.get(); }  // startFeatures
  // The phone link (startFeatures): the pairing code both sides follow,
  // this Mac's identity, the receiver and the sender; the live portal
  // overlay; edgeDrop joins with the edge drop.
  CatchPairingCode* pairingCode() const { return pairingCode_.get(); }
  const PlatformDeviceIdentity& deviceIdentity() const { return deviceIdentity_; }
  CatchReceiver* catchReceiver() const { return catchReceiver_.get(); }
  PhoneSender* phoneSender() const { return phoneSender_.get(); }
  // The pairing-code view for the settings window's iPhone pane.
  std::function<QWidget*(QWidget*)> catchPairingViewFactory() const;
  EdgeDropController* edgeDrop() const { return edgeDrop_.get(); }
  PortalOverlayController* portalOverlay() const { return portalOverlay_.get(); }
  const AccessibleAnnouncer& accessibleAnnouncer() const { return announcer_; }
  // The demo player (made on first use), played from the status menu.
  PortalDemoPlayer& portalDemo();
  void playPortalDemo(PortalStyle style, const QString& readableFolder, double after);
  LaunchWindowsController* launchWindows() const { return launchWindows_.get(); }  // startFeatures
  bool featuresStarted() const { return featuresStarted_; }
  bool isDisplayAwakeWanted() const { return isDisplayAwakeWanted_; }
  int terminations() const { return terminations_; }

  const platform::System& system() const { return system_; }

  // Views and states of other features that the settings window hosts (set
  // before the window is first shown): aiUsagePane, pairingView,
  // portalEffectPicker, equalizerStatus and faceID. The rest of the
  // window's services come from the delegate itself.
  SettingsServices settingsHosts;
  // The services handed to the settings window.
  SettingsServices settingsServices();

 private:
  // The steps of startFeatures(), in their order.
  void buildTrayStore();
  void publishNotchNowPlaying();
  void buildNotchViewModel();
  void connectUpdater();
  void showNotchWindow();
  void startEdgeHUD();
  void buildLockScreenWidgets();
  void cleanUpLegacyFaceID();
  void startFaceUnlock();
  void connectFaceUnlockMenu();
  void buildLockIsland();
  void startSessionLock();
  void buildReceivingSide();
  void buildPortalOverlay();
  std::function<void(const QString&)> announcer();
  void buildSendingSide();
  void buildStatusItem();
  void followLockScreenLayout();
  void followHUDTakeover();
  void promptForAccessibility();
  void showLaunchWindows();
  void followKeepAwake();
  void followLyricsAndMusicVideo();
  void followLevelMeter();
  void followEqualizer();
  void startNowPlaying();
  void startWeather();
  void followListeningMode();
  void followAIUsage();
  void startAIUsage();
  void startOverlaySources();
  void startReceiver();
  void connectEdgeDropSent();

  void lockStateChanged(bool locked);
  // A lock-screen space of its own for each lock-screen controller.
  std::shared_ptr<platform::LockScreenSpace> makeLockScreenSpace() const;
  void islandArtworkOpened();
  void islandArtworkClosed();
  void updateHUDTakeover(bool replaceVolume, bool replaceBrightness, const OverlayKindSet& enabled, bool trusted);
  void installUpdate();
  // Whether something plays; false until the now-playing service joins.
  bool isPlaying() const;

  platform::System system_;
  Options options_;

  std::unique_ptr<SettingsStore> settings_;
  std::unique_ptr<AccessibilityPermission> accessibility_;
  std::unique_ptr<NowPlayingService> nowPlayingService_;
  // The notch's now-playing publisher: the service's reading merged with
  // the synced lyrics of its track.
  NowPlayingFeed notchNowPlaying_;
  // The track the lyrics and music-video lookups follow, and whether the
  // music video is wanted; each assigned only when it changes.
  Published<std::optional<Track>> lyricsTrack_;
  Published<bool> musicVideoWanted_{false};
  std::unique_ptr<WeatherService> weatherService_;
  std::unique_ptr<FocusMonitor> focusMonitor_;
  std::unique_ptr<AirPodsMonitor> airPodsMonitor_;
  std::unique_ptr<ListeningModeMonitor> listeningModeMonitor_;
  std::unique_ptr<DisplayBrightness> displayBrightness_;
  std::optional<std::vector<OverlayEventSource*>> overlaySources_;
  std::vector<std::unique_ptr<OverlayEventSource>> ownedOverlaySources_;
  std::unique_ptr<MediaKeyInterceptor> mediaKeys_;
  std::unique_ptr<AIUsageService> aiUsageService_;
  std::unique_ptr<AIUsagePresentationStore> aiUsagePresentation_;
  std::unique_ptr<TrayStore> trayStore_;
  std::unique_ptr<NotchViewModel> viewModel_;
  std::unique_ptr<NotchWindowController> notchWindow_;
  std::unique_ptr<EdgeHUDController> edgeHUD_;
  std::unique_ptr<SystemLockScreenWidgetsController> lockWidgets_;
  std::unique_ptr<LockIslandController> lockIsland_;
  bool isIslandArtworkOpen_ = false;
  std::unique_ptr<SessionLockObserver> sessionLock_;
  std::unique_ptr<DisplayAwakeAssertion> displayAwake_;
  std::unique_ptr<DisplayAwakeAssertion> lockAwake_;
  std::unique_ptr<AudioLevelMonitor> audioLevels_;
  std::unique_ptr<PerAppEQEngine> equalizer_;
  std::unique_ptr<SyncedLyricsService> syncedLyrics_;
  std::unique_ptr<MusicVideoService> musicVideo_;
  std::unique_ptr<AppUpdater> updater_;
  std::unique_ptr<StatusItemController> statusItem_;
  std::unique_ptr<vizel::VizelSettings> faceUnlockSettings_;
  std::unique_ptr<vizel::VizelFaceID> faceID_;
  std::unique_ptr<CatchPairingCode> pairingCode_;
  PlatformDeviceIdentity deviceIdentity_;
  std::unique_ptr<CatchReceiver> catchReceiver_;
  std::unique_ptr<PhoneSender> phoneSender_;
  std::unique_ptr<EdgeDropController> edgeDrop_;
  AccessibleAnnouncer announcer_;
  std::unique_ptr<PortalOverlayController> portalOverlay_;
  PortalRateLimit portalStarts_;
  std::unique_ptr<PortalDemoPlayer> portalDemo_;
  SubscriptionBag cancellables_;
  std::unique_ptr<LaunchWindowsController> launchWindows_;
  bool featuresStarted_ = false;
  Subscription displayAwakeLimit_;
  bool hasDisplayAwakeLimit_ = false;
  bool isDisplayAwakeWanted_ = false;
  int terminations_ = 0;
};

}  // namespace zazur
