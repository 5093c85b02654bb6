/*
 * Loads the persisted settings from the user defaults and keeps the two in step afterwards. The
 * constructor first settles the settings whose start value depends on other keys or on migrated
 * data; bindAll() then reads the remaining ones by rule and attaches to all of them the hooks that
 * write an assignment back and emit willChange. The order matters: values set before binding do
 * not pass through those hooks, so migrations write to the defaults themselves. Binding also fills
 * settings_, the list that settingKeys() and resetToDefaults() walk.
 */
#include "Zazur/shell/SettingsStore.h"

#include "core/shell/Log.h"
#include "core/shell/NotificationCenter.h"
#include "core/shell/Paths.h"

#include <algorithm>
#include <cmath>
#include <concepts>
#include <type_traits>

namespace zazur {

namespace {

const Logger& log() {
  static const Logger l("Settings");
  return l;
}

const QString kOverlayKindsSeen = QStringLiteral("overlayKindsSeen");
const QString kCatchTransferOverlayAdded = QStringLiteral("catchTransferOverlayAdded");
const QString kLegacyAirPodsStyle = QStringLiteral("airPodsStyle");

template <class E>
concept RawEnum = std::is_enum_v<E> && requires { EnumTable<E>::entries; };

template <class T>
struct IsSet : std::false_type {};
template <class T>
struct IsSet<std::set<T>> : std::true_type {
  using Member = T;
};

// ---- Stored forms -----------------------------------------------------------

QVariant storedForm(bool v) { return v; }
QVariant storedForm(double v) { return v; }
QVariant storedForm(const QString& v) { return v; }
template <RawEnum E>
QVariant storedForm(E v) {
  return rawValue(v);
}
template <RawEnum E>
QVariant storedForm(const std::set<E>& v) {
  return rawValues(v);
}
// Sorted ascending (std::set<QString> iterates in order).
QVariant storedForm(const std::set<QString>& v) {
  QStringList out;
  for (const auto& s : v) out << s;
  return out;
}
// An encoding failure gives no value: the stored settings are kept.
QVariant storedForm(const EQSettings& v) {
  auto data = encodeEQSettings(v);
  if (!data) {
    log().error(QStringLiteral("Equalizer settings not saved, the stored ones are kept: %1").arg(data.error()));
    // An invalid QVariant is the signal that makes write() leave the key alone.
    return {};
  }
  return *data;
}

// ---- Read rules ---------------------------------------------------------------

std::optional<bool> storedBool(const platform::UserDefaults& d, const QString& key) {
  // A missing key and a value of another type both give nullopt, so each caller picks its own
  // fallback instead of reading false.
  const QVariant v = d.object(key);
  if (platform::UserDefaults::isBool(v)) return v.toBool();
  return std::nullopt;
}

// The kinds rule: each string that names a member is kept, every other string
// dropped; nullopt when the key holds no array of strings.
template <class E>
std::optional<std::set<E>> readMembers(const platform::UserDefaults& d, const QString& key) {
  auto strings = d.stringArrayForKey(key);
  if (!strings) return std::nullopt;
  std::set<E> out;
  for (const auto& s : *strings) {
    if constexpr (std::is_same_v<E, QString>)
      out.insert(s);
    else if (auto e = fromRaw<E>(s))
      out.insert(*e);
  }
  // An empty array that was read gives an empty set, not nullopt, so a user who switched
  // everything off does not get the defaults back.
  return out;
}

double clampedNumber(const platform::UserDefaults& d, const QString& key, double low, double high) {
  const double v = d.doubleForKey(key);
  // NaN would pass through std::clamp unchanged, so a non-finite number becomes 0, which lies
  // inside both ranges in use. A finite 40 with the range -24 to 24 becomes 24.
  if (!std::isfinite(v)) return 0;
  return std::clamp(v, low, high);
}

}  // namespace

// ---- Creation -------------------------------------------------------------------

SettingsStore::SettingsStore(platform::UserDefaults& defaults, QObject* parent) : QObject(parent), defaults_(defaults) {
  // Overlay kinds, with the migrations for kinds added by later versions.
  const QString enabledKey = QStringLiteral("enabledOverlays");
  // Remembered before anything is written: only a stored set is migrated, since the fallback
  // already holds every kind.
  const bool enabledStored = defaults_.stringArrayForKey(enabledKey).has_value();
  OverlayKindSet enabled = readMembers<OverlayKind>(defaults_, enabledKey).value_or(allCasesSet<OverlayKind>());
  // Runs once per defaults domain. The marker is written even when no set was stored, so a user
  // who later switches catchTransfer off will not have it inserted again here.
  if (!defaults_.boolForKey(kCatchTransferOverlayAdded)) {
    if (enabledStored) {
      enabled.insert(OverlayKind::catchTransfer);
      defaults_.set(enabledKey, storedForm(enabled));
    }
    defaults_.set(kCatchTransferOverlayAdded, true);
  }
  // Has to come before kOverlayKindsSeen is written below, otherwise a first start would already
  // count as an existing install. The seen kinds are read before that write for the same reason:
  // they must be those of the previous run.
  existingInstall_ = defaults_.contains(kOverlayKindsSeen) || defaults_.contains(enabledKey);
  const OverlayKindSet seen =
      readMembers<OverlayKind>(defaults_, kOverlayKindsSeen).value_or(OverlayPreferences::originalKinds());
  if (enabledStored) {
    const OverlayKindSet added = OverlayPreferences::addingNewKinds(enabled, seen);
    if (added != enabled) {
      enabled = added;
      defaults_.set(enabledKey, storedForm(enabled));
    }
  }
  // From now on all present kinds count as seen, so the next creation hands them to addingNewKinds
  // as already known.
  defaults_.set(kOverlayKindsSeen, storedForm(allCasesSet<OverlayKind>()));
  enabledOverlays.set(enabled);

  const QString focusKey = QStringLiteral("overlaysDuringFocus");
  if (auto allowed = readMembers<OverlayKind>(defaults_, focusKey)) {
    const OverlayKindSet added = AccessoryFocus::addingNewKinds(*allowed, seen);
    if (added != *allowed) defaults_.set(focusKey, storedForm(added));
    overlaysDuringFocus.set(added);
  }

  // Lock sounds: the unlock sound follows the lock sound until set on its own.
  lockSoundsEnabled.set(storedBool(defaults_, QStringLiteral("lockSoundsEnabled")).value_or(true));
  // Needs lockSoundsEnabled to be read already. With a stored lock value of false and no unlock
  // value, both start false.
  unlockSoundEnabled.set(storedBool(defaults_, QStringLiteral("unlockSoundEnabled")).value_or(lockSoundsEnabled()));

  // Equalizer and save folder.
  if (auto data = defaults_.dataForKey(QStringLiteral("eqSettings")))
    eqSettings.set(decodeEQSettings(*data).value_or(EQSettings{}));
  // Only a start value: the text rule in bindAll() replaces it when a folder is stored.
  catchSaveFolder.set(Paths::homeFolder() + QStringLiteral("/Downloads"));

  // The brightness display was once replaced together with the volume display.
  replaceBrightnessHUD.set(storedBool(defaults_, QStringLiteral("replaceBrightnessHUD"))
                               .value_or(storedBool(defaults_, QStringLiteral("replaceSystemHUD")).value_or(true)));

  // Accessory alerts: the older "airPodsStyle", else by install.
  const QString styleKey = QStringLiteral("accessoryAlertStyle");
  const auto storedStyle = defaults_.stringForKey(styleKey);
  accessoryAlertStyle.set(
      storedAccessoryAlertStyle(storedStyle, defaults_.stringForKey(kLegacyAirPodsStyle), existingInstall_));
  // Fixes the choice made on the first run. The seen kinds written above make the next start an
  // existing install, so deciding again then could give a different style.
  if (!storedStyle) defaults_.set(styleKey, storedForm(accessoryAlertStyle()));

  // Lock-screen presets of older versions carried the glass card.
  const auto preset = migratingLockScreenPreset(defaults_.stringForKey(QStringLiteral("lockScreenPreset")));
  lockScreenPreset.set(preset.preset);
  // A card flag from the migrated preset wins over the stored flag; with neither, the card is off.
  lockGlassCardEnabled.set(
      preset.glassCard.value_or(storedBool(defaults_, QStringLiteral("lockGlassCardEnabled")).value_or(false)));

  // Called only after the special settings have their values, so setting them above wrote nothing
  // back.
  bindAll();

  // These two were set before their write hooks existed, so a migrated preset has to be saved by
  // hand.
  if (preset.glassCard) {
    defaults_.set(QStringLiteral("lockScreenPreset"), storedForm(lockScreenPreset()));
    defaults_.set(QStringLiteral("lockGlassCardEnabled"), storedForm(lockGlassCardEnabled()));
  }
}

SettingsStore::~SettingsStore() = default;

// Reads a setting by its rule (unless an earlier step already did) and makes
// every later assignment write its stored form under `key`.
template <class T>
void SettingsStore::bind(Published<T> SettingsStore::*member, const char* key, Rule rule, Range range) {
  Published<T>& setting = this->*member;
  const QString k = QString::fromLatin1(key);
  // Only the branch for T is compiled, and inside it a rule that does not fit reads nothing.
  // Rule::special passes none of the tests, so the value set by the constructor stays.
  if constexpr (std::is_same_v<T, bool>) {
    // flagOn turns off only for a stored bool false; a missing or differently typed value counts
    // as true.
    if (rule == Rule::flagOn) setting.set(storedBool(defaults_, k).value_or(true));
    if (rule == Rule::flagOff) setting.set(defaults_.boolForKey(k));
  } else if constexpr (std::is_same_v<T, double>) {
    if (rule == Rule::number) {
      const QVariant v = defaults_.object(k);
      if (platform::UserDefaults::isNumber(v)) setting.set(v.toDouble());
    }
    if (rule == Rule::clamped) setting.set(clampedNumber(defaults_, k, range.low, range.high));
  } else if constexpr (std::is_same_v<T, QString>) {
    if (rule == Rule::text)
      if (auto s = defaults_.stringForKey(k)) setting.set(*s);
  } else if constexpr (RawEnum<T>) {
    if (rule == Rule::choice)
      if (auto s = defaults_.stringForKey(k))
        if (auto e = fromRaw<T>(*s)) setting.set(*e);
  } else if constexpr (IsSet<T>::value) {
    if (rule == Rule::kinds)
      if (auto members = readMembers<typename IsSet<T>::Member>(defaults_, k)) setting.set(*members);
  }
  // Attached after the read above, so loading a value does not write it straight back.
  setting.setAfterStore([this, k](const T& v) { write(k, storedForm(v)); });
  // Subscribing here, during construction, puts this ahead of any subscriber from outside, which
  // willChange relies on to go out first.
  subscriptions_ += setting.subscribe(skipFirst<T>([this, k](const T&) { emit willChange(k); }));
  settings_.push_back(
      {k, [member](SettingsStore& self, const SettingsStore& source) { (self.*member).set((source.*member).value()); }});
}

void SettingsStore::bindAll() {
// The member's name is also its storage key: expandOnHover is stored under "expandOnHover".
// Renaming a member therefore loses the value users have stored, unless a migration reads the old
// key.
#define ZAZUR_SETTING(name, ...) bind(&SettingsStore::name, #name, __VA_ARGS__)
  const Range notch{-24, 24};
  ZAZUR_SETTING(expandOnHover, Rule::flagOn);
  ZAZUR_SETTING(hideFromScreenCapture, Rule::flagOff);
  ZAZUR_SETTING(hideInFullscreen, Rule::flagOff);
  ZAZUR_SETTING(hapticsEnabled, Rule::flagOff);
  ZAZUR_SETTING(swipeGesturesEnabled, Rule::flagOn);
  ZAZUR_SETTING(notchWidthAdjustment, Rule::clamped, notch);
  ZAZUR_SETTING(notchHeightAdjustment, Rule::clamped, notch);
  ZAZUR_SETTING(pillDisplayMode, Rule::choice);
  ZAZUR_SETTING(roundBottomCorners, Rule::flagOn);
  ZAZUR_SETTING(liquidGlassNotch, Rule::flagOn);
  ZAZUR_SETTING(fileTrayEnabled, Rule::flagOn);
  ZAZUR_SETTING(trayOrganization, Rule::choice);
  ZAZUR_SETTING(idlePillContent, Rule::choice);
  ZAZUR_SETTING(showMenuBarIcon, Rule::flagOn);
  ZAZUR_SETTING(settingsAppearance, Rule::choice);
  ZAZUR_SETTING(keepDisplayAwake, Rule::flagOff);
  ZAZUR_SETTING(keepAwakeOnlyWhilePlaying, Rule::flagOff);
  ZAZUR_SETTING(keepAwakeLimit, Rule::choice);

  // Special entries were already read by the constructor; listing them here adds saving,
  // willChange and the reset.
  ZAZUR_SETTING(enabledOverlays, Rule::special);
  ZAZUR_SETTING(overlaysDuringFocus, Rule::special);
  ZAZUR_SETTING(hudStyle, Rule::choice);
  ZAZUR_SETTING(hudOnRightSide, Rule::flagOff);
  ZAZUR_SETTING(hudLabel, Rule::choice);
  ZAZUR_SETTING(replaceSystemHUD, Rule::flagOn);
  ZAZUR_SETTING(replaceBrightnessHUD, Rule::special);
  ZAZUR_SETTING(volumeColorMatch, Rule::flagOff);
  ZAZUR_SETTING(sensoryDuration, Rule::number);
  ZAZUR_SETTING(batteryDuration, Rule::number);
  ZAZUR_SETTING(accessoryDuration, Rule::number);
  ZAZUR_SETTING(batteryIconStyle, Rule::choice);
  ZAZUR_SETTING(accessoryAlertStyle, Rule::special);
  ZAZUR_SETTING(headphoneInPlayer, Rule::flagOn);

  ZAZUR_SETTING(playerPreference, Rule::choice);
  ZAZUR_SETTING(playerStyle, Rule::choice);
  ZAZUR_SETTING(tintControls, Rule::flagOff);
  ZAZUR_SETTING(liveWaveform, Rule::flagOn);
  ZAZUR_SETTING(sneakPeekOnTrackChange, Rule::flagOn);
  ZAZUR_SETTING(pauseBehavior, Rule::choice);
  ZAZUR_SETTING(leftButton, Rule::choice);
  ZAZUR_SETTING(heartMatchesSongColor, Rule::flagOff);

  ZAZUR_SETTING(lockSoundsEnabled, Rule::special);
  ZAZUR_SETTING(unlockSoundEnabled, Rule::special);
  ZAZUR_SETTING(lockSoundVolume, Rule::number);
  ZAZUR_SETTING(systemLockScreenWidgetsEnabled, Rule::flagOn);
  ZAZUR_SETTING(lockScreenLayout, Rule::choice);
  ZAZUR_SETTING(lockScreenPreset, Rule::special);
  ZAZUR_SETTING(lockGlassCardEnabled, Rule::special);
  ZAZUR_SETTING(lockGlassTransparency, Rule::number);
  ZAZUR_SETTING(lockGlassArt, Rule::flagOff);
  ZAZUR_SETTING(lockCardOffset, Rule::number);
  ZAZUR_SETTING(lockWidgetsEnabled, Rule::flagOn);
  ZAZUR_SETTING(lockScreenDisplay, Rule::text);
  ZAZUR_SETTING(lockClockEnabled, Rule::flagOff);
  ZAZUR_SETTING(lockClockFormat, Rule::choice);
  ZAZUR_SETTING(lockClockTypeface, Rule::choice);
  ZAZUR_SETTING(lockClockWeight, Rule::number);
  ZAZUR_SETTING(lockClockDepth, Rule::flagOff);
  ZAZUR_SETTING(lockScreenKeepAwake, Rule::flagOff);
  ZAZUR_SETTING(focusOnLockScreen, Rule::flagOn);
  ZAZUR_SETTING(syncedLyricsEnabled, Rule::flagOff);
  ZAZUR_SETTING(lyricsOnLockScreen, Rule::flagOn);
  ZAZUR_SETTING(lyricsSyncOffset, Rule::clamped, Range{-15, 15});
  ZAZUR_SETTING(syllableLyrics, Rule::flagOn);

  ZAZUR_SETTING(eqEnabled, Rule::flagOff);
  ZAZUR_SETTING(eqSettings, Rule::special);
  ZAZUR_SETTING(catchEnabled, Rule::flagOff);
  ZAZUR_SETTING(catchSaveFolder, Rule::text);
  ZAZUR_SETTING(catchAfterReceiving, Rule::choice);
  ZAZUR_SETTING(catchOpenLinks, Rule::flagOn);
  ZAZUR_SETTING(portalSendEnabled, Rule::flagOn);
  ZAZUR_SETTING(portalEffectsOn, Rule::flagOn);
  ZAZUR_SETTING(portalStyle, Rule::choice);
  ZAZUR_SETTING(portalEffectOnMac, Rule::flagOn);
  ZAZUR_SETTING(portalHaptics, Rule::flagOn);
  ZAZUR_SETTING(preciseLocation, Rule::flagOff);
  ZAZUR_SETTING(weatherAlternateLayout, Rule::flagOff);
  ZAZUR_SETTING(weatherIPFallback, Rule::flagOff);
  ZAZUR_SETTING(aiUsageEnabled, Rule::flagOn);
  ZAZUR_SETTING(aiUsageDisplayMode, Rule::choice);
  ZAZUR_SETTING(enabledAIProviders, Rule::kinds);
  ZAZUR_SETTING(hiddenAIAccountIDs, Rule::kinds);
#undef ZAZUR_SETTING
}

void SettingsStore::write(const QString& key, const QVariant& stored) {
  if (stored.isValid()) defaults_.set(key, stored);
}

// The values go in by position: the three durations are all doubles, so a swapped pair would still
// compile.
OverlayPreferences SettingsStore::overlayPreferences() const {
  return {enabledOverlays(), overlaysDuringFocus(),
          OverlayDurations{sensoryDuration(), batteryDuration(), accessoryDuration()}};
}

QStringList SettingsStore::settingKeys() const {
  QStringList keys;
  // isCalibratingNotch is never bound, so it is absent from this list and untouched by a reset.
  for (const auto& s : settings_) keys << s.key;
  return keys;
}

void SettingsStore::resetToDefaults() {
  // kOverlayKindsSeen and kCatchTransferOverlayAdded are not in settings_, so they stay, and the
  // fresh store below counts as an existing install.
  for (const auto& s : settings_) defaults_.remove(s.key);
  defaults_.remove(kLegacyAirPodsStyle);
  // A store created over the emptied domain holds every default (and writes
  // what a creation writes: the seen kinds and the accessory style).
  const SettingsStore fresh(defaults_);
  // Each copy goes through the normal hooks, so willChange is emitted and the key removed above is
  // written again.
  for (const auto& s : settings_) s.assignFrom(*this, fresh);
  // Posted last, so observers find every persisted setting already assigned.
  NotificationCenter::defaultCenter().post(didResetNotification, this);
}

}  // namespace zazur
