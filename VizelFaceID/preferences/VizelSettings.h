#pragma once
// Every persistent setting of face unlock, kept in the standard user
// defaults under "VizelSettings.<name>" ("VizelSettings.autoLockIntervalDays"
// for the re-lock interval). Reads are type-strict: a value of another kind
// reads as the default. Observers hear only real changes; every write still
// stores its key. The security settings (match threshold, minimum face width)
// are kept inside sane ranges on read and on write.

#include "VizelFaceID/preferences/OnboardingStep.h"
#include "VizelFaceID/recognition/LivenessMode.h"

#include "core/shell/Published.h"
#include "platform/UserDefaults.h"

#include <QString>

#include <array>
#include <optional>
#include <set>

namespace vizel {

enum class UnlockTrigger { onWake, onLock, onSpace };
inline constexpr std::array<UnlockTrigger, 3> allUnlockTriggers{UnlockTrigger::onWake, UnlockTrigger::onLock,
                                                                UnlockTrigger::onSpace};
QString rawValue(UnlockTrigger trigger);

enum class UnlockAnimationStyle { none, minimal, original };
QString rawValue(UnlockAnimationStyle style);
std::optional<UnlockAnimationStyle> unlockAnimationStyleFromRaw(const QString& raw);

enum class AutoLockInterval { sevenDays, fourteenDays, thirtyDays, never };
int rawValue(AutoLockInterval interval);  // days
double sliderIndex(AutoLockInterval interval);
AutoLockInterval autoLockIntervalFromSliderIndex(double index);

QString rawValue(LivenessMode mode);

class VizelSettings {
 public:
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
  static void setSharedDefaults(zazur::platform::UserDefaults* defaults);

  zazur::Published<bool>& isFaceUnlockEnabled() { return isFaceUnlockEnabled_; }
  zazur::Published<float>& matchThreshold() { return matchThreshold_; }
  zazur::Published<bool>& livenessChecksEnabled() { return livenessChecksEnabled_; }
  zazur::Published<LivenessMode>& livenessMode() { return livenessMode_; }
  zazur::Published<float>& minimumFaceWidth() { return minimumFaceWidth_; }
  zazur::Published<UnlockAnimationStyle>& unlockAnimationStyle() { return unlockAnimationStyle_; }
  zazur::Published<bool>& showUnlockAnimation() { return showUnlockAnimation_; }
  zazur::Published<std::set<UnlockTrigger>>& unlockTriggers() { return unlockTriggers_; }
  zazur::Published<bool>& retryOnHover() { return retryOnHover_; }
  zazur::Published<int>& faceDetectionSeconds() { return faceDetectionSeconds_; }
  zazur::Published<bool>& autoRetryOnce() { return autoRetryOnce_; }
  zazur::Published<bool>& hapticFeedbackEnabled() { return hapticFeedbackEnabled_; }
  zazur::Published<std::optional<QString>>& preferredDisplayID() { return preferredDisplayID_; }
  zazur::Published<std::optional<QString>>& preferredDisplayName() { return preferredDisplayName_; }
  zazur::Published<AutoLockInterval>& autoLockInterval() { return autoLockInterval_; }
  zazur::Published<std::optional<QString>>& defaultCameraID() { return defaultCameraID_; }
  zazur::Published<std::optional<QString>>& builtInDisplayCameraID() { return builtInDisplayCameraID_; }
  zazur::Published<std::optional<QString>>& externalDisplayCameraID() { return externalDisplayCameraID_; }
  zazur::Published<bool>& hasCompletedOnboarding() { return hasCompletedOnboarding_; }
  zazur::Published<std::optional<OnboardingStep>>& onboardingResumeStep() { return onboardingResumeStep_; }
  zazur::Published<bool>& hasAcknowledgedSecurityNotice() { return hasAcknowledgedSecurityNotice_; }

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

  static QString key(const char* name) { return QStringLiteral("VizelSettings.") + QLatin1String(name); }

 private:
  std::optional<bool> readBool(const char* name) const;
  std::optional<double> readNumber(const char* name) const;
  std::optional<qint64> readInteger(const char* name) const;
  std::optional<QString> readString(const char* name) const;
  void writeOptional(const char* name, const std::optional<QString>& v);

  zazur::platform::UserDefaults& defaults_;
  zazur::Published<bool> isFaceUnlockEnabled_{true};
  zazur::Published<float> matchThreshold_{defaultMatchThreshold};
  zazur::Published<bool> livenessChecksEnabled_{true};
  zazur::Published<LivenessMode> livenessMode_{LivenessMode::light};
  zazur::Published<float> minimumFaceWidth_{defaultMinimumFaceWidth};
  zazur::Published<UnlockAnimationStyle> unlockAnimationStyle_{UnlockAnimationStyle::original};
  zazur::Published<bool> showUnlockAnimation_{true};
  zazur::Published<std::set<UnlockTrigger>> unlockTriggers_{std::set{UnlockTrigger::onWake, UnlockTrigger::onLock}};
  zazur::Published<bool> retryOnHover_{true};
  zazur::Published<int> faceDetectionSeconds_{5};
  zazur::Published<bool> autoRetryOnce_{false};
  zazur::Published<bool> hapticFeedbackEnabled_{true};
  zazur::Published<std::optional<QString>> preferredDisplayID_{std::nullopt};
  zazur::Published<std::optional<QString>> preferredDisplayName_{std::nullopt};
  zazur::Published<AutoLockInterval> autoLockInterval_{AutoLockInterval::thirtyDays};
  zazur::Published<std::optional<QString>> defaultCameraID_{std::nullopt};
  zazur::Published<std::optional<QString>> builtInDisplayCameraID_{std::nullopt};
  zazur::Published<std::optional<QString>> externalDisplayCameraID_{std::nullopt};
  zazur::Published<bool> hasCompletedOnboarding_{false};
  zazur::Published<std::optional<OnboardingStep>> onboardingResumeStep_{std::nullopt};
  zazur::Published<bool> hasAcknowledgedSecurityNotice_{false};
};

}  // namespace vizel
