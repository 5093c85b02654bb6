/*
 * Checks how SettingsStore turns a key-value defaults domain into typed settings and writes them
 * back. Most tests fill a domain first and create the store second, since creation is the step
 * that reads, migrates and fills in bookkeeping keys. They then look at both sides: the typed
 * value the store gives, and the exact stored form, compared by sameStored. Later tests cover
 * assignment, reset and a restart, which is played by building a second store over the same domain
 * or file.
 */
#include "Zazur/shell/SettingsStore.h"

#include "core/shell/NotificationCenter.h"
#include "support/LogCapture.h"
#include "support/TempHome.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

using namespace zazur;
using platform::InMemoryUserDefaults;

namespace {

// Builds a QVariantList, not a QStringList, because that is the list type sameStored looks for in
// the domain.
QVariantList list(std::initializer_list<const char*> items) {
  QVariantList out;
  for (const char* s : items) out << QString::fromUtf8(s);
  return out;
}

// The order matters: stored arrays are compared element by element, so this list has to match the
// order in which the store writes its overlay kinds.
QVariantList allOverlayKindNames() {
  return list({"volume", "brightness", "battery", "focus", "airPods", "catchTransfer", "audioOutput", "lowPower",
               "unlock", "update", "listeningMode", "peripheral"});
}

// Every persisted setting with the stored form of its default, in catalogue
// order (the default accessory style of an existing install, as after a reset).
std::vector<std::pair<QString, QVariant>> defaultStoredForms(const QString& home) {
  // The C++ type of each value counts as much as the value. sameStored tells 0.0 from 0 and
  // rejects an expected integer outright, so a number must be written as a double here. The order
  // counts too, since the reset test compares the key column with settingKeys() unsorted. A new
  // setting therefore needs a row at its place in the catalogue, and the two counts of 81 must
  // move with it.
  return {
      {"expandOnHover", true},
      {"hideFromScreenCapture", false},
      {"hideInFullscreen", false},
      {"hapticsEnabled", false},
      {"swipeGesturesEnabled", true},
      {"notchWidthAdjustment", 0.0},
      {"notchHeightAdjustment", 0.0},
      {"pillDisplayMode", "builtIn"},
      {"roundBottomCorners", true},
      {"liquidGlassNotch", true},
      {"fileTrayEnabled", true},
      {"trayOrganization", "recent"},
      {"idlePillContent", "nothing"},
      {"showMenuBarIcon", true},
      {"settingsAppearance", "system"},
      {"keepDisplayAwake", false},
      {"keepAwakeOnlyWhilePlaying", false},
      {"keepAwakeLimit", "never"},
      {"enabledOverlays", allOverlayKindNames()},
      {"overlaysDuringFocus", list({"volume", "brightness", "focus"})},
      {"hudStyle", "edge"},
      {"hudOnRightSide", false},
      {"hudLabel", "icon"},
      {"replaceSystemHUD", true},
      {"replaceBrightnessHUD", true},
      {"volumeColorMatch", false},
      {"sensoryDuration", 1.6},
      {"batteryDuration", 3.0},
      {"accessoryDuration", 3.0},
      {"batteryIconStyle", "color"},
      {"accessoryAlertStyle", "compact"},
      {"headphoneInPlayer", true},
      {"playerPreference", "automatic"},
      {"playerStyle", "glass"},
      {"tintControls", false},
      {"liveWaveform", true},
      {"sneakPeekOnTrackChange", true},
      {"pauseBehavior", "never"},
      {"leftButton", "favorite"},
      {"heartMatchesSongColor", false},
      {"lockSoundsEnabled", true},
      {"unlockSoundEnabled", true},
      {"lockSoundVolume", 1.0},
      {"systemLockScreenWidgetsEnabled", true},
      {"lockScreenLayout", "player"},
      {"lockScreenPreset", "aurora"},
      {"lockGlassCardEnabled", false},
      {"lockGlassTransparency", 0.35},
      {"lockGlassArt", false},
      {"lockCardOffset", 0.0},
      {"lockWidgetsEnabled", true},
      {"lockScreenDisplay", ""},
      {"lockClockEnabled", false},
      {"lockClockFormat", "system"},
      {"lockClockTypeface", "standard"},
      {"lockClockWeight", 600.0},
      {"lockClockDepth", false},
      {"lockScreenKeepAwake", false},
      {"focusOnLockScreen", true},
      {"syncedLyricsEnabled", false},
      {"lyricsOnLockScreen", true},
      {"lyricsSyncOffset", 0.0},
      {"syllableLyrics", true},
      {"eqEnabled", false},
      {"eqSettings", QByteArray("{}")},
      {"catchEnabled", false},
      {"catchSaveFolder", home + "/Downloads"},
      {"catchAfterReceiving", "nothing"},
      {"catchOpenLinks", true},
      {"portalSendEnabled", true},
      {"portalEffectsOn", true},
      {"portalStyle", "portal"},
      {"portalEffectOnMac", true},
      {"portalHaptics", true},
      {"preciseLocation", false},
      {"weatherAlternateLayout", false},
      {"weatherIPFallback", false},
      {"aiUsageEnabled", true},
      {"aiUsageDisplayMode", "used"},
      {"enabledAIProviders", list({"claude", "antigravity", "codex", "cursor", "copilot", "gemini-cli"})},
      {"hiddenAIAccountIDs", QVariantList{}},
  };
}

// Exact comparison that keeps the stored type (a double is not an integer).
testing::AssertionResult sameStored(const QVariant& actual, const QVariant& expected) {
  // Works on a copy so that an expected QStringList can be turned into the QVariantList form
  // before the types are compared.
  QVariant e = expected;
  if (e.typeId() == QMetaType::QStringList) e = e.toList();
  // Only these five types are accepted as an expectation. An expected int or an invalid QVariant
  // fails even when the domain holds the same, so a key that should be missing has to be checked
  // in another way.
  if (e.typeId() == QMetaType::QString || e.typeId() == QMetaType::Bool || e.typeId() == QMetaType::Double ||
      e.typeId() == QMetaType::QByteArray || e.typeId() == QMetaType::QVariantList) {
    // The type ids are compared first because QVariant's own equality converts between numeric
    // types and would let an integer 3 pass for 3.0.
    if (actual.typeId() == e.typeId() && actual == e) return testing::AssertionSuccess();
  }
  // The item count is printed next to the text because a list has no text form and would otherwise
  // show up as an empty string.
  return testing::AssertionFailure() << "stored " << actual.typeName() << " "
                                     << actual.toString().toStdString() << " " << actual.toList().size()
                                     << " items, expected " << e.typeName() << " " << e.toString().toStdString();
}

// Counts the writes per key of an in-memory domain.
class CountingDefaults final : public platform::UserDefaults {
 public:
  QVariant object(const QString& key) const override { return inner.object(key); }
  // Counts before passing the value on and does not look at what is already stored, so writing an
  // equal value again still counts. Removals are passed on without being counted.
  void set(const QString& key, const QVariant& value) override {
    ++writes[key];
    inner.set(key, value);
  }
  void remove(const QString& key) override { inner.remove(key); }
  QStringList keys() const override { return inner.keys(); }
  // Both members are public so that a test can clear the counts after creating a store and keep
  // the stored values.
  InMemoryUserDefaults inner;
  std::map<QString, int> writes;
};

// GoogleTest builds a new fixture for each test, so the domain starts empty and nothing carries
// over. The temporary home is there before a test body creates its store, which the expected save
// folder under home.home() relies on.
class SettingsStoreTest : public testing::Test {
 protected:
  test::TempHome home;
  InMemoryUserDefaults defaults;
};

}  // namespace

