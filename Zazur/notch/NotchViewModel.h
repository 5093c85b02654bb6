#pragma once
// The one observable state of the notch: expansion and screen, page, overlay
// and accessory card, what plays and whether the notch shows music, weather,
// AI usage, the update prompt and the tray notice. Every feature publishes
// into it; every notch view observes it. Main thread only; every timing runs
// on the injected clock.

#include "Zazur/notch/NotchFeeds.h"
#include "core/notch/IdlePillPolicy.h"
#include "core/notch/NotchEnums.h"
#include "core/nowplaying/PlayerCommand.h"
#include "core/overlay/AccessoryCard.h"
#include "core/overlay/OverlayPolicy.h"
#include "core/shell/Clock.h"
#include "core/tray/TrayOrganization.h"
#include "core/shell/Published.h"

#include <QColor>
#include <QDateTime>
#include <QObject>
#include <QSizeF>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace zazur {

class SettingsStore;

class NotchViewModel : public QObject {
  Q_OBJECT

 public:
  struct Dependencies {
    SettingsStore& settings;
    Clock& clock = Clock::system();
    AudioLevelsFeed* audioLevels = nullptr;
    Published<bool>* audioLevelsActive = nullptr;  // whether the level meter runs
    NotchTray* tray = nullptr;
    NowPlayingFeed* nowPlaying = nullptr;
    WeatherFeed* weather = nullptr;
    std::function<bool()> isFocusActive;
    std::function<void(const PlayerCommand&)> commandHandler;
    NotchAIUsage* aiUsageStore = nullptr;
    std::optional<OutputDeviceInfo> defaultOutput;  // the default output device at start
    ArtworkColor artworkColor;                      // the shared artwork colour cache
  };

  explicit NotchViewModel(Dependencies dependencies, QObject* parent = nullptr);
  ~NotchViewModel() override;

  // ---- Published state -------------------------------------------------
  Published<bool> isExpanded{false};  // every write of false runs notchDidCollapse()
  Published<std::optional<std::uint32_t>> activeScreenID;
  Published<ExpandedPage> page{ExpandedPage::player};
  Published<std::optional<QString>> availableUpdate;
  Published<std::optional<QString>> readyUpdateVersion;
  Published<std::optional<QString>> updatePromptVersion;
  Published<std::optional<OverlayEvent>> activeOverlay;
  Published<std::optional<AccessoryCardContent>> accessoryCard;
  Published<std::optional<HeadphoneModel>> headphoneInUse;
  Published<std::optional<NowPlaying>> nowPlaying;
  Published<std::shared_ptr<const WeatherSnapshot>> weather;
  Published<std::vector<AIProviderSnapshot>> aiSnapshots;  // mirror of the AI usage store
  Published<bool> isRefreshingAIUsage{false};
  Published<bool> isCalibratingNotch{false};
  Published<bool> showsMusic{false};  // written only by updateShowsMusic()
  Published<bool> isTrayFullNoticeVisible{false};  // a tray notice shows: the full one or `trayNotice`
  Published<TrayDrop> trayNotice{TrayDrop::full};

  // ---- Plain state -----------------------------------------------------
  UpdatePrompt updatePrompt;
  std::function<void()> installUpdate = [] {};
  std::function<void(std::uint32_t)> requestExpand = [](std::uint32_t) {};
  std::function<void()> requestUpdatePromptOpen = [] {};
  bool isAirPlayPopoverOpen = false;
  bool isAutoExpanding = false;
  bool accessoryCardTouched = false;
  AccessoryAlertStyle accessoryCardStyle = AccessoryAlertStyle::beside;
  HeadphoneHandoff headphoneHandoff;

  bool isMenuOpen() const { return isMenuOpen_; }
  // Written by the window controller; closing stamps menuClosedAt.
  void setMenuOpen(bool open);
  std::optional<QDateTime> menuClosedAt() const { return menuClosedAt_; }
  std::optional<QDateTime> pausedSince() const { return pausedSince_; }
  QDateTime launchDate() const { return launchDate_; }

