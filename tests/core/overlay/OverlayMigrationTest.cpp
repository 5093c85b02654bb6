/*
 * Pins how saved overlay choices are carried forward when new kinds appear, how the accessory
 * switch acts on its group of kinds, and how the accessory alert style is settled from stored
 * values. Each rule is a table row run by one loop, and the row's text names it on failure. The
 * kinds rows hold their call as a function, so it runs in the loop.
 */
#include "core/overlay/OverlayKind.h"

#include <gtest/gtest.h>

using namespace zazur;
using K = OverlayKind;

// The rules the settings store applies to stored overlay choices at creation.
TEST(OverlayMigration, RulesTable) {
  const OverlayKindSet all = allCasesSet<K>();
  struct KindsRow {
    const char* what;
    std::function<OverlayKindSet()> run;
    OverlayKindSet expected;
  };
  // The first argument is what the user has enabled, the second what was already seen; only unseen
  // kinds are added, so an earlier choice to switch one off survives. Accessories are stricter:
  // unseen ones join only if at least one accessory was seen and all seen ones are enabled. With
  // airPods and audioOutput seen but only airPods enabled, nothing is added.
  const KindsRow rows[] = {
      {"new kinds switch on once",
       [] { return OverlayPreferences::addingNewKinds({K::volume}, OverlayPreferences::originalKinds()); },
       {K::volume, K::audioOutput, K::lowPower, K::unlock, K::update, K::listeningMode, K::peripheral}},
      {"nothing new once all were seen", [&] { return OverlayPreferences::addingNewKinds({K::volume}, all); },
       {K::volume}},
      {"accessories follow a user who allowed all seen",
       [] { return AccessoryFocus::addingNewKinds({K::volume, K::airPods}, {K::airPods}); },
       {K::volume, K::airPods, K::audioOutput, K::listeningMode, K::peripheral}},
      {"an excluded accessory keeps the choice",
       [] { return AccessoryFocus::addingNewKinds({K::airPods}, {K::airPods, K::audioOutput}); }, {K::airPods}},
      {"no accessory seen leaves it", [] { return AccessoryFocus::addingNewKinds({K::volume}, {K::volume}); },
       {K::volume}},
      {"accessory switch on", [] { return AccessoryFocus::setting(true, {K::volume}); },
       {K::volume, K::airPods, K::audioOutput, K::listeningMode, K::peripheral}},
      {"accessory switch off", [] { return AccessoryFocus::setting(false, {K::volume, K::airPods, K::peripheral}); },
       {K::volume}},
  };
  for (const auto& r : rows) EXPECT_EQ(r.run(), r.expected) << r.what;
  EXPECT_TRUE(AccessoryFocus::isOn(AccessoryFocus::setting(true, {})));
  // The switch reads as on only with the whole group enabled; here peripheral is missing.
  EXPECT_FALSE(AccessoryFocus::isOn({K::airPods, K::audioOutput, K::listeningMode}));

  struct StyleRow {
    std::optional<QString> stored, legacy;
    bool existing;
    AccessoryAlertStyle style;
  };
  // A recognised stored style wins, then a recognised legacy value, with exact case: "summary"
  // gives compact and "detailed" gives beside. "Summary" is not recognised, so the existing flag
  // decides: compact for an existing user, beside for a new one.
  const StyleRow styles[] = {
      {QStringLiteral("spotlight"), QStringLiteral("summary"), true, AccessoryAlertStyle::spotlight},
      {QStringLiteral("bogus"), QStringLiteral("detailed"), true, AccessoryAlertStyle::beside},
      {std::nullopt, QStringLiteral("summary"), false, AccessoryAlertStyle::compact},
      {std::nullopt, QStringLiteral("Summary"), true, AccessoryAlertStyle::compact},
      {std::nullopt, QStringLiteral("Summary"), false, AccessoryAlertStyle::beside},
      {std::nullopt, std::nullopt, false, AccessoryAlertStyle::beside},
      {std::nullopt, std::nullopt, true, AccessoryAlertStyle::compact},
  };
  for (const auto& s : styles)
    EXPECT_EQ(storedAccessoryAlertStyle(s.stored, s.legacy, s.existing), s.style)
        << s.stored.value_or("-").toStdString() << "/" << s.legacy.value_or("-").toStdString();
  EXPECT_EQ(label(AccessoryAlertStyle::spotlight), QStringLiteral("Destaque"));
}
