/*
 * Checks how VizelSettings loads preferences from a store, repairs odd values, and publishes and
 * saves changes. Stored values are read when the settings object is built, so the loading tests
 * fill the store first and construct afterwards. The writing test compares the published value
 * with the stored one after a setter runs. The minimum face width also reaches FaceProminence,
 * which is state outside the settings object and is shared between tests.
 */
#include "VizelFaceID/preferences/VizelSettings.h"
#include "VizelFaceID/recognition/FaceVision.h"

#include "platform/UserDefaults.h"

#include <QVariantList>

#include <gtest/gtest.h>

using namespace vizel;
using zazur::platform::InMemoryUserDefaults;

namespace {
// Goes through VizelSettings::key so that the tests touch the same stored keys as the settings do.
QString k(const char* name) { return VizelSettings::key(name); }
}  // namespace

TEST(VizelSettings, FreshDefaults) {
  // Starts from a width other than the default, so the check for 0.21 further down proves that
  // building the settings pushed the value out.
  FaceProminence::setMinimumWidth(0.18f);
  InMemoryUserDefaults d;
  VizelSettings s(d);
  EXPECT_TRUE(s.isFaceUnlockEnabled().value());
  EXPECT_FLOAT_EQ(s.matchThreshold().value(), 0.66f);
  EXPECT_TRUE(s.livenessChecksEnabled().value());
  EXPECT_EQ(s.livenessMode().value(), LivenessMode::light);
  EXPECT_FLOAT_EQ(s.minimumFaceWidth().value(), 0.21f);
  EXPECT_EQ(s.unlockAnimationStyle().value(), UnlockAnimationStyle::original);
  EXPECT_TRUE(s.showUnlockAnimation().value());
  EXPECT_EQ(s.unlockTriggers().value(), (std::set{UnlockTrigger::onWake, UnlockTrigger::onLock}));
  EXPECT_TRUE(s.retryOnHover().value());
  EXPECT_EQ(s.faceDetectionSeconds().value(), 5);
  EXPECT_FALSE(s.autoRetryOnce().value());
  EXPECT_TRUE(s.hapticFeedbackEnabled().value());
  EXPECT_FALSE(s.preferredDisplayID().value());
  EXPECT_EQ(s.autoLockInterval().value(), AutoLockInterval::thirtyDays);
  // The camera and the resume step are optional values, so false here means that none is set. For
  // the onboarding and notice flags it is the plain boolean.
  EXPECT_FALSE(s.defaultCameraID().value());
  EXPECT_FALSE(s.hasCompletedOnboarding().value());
  EXPECT_FALSE(s.onboardingResumeStep().value());
  EXPECT_FALSE(s.hasAcknowledgedSecurityNotice().value());
  EXPECT_FLOAT_EQ(FaceProminence::minimumWidth(), 0.21f);
  EXPECT_TRUE(d.keys().isEmpty());  // loading writes nothing
}