  SettingsStore& settings() const { return settings_; }
  Clock& clock() const { return clock_; }
  AudioLevelsFeed* audioLevels() const { return audioLevels_; }
  Published<bool>* audioLevelsActive() const { return audioLevelsActive_; }
  NotchTray* tray() const { return tray_; }
  NotchAIUsage* aiUsageStore() const { return aiUsageStore_; }
  // The shared artwork colour cache (may be empty).
  const ArtworkColor& artworkColor() const { return artworkColor_; }
  const std::function<void(const PlayerCommand&)>& commandHandler() const { return commandHandler_; }
  void send(const PlayerCommand& command) const {
    if (commandHandler_) commandHandler_(command);
  }

  // ---- Overlay intake --------------------------------------------------
  // Filtered road: policy, hand-off, then a card or a plain overlay.
  void handle(const OverlayEvent& event);
  // Direct road: shows at once and removes after the display duration.
  void present(const OverlayEvent& event);
  void showAccessoryCard(const AccessoryCardContent& content, AccessoryAlertStyle style, double duration);
  void endAccessoryCard();

  // ---- Update prompt ---------------------------------------------------
  void offerUpdate(const QString& version);
  void closeUpdatePrompt();

  // ---- Expansion and pages ---------------------------------------------
  void cancelAutoCollapse();
  void expandTemporarily(ExpandedPage page, double duration);
  void notchDidCollapse();
  void movePage(int step);
  void openTray();
  std::vector<ExpandedPage> availablePages() const;
  bool shouldHoldExpansion() const;
  NotchOpenState notchOpenState() const;

  // ---- Music -----------------------------------------------------------
  void receive(const std::optional<NowPlaying>& reading);
  void updateShowsMusic();
  bool isMusicPlaying() const;

  // ---- Tray ------------------------------------------------------------
  void dropFiles(const QList<QUrl>& files);
  void convertTrayItem(const QString& itemID, const QString& format);
  void showTrayFullNotice() { showTrayNotice(TrayDrop::full); }
  void showTrayNotice(TrayDrop why);
  TrayOrganization trayOrganization() const;
  void setTrayOrganization(TrayOrganization organization);

  // ---- Derived values --------------------------------------------------
  QSizeF expandedPillSize(double notchHeight) const;
  double collapsedSideWidth() const;
  bool hasCollapsedContent() const;
  IdlePillContent activeIdleContent() const;
  // The AI account the idle pill shows; none while AI usage is off.
  std::optional<AIProviderSnapshot> idleAIHeadlineSnapshot() const;
  // The AI accounts the AI usage page lists.
  std::vector<AIProviderSnapshot> visibleAISnapshots() const;
  // activeOverlay, without volume and brightness while the edge HUD shows them.
  std::optional<OverlayEvent> notchOverlay() const;
  QColor overlayTint(const OverlayEvent& event) const;
  QColor sensoryFillColor() const;
  std::optional<HeadphoneModel> playerHeadphone() const;

  // The platform's standard colours used by the notch.
  static QColor systemGreen() { return QColor(52, 199, 89); }
  static QColor systemRed() { return QColor(255, 59, 48); }
  static QColor systemYellow() { return QColor(255, 204, 0); }

 signals:
  // Something a notch view draws changed: the model's own state or any
  // setting (the store's will-change signal). Coalesced to one signal per
  // turn of the event loop, delivered once the new values are stored.
  void changed();

 private:
  void scheduleChanged();
  OverlayPreferences preferences() const;
  template <class T>
  void watch(Published<T>& value);

  SettingsStore& settings_;
  Clock& clock_;
  AudioLevelsFeed* audioLevels_;
  Published<bool>* audioLevelsActive_;
  NotchTray* tray_;
  NotchAIUsage* aiUsageStore_;
  std::function<bool()> isFocusActive_;
  std::function<void(const PlayerCommand&)> commandHandler_;
  ArtworkColor artworkColor_;

  bool isMenuOpen_ = false;
  std::optional<QDateTime> menuClosedAt_;
  QDateTime launchDate_;
  std::optional<QDateTime> pausedSince_;
  bool changePending_ = false;

  DelayedTask autoCollapseWorkItem_;
  DelayedTask accessoryCardDismissal_;
  DelayedTask overlayDismissal_;
  DelayedTask musicRecheck_;
  DelayedTask trayNoticeDismissal_;
  SubscriptionBag cancellables_;
};

}  // namespace zazur
