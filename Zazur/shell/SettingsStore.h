#pragma once
// Every user setting of the application, one Published value per setting,
// persisted in the user defaults under a key equal to the member's name.
// The store reads every setting once at creation (with its default, read rule,
// clamp and the migrations of older stored data) and writes a setting back on
// every assignment: subscribers see the new value first, then the value is
// stored, then its stored form is written. The store lives on the GUI thread.

#include "core/aiusage/AIProviderKind.h"
#include "core/eq/EQSettings.h"
#include "core/lockscreen/LockScreenEnums.h"
#include "core/notch/NotchEnums.h"
#include "core/nowplaying/PlayerTypes.h"
#include "core/overlay/OverlayKind.h"
#include "core/phonelink/CatchAfterReceiving.h"
#include "core/portal/PortalStyle.h"
#include "core/shell/Published.h"
#include "core/shell/SettingsEnums.h"
#include "core/tray/TrayOrganization.h"
#include "platform/UserDefaults.h"

#include <QObject>
#include <QString>

#include <functional>
#include <set>
#include <vector>

namespace zazur {

class SettingsStore : public QObject {
  Q_OBJECT

 public:
  // Posted on NotificationCenter::defaultCenter() after a reset, with the
  // store as the object.
  static inline const QString didResetNotification = QStringLiteral("SettingsStoreDidReset");

  explicit SettingsStore(platform::UserDefaults& defaults, QObject* parent = nullptr);
  ~SettingsStore() override;

  // General, notch and menu bar.
  Published<bool> expandOnHover{true};
  Published<bool> hideFromScreenCapture{false};
  Published<bool> hideInFullscreen{false};
  Published<bool> hapticsEnabled{false};
  Published<bool> swipeGesturesEnabled{true};
  Published<double> notchWidthAdjustment{0};   // points, read clamped to -24…24
  Published<double> notchHeightAdjustment{0};  // points, read clamped to -24…24
  Published<PillDisplayMode> pillDisplayMode{PillDisplayMode::builtIn};
  Published<bool> roundBottomCorners{true};
  Published<bool> liquidGlassNotch{true};
  Published<bool> fileTrayEnabled{true};
  Published<TrayOrganization> trayOrganization{TrayOrganization::recent};
  Published<IdlePillContent> idlePillContent{IdlePillContent::nothing};
  Published<bool> showMenuBarIcon{true};
  Published<SettingsAppearance> settingsAppearance{SettingsAppearance::system};
  Published<bool> keepDisplayAwake{false};
  Published<bool> keepAwakeOnlyWhilePlaying{false};
  Published<KeepAwakeLimit> keepAwakeLimit{KeepAwakeLimit::never};

  // Heads-up displays, overlays and accessories.
  Published<OverlayKindSet> enabledOverlays{allCasesSet<OverlayKind>()};
  Published<OverlayKindSet> overlaysDuringFocus{OverlayPreferences::defaults().allowedDuringFocus};
  Published<HUDStyle> hudStyle{HUDStyle::edge};
  Published<bool> hudOnRightSide{false};
  Published<HUDLabel> hudLabel{HUDLabel::icon};
  Published<bool> replaceSystemHUD{true};
  Published<bool> replaceBrightnessHUD{true};
  Published<bool> volumeColorMatch{false};
  Published<double> sensoryDuration{OverlayDurations::defaults().sensory};
  Published<double> batteryDuration{OverlayDurations::defaults().battery};
  Published<double> accessoryDuration{OverlayDurations::defaults().accessory};
  Published<BatteryIconStyle> batteryIconStyle{BatteryIconStyle::color};
  Published<AccessoryAlertStyle> accessoryAlertStyle{AccessoryAlertStyle::beside};
  Published<bool> headphoneInPlayer{true};

  // Media and player.
  Published<PlayerPreference> playerPreference{PlayerPreference::automatic};
  Published<PlayerStyle> playerStyle{PlayerStyle::glass};
  Published<bool> tintControls{false};
  Published<bool> liveWaveform{true};
  Published<bool> sneakPeekOnTrackChange{true};
  Published<PauseBehavior> pauseBehavior{PauseBehavior::never};
  Published<PlayerLeftButton> leftButton{PlayerLeftButton::favorite};
  Published<bool> heartMatchesSongColor{false};