TEST(VizelSettings, StoredValuesAndMigrations) {
  // One row of the table: `store` fills the raw preferences before the settings exist, and `check`
  // looks at what they made of them.
  struct Case {
    const char* what;
    std::function<void(InMemoryUserDefaults&)> store;
    std::function<void(VizelSettings&)> check;
  };
  // The rows follow a few rules. Numbers outside a range move to its nearest end: a scan time of 1
  // becomes 3 and 60 becomes 10. Values of the wrong type are not converted but give the default,
  // so the text "8" yields 5 seconds, though the number 0 does count as false. Names must match in
  // case: "HEAVY" falls back to light and "Enroll" to no step. An interval that is not one of the
  // choices, such as 45, becomes thirty days. Unknown triggers give the default pair, while
  // "onActivity" loads as onWake.
  const std::vector<Case> cases{
      {"style none, no show flag", [](auto& d) { d.set(k("unlockAnimationStyle"), QStringLiteral("none")); },
       [](VizelSettings& s) {
         // A stored style of "none" loads as two settings: the style returns to the default and
         // the animation is switched off.
         EXPECT_EQ(s.unlockAnimationStyle().value(), UnlockAnimationStyle::original);
         EXPECT_FALSE(s.showUnlockAnimation().value());
       }},
      {"style none, show flag true",
       [](auto& d) {
         // A stored show flag outweighs what the style "none" implies, so the animation stays on.
         d.set(k("unlockAnimationStyle"), QStringLiteral("none"));
         d.set(k("showUnlockAnimation"), true);
       },
       [](VizelSettings& s) { EXPECT_TRUE(s.showUnlockAnimation().value()); }},
      {"legacy flag false", [](auto& d) { d.set(k("playUnlockAnimation"), false); },
       [](VizelSettings& s) {
         // The older flag decides only whether the animation is shown; the style keeps its
         // default.
         EXPECT_EQ(s.unlockAnimationStyle().value(), UnlockAnimationStyle::original);
         EXPECT_FALSE(s.showUnlockAnimation().value());
       }},
      {"legacy flag true", [](auto& d) { d.set(k("playUnlockAnimation"), true); },
       [](VizelSettings& s) { EXPECT_TRUE(s.showUnlockAnimation().value()); }},
      {"minimal", [](auto& d) { d.set(k("unlockAnimationStyle"), QStringLiteral("minimal")); },
       [](VizelSettings& s) { EXPECT_EQ(s.unlockAnimationStyle().value(), UnlockAnimationStyle::minimal); }},
      {"onActivity", [](auto& d) { d.set(k("unlockTriggers"), QVariantList{QStringLiteral("onActivity")}); },
       [](VizelSettings& s) { EXPECT_EQ(s.unlockTriggers().value(), std::set{UnlockTrigger::onWake}); }},
      {"duplicates", [](auto& d) { d.set(k("unlockTriggers"), QVariantList{QStringLiteral("onSpace"), QStringLiteral("onSpace")}); },
       [](VizelSettings& s) { EXPECT_EQ(s.unlockTriggers().value(), std::set{UnlockTrigger::onSpace}); }},
      {"unknown triggers", [](auto& d) { d.set(k("unlockTriggers"), QVariantList{QStringLiteral("onBoot")}); },
       [](VizelSettings& s) { EXPECT_EQ(s.unlockTriggers().value().size(), 2u); }},
      {"single string", [](auto& d) { d.set(k("unlockTriggers"), QStringLiteral("onSpace")); },
       [](VizelSettings& s) { EXPECT_EQ(s.unlockTriggers().value().size(), 2u); }},
      {"scan time 1", [](auto& d) { d.set(k("faceDetectionSeconds"), qlonglong(1)); },
       [](VizelSettings& s) { EXPECT_EQ(s.faceDetectionSeconds().value(), 3); }},
      {"scan time 60", [](auto& d) { d.set(k("faceDetectionSeconds"), qlonglong(60)); },
       [](VizelSettings& s) { EXPECT_EQ(s.faceDetectionSeconds().value(), 10); }},
      {"scan time as text", [](auto& d) { d.set(k("faceDetectionSeconds"), QStringLiteral("8")); },
       [](VizelSettings& s) { EXPECT_EQ(s.faceDetectionSeconds().value(), 5); }},
      {"interval 0", [](auto& d) { d.set(k("autoLockIntervalDays"), qlonglong(0)); },
       [](VizelSettings& s) { EXPECT_EQ(s.autoLockInterval().value(), AutoLockInterval::never); }},
      {"interval 45", [](auto& d) { d.set(k("autoLockIntervalDays"), qlonglong(45)); },
       [](VizelSettings& s) { EXPECT_EQ(s.autoLockInterval().value(), AutoLockInterval::thirtyDays); }},
      {"HEAVY", [](auto& d) { d.set(k("livenessMode"), QStringLiteral("HEAVY")); },
       [](VizelSettings& s) { EXPECT_EQ(s.livenessMode().value(), LivenessMode::light); }},
      {"heavy", [](auto& d) { d.set(k("livenessMode"), QStringLiteral("heavy")); },
       [](VizelSettings& s) { EXPECT_EQ(s.livenessMode().value(), LivenessMode::heavy); }},
      {"bool as text", [](auto& d) { d.set(k("isFaceUnlockEnabled"), QStringLiteral("NO")); },
       [](VizelSettings& s) { EXPECT_TRUE(s.isFaceUnlockEnabled().value()); }},
      {"bool as 0", [](auto& d) { d.set(k("isFaceUnlockEnabled"), qlonglong(0)); },
       [](VizelSettings& s) { EXPECT_FALSE(s.isFaceUnlockEnabled().value()); }},
      {"resume step", [](auto& d) { d.set(k("onboardingResumeStep"), QStringLiteral("enroll")); },
       [](VizelSettings& s) { EXPECT_EQ(s.onboardingResumeStep().value(), OnboardingStep::enroll); }},
      {"unknown step", [](auto& d) { d.set(k("onboardingResumeStep"), QStringLiteral("Enroll")); },
       [](VizelSettings& s) { EXPECT_FALSE(s.onboardingResumeStep().value()); }},
      // Security settings outside sane ranges are kept inside them.
      {"threshold 0", [](auto& d) { d.set(k("matchThreshold"), 0.0); },
       [](VizelSettings& s) { EXPECT_FLOAT_EQ(s.matchThreshold().value(), VizelSettings::minimumMatchThreshold); }},
      {"threshold 7", [](auto& d) { d.set(k("matchThreshold"), 7.0); },
       [](VizelSettings& s) { EXPECT_FLOAT_EQ(s.matchThreshold().value(), VizelSettings::maximumMatchThreshold); }},
      {"threshold as text", [](auto& d) { d.set(k("matchThreshold"), QStringLiteral("0.1")); },
       [](VizelSettings& s) { EXPECT_FLOAT_EQ(s.matchThreshold().value(), 0.66f); }},
      {"width 0", [](auto& d) { d.set(k("minimumFaceWidth"), 0.0); },
       [](VizelSettings& s) { EXPECT_FLOAT_EQ(s.minimumFaceWidth().value(), VizelSettings::smallestMinimumFaceWidth); }},
  };
  // Each row gets its own store and settings, so nothing carries over from one to the next. The
  // store must be filled before the settings are built, because that is when it is read.
  for (const auto& c : cases) {
    InMemoryUserDefaults d;
    c.store(d);
    VizelSettings s(d);
    // Adds the row's name to any failure, since all rows fail at the same call.
    SCOPED_TRACE(c.what);
    c.check(s);
  }
}

