#pragma once
// The face-unlock module's host: the one object the application enters the
// module through. start() builds the module's root (AppEnvironment) once:
// the credential front end, the unlock coordinator with its monitors,
// camera and recognition, the session auto-locker and the overlay at the
// notch. It reports when the overlay needs the notch area, routes "open face
// unlock" to the onboarding, the security notice or the settings window, and
// asks a fully set-up owner once at launch to open the credential session.
// GUI thread.

#include "VizelFaceID/camera/CameraManager.h"
#include "VizelFaceID/credentials/FaceEnrollmentStore.h"
#include "VizelFaceID/credentials/SecureCredentialManager.h"
#include "VizelFaceID/credentials/SecureFaceStore.h"
#include "VizelFaceID/credentials/SessionAutoLocker.h"
#include "VizelFaceID/lab/FaceLabController.h"
#include "VizelFaceID/preferences/VizelSettings.h"
#include "VizelFaceID/settings/FaceSettingsEnvironment.h"
#include "VizelFaceID/unlock/FaceUnlockCoordinator.h"
#include "VizelFaceID/unlock/NotchOverlayController.h"
#include "VizelFaceID/unlock/NotchOverlayView.h"
#include "VizelFaceID/unlock/NotchWindowController.h"
#include "VizelFaceID/unlock/OverlayOnboardingPresenter.h"
#include "VizelFaceID/unlock/POCController.h"
#include "VizelFaceID/unlock/ScanAdapters.h"
#include "VizelFaceID/unlock/SpaceKeyMonitor.h"

#include "core/shell/Clock.h"
#include "platform/CameraCapture.h"
#include "platform/KeyboardInput.h"
#include "platform/LockScreenSpace.h"
#include "platform/Screens.h"
#include "platform/Session.h"

#include <QPointer>
#include <QString>

#include <functional>
#include <memory>

namespace vizel {

// What the module is built over; the application passes its platform.
struct FaceUnlockPlatform {
  zazur::Clock* clock = &zazur::Clock::system();
  VizelSettings* settings = nullptr;
  std::shared_ptr<zazur::platform::Keychain> keychain;
  std::shared_ptr<zazur::platform::OwnerAuthentication> ownerAuthentication;
  std::shared_ptr<zazur::platform::Session> session;
  std::shared_ptr<zazur::platform::Screens> screens;
  std::shared_ptr<zazur::platform::CameraSystem> cameras;
  std::shared_ptr<zazur::platform::KeyboardInput> keyboard;
  std::shared_ptr<zazur::platform::KeystrokePoster> poster;
  // Whether a key may be posted now (checked before every key).
  std::shared_ptr<zazur::platform::AccessibilityTrust> trust;
  // The grant the setup's "Permissões" step shows and asks for; `trust` when
  // absent. On a desktop where typing needs no grant it reads as granted.
  std::shared_ptr<zazur::platform::AccessibilityTrust> typingGrant;
  std::shared_ptr<zazur::platform::LockScreenSpace> lockScreenSpace;
  LockMonitor::Observe observeWillSleep;
  LockMonitor::Observe observeDidWake;
  QString facesFilePath = SecureFaceStore::defaultFilePath();
  // The overlay window; a real one over the screens when absent.
  std::shared_ptr<OverlayWindow> overlayWindow;
  // Tests replace the scan's parts; the real ones are built when absent.
  std::shared_ptr<ScanCamera> camera;
  std::shared_ptr<FrameAnalyzer> analyzer;
  std::shared_ptr<FaceMatcher> matcher;
  LivenessJudgeFactory livenessJudge;
  std::shared_ptr<ScanWorker> worker;
  bool showsOverlayView = true;
};

// The module's root, built once by the host.
class AppEnvironment {
 public:
  explicit AppEnvironment(FaceUnlockPlatform platform);
  ~AppEnvironment();