// An empty domain counts as a first start, which gives the accessory style beside where an
// existing install gets compact. The remaining defaults are handed out without being stored, so
// they stay absent from the domain until something assigns them.
TEST_F(SettingsStoreTest, EmptyDomainGivesDefaultsAndWritesExactlyThreeKeys) {
  SettingsStore store(defaults);
  EXPECT_FALSE(store.isExistingInstall());
  EXPECT_EQ(store.accessoryAlertStyle(), AccessoryAlertStyle::beside);
  EXPECT_EQ(store.catchSaveFolder(), home.home() + "/Downloads");
  EXPECT_EQ(store.overlayPreferences(), OverlayPreferences::defaults());
  EXPECT_FALSE(store.isCalibratingNotch());
  // Must equal the number of rows in defaultStoredForms. The calibration state and the two
  // bookkeeping keys are not part of the catalogue.
  EXPECT_EQ(store.settingKeys().size(), 81);

  // Sorted so that the comparison does not depend on the order in which the domain returns its
  // keys; the expected list is alphabetical for the same reason.
  QStringList keys = defaults.keys();
  keys.sort();
  EXPECT_EQ(keys, (QStringList{"accessoryAlertStyle", "catchTransferOverlayAdded", "overlayKindsSeen"}));
  EXPECT_TRUE(sameStored(defaults.object("catchTransferOverlayAdded"), true));
  EXPECT_TRUE(sameStored(defaults.object("overlayKindsSeen"), allOverlayKindNames()));
  EXPECT_TRUE(sameStored(defaults.object("accessoryAlertStyle"), "beside"));
}

