#pragma once
// The pages of the face-unlock settings window, one model each. Pages keep
// no copy of a setting: every form is derived from the stores, so a refused
// change shows the stored value again at once.

#include "VizelFaceID/settings/FaceSettingsEnvironment.h"
#include "VizelFaceID/settings/FaceSettingsForm.h"
#include "VizelFaceID/settings/FaceSettingsKit.h"

#include "core/shell/Clock.h"
#include "core/shell/Subscription.h"

#include <array>
#include <memory>
#include <set>
#include <optional>
#include <vector>

namespace vizel {

// The session gate shared by the protected pages: the locked state with its
// unlock button, and re-reads on every session change and whenever the
// overlay's phase changes.
class GatedPage : public FacePageModel {
 public:
  explicit GatedPage(FaceSettingsEnvironment& environment, QObject* parent = nullptr);
  bool isUnlocking() const { return isUnlocking_; }
  const std::optional<QString>& sessionError() const { return sessionError_; }
  void unlock();

 protected:
  FaceBlock lockedState() const;
  // Runs after a successful or failed unlock from this page.
  virtual void afterUnlock() {}
  virtual QString unlockReason() const { return QStringLiteral("configurar ou usar o Face ID"); }
  virtual void sessionChanged() {}
  FaceSettingsEnvironment& env_;
  OwnerConfirmations confirmations_;
  bool isUnlocking_ = false;
  std::optional<QString> sessionError_;

 private:
  zazur::Subscription session_, overlay_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

class GeneralPageModel final : public GatedPage {
 public:
  explicit GeneralPageModel(FaceSettingsEnvironment& environment, QObject* parent = nullptr);
  FacePageForm form() const override;
  void appeared() override;
  // Re-reads the keyboard permission (the application became active).
  void refreshInputMonitoring();
  void refreshScreens();
  static QString displayLabel(const std::optional<QString>& id, const std::optional<QString>& name,
                              const std::vector<NamedScreen>& screens);

 private:
  void triggersChanged(const std::set<UnlockTrigger>& old, const std::set<UnlockTrigger>& now);
  void requestAccessAndReread();
  std::vector<NamedScreen> screens_;
  InputMonitoringAccess inputMonitoring_;
  std::set<UnlockTrigger> lastTriggers_;
  std::vector<zazur::Subscription> watches_;
};

class CameraPageModel final : public GatedPage {
 public:
  explicit CameraPageModel(FaceSettingsEnvironment& environment, QObject* parent = nullptr);
  ~CameraPageModel() override;
  FacePageForm form() const override;
  void disappeared() override;
  void windowVisibilityChanged(bool visible) override;
  std::optional<std::function<void()>> headerAction() const override;
  QWidget* makePreviewView(QWidget* parent) override;
  static QString cameraLabel(const std::optional<QString>& id, const std::vector<CameraDevice>& devices);
  bool isPreviewShown() const { return isPreviewShown_; }
  void showPreview();
  void hidePreview();
  void reloadDevices();

 protected:
  void sessionChanged() override;

 private:
  FaceRow cameraPicker(const QString& title, const char* setting) const;
  void restartPreview();
  std::vector<CameraDevice> devices_;
  std::unique_ptr<CameraPreview> preview_;
  bool isPreviewShown_ = false;
  std::vector<zazur::Subscription> watches_;
};

class RecognitionPageModel final : public GatedPage {
 public:
  static constexpr std::array<float, 3> thresholds{0.58f, 0.63f, 0.68f};
  static constexpr std::array<float, 3> faceWidths{0.23f, 0.19f, 0.15f};
  explicit RecognitionPageModel(FaceSettingsEnvironment& environment, QObject* parent = nullptr);
  FacePageForm form() const override;
  // The nearest level to a stored value; ties go to the earlier level.
  static int nearestLevel(const std::array<float, 3>& levels, float stored);
  // A slider value to a level: rounded, and anything outside 0…2 is the middle.
  static int levelFromSliderIndex(double index);

  void setMatchLevel(double index);
  void setDistanceLevel(double index);
  void setLivenessEnabled(bool on);
  void setLivenessMode(LivenessMode mode);

 private:
  std::vector<zazur::Subscription> watches_;
};

class PasswordPageModel final : public GatedPage {
 public:
  enum class PageState { noPassword, locked, unlocked };
  explicit PasswordPageModel(FaceSettingsEnvironment& environment, QObject* parent = nullptr);
  FacePageForm form() const override;
  PageState pageState() const;
  void setAutoLockIndex(double index);
  void removePassword();
  const std::optional<QString>& statusMessage() const { return statusMessage_; }
  static QString label(AutoLockInterval interval);

 protected:
  void afterUnlock() override;

 private:
  std::optional<QString> statusMessage_;
  bool removing_ = false;  // the keychain has not answered yet
  std::vector<zazur::Subscription> watches_;
};

class YourFacePageModel final : public GatedPage {
 public:
  enum class PageState { locked, unreadable, notEnrolled, enrolled };
  explicit YourFacePageModel(FaceSettingsEnvironment& environment, QObject* parent = nullptr);
  FacePageForm form() const override;
  void appeared() override;
  PageState pageState() const;
  void setEnabled(const QUuid& id, bool on);
  void askToDelete(const FaceIdentity& identity);
  std::optional<Confirmation> confirmation() const override;
  void answerConfirmation(bool accepted) override;
  const std::optional<QString>& writeError() const { return writeError_; }

 protected:
  QString unlockReason() const override { return QStringLiteral("ver o rosto cadastrado"); }
  void afterUnlock() override;

 private:
  std::optional<FaceIdentity> pendingDeletion_;
  std::optional<QString> writeError_;
  zazur::Subscription roster_;
};

class AboutPageModel final : public FacePageModel {
 public:
  static constexpr int requiredTapCount = 5;
  static constexpr double tapResetInterval = 1.0;
  static inline const QString projectAddress = QStringLiteral("https://zazur.app/face-id");
  AboutPageModel(FaceSettingsEnvironment& environment, zazur::Clock& clock, QObject* parent = nullptr);
  FacePageForm form() const override;
  void tapIcon();
  int tapCount() const { return tapCount_; }

 private:
  FaceSettingsEnvironment& env_;
  zazur::Clock& clock_;
  int tapCount_ = 0;
  std::optional<QDateTime> lastTap_;
};

// The hidden diagnostics tab: its content comes from the host.
class FaceLabPageModel final : public FacePageModel {
 public:
  explicit FaceLabPageModel(FaceSettingsEnvironment& environment, QObject* parent = nullptr);
  FacePageForm form() const override;

 private:
  FaceSettingsEnvironment& env_;
};

std::unique_ptr<FacePageModel> makePageModel(SettingsTab tab, FaceSettingsEnvironment& environment,
                                             zazur::Clock& clock = zazur::Clock::system());

}  // namespace vizel
