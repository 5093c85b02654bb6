/*
 * Gives the rest of the module read-and-subscribe handles to the preferences while VizelSettings
 * alone can change them. A VizelSettings object owns one Setting per preference and hands out
 * references to them, so such a reference is good only as long as that object lives. Each Setting
 * wraps a Published that does the holding and notifying, and private access plus friendship closes
 * the write path. The free functions beside the enums convert them to and from strings, day counts
 * or slider positions.
 */
#pragma once
// Every persistent setting of face unlock, kept in the standard user
// defaults under "VizelSettings.<name>" ("VizelSettings.autoLockIntervalDays"
// for the re-lock interval). Reads are type-strict: a value of another kind
// reads as the default. Observers hear only real changes; every write still
// stores its key. The security settings (match threshold, minimum face width)
// are kept inside sane ranges on read and on write.
//
// A setting is read and observed through its accessor and changed only
// through its setter, which stores it: no caller can change the value in
// memory alone.

#include "VizelFaceID/preferences/OnboardingStep.h"
#include "VizelFaceID/recognition/LivenessMode.h"

#include "core/shell/Published.h"
#include "platform/UserDefaults.h"

#include <QString>

#include <array>
#include <optional>
#include <set>
#include <type_traits>

namespace vizel {

enum class UnlockTrigger { onWake, onLock, onSpace };
// Nothing ties this list to the enum: a trigger added above has to be added here too and the 3
// raised, or loops over the list skip it.
inline constexpr std::array<UnlockTrigger, 3> allUnlockTriggers{UnlockTrigger::onWake, UnlockTrigger::onLock,
                                                                UnlockTrigger::onSpace};
QString rawValue(UnlockTrigger trigger);

enum class UnlockAnimationStyle { none, minimal, original };
QString rawValue(UnlockAnimationStyle style);
// The optional keeps a string that names no style apart from a real style, so the choice of a
// fallback stays with the caller.
std::optional<UnlockAnimationStyle> unlockAnimationStyleFromRaw(const QString& raw);

enum class AutoLockInterval { sevenDays, fourteenDays, thirtyDays, never };
int rawValue(AutoLockInterval interval);  // days
double sliderIndex(AutoLockInterval interval);
// The index is a double, so a position between two stops can arrive here and still has to give one
// of the four intervals.
AutoLockInterval autoLockIntervalFromSliderIndex(double index);

QString rawValue(LivenessMode mode);

// One stored setting as the rest of the module sees it: readable and
// observable, written only by VizelSettings.
template <class T>
class Setting {
 public:
  using Callback = typename zazur::Published<T>::Callback;
  // A copy would hold its own Published, cut off from later writes to the original. Deleting the
  // copy operations also leaves Setting without moves, so a VizelSettings cannot be copied or
  // moved and the references its accessors return stay put.
  Setting(const Setting&) = delete;
  Setting& operator=(const Setting&) = delete;

  // All three readers return access to the held value, not a copy. Copy it if the old value has to
  // survive a later write.
  const T& value() const { return published_.value(); }
  const T& operator()() const { return published_.value(); }
  const T* operator->() const { return &published_.value(); }
  // Keep the returned Subscription; the compiler warns when it is dropped. The overload below
  // takes a context object and returns no handle.
  [[nodiscard]] zazur::Subscription subscribe(Callback fn) { return published_.subscribe(std::move(fn)); }
  void subscribe(QObject* context, Callback fn) { published_.subscribe(context, std::move(fn)); }
  std::size_t subscriberCount() const { return published_.subscriberCount(); }

 private:
  // Friendship is what lets VizelSettings construct a Setting and reach published_; other code has
  // no member here that changes the value.
  friend class VizelSettings;
  explicit Setting(T initial) : published_(std::move(initial)) {}
  zazur::Published<T> published_;
};

class VizelSettings {
 public:
  // Each default has to stay between its two limits, as 0.66 does between 0.40 and 0.95 and 0.21
  // between 0.05 and 0.60. Check this when changing any of the six.
  static constexpr float defaultMatchThreshold = 0.66f;
  static constexpr float minimumMatchThreshold = 0.40f;
  static constexpr float maximumMatchThreshold = 0.95f;
  static constexpr float defaultMinimumFaceWidth = 0.21f;
  static constexpr float smallestMinimumFaceWidth = 0.05f;
  static constexpr float largestMinimumFaceWidth = 0.60f;

  // Loads every setting from `defaults` (which must outlive the object).
  explicit VizelSettings(zazur::platform::UserDefaults& defaults);

  // The process's settings over the standard user defaults; the host calls
  // setSharedDefaults() once before first use.
  static VizelSettings& shared();
  // The constructor keeps only a reference, so the object passed here has to outlive the shared
  // settings built over it.
  static void setSharedDefaults(zazur::platform::UserDefaults* defaults);