// Flags that are on by default take nothing but a real boolean, so the text "false" or the number
// 0 leaves them on. hideInFullscreen, hapticsEnabled and eqEnabled, off by default, go through the
// platform's conversion, where "YES" and 1 mean on. unlockSoundEnabled and replaceBrightnessHUD
// follow lockSoundsEnabled and replaceSystemHUD when they hold no boolean of their own, provided
// the followed key holds a real one: a stored 0 for replaceSystemHUD leaves the brightness display
// on.
TEST_F(SettingsStoreTest, ReadRulesHandleStoredValuesOfTheWrongType) {
  // A bare minimum and maximum would turn this into 24. The row that uses it expects 0, so values
  // that are not finite have to be sorted out before the limits are applied.
  const double inf = INFINITY;
  struct Case {
    const char* name;
    QVariantMap stored;
    // Takes the store as const, so a row can read settings but cannot assign one and thereby
    // change the domain under test.
    std::function<void(const SettingsStore&)> check;
  };
  // Plain numbers such as durations are used without limits and reject text. Clamped ones also
  // parse text, "-7.5" giving -7.5, and stop at their limits: 100 becomes 24, a lyrics offset of
  // 20 becomes 15. Choices need the exact raw value. One number inside an array of kinds rejects
  // the whole array and brings back all six providers, while an array of unknown names gives an
  // empty set. In equalizer data a wrongly typed member discards everything, but an unknown player
  // costs just its own entry.
  const std::vector<Case> cases = {
      {"flag on: a string is no boolean", {{"expandOnHover", "false"}}, [](auto& s) { EXPECT_TRUE(s.expandOnHover()); }},
      {"flag on: a number is no boolean", {{"swipeGesturesEnabled", 0}}, [](auto& s) { EXPECT_TRUE(s.swipeGesturesEnabled()); }},
      {"flag on: a stored false", {{"liveWaveform", false}}, [](auto& s) { EXPECT_FALSE(s.liveWaveform()); }},
      {"flag off: platform boolean read of a string", {{"hideInFullscreen", "YES"}}, [](auto& s) { EXPECT_TRUE(s.hideInFullscreen()); }},
      {"flag off: platform boolean read of a number", {{"hapticsEnabled", 1}}, [](auto& s) { EXPECT_TRUE(s.hapticsEnabled()); }},
      {"flag off: data reads false", {{"eqEnabled", QByteArray("1")}}, [](auto& s) { EXPECT_FALSE(s.eqEnabled()); }},
      {"number: a string is no number", {{"sensoryDuration", "2.5"}}, [](auto& s) { EXPECT_EQ(s.sensoryDuration(), 1.6); }},
      {"number: a boolean is no number", {{"batteryDuration", true}}, [](auto& s) { EXPECT_EQ(s.batteryDuration(), 3.0); }},
      {"number: an integer is used", {{"accessoryDuration", 5}}, [](auto& s) { EXPECT_EQ(s.accessoryDuration(), 5.0); }},
      {"number: no clamp", {{"lockSoundVolume", 5.0}}, [](auto& s) { EXPECT_EQ(s.lockSoundVolume(), 5.0); }},
      {"clamped: above", {{"notchWidthAdjustment", 100.0}}, [](auto& s) { EXPECT_EQ(s.notchWidthAdjustment(), 24.0); }},
      {"clamped: below", {{"notchWidthAdjustment", -100}}, [](auto& s) { EXPECT_EQ(s.notchWidthAdjustment(), -24.0); }},
      {"clamped: infinite", {{"notchWidthAdjustment", inf}}, [](auto& s) { EXPECT_EQ(s.notchWidthAdjustment(), 0.0); }},
      {"clamped: not a number", {{"notchWidthAdjustment", std::nan("")}}, [](auto& s) { EXPECT_EQ(s.notchWidthAdjustment(), 0.0); }},
      {"clamped: height", {{"notchHeightAdjustment", 30.0}}, [](auto& s) { EXPECT_EQ(s.notchHeightAdjustment(), 24.0); }},
      {"clamped: numeric text", {{"notchHeightAdjustment", "-7.5"}}, [](auto& s) { EXPECT_EQ(s.notchHeightAdjustment(), -7.5); }},
      {"clamped: an array reads 0", {{"notchHeightAdjustment", QVariantList{5.0}}}, [](auto& s) { EXPECT_EQ(s.notchHeightAdjustment(), 0.0); }},
      {"clamped: lyrics offset", {{"lyricsSyncOffset", 20.0}}, [](auto& s) { EXPECT_EQ(s.lyricsSyncOffset(), 15.0); }},
      {"choice: letter case matters", {{"hudStyle", "Notch"}}, [](auto& s) { EXPECT_EQ(s.hudStyle(), HUDStyle::edge); }},
      {"choice: exact raw value", {{"hudStyle", "notch"}}, [](auto& s) { EXPECT_EQ(s.hudStyle(), HUDStyle::notch); }},
      {"choice: a number", {{"keepAwakeLimit", 1}}, [](auto& s) { EXPECT_EQ(s.keepAwakeLimit(), KeepAwakeLimit::never); }},
      {"choice: an array", {{"portalStyle", list({"rocket"})}}, [](auto& s) { EXPECT_EQ(s.portalStyle(), PortalStyle::portal); }},
      {"choice: raw value of another enumeration", {{"pillDisplayMode", "weather"}}, [](auto& s) { EXPECT_EQ(s.pillDisplayMode(), PillDisplayMode::builtIn); }},
      {"choice: AI display mode", {{"aiUsageDisplayMode", "remaining"}}, [](auto& s) { EXPECT_EQ(s.aiUsageDisplayMode(), AIUsageDisplayMode::remaining); }},
      {"text: a number reads as its text", {{"lockScreenDisplay", 42}}, [](auto& s) { EXPECT_EQ(s.lockScreenDisplay(), "42"); }},
      {"text: an array gives the default", {{"catchSaveFolder", list({"/x"})}}, [&](auto& s) { EXPECT_EQ(s.catchSaveFolder(), home.home() + "/Downloads"); }},
      {"text: a boolean gives the default", {{"lockScreenDisplay", true}}, [](auto& s) { EXPECT_EQ(s.lockScreenDisplay(), ""); }},
      {"kinds: empty array enables nothing", {{"enabledAIProviders", QVariantList{}}}, [](auto& s) { EXPECT_TRUE(s.enabledAIProviders().empty()); }},
      {"kinds: unknown names dropped", {{"enabledAIProviders", list({"gemini-cli", "bard", "Claude"})}}, [](auto& s) { EXPECT_EQ(s.enabledAIProviders(), std::set{AIProviderKind::geminiCLI}); }},
      {"kinds: a string is no array", {{"enabledAIProviders", "claude"}}, [](auto& s) { EXPECT_EQ(s.enabledAIProviders().size(), 6u); }},
      {"kinds: an array with a number is no array of strings", {{"enabledAIProviders", QVariantList{"claude", 1}}}, [](auto& s) { EXPECT_EQ(s.enabledAIProviders().size(), 6u); }},
      {"kinds: overlay names none of which is a kind",
       {{"enabledOverlays", list({"Volume", "hud"})}, {"catchTransferOverlayAdded", true}, {"overlayKindsSeen", allOverlayKindNames()}},
       [](auto& s) { EXPECT_TRUE(s.enabledOverlays().empty()); }},
      {"hidden accounts: a string is no array", {{"hiddenAIAccountIDs", "abc"}}, [](auto& s) { EXPECT_TRUE(s.hiddenAIAccountIDs().empty()); }},
      {"hidden accounts: every string kept", {{"hiddenAIAccountIDs", list({"b", "a"})}}, [](auto& s) { EXPECT_EQ(s.hiddenAIAccountIDs(), (std::set<QString>{"a", "b"})); }},
      {"equalizer: not JSON", {{"eqSettings", QByteArray("not json")}}, [](auto& s) { EXPECT_TRUE(s.eqSettings().empty()); }},
      {"equalizer: a string is no data", {{"eqSettings", R"({"com.spotify.client":{}})"}}, [](auto& s) { EXPECT_TRUE(s.eqSettings().empty()); }},
      {"equalizer: unknown player dropped, valid one kept",
       {{"eqSettings", QByteArray(R"({"com.example.player":{"gains":[1]},"com.spotify.client":{"gains":[20,-3],"volume":0.5}})")}},
       [](auto& s) {
         // A failed ASSERT returns from this lambda alone. That keeps the at() below from throwing
         // on a missing player, and the loop still goes on to the next row.
         ASSERT_EQ(s.eqSettings().size(), 1u);
         // The stored gain of 20 is cut to 12, while -3 and the volume 0.5 lie within their ranges
         // and stay as they are.
         EXPECT_EQ(s.eqSettings().at(MediaPlayer::spotify), AppEQ({12, -3}, 0.5f));  // normalised on decoding
       }},
      {"equalizer: numbers beyond a float's range are clamped",
       {{"eqSettings", QByteArray(R"({"com.spotify.client":{"gains":[1e300,-1e300],"volume":1e300}})")}},
       [](auto& s) { EXPECT_EQ(s.eqSettings().at(MediaPlayer::spotify), AppEQ({12, -12}, 1)); }},
      {"equalizer: a member of the wrong type rejects the data",
       {{"eqSettings", QByteArray(R"({"com.apple.Music":{"gains":"loud"},"com.spotify.client":{}})")}},
       [](auto& s) { EXPECT_TRUE(s.eqSettings().empty()); }},
      {"unlock sound follows a stored lock sound", {{"lockSoundsEnabled", false}}, [](auto& s) { EXPECT_FALSE(s.unlockSoundEnabled()); }},
      {"unlock sound of its own", {{"lockSoundsEnabled", false}, {"unlockSoundEnabled", true}}, [](auto& s) { EXPECT_TRUE(s.unlockSoundEnabled()); }},
      {"unlock sound: a string is no boolean", {{"lockSoundsEnabled", false}, {"unlockSoundEnabled", "YES"}}, [](auto& s) { EXPECT_FALSE(s.unlockSoundEnabled()); }},
      {"brightness display follows the volume display", {{"replaceSystemHUD", false}}, [](auto& s) { EXPECT_FALSE(s.replaceBrightnessHUD()); }},
      {"brightness display of its own", {{"replaceSystemHUD", false}, {"replaceBrightnessHUD", true}}, [](auto& s) { EXPECT_TRUE(s.replaceBrightnessHUD()); }},
      {"brightness display: a number is no boolean", {{"replaceSystemHUD", 0}}, [](auto& s) { EXPECT_TRUE(s.replaceBrightnessHUD()); }},
  };
  for (const auto& c : cases) {
    // Puts the row's name into a failure message; without it a failure inside a lambda would not
    // show which stored value caused it.
    SCOPED_TRACE(c.name);
    // Creating a store writes to its domain, so each row needs one of its own. With a shared
    // domain the bookkeeping keys of one row would change how the next is read.
    InMemoryUserDefaults d;
    for (auto it = c.stored.begin(); it != c.stored.end(); ++it) d.set(it.key(), it.value());
    SettingsStore store(d);
    c.check(store);
  }
}

