/*
 * Holds the module's settings in memory and mirrors them to a key-value store. The constructor
 * reads the stored values, replacing missing or mistyped ones with defaults and forcing numbers
 * into range; the setters then update the published value and write the same key. Enums are stored
 * as names or day counts through the conversion functions at the top, so those must stay in step
 * with what the constructor accepts. The shared instance binds to its store on first use, so the
 * store has to be chosen before that.
 */
#include "VizelFaceID/preferences/VizelSettings.h"

#include "VizelFaceID/recognition/FaceVision.h"

#include <QVariantList>

#include <algorithm>
#include <cmath>

namespace vizel {

using zazur::platform::UserDefaults;

QString rawValue(UnlockTrigger trigger) {
  switch (trigger) {
    case UnlockTrigger::onWake: return QStringLiteral("onWake");
    case UnlockTrigger::onLock: return QStringLiteral("onLock");
    case UnlockTrigger::onSpace: return QStringLiteral("onSpace");
  }
  return {};
}

QString rawValue(UnlockAnimationStyle style) {
  switch (style) {
    case UnlockAnimationStyle::none: return QStringLiteral("none");
    case UnlockAnimationStyle::minimal: return QStringLiteral("minimal");
    case UnlockAnimationStyle::original: return QStringLiteral("original");
  }
  return {};
}

// A new style has to be added to this list as well as to rawValue, or its stored name will be
// taken as unknown.
std::optional<UnlockAnimationStyle> unlockAnimationStyleFromRaw(const QString& raw) {
  for (auto s : {UnlockAnimationStyle::none, UnlockAnimationStyle::minimal, UnlockAnimationStyle::original})
    if (rawValue(s) == raw) return s;
  return std::nullopt;
}

// These day counts are what gets stored, with 0 standing for never; the constructor maps them
// back.
int rawValue(AutoLockInterval interval) {
  switch (interval) {
    case AutoLockInterval::sevenDays: return 7;
    case AutoLockInterval::fourteenDays: return 14;
    case AutoLockInterval::thirtyDays: return 30;
    case AutoLockInterval::never: return 0;
  }
  return 30;
}

double sliderIndex(AutoLockInterval interval) {
  switch (interval) {
    case AutoLockInterval::sevenDays: return 0;
    case AutoLockInterval::fourteenDays: return 1;
    case AutoLockInterval::thirtyDays: return 2;
    case AutoLockInterval::never: return 3;
  }
  return 2;
}

// Rounds to the nearest stop, so 0.5 becomes 1 and gives fourteen days. Stop 2 and whatever
// matches no other stop, such as 7 or NaN, give thirty days.
AutoLockInterval autoLockIntervalFromSliderIndex(double index) {
  const double r = std::round(index);  // halves away from zero
  if (r == 0) return AutoLockInterval::sevenDays;
  if (r == 1) return AutoLockInterval::fourteenDays;
  if (r == 3) return AutoLockInterval::never;
  return AutoLockInterval::thirtyDays;
}

QString rawValue(LivenessMode mode) {
  return mode == LivenessMode::heavy ? QStringLiteral("heavy") : QStringLiteral("light");
}

namespace {

// Returns a reference to the pointer itself, so setSharedDefaults can assign through it.
UserDefaults*& sharedDefaults() {
  static UserDefaults* d = nullptr;
  return d;
}

// std::clamp lets NaN through, since its comparisons are all false, and would turn infinity into a
// bound; both become the default instead.
float clampThreshold(double v) {
  if (!std::isfinite(v)) return VizelSettings::defaultMatchThreshold;
  return float(std::clamp(v, double(VizelSettings::minimumMatchThreshold), double(VizelSettings::maximumMatchThreshold)));
}

float clampWidth(double v) {
  if (!std::isfinite(v)) return VizelSettings::defaultMinimumFaceWidth;
  return float(std::clamp(v, double(VizelSettings::smallestMinimumFaceWidth), double(VizelSettings::largestMinimumFaceWidth)));
}

}  // namespace

// Publishes only when the value differs, so setting an equal value does not publish again. T is
// deduced from the setting alone, which lets callers pass anything convertible to it.
template <class T>
void VizelSettings::assign(Setting<T>& setting, std::type_identity_t<T> v) {
  if (!(setting.value() == v)) setting.published_.set(std::move(v));
}

// Both statics are built on the first call, and the choice of store is fixed then. The fallback is
// declared first so that it outlives the instance at exit.
VizelSettings& VizelSettings::shared() {
  static zazur::platform::InMemoryUserDefaults fallback;
  static VizelSettings instance(sharedDefaults() ? *sharedDefaults() : fallback);
  return instance;
}

// Has no effect on the instance once shared() has run. Null selects the in-memory fallback, whose
// contents end with the process.
void VizelSettings::setSharedDefaults(UserDefaults* defaults) { sharedDefaults() = defaults; }

// Accepts a boolean or a number equal to 0 or 1. Another number, such as 2, or another type counts
// as absent, so the caller's default applies.
std::optional<bool> VizelSettings::readBool(const char* name) const {
  const QVariant v = defaults_.object(key(name));
  if (UserDefaults::isBool(v)) return v.toBool();
  if (UserDefaults::isNumber(v)) {
    const double d = v.toDouble();
    if (d == 0) return false;
    if (d == 1) return true;
  }
  return std::nullopt;
}

std::optional<double> VizelSettings::readNumber(const char* name) const {
  const QVariant v = defaults_.object(key(name));
  if (UserDefaults::isNumber(v)) return v.toDouble();
  return std::nullopt;
}

// Takes whole numbers only: 7.0 gives 7, while 7.5 gives nullopt. The 1e15 limit stays below 2^53,
// where doubles hold integers exactly, and keeps the cast in range.
std::optional<qint64> VizelSettings::readInteger(const char* name) const {
  const QVariant v = defaults_.object(key(name));
  if (!UserDefaults::isNumber(v)) return std::nullopt;
  const double d = v.toDouble();
  if (!std::isfinite(d) || d != std::floor(d) || std::abs(d) > 1e15) return std::nullopt;
  return qint64(d);
}

std::optional<QString> VizelSettings::readString(const char* name) const { return defaults_.stringForKey(key(name)); }

// An absent value is stored as an absent key, which keeps it distinct from an empty string.
void VizelSettings::writeOptional(const char* name, const std::optional<QString>& v) {
  if (v)
    defaults_.set(key(name), *v);
  else
    defaults_.remove(key(name));
}

VizelSettings::VizelSettings(UserDefaults& defaults) : defaults_(defaults) {
  assign(isFaceUnlockEnabled_, readBool("isFaceUnlockEnabled").value_or(true));
  assign(matchThreshold_, clampThreshold(readNumber("matchThreshold").value_or(defaultMatchThreshold)));
  assign(livenessChecksEnabled_, readBool("livenessChecksEnabled").value_or(true));
  // Only the exact text "heavy" selects the heavy mode; a missing or unknown name means light.
  assign(livenessMode_, readString("livenessMode") == QStringLiteral("heavy") ? LivenessMode::heavy : LivenessMode::light);
  assign(minimumFaceWidth_, clampWidth(readNumber("minimumFaceWidth").value_or(defaultMinimumFaceWidth)));

  // The animation style, with the older "play the animation" flag.
  const QVariant storedStyle = defaults_.object(key("unlockAnimationStyle"));
  // Stays empty when the key is missing, is not a string or holds an unknown name; only then is
  // the older flag consulted.
  std::optional<UnlockAnimationStyle> style;
  if (UserDefaults::isString(storedStyle)) style = unlockAnimationStyleFromRaw(storedStyle.toString());
  if (!style) {
    const QVariant legacy = defaults_.object(key("playUnlockAnimation"));
    // Only a stored boolean false means no animation; a missing flag or another type gives the
    // original style.
    style = UserDefaults::isBool(legacy) && !legacy.toBool() ? UnlockAnimationStyle::none : UnlockAnimationStyle::original;
  }
  // Whether to animate and which style to use are separate settings here, so "none" is split up:
  // stored "none" without a showUnlockAnimation key loads as the original style with showing off.
  // An explicit showUnlockAnimation value wins over that.
  assign(unlockAnimationStyle_, *style == UnlockAnimationStyle::none ? UnlockAnimationStyle::original : *style);
  assign(showUnlockAnimation_, readBool("showUnlockAnimation").value_or(*style != UnlockAnimationStyle::none));

  std::set<UnlockTrigger> triggers;
  const QVariant storedTriggers = defaults_.object(key("unlockTriggers"));
  if (storedTriggers.typeId() == QMetaType::QVariantList) {
    bool allStrings = true;
    for (const QVariant& e : storedTriggers.toList()) {
      // One element that is not a string discards the whole list, whereas an unknown string is
      // merely skipped.
      if (!UserDefaults::isString(e)) {
        allStrings = false;
        break;
      }
      const QString s = e.toString();
      // "onActivity" is accepted as another name for onWake. The set merges the two, so a list
      // holding both yields one trigger, and the next write stores only "onWake".
      if (s == QStringLiteral("onWake") || s == QStringLiteral("onActivity")) triggers.insert(UnlockTrigger::onWake);
      if (s == QStringLiteral("onLock")) triggers.insert(UnlockTrigger::onLock);
      if (s == QStringLiteral("onSpace")) triggers.insert(UnlockTrigger::onSpace);
    }
    if (!allStrings) triggers.clear();
  }
  // The trigger set is never left empty: a missing, rejected or wholly unknown list falls back to
  // these two, without onSpace.
  if (triggers.empty()) triggers = {UnlockTrigger::onWake, UnlockTrigger::onLock};
  assign(unlockTriggers_, triggers);

  assign(retryOnHover_, readBool("retryOnHover").value_or(true));
  // Clamped as a 64-bit value before narrowing to int, so a huge stored number such as 5000000000
  // becomes 10 rather than wrapping.
  assign(faceDetectionSeconds_, int(std::clamp<qint64>(readInteger("faceDetectionSeconds").value_or(5), 3, 10)));
  assign(autoRetryOnce_, readBool("autoRetryOnce").value_or(false));
  assign(hapticFeedbackEnabled_, readBool("hapticFeedbackEnabled").value_or(true));
  assign(preferredDisplayID_, readString("preferredDisplayID"));
  assign(preferredDisplayName_, readString("preferredDisplayName"));
  // Thirty days also covers a missing key and counts that match no choice, such as 10.
  AutoLockInterval interval = AutoLockInterval::thirtyDays;
  if (auto days = readInteger("autoLockIntervalDays")) {
    if (*days == 7) interval = AutoLockInterval::sevenDays;
    if (*days == 14) interval = AutoLockInterval::fourteenDays;
    if (*days == 0) interval = AutoLockInterval::never;
  }
  assign(autoLockInterval_, interval);
  assign(defaultCameraID_, readString("defaultCameraID"));
  assign(builtInDisplayCameraID_, readString("builtInDisplayCameraID"));
  assign(externalDisplayCameraID_, readString("externalDisplayCameraID"));
  assign(hasCompletedOnboarding_, readBool("hasCompletedOnboarding").value_or(false));
  const auto step = readString("onboardingResumeStep");
  // An unknown step name loads as no resume step, just like a missing key.
  assign(onboardingResumeStep_, step ? onboardingStepFromRaw(*step) : std::nullopt);
  assign(hasAcknowledgedSecurityNotice_, readBool("hasAcknowledgedSecurityNotice").value_or(false));

  // Comes after the width is loaded and clamped, so FaceProminence starts with the same value as
  // the setting.
  FaceProminence::setMinimumWidth(minimumFaceWidth_.value());
}

// The store is written even when the value is unchanged, which records a default explicitly. The
// other plain setters follow the same pattern.
void VizelSettings::setFaceUnlockEnabled(bool v) {
  assign(isFaceUnlockEnabled_, v);
  defaults_.set(key("isFaceUnlockEnabled"), v);
}

// Publishes and stores the same clamped number, so a value out of range never reaches the store.
// Widening float to double is exact, so narrowing it on the next load returns the same threshold.
void VizelSettings::setMatchThreshold(float v) {
  const float clamped = clampThreshold(double(v));
  assign(matchThreshold_, clamped);
  defaults_.set(key("matchThreshold"), double(clamped));
}

void VizelSettings::setLivenessChecksEnabled(bool v) {
  assign(livenessChecksEnabled_, v);
  defaults_.set(key("livenessChecksEnabled"), v);
}

void VizelSettings::setLivenessMode(LivenessMode v) {
  assign(livenessMode_, v);
  defaults_.set(key("livenessMode"), rawValue(v));
}

// Three places must agree: the published value, the store and FaceProminence. All get the clamped
// width, not the argument.
void VizelSettings::setMinimumFaceWidth(float v) {
  const float clamped = clampWidth(double(v));
  assign(minimumFaceWidth_, clamped);
  defaults_.set(key("minimumFaceWidth"), double(clamped));
  FaceProminence::setMinimumWidth(clamped);
}

void VizelSettings::setUnlockAnimationStyle(UnlockAnimationStyle v) {
  assign(unlockAnimationStyle_, v);
  defaults_.set(key("unlockAnimationStyle"), rawValue(v));
}

void VizelSettings::setShowUnlockAnimation(bool v) {
  assign(showUnlockAnimation_, v);
  defaults_.set(key("showUnlockAnimation"), v);
}

// An empty set is not accepted: the current triggers are kept, or all triggers are used if there
// are none.
void VizelSettings::setUnlockTriggers(std::set<UnlockTrigger> v) {
  if (v.empty()) {
    v = unlockTriggers_.value();
    if (v.empty()) v = {allUnlockTriggers.begin(), allUnlockTriggers.end()};
  }
  assign(unlockTriggers_, v);
  QVariantList list;
  // Written in the set's own order, so the stored list does not depend on how the caller built it.
  for (auto t : unlockTriggers_.value()) list.append(rawValue(t));
  defaults_.set(key("unlockTriggers"), list);
}

void VizelSettings::setRetryOnHover(bool v) {
  assign(retryOnHover_, v);
  defaults_.set(key("retryOnHover"), v);
}

// Uses the same 3 to 10 range as the constructor: 1 becomes 3 and 60 becomes 10. Change both
// together.
void VizelSettings::setFaceDetectionSeconds(int v) {
  const int clamped = std::clamp(v, 3, 10);
  assign(faceDetectionSeconds_, clamped);
  defaults_.set(key("faceDetectionSeconds"), qlonglong(clamped));
}

void VizelSettings::setAutoRetryOnce(bool v) {
  assign(autoRetryOnce_, v);
  defaults_.set(key("autoRetryOnce"), v);
}

void VizelSettings::setHapticFeedbackEnabled(bool v) {
  assign(hapticFeedbackEnabled_, v);
  defaults_.set(key("hapticFeedbackEnabled"), v);
}

// The ID and the name live under separate keys, and setting one leaves the other as it was.
void VizelSettings::setPreferredDisplayID(std::optional<QString> v) {
  assign(preferredDisplayID_, v);
  writeOptional("preferredDisplayID", v);
}

void VizelSettings::setPreferredDisplayName(std::optional<QString> v) {
  assign(preferredDisplayName_, v);
  writeOptional("preferredDisplayName", v);
}

// Stores the day count, not the slider position: never is written as 0, which the constructor
// reads back as never.
void VizelSettings::setAutoLockInterval(AutoLockInterval v) {
  assign(autoLockInterval_, v);
  defaults_.set(key("autoLockIntervalDays"), qlonglong(rawValue(v)));
}

void VizelSettings::setDefaultCameraID(std::optional<QString> v) {
  assign(defaultCameraID_, v);
  writeOptional("defaultCameraID", v);
}

void VizelSettings::setBuiltInDisplayCameraID(std::optional<QString> v) {
  assign(builtInDisplayCameraID_, v);
  writeOptional("builtInDisplayCameraID", v);
}

void VizelSettings::setExternalDisplayCameraID(std::optional<QString> v) {
  assign(externalDisplayCameraID_, v);
  writeOptional("externalDisplayCameraID", v);
}

void VizelSettings::setHasCompletedOnboarding(bool v) {
  assign(hasCompletedOnboarding_, v);
  defaults_.set(key("hasCompletedOnboarding"), v);
}

// Passing nullopt removes the key, so the next load finds no step to resume.
void VizelSettings::setOnboardingResumeStep(std::optional<OnboardingStep> v) {
  assign(onboardingResumeStep_, v);
  if (v)
    defaults_.set(key("onboardingResumeStep"), rawValue(*v));
  else
    defaults_.remove(key("onboardingResumeStep"));
}

void VizelSettings::setHasAcknowledgedSecurityNotice(bool v) {
  assign(hasAcknowledgedSecurityNotice_, v);
  defaults_.set(key("hasAcknowledgedSecurityNotice"), v);
}

}  // namespace vizel