  POCController& pocController() { return *pocController_; }
  FaceUnlockCoordinator& faceUnlockCoordinator() { return *coordinator_; }
  SessionAutoLocker& sessionAutoLocker() { return *autoLocker_; }
  NotchOverlayController& overlay() { return *overlay_; }
  SecureCredentialManager& credentials() { return *credentials_; }
  LockMonitor& lockMonitor() { return *lockMonitor_; }
  FaceEnrollmentStore& enrollmentStore() { return *store_; }
  // The recognition pipeline of unlocking once a scan, an enrolment or the
  // lab built it (asking does not build it); none before, or when tests
  // replaced its parts.
  const FaceRecognizer* pipeline() const { return recognition_ ? recognition_->pipelineIfBuilt().get() : nullptr; }
  NotchWindowController* windowController() { return windowController_.get(); }
  zazur::Published<bool>& isDebugSectionRevealed() { return isDebugSectionRevealed_; }
  // The overlay's phase as the Face Lab reads it.
  zazur::Published<FaceLabOverlayPhase>& labOverlayPhase() { return labOverlayPhase_; }
  OverlayOnboardingPresenter& onboardingPresenter() { return *presenter_; }
  // What an onboarding flow is built with.
  OnboardingEnvironment onboardingEnvironment();

 private:
  FaceUnlockPlatform platform_;
  std::unique_ptr<SecureCredentialManager> credentials_;
  std::unique_ptr<SecureFaceStore> faceFile_;
  std::unique_ptr<FaceEnrollmentStore> store_;
  std::shared_ptr<ScanWorker> worker_;
  std::unique_ptr<POCController> pocController_;
  std::unique_ptr<LockMonitor> lockMonitor_;
  std::unique_ptr<SpaceKeyMonitor> spaceKeys_;
  std::shared_ptr<NotchWindowController> windowController_;
  std::unique_ptr<NotchOverlayController> overlay_;
  std::unique_ptr<NotchOverlayView> view_;
  std::shared_ptr<ScanCamera> camera_;
  std::shared_ptr<FrameAnalyzer> analyzer_;
  std::shared_ptr<FaceMatcher> matcher_;
  std::unique_ptr<FaceUnlockCoordinator> coordinator_;
  std::unique_ptr<SessionAutoLocker> autoLocker_;
  std::unique_ptr<OverlayOnboardingPresenter> presenter_;
  std::shared_ptr<FaceRecognitionParts> recognition_;
  zazur::Published<bool> isDebugSectionRevealed_{false};
  zazur::Published<FaceLabOverlayPhase> labOverlayPhase_{FaceLabOverlayPhase::closed};
  zazur::SubscriptionBag subscriptions_;
};

class VizelFaceID {
 public:
  static inline const QString sessionDidChangeNotification = SecureCredentialManager::sessionDidChangeNotification;
  static inline const QString stateDidChangeNotification = QStringLiteral("app.zazur.faceID.stateDidChange");

  explicit VizelFaceID(FaceUnlockPlatform platform);
  ~VizelFaceID();

  std::function<void(bool)> onNotchBusyChanged;
  // The onboarding flow and the security notice belong to their own feature;
  // the application connects them here (absent: logged only). The settings
  // window is the module's own unless replaced.
  std::function<void()> presentOnboarding;
  std::function<void()> presentSecurityNotice;
  std::function<void()> showSettingsWindow;
  QWidget* settingsWindow() const { return settingsWindow_; }

  void start();
  void open();
  void unlockSession();

  bool isSetUp() const;
  bool isEnabled() const;
  bool isSessionUnlocked() const;
  bool isCameraAvailable() const;
  bool isNotchBusy() const { return isNotchBusy_; }
  bool isUnlockingSession() const { return isUnlockingSession_; }
  AppEnvironment* environment() { return environment_.get(); }

 private:
  void askForSessionAtLaunchIfReady();
  void showOwnSettingsWindow();
  void startOwnOnboarding();
  void startOwnSecurityNotice();
  void publishNotchBusy();
  bool hasStoredPassword() const;
  VizelSettings& settings() const { return *platform_.settings; }

  FaceUnlockPlatform platform_;
  std::unique_ptr<AppEnvironment> environment_;
  bool isNotchBusy_ = false;
  bool isUnlockingSession_ = false;
  zazur::Subscription overlayObservation_;
  std::unique_ptr<FaceCredentials> settingsCredentials_;
  std::unique_ptr<FaceRoster> settingsRoster_;
  std::unique_ptr<FaceSettingsEnvironment> settingsEnvironment_;
  QPointer<QWidget> settingsWindow_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace vizel