// Catch transfer has its own marker, catchTransferOverlayAdded, apart from the list of seen kinds.
// While the marker is missing, creation adds the kind to a stored selection and sets the marker;
// from then on the selection is left to the user.
TEST_F(SettingsStoreTest, CatchTransferIsAddedOnceAndItsRemovalSurvivesRestarts) {
  defaults.set("enabledOverlays", list({"volume", "battery"}));
  // Lists every kind as seen, so the general step for unseen kinds has nothing to add and
  // catchTransfer can only come from its own marker.
  defaults.set("overlayKindsSeen", allOverlayKindNames());
  {
    SettingsStore store(defaults);
    EXPECT_EQ(store.enabledOverlays(), (OverlayKindSet{OverlayKind::volume, OverlayKind::battery, OverlayKind::catchTransfer}));
    EXPECT_TRUE(sameStored(defaults.object("enabledOverlays"), list({"volume", "battery", "catchTransfer"})));
    EXPECT_TRUE(sameStored(defaults.object("catchTransferOverlayAdded"), true));
    // Stands for the user switching the kind off again. The assignment replaces the stored array
    // at once, so the next store starts from volume alone.
    store.enabledOverlays = OverlayKindSet{OverlayKind::volume};
  }
  // The marker written by the first store is still in the domain, which is why catchTransfer does
  // not come back.
  SettingsStore again(defaults);
  EXPECT_EQ(again.enabledOverlays(), OverlayKindSet{OverlayKind::volume});
}