  // Lock screen and lyrics.
  Published<bool> lockSoundsEnabled{true};
  Published<bool> unlockSoundEnabled{true};
  Published<double> lockSoundVolume{1.0};
  Published<bool> systemLockScreenWidgetsEnabled{true};
  Published<LockScreenLayout> lockScreenLayout{LockScreenLayout::player};
  Published<LockScreenPreset> lockScreenPreset{LockScreenPreset::aurora};
  Published<bool> lockGlassCardEnabled{false};
  Published<double> lockGlassTransparency{0.35};
  Published<bool> lockGlassArt{false};
  Published<double> lockCardOffset{0};
  Published<bool> lockWidgetsEnabled{true};
  Published<QString> lockScreenDisplay;  // the display's UUID; empty for automatic
  Published<bool> lockClockEnabled{false};
  Published<LockClockFormat> lockClockFormat{LockClockFormat::system};
  Published<LockClockTypeface> lockClockTypeface{LockClockTypeface::standard};
  Published<double> lockClockWeight{600};
  Published<bool> lockClockDepth{false};
  Published<bool> lockScreenKeepAwake{false};
  Published<bool> focusOnLockScreen{true};
  Published<bool> syncedLyricsEnabled{false};
  Published<bool> lyricsOnLockScreen{true};
  Published<double> lyricsSyncOffset{0};  // seconds, read clamped to -15…15
  Published<bool> syllableLyrics{true};

  // Equalizer, phone link and portal, weather, AI usage.
  Published<bool> eqEnabled{false};
  Published<EQSettings> eqSettings;
  Published<bool> catchEnabled{false};
  Published<QString> catchSaveFolder;  // default: the home folder's "Downloads"
  Published<CatchAfterReceiving> catchAfterReceiving{CatchAfterReceiving::nothing};
  Published<bool> catchOpenLinks{true};
  Published<bool> portalSendEnabled{true};
  Published<bool> portalEffectsOn{true};
  Published<PortalStyle> portalStyle{PortalStyle::portal};
  Published<bool> portalEffectOnMac{true};
  Published<bool> portalHaptics{true};
  Published<bool> preciseLocation{false};
  Published<bool> weatherAlternateLayout{false};
  Published<bool> weatherIPFallback{false};
  Published<bool> aiUsageEnabled{true};
  Published<AIUsageDisplayMode> aiUsageDisplayMode{AIUsageDisplayMode::used};
  Published<std::set<AIProviderKind>> enabledAIProviders{allCasesSet<AIProviderKind>()};
  Published<std::set<QString>> hiddenAIAccountIDs;  // written sorted

  // Not persisted: true while the notch calibration sliders are in use.
  Published<bool> isCalibratingNotch{false};

  // Whether the defaults held earlier settings when the store was created.
  bool isExistingInstall() const { return existingInstall_; }
  // The overlay settings gathered for the overlay policy.
  OverlayPreferences overlayPreferences() const;

  // Removes every setting key and the legacy "airPodsStyle", assigns every
  // default (each subscriber sees one change per setting, each key is written
  // again) and posts didResetNotification.
  void resetToDefaults();

  // The keys of the persisted settings, in catalogue order.
  QStringList settingKeys() const;
  platform::UserDefaults& defaults() const { return defaults_; }

 signals:
  // Emitted on every assignment of a persisted setting, before its value
  // changes and before the setting's own subscribers see it (views that
  // follow the whole store redraw from it).
  void willChange(const QString& key);

 private:
  enum class Rule { flagOn, flagOff, number, clamped, choice, text, kinds, special };
  struct Range {
    double low = 0, high = 0;
  };
  struct Setting {
    QString key;
    std::function<void(SettingsStore& self, const SettingsStore& source)> assignFrom;
  };

  template <class T>
  void bind(Published<T> SettingsStore::*member, const char* key, Rule rule, Range range = {});
  void bindAll();
  void write(const QString& key, const QVariant& stored);

  platform::UserDefaults& defaults_;
  bool existingInstall_ = false;
  std::vector<Setting> settings_;
  SubscriptionBag subscriptions_;
};

}  // namespace zazur