TEST(VizelSettings, WritesNotifyOnlyOnChangeButAlwaysStore) {
  InMemoryUserDefaults d;
  VizelSettings s(d);
  int heard = 0;
  // The subscription is kept in a variable so that it lasts while the setters below run.
  auto sub = s.retryOnHover().subscribe([&](bool) { ++heard; });
  heard = 0;  // the current value on subscribing
  // True is already the default, so nobody is notified, yet the value is written. The store then
  // holds an explicit choice where it had no entry before.
  s.setRetryOnHover(true);
  EXPECT_EQ(heard, 0);
  EXPECT_EQ(d.object(k("retryOnHover")), QVariant(true));
  s.setRetryOnHover(false);
  EXPECT_EQ(heard, 1);

  // The limit of 10 is applied before publishing and saving, so both hold 10 and the 12 is not
  // kept anywhere.
  s.setFaceDetectionSeconds(12);
  EXPECT_EQ(s.faceDetectionSeconds().value(), 10);
  EXPECT_EQ(d.object(k("faceDetectionSeconds")).toLongLong(), 10);

  s.setUnlockTriggers({UnlockTrigger::onSpace});
  // An empty set is ignored: the published and the stored triggers both stay at onSpace, so at
  // least one trigger remains.
  s.setUnlockTriggers({});
  EXPECT_EQ(s.unlockTriggers().value(), std::set{UnlockTrigger::onSpace});
  EXPECT_EQ(d.object(k("unlockTriggers")).toList(), QVariantList{QStringLiteral("onSpace")});

  s.setDefaultCameraID(QStringLiteral("cam"));
  EXPECT_TRUE(d.contains(k("defaultCameraID")));
  // Clearing an optional setting removes its key instead of storing an empty value, so the next
  // load finds nothing there. The resume step below behaves the same way.
  s.setDefaultCameraID(std::nullopt);
  EXPECT_FALSE(d.contains(k("defaultCameraID")));
  s.setOnboardingResumeStep(OnboardingStep::password);
  EXPECT_EQ(d.object(k("onboardingResumeStep")).toString(), QStringLiteral("password"));
  s.setOnboardingResumeStep(std::nullopt);
  EXPECT_FALSE(d.contains(k("onboardingResumeStep")));

  // The setter stores "none" as it is. The first row of the table above shows what loading it does
  // without a show flag: default style, animation off.
  s.setUnlockAnimationStyle(UnlockAnimationStyle::none);
  EXPECT_EQ(d.object(k("unlockAnimationStyle")).toString(), QStringLiteral("none"));
  // `never` is stored as 0 days, the same number the "interval 0" row reads back as never.
  s.setAutoLockInterval(AutoLockInterval::never);
  EXPECT_EQ(d.object(k("autoLockIntervalDays")).toLongLong(), 0);
  // The new width reaches FaceProminence at once, without rebuilding the settings. It also stays
  // there after this test, so a test that depends on the width has to set it first, as
  // FreshDefaults does.
  s.setMinimumFaceWidth(0.3f);
  EXPECT_FLOAT_EQ(FaceProminence::minimumWidth(), 0.3f);
  // None of the setters called above writes the older animation flag; it is only read.
  EXPECT_FALSE(d.contains(k("playUnlockAnimation")));
}

TEST(VizelSettings, AutoLockSliderIndex) {
  // Positions are rounded to the nearest index: 1.49 goes down to 1, fourteen days, and 2.5 goes
  // up to 3, never.
  EXPECT_EQ(autoLockIntervalFromSliderIndex(1.49), AutoLockInterval::fourteenDays);
  EXPECT_EQ(autoLockIntervalFromSliderIndex(2.5), AutoLockInterval::never);
  // Positions off the scale give thirty days and are not moved to the nearest end; otherwise 7
  // would become index 3 and turn automatic locking off.
  EXPECT_EQ(autoLockIntervalFromSliderIndex(-1), AutoLockInterval::thirtyDays);
  EXPECT_EQ(autoLockIntervalFromSliderIndex(7), AutoLockInterval::thirtyDays);
  // The way back from interval to slider position, matching the rounding case above, where index 3
  // gave never.
  EXPECT_EQ(sliderIndex(AutoLockInterval::never), 3);
}