// The domain has settings but no overlayKindsSeen, so creation has to treat the later kinds as
// new. Six are added to the enabled overlays and three to those allowed during focus. Both results
// are written back, together with the full list of seen kinds, so that this happens once.
TEST_F(SettingsStoreTest, KindsUnseenByAnOlderVersionAreEnabledAndAllowedDuringFocus) {
  // Keeps the separate catchTransfer step out of the way; the kind is accordingly missing from the
  // expected set.
  defaults.set("catchTransferOverlayAdded", true);
  defaults.set("enabledOverlays", list({"volume", "airPods"}));
  defaults.set("overlaysDuringFocus", list({"volume", "airPods"}));
  SettingsStore store(defaults);
  EXPECT_TRUE(store.isExistingInstall());
  EXPECT_EQ(store.accessoryAlertStyle(), AccessoryAlertStyle::compact);
  // The two stored kinds plus six new ones. Brightness, battery and focus are not added: their
  // absence from the stored array is taken as the user's choice, not as a kind still unseen.
  const OverlayKindSet expectedEnabled{OverlayKind::volume,  OverlayKind::airPods,       OverlayKind::audioOutput,
                                       OverlayKind::lowPower, OverlayKind::unlock,       OverlayKind::update,
                                       OverlayKind::listeningMode, OverlayKind::peripheral};
  EXPECT_EQ(store.enabledOverlays(), expectedEnabled);
  EXPECT_TRUE(sameStored(defaults.object("enabledOverlays"), rawValues(expectedEnabled)));
  // Fewer than above: audioOutput, listeningMode and peripheral join the stored airPods, whereas
  // lowPower, unlock and update are enabled without being allowed during focus.
  const OverlayKindSet expectedFocus{OverlayKind::volume, OverlayKind::airPods, OverlayKind::audioOutput,
                                     OverlayKind::listeningMode, OverlayKind::peripheral};
  EXPECT_EQ(store.overlaysDuringFocus(), expectedFocus);
  EXPECT_TRUE(sameStored(defaults.object("overlaysDuringFocus"), rawValues(expectedFocus)));
  EXPECT_TRUE(sameStored(defaults.object("overlayKindsSeen"), allOverlayKindNames()));

  // Once every kind was seen nothing more is added.
  store.overlaysDuringFocus = OverlayKindSet{OverlayKind::focus};
  // The first store has completed overlayKindsSeen, so this one takes the reduced focus selection
  // as it stands instead of adding the three kinds again.
  SettingsStore again(defaults);
  EXPECT_EQ(again.overlaysDuringFocus(), OverlayKindSet{OverlayKind::focus});
  EXPECT_EQ(again.enabledOverlays(), expectedEnabled);
}

// Counterpart of the previous test: the stored focus selection has no airPods, so the three
// related kinds are not allowed during focus either, although overlayKindsSeen is missing here as
// well.
TEST_F(SettingsStoreTest, FocusKindsWithoutAnAccessoryStayAsStoredAndUnwritten) {
  defaults.set("overlaysDuringFocus", list({"brightness", "nonsense"}));
  SettingsStore store(defaults);
  EXPECT_EQ(store.overlaysDuringFocus(), OverlayKindSet{OverlayKind::brightness});
  // The unknown name is dropped from the value in memory but stays in the domain, because an array
  // is rewritten only when kinds were added to it.
  EXPECT_TRUE(sameStored(defaults.object("overlaysDuringFocus"), list({"brightness", "nonsense"})));
  // A selection that was never stored stays that way; the default is not written out just because
  // new kinds were looked for.
  EXPECT_FALSE(defaults.contains("enabledOverlays"));
}

// The store's own key wins over airPodsStyle, and airPodsStyle wins over the default for a new or
// existing install. The result is written only if accessoryAlertStyle is absent, not if it is
// unreadable.
TEST_F(SettingsStoreTest, AccessoryStyleMigratesTheOlderSettingAndIsWrittenOnlyWhenMissing) {
  struct Case {
    QVariantMap stored;
    AccessoryAlertStyle expected;
    QVariant written;  // "accessoryAlertStyle" after creation
  };
  // Summary becomes compact and detailed becomes beside, the latter even with overlayKindsSeen
  // present. In the last row the capital letter makes "Spotlight" an unknown value: the store
  // falls back to compact, the style of an existing install, yet leaves the stored text alone.
  const std::vector<Case> cases = {
      {{{"airPodsStyle", "summary"}}, AccessoryAlertStyle::compact, "compact"},
      {{{"airPodsStyle", "detailed"}, {"overlayKindsSeen", allOverlayKindNames()}}, AccessoryAlertStyle::beside, "beside"},
      {{{"accessoryAlertStyle", "spotlight"}, {"airPodsStyle", "summary"}}, AccessoryAlertStyle::spotlight, "spotlight"},
      {{{"accessoryAlertStyle", "Spotlight"}, {"overlayKindsSeen", allOverlayKindNames()}}, AccessoryAlertStyle::compact, "Spotlight"},
  };
  for (const auto& c : cases) {
    InMemoryUserDefaults d;
    for (auto it = c.stored.begin(); it != c.stored.end(); ++it) d.set(it.key(), it.value());
    SettingsStore store(d);
    EXPECT_EQ(store.accessoryAlertStyle(), c.expected);
    EXPECT_TRUE(sameStored(d.object("accessoryAlertStyle"), c.written));
  }
}