  // The accessors return non-const references because subscribing is a non-const operation. That
  // gives no write access, as Setting has no public way to set its value.
  Setting<bool>& isFaceUnlockEnabled() { return isFaceUnlockEnabled_; }
  Setting<float>& matchThreshold() { return matchThreshold_; }
  Setting<bool>& livenessChecksEnabled() { return livenessChecksEnabled_; }
  Setting<LivenessMode>& livenessMode() { return livenessMode_; }
  Setting<float>& minimumFaceWidth() { return minimumFaceWidth_; }
  Setting<UnlockAnimationStyle>& unlockAnimationStyle() { return unlockAnimationStyle_; }
  Setting<bool>& showUnlockAnimation() { return showUnlockAnimation_; }
  Setting<std::set<UnlockTrigger>>& unlockTriggers() { return unlockTriggers_; }
  Setting<bool>& retryOnHover() { return retryOnHover_; }
  Setting<int>& faceDetectionSeconds() { return faceDetectionSeconds_; }
  Setting<bool>& autoRetryOnce() { return autoRetryOnce_; }
  Setting<bool>& hapticFeedbackEnabled() { return hapticFeedbackEnabled_; }
  // For the optional strings, nullopt means that nothing is chosen, which is a different value
  // from an empty string.
  Setting<std::optional<QString>>& preferredDisplayID() { return preferredDisplayID_; }
  Setting<std::optional<QString>>& preferredDisplayName() { return preferredDisplayName_; }
  Setting<AutoLockInterval>& autoLockInterval() { return autoLockInterval_; }
  Setting<std::optional<QString>>& defaultCameraID() { return defaultCameraID_; }
  Setting<std::optional<QString>>& builtInDisplayCameraID() { return builtInDisplayCameraID_; }
  Setting<std::optional<QString>>& externalDisplayCameraID() { return externalDisplayCameraID_; }
  Setting<bool>& hasCompletedOnboarding() { return hasCompletedOnboarding_; }
  Setting<std::optional<OnboardingStep>>& onboardingResumeStep() { return onboardingResumeStep_; }
  Setting<bool>& hasAcknowledgedSecurityNotice() { return hasAcknowledgedSecurityNotice_; }

  void setFaceUnlockEnabled(bool v);
  void setMatchThreshold(float v);
  void setLivenessChecksEnabled(bool v);
  void setLivenessMode(LivenessMode v);
  void setMinimumFaceWidth(float v);
  void setUnlockAnimationStyle(UnlockAnimationStyle v);
  void setShowUnlockAnimation(bool v);
  void setUnlockTriggers(std::set<UnlockTrigger> v);
  void setRetryOnHover(bool v);
  void setFaceDetectionSeconds(int v);
  void setAutoRetryOnce(bool v);
  void setHapticFeedbackEnabled(bool v);
  void setPreferredDisplayID(std::optional<QString> v);
  void setPreferredDisplayName(std::optional<QString> v);
  void setAutoLockInterval(AutoLockInterval v);
  void setDefaultCameraID(std::optional<QString> v);
  void setBuiltInDisplayCameraID(std::optional<QString> v);
  void setExternalDisplayCameraID(std::optional<QString> v);
  void setHasCompletedOnboarding(bool v);
  void setOnboardingResumeStep(std::optional<OnboardingStep> v);
  void setHasAcknowledgedSecurityNotice(bool v);

  // key("retryOnHover") gives "VizelSettings.retryOnHover". The name is read as Latin-1, and
  // changing one orphans the value users have already stored under it.
  static QString key(const char* name) { return QStringLiteral("VizelSettings.") + QLatin1String(name); }

 private:
  // type_identity_t keeps the second parameter out of template deduction, so T comes from the
  // setting alone. Without it, passing std::nullopt for a Setting of optional QString would not
  // compile.
  template <class T>
  static void assign(Setting<T>& setting, std::type_identity_t<T> v);
  // The readers return nullopt when there is no usable value, so a stored false or 0 stays
  // distinct from a missing one.
  std::optional<bool> readBool(const char* name) const;
  std::optional<double> readNumber(const char* name) const;
  std::optional<qint64> readInteger(const char* name) const;
  std::optional<QString> readString(const char* name) const;
  void writeOptional(const char* name, const std::optional<QString>& v);

  zazur::platform::UserDefaults& defaults_;
  Setting<bool> isFaceUnlockEnabled_{true};
  Setting<float> matchThreshold_{defaultMatchThreshold};
  Setting<bool> livenessChecksEnabled_{true};
  Setting<LivenessMode> livenessMode_{LivenessMode::light};
  Setting<float> minimumFaceWidth_{defaultMinimumFaceWidth};
  Setting<UnlockAnimationStyle> unlockAnimationStyle_{UnlockAnimationStyle::original};
  Setting<bool> showUnlockAnimation_{true};
  // onSpace is left out of the starting set, so it has to be switched on explicitly.
  Setting<std::set<UnlockTrigger>> unlockTriggers_{std::set{UnlockTrigger::onWake, UnlockTrigger::onLock}};
  Setting<bool> retryOnHover_{true};
  Setting<int> faceDetectionSeconds_{5};
  Setting<bool> autoRetryOnce_{false};
  Setting<bool> hapticFeedbackEnabled_{true};
  Setting<std::optional<QString>> preferredDisplayID_{std::nullopt};
  Setting<std::optional<QString>> preferredDisplayName_{std::nullopt};
  Setting<AutoLockInterval> autoLockInterval_{AutoLockInterval::thirtyDays};
  Setting<std::optional<QString>> defaultCameraID_{std::nullopt};
  Setting<std::optional<QString>> builtInDisplayCameraID_{std::nullopt};
  Setting<std::optional<QString>> externalDisplayCameraID_{std::nullopt};
  Setting<bool> hasCompletedOnboarding_{false};
  Setting<std::optional<OnboardingStep>> onboardingResumeStep_{std::nullopt};
  Setting<bool> hasAcknowledgedSecurityNotice_{false};
};

}  // namespace vizel