// Two older preset names stood for a preset and a card state together. Creation splits them into
// the two present settings and writes both, overriding a card flag that is already stored.
TEST_F(SettingsStoreTest, OlderLockScreenPresetsCarryTheGlassCardAndAreRewritten) {
  struct Case {
    QVariantMap stored;
    LockScreenPreset preset;
    bool card;
    QVariant presetAfter, cardAfter;  // invalid: not written
  };
  // Row one: glassCard becomes aurora with the card on, despite the stored false. Row two: minimal
  // becomes clear with the card off, despite the stored true. The other three rows leave the
  // domain untouched: a current name, a name in the wrong letter case, and a card flag stored as
  // text. That text "YES" reads as off here, whereas hideInFullscreen takes the same text as on.
  const std::vector<Case> cases = {
      {{{"lockScreenPreset", "glassCard"}, {"lockGlassCardEnabled", false}}, LockScreenPreset::aurora, true, "aurora", true},
      {{{"lockScreenPreset", "minimal"}, {"lockGlassCardEnabled", true}}, LockScreenPreset::clear, false, "clear", false},
      {{{"lockScreenPreset", "musicVideo"}, {"lockGlassCardEnabled", true}}, LockScreenPreset::musicVideo, true, "musicVideo", true},
      {{{"lockScreenPreset", "Clear"}}, LockScreenPreset::aurora, false, "Clear", {}},
      {{{"lockGlassCardEnabled", "YES"}}, LockScreenPreset::aurora, false, {}, "YES"},
  };
  for (const auto& c : cases) {
    InMemoryUserDefaults d;
    for (auto it = c.stored.begin(); it != c.stored.end(); ++it) d.set(it.key(), it.value());
    SettingsStore store(d);
    EXPECT_EQ(store.lockScreenPreset(), c.preset);
    EXPECT_EQ(store.lockGlassCardEnabled(), c.card);
    // Compared directly and not with sameStored, because sameStored fails on an invalid QVariant,
    // and that is what stands for a key that was not written.
    EXPECT_EQ(d.object("lockScreenPreset"), c.presetAfter);
    EXPECT_EQ(d.object("lockGlassCardEnabled"), c.cardAfter);
  }
}

// An assignment runs in a fixed order: subscribers get the new value, then the store holds it,
// then the domain receives it. A subscriber that reads the store or the domain during its call
// therefore still sees the old state and has to use its argument.
TEST_F(SettingsStoreTest, AssignmentPublishesFirstThenStoresThenWritesEvenEqualValues) {
  SettingsStore store(defaults);
  QStringList seen;
  // Subscribing calls the function at once with the current value, which accounts for the first of
  // the three entries expected below.
  auto sub = store.expandOnHover.subscribe([&](const bool& v) {
    // Records all three places at the moment of the call. Booleans come out as 1 and 0 through
    // arg(), while the stored one shows as true or false, with "-" for a missing key.
    seen << QStringLiteral("%1 held %2 stored %3")
                .arg(v)
                .arg(store.expandOnHover())
                .arg(defaults.contains("expandOnHover") ? defaults.object("expandOnHover").toString() : "-");
  });
  store.expandOnHover = false;
  store.expandOnHover = false;
  // Second entry: the new value 0 is announced while the store still holds 1 and the key is
  // missing. Third entry: the same value is assigned again and announced all the same, by now held
  // and stored.
  EXPECT_EQ(seen, (QStringList{"1 held 1 stored -", "0 held 1 stored -", "0 held 0 stored false"}));
  EXPECT_TRUE(sameStored(defaults.object("expandOnHover"), false));

  // No clamp on write; sets as arrays of raw values; account ids sorted.
  store.notchWidthAdjustment = 100;
  // An int is assigned on purpose: the setting is a double, and the check further down expects
  // 700.0 to be stored as a double.
  store.lockClockWeight = 700;
  store.hudStyle = HUDStyle::notch;
  store.lockScreenDisplay = "ABC-1";
  store.enabledAIProviders = std::set{AIProviderKind::geminiCLI, AIProviderKind::claude};
  store.hiddenAIAccountIDs = std::set<QString>{"zeta", "Alpha", "beta"};
  store.isCalibratingNotch = true;
  // 100 is stored as given, although a store created over this domain would read it as 24. The
  // limits belong to reading, not to assignment.
  EXPECT_TRUE(sameStored(defaults.object("notchWidthAdjustment"), 100.0));
  EXPECT_TRUE(sameStored(defaults.object("lockClockWeight"), 700.0));
  EXPECT_TRUE(sameStored(defaults.object("hudStyle"), "notch"));
  EXPECT_TRUE(sameStored(defaults.object("lockScreenDisplay"), "ABC-1"));
  // The assignment named geminiCLI first. The set puts its members into the order of the
  // enumeration, so the stored array does not depend on how the caller listed them.
  EXPECT_TRUE(sameStored(defaults.object("enabledAIProviders"), list({"claude", "gemini-cli"})));
  // Sorted by character code, so the capital A comes before the lower-case names.
  EXPECT_TRUE(sameStored(defaults.object("hiddenAIAccountIDs"), list({"Alpha", "beta", "zeta"})));
  // Calibration is a passing state: it can be assigned and observed like a setting but has no key
  // in the domain.
  EXPECT_FALSE(defaults.contains("isCalibratingNotch"));
}

// The settings are kept as one JSON object in a byte array, with the player's application
// identifier as the key. Encoding either succeeds as a whole and replaces the stored data, or
// fails, is logged, and leaves the previous data in place.
TEST_F(SettingsStoreTest, EqualizerSettingsAreStoredAsJsonByPlayerAndAFailedEncodeKeepsWhatIsStored) {
  SettingsStore store(defaults);
  store.eqSettings = EQSettings{{MediaPlayer::music, AppEQ({1, 2, 3, 4, 5}, 0.5f)}, {MediaPlayer::spotify, AppEQ::flat()}};
  const auto data = defaults.dataForKey("eqSettings");
  // Has to stop the test here, because the next line dereferences the result.
  ASSERT_TRUE(data);
  const QJsonObject root = QJsonDocument::fromJson(*data).object();
  EXPECT_EQ(root.keys(), (QStringList{"com.apple.Music", "com.spotify.client"}));
  EXPECT_EQ(root.value("com.apple.Music").toObject().value("volume").toDouble(), 0.5);
  EXPECT_EQ(root.value("com.apple.Music").toObject().value("gains").toArray().size(), 5);
  EXPECT_FALSE(data->contains('\n'));  // compact
  {
    // A second store over the same domain decodes the bytes again, so the comparison covers the
    // full way out and back and not just the value held in memory.
    SettingsStore reread(defaults);
    EXPECT_EQ(reread.eqSettings(), store.eqSettings());
  }

  AppEQ broken = AppEQ::flat();
  // JSON has no number for NaN, so this one gain makes the whole encoding fail.
  broken.gains[2] = std::nanf("");
  // Has to exist before the assignment below, or the message would be written before anything
  // collects it.
  test::LogCapture logs;
  store.eqSettings = EQSettings{{MediaPlayer::music, broken}};
  // The copy taken before the failed assignment must still equal the stored bytes; neither an
  // empty object nor a partial one may replace it.
  EXPECT_EQ(defaults.dataForKey("eqSettings"), data);
  EXPECT_EQ(logs.messages("Settings").size(), 1);
}

// Moves a number of settings away from their defaults, then checks the reset from four sides: what
// subscribers receive, when the notification comes, what the store holds and what the domain
// contains.
TEST_F(SettingsStoreTest, ResetRemovesEverySettingAssignsEveryDefaultOnceAndPostsOnce) {
  // Makes the accessory style beside at creation. The reset has to remove this older key too,
  // otherwise the style would be migrated from it once more instead of ending as compact.
  defaults.set("airPodsStyle", "detailed");
  // Not a setting of the catalogue, so it has to outlive the reset; it appears among the expected
  // keys below.
  defaults.set("hasCompletedOnboarding", true);
  SettingsStore store(defaults);
  store.expandOnHover = false;
  store.portalStyle = PortalStyle::rocket;
  store.enabledOverlays = OverlayKindSet{};
  store.hiddenAIAccountIDs = std::set<QString>{"x"};
  store.eqSettings = EQSettings{{MediaPlayer::spotify, AppEQ::flat()}};
  store.lyricsSyncOffset = 3;
  store.isCalibratingNotch = true;

  std::map<QString, int> changes;
  SubscriptionBag bag;
  // skipFirst drops the call made at subscription, so the counters start at zero and hold nothing
  // but what the reset causes.
  bag += store.expandOnHover.subscribe(skipFirst<bool>([&](const bool&) { ++changes["expandOnHover"]; }));
  bag += store.portalStyle.subscribe(skipFirst<PortalStyle>([&](const PortalStyle&) { ++changes["portalStyle"]; }));
  bag += store.enabledOverlays.subscribe(skipFirst<OverlayKindSet>([&](const OverlayKindSet&) { ++changes["enabledOverlays"]; }));
  bag += store.eqSettings.subscribe(skipFirst<EQSettings>([&](const EQSettings&) { ++changes["eqSettings"]; }));
  // This setting was never changed beforehand. It is counted all the same, as the reset assigns
  // each default without asking whether the value differs.
  bag += store.catchSaveFolder.subscribe(skipFirst<QString>([&](const QString&) { ++changes["catchSaveFolder"]; }));
  bag += store.isCalibratingNotch.subscribe(skipFirst<bool>([&](const bool&) { ++changes["isCalibratingNotch"]; }));
  int posted = 0;
  std::map<QString, int> changesAtPost;
  auto observer = NotificationCenter::defaultCenter().observe(
      SettingsStore::didResetNotification,
      [&](const Notification& n) {
        ++posted;
        // A copy of the counters at the time of posting. Being equal to the final counts, it shows
        // that the observed assignments were finished before observers were told.
        changesAtPost = changes;
        EXPECT_EQ(n.object, &store);
      });

  store.resetToDefaults();

  EXPECT_EQ(posted, 1);
  // isCalibratingNotch is missing on purpose: a subscriber that was never called leaves no entry,
  // so an unwanted change would show up as an extra key.
  const std::map<QString, int> once{{"catchSaveFolder", 1}, {"enabledOverlays", 1}, {"eqSettings", 1},
                                    {"expandOnHover", 1},   {"portalStyle", 1}};
  EXPECT_EQ(changes, once);
  EXPECT_EQ(changesAtPost, once);
  EXPECT_TRUE(store.isCalibratingNotch());
  EXPECT_FALSE(store.isExistingInstall());
  // A reset ends in compact, the style of an existing install, and not in the beside of a first
  // start, even though isExistingInstall is still false.
  EXPECT_EQ(store.accessoryAlertStyle(), AccessoryAlertStyle::compact);
  EXPECT_EQ(store.overlayPreferences(), OverlayPreferences::defaults());

  const auto expected = defaultStoredForms(home.home());
  ASSERT_EQ(expected.size(), 81u);
  // The keys that may remain besides the catalogue: two bookkeeping keys and the onboarding flag.
  // airPodsStyle is not among them, so the comparison below also proves its removal.
  QStringList expectedKeys{"catchTransferOverlayAdded", "hasCompletedOnboarding", "overlayKindsSeen"};
  for (const auto& [key, value] : expected) {
    expectedKeys << key;
    // Unlike creation over an empty domain, a reset stores every default explicitly, so each row
    // of the table must be found in the domain.
    EXPECT_TRUE(sameStored(defaults.object(key), value)) << key.toStdString();
  }
  QStringList keys = defaults.keys();
  keys.sort();
  expectedKeys.sort();
  EXPECT_EQ(keys, expectedKeys);
  QStringList catalogue;
  for (const auto& [key, value] : expected) catalogue << key;
  // Compared without sorting, since the order of the catalogue is part of what is checked here.
  EXPECT_EQ(store.settingKeys(), catalogue);
}

TEST_F(SettingsStoreTest, SettingsSurviveARestartThroughTheDefaultsFile) {
  // The temporary object serves only to give the path; the file itself is filled by the store in
  // the block below.
  const QString path = platform::FileUserDefaults(home.file("config/Zazur/UserDefaults.json")).path();
  {
    // Declared before the store that refers to it, so it is destroyed after the store. Both are
    // gone at the end of the block, which leaves the file as the one source for the second start.
    platform::FileUserDefaults file(path);
    SettingsStore store(file);
    store.lockClockWeight = 450;
    store.pauseBehavior = PauseBehavior::afterDelay;
    store.overlaysDuringFocus = OverlayKindSet{OverlayKind::battery};
    store.eqSettings = EQSettings{{MediaPlayer::music, AppEQ({-4}, 0.25f)}};
    store.lockScreenDisplay = "37D8832A";
  }
  // The mode is octal: the owner may read and write, group and others have no access.
  EXPECT_EQ(test::fileMode(path), 0600);
  platform::FileUserDefaults file(path);
  SettingsStore store(file);
  EXPECT_TRUE(store.isExistingInstall());
  EXPECT_EQ(store.accessoryAlertStyle(), AccessoryAlertStyle::beside);  // written at the first start
  EXPECT_EQ(store.lockClockWeight(), 450.0);
  EXPECT_EQ(store.pauseBehavior(), PauseBehavior::afterDelay);
  // Battery alone survives because the first start already recorded every kind as seen, so the
  // second adds nothing to the selection.
  EXPECT_EQ(store.overlaysDuringFocus(), OverlayKindSet{OverlayKind::battery});
  EXPECT_EQ(store.eqSettings(), (EQSettings{{MediaPlayer::music, AppEQ({-4}, 0.25f)}}));
  EXPECT_EQ(store.lockScreenDisplay(), "37D8832A");
}

// Uses a domain that counts writes, because a setting written twice with the same value would
// leave no trace in the final contents.
TEST_F(SettingsStoreTest, ResetAssignsAndWritesEverySettingExactlyOnce) {
  CountingDefaults counting;
  SettingsStore store(counting);
  std::vector<Subscription> subs;
  int deliveries = 0;
  subs.push_back(store.lockClockWeight.subscribe(skipFirst<double>([&](const double&) { ++deliveries; })));
  // Creating the store has already written its three keys. Clearing the counts here leaves just
  // the writes made by the reset.
  counting.writes.clear();
  std::map<QString, int> announced;
  QObject::connect(&store, &SettingsStore::willChange, [&](const QString& key) {
    ++announced[key];
    if (key == "lockClockWeight") {
      // The signal comes before delivery to subscribers, so the counter must still be zero when
      // this setting is announced.
      EXPECT_EQ(deliveries, 0);  // before the setting's own subscribers
    }
  });
  store.resetToDefaults();
  std::map<QString, int> expected;
  for (const auto& key : store.settingKeys()) expected[key] = 1;
  expected["accessoryAlertStyle"] = 2;  // also by the creation over the emptied domain
  expected["overlayKindsSeen"] = 1;     // written by every creation
  // Compares the whole map, so a write to a key not listed fails as well.
  // catchTransferOverlayAdded is not expected, as the reset does not write it again.
  EXPECT_EQ(counting.writes, expected);
  EXPECT_EQ(deliveries, 1);
  // One announcement for each key of the catalogue; together with the check below it rules out
  // both missing and repeated ones.
  EXPECT_EQ(announced.size(), 81u);
  EXPECT_TRUE(std::all_of(announced.begin(), announced.end(), [](const auto& kv) { return kv.second == 1; }));
}
