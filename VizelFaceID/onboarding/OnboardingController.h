#pragma once
// The state of one onboarding flow in the notch panel: the step machine of
// the four flows (first run, enrolment only, password only, post-update
// security notice), the permission poll, the camera choice, the capture of
// the nine head poses and the finish that stores the face and seals the
// login password.
//
// GUI thread only. Frames are analysed on a worker, one at a time; waits are
// clock tasks that do nothing once the controller is gone.

#include "VizelFaceID/camera/CameraManager.h"
#include "VizelFaceID/credentials/FaceEnrollmentStore.h"
#include "VizelFaceID/onboarding/EnrollmentPose.h"
#include "VizelFaceID/preferences/OnboardingStep.h"
#include "VizelFaceID/recognition/FaceRecognitionParts.h"
#include "VizelFaceID/recognition/FaceVision.h"

#include "core/shell/Clock.h"
#include "core/shell/Subscription.h"
#include "platform/AccessibilityTrust.h"
#include "platform/CameraCapture.h"
#include "platform/OwnerAuthentication.h"
#include "platform/Screens.h"

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <variant>
#include <vector>

namespace vizel {

class EnrollmentSweepWindowController;
class OnboardingController;
class SecureCredentialManager;
class VizelSettings;

// What the face-unlock host does for the onboarding: shows the controller in
// the notch panel and closes it again, and names the screen the panel is on.
class OnboardingPresenter {
 public:
  virtual ~OnboardingPresenter() = default;
  virtual void presentOnboarding(std::shared_ptr<OnboardingController> controller) = 0;
  virtual void dismissOnboarding() = 0;
  // The screen the overlay would use now, if any.
  virtual std::optional<zazur::platform::Screen> preferredScreen() const = 0;
};

// Analysis of one enrolment frame, off the GUI thread.
struct EnrollFrameOutcome {
  enum class Kind { ready, noFace, tooFar };
  Kind kind = Kind::noFace;
  std::optional<RecognizedFace> result;
};
// Image, minimum face width (fraction of the image width) → outcome. Must be
// callable from any thread.
using EnrollFrameAnalyzer = std::function<EnrollFrameOutcome(const CameraFrame& frame, float minimumWidth)>;
// The default analysis: detector, largest face, width check, recognise.
EnrollFrameAnalyzer detectorFrameAnalyzer(std::shared_ptr<const FaceRecognizer> pipeline);

// Everything the controller uses from the rest of the module.
struct OnboardingEnvironment {
  VizelSettings* settings = nullptr;
  FaceEnrollmentStore* store = nullptr;
  SecureCredentialManager* credentials = nullptr;
  OnboardingPresenter* presenter = nullptr;
  zazur::Clock* clock = nullptr;  // the system clock when none
  std::shared_ptr<zazur::platform::CameraSystem> cameraSystem;
  std::shared_ptr<zazur::platform::AccessibilityTrust> accessibility;
  const zazur::platform::Screens* screens = nullptr;
  // Loaded when the capture first starts, unless both are given.
  std::shared_ptr<const FaceRecognizer> pipeline;            // a new one when none
  std::shared_ptr<FaceRecognitionParts> recognition;        // the pipeline's source when none is given
  EnrollFrameAnalyzer analyzer;                             // the detector when none
  std::function<void(const QString& address)> openAddress;  // privacy panes
  // Checks a password against this user's account (PAM when none) and
  // answers on `context`'s thread, later; the password step stores only a
  // password that is `accepted`.
  std::function<void(const QString& password, QObject* context,
                     std::function<void(zazur::platform::PasswordCheckResult)> done)>
      verifyAccountPassword;
  // Shows and hides the direction sweep of the enrolment (none: nothing shown).
  std::function<void(OnboardingController&)> presentSweep;
  std::function<void()> dismissSweep;
  std::function<void()> presentIntroSweep;  // one downward sweep
  // When set (and the three above are not), the controller keeps its own
  // sweep window controller with windows made by this factory.
  std::function<QWidget*(QWidget* content)> sweepWindowFactory;
};

enum class CameraPermissionState { notDetermined, granted, denied };

class OnboardingController : public QObject, public std::enable_shared_from_this<OnboardingController> {
  Q_OBJECT

 public:
  struct EnrollmentTarget {
    std::optional<QUuid> replacing;  // none: a new identity
    bool operator==(const EnrollmentTarget&) const = default;
    static EnrollmentTarget newIdentity() { return {}; }
    static EnrollmentTarget replacingIdentity(QUuid id) { return {id}; }
  };
  enum class NavDirection { forward, backward };
  struct CollectedSample {
    std::vector<float> embedding;
    EnrollmentPose pose = EnrollmentPose::center;
    std::optional<float> quality;
    QDateTime capturedAt;
  };

  OnboardingController(OnboardingEnvironment env, bool isEnrollmentOnly, bool isPasswordOnly, bool isPostUpdateNotice,
                       EnrollmentTarget target);
  ~OnboardingController() override;

  // ---- Flows -------------------------------------------------------------
  static std::shared_ptr<OnboardingController> startFlow(const OnboardingEnvironment& env,
                                                         std::optional<OnboardingStep> resumingAt,
                                                         std::function<void()> onFirstRunComplete);
  // Each asks the owner first (also while the session is open) and presents
  // nothing when they refuse.
  static void startEnrollmentOnly(const OnboardingEnvironment& env);
  static void startAddIdentity(const OnboardingEnvironment& env);
  static void startRecapture(const OnboardingEnvironment& env, const FaceIdentity& identity);
  static void startPasswordOnly(const OnboardingEnvironment& env);
  // The login account's full name, or "Dono".
  static QString defaultName();
  // The password step's error for a password that does not open the account.
  static QString wrongAccountPasswordText();
  // Its error when the account's check could not run at all.
  static QString accountPasswordNotCheckedText();
  // What the password step says about where the password is kept: sealed in
  // the session's keyring, or, without one, only until the application quits.
  QString passwordStorageText() const;
  static QString passwordNotKeptText();

  // ---- Step machine ------------------------------------------------------
  // The session locked while the flow showed: the camera and the sweep stop
  // and nothing is captured until resume() (its panel is back), which
  // restarts the pose being captured.
  void suspend();
  void resume();
  bool isSuspended() const { return suspended_; }
  void advance();
  void back();
  void setStep(OnboardingStep step);  // without animation (resume)
  OnboardingStep step() const { return step_; }
  NavDirection navDirection() const { return navDirection_; }
  bool isEnrollmentOnly() const { return isEnrollmentOnly_; }
  bool isPasswordOnly() const { return isPasswordOnly_; }
  bool isPostUpdateNotice() const { return isPostUpdateNotice_; }
  const EnrollmentTarget& enrollmentTarget() const { return target_; }
  void setOnFirstRunComplete(std::function<void()> fn) { onFirstRunComplete_ = std::move(fn); }
  bool hasPlayedIntroSweep() const { return hasPlayedIntroSweep_; }
  void setHasPlayedIntroSweep(bool v);
  bool notchStyle() const;  // true: notch panel, false: pill
  // The intro plays its downward sweep the first time it is shown.
  void introShown();
  // "Agora não" of the post-update notice: closes without acknowledging.
  void closeWithoutAcknowledging() { closeFlow(); }

  // ---- Permissions and camera -------------------------------------------
  bool accessibilityGranted() const { return accessibilityGranted_; }
  CameraPermissionState cameraPermission() const { return cameraPermission_; }
  bool isPollingPermissions() const { return pollTask_.isActive(); }
  void grantAccessibility();
  void grantCamera();
  const std::vector<CameraDevice>& cameraDevices() const { return cameraDevices_; }
  void setCameraDevices(std::vector<CameraDevice> devices);
  void refreshCameraDevices();
  QString cameraSelectionLabel() const;
  void selectCamera(const QString& id);
  void applyDisplayPinForCameraSelection();

  // ---- Capture -----------------------------------------------------------
  CameraManager& camera() { return *camera_; }
  EnrollmentSweepWindowController* sweepWindow() { return sweepWindow_.get(); }
  // The pipeline once the capture loaded it (or the one given); null before.
  const FaceRecognizer* pipeline() const { return pipeline_.get(); }
  // Face recognition as the capture needs it: loaded off the GUI thread when
  // the capture first starts; `unavailable` when the library or the models
  // are missing (the capture step then says so instead of the camera).
  enum class Recognition { notLoaded, loading, ready, unavailable };
  Recognition recognition() const { return recognition_; }
  const EnrollmentTuning& tuning() const { return tuning_; }
  int currentPoseIndex() const { return currentPoseIndex_; }
  int capturedForCurrentPose() const { return capturedForCurrentPose_; }
  const std::set<EnrollmentPose>& capturedPoses() const { return capturedPoses_; }
  int centerPulseTick() const { return centerPulseTick_; }
  bool faceDetected() const { return faceDetected_; }
  std::optional<float> currentYaw() const { return currentYaw_; }
  std::optional<float> currentPitch() const { return currentPitch_; }
  bool isTooFar() const { return isTooFar_; }
  std::optional<ExcessiveTurn> excessiveTurn() const { return excessiveTurn_; }
  bool enrollmentComplete() const { return enrollmentComplete_; }
  // Snapshots: a step change in the given direction, and the enrolment's
  // completion with every pose captured, without a camera.
  void showStepForSnapshot(OnboardingStep step, bool forward);
  void completeEnrollmentForSnapshot();
  // The clock the flow and its views run on.
  zazur::Clock& clock() const { return clock_; }
  bool guideVisible() const { return guideVisible_; }
  bool cameraPreviewVisible() const { return cameraPreviewVisible_; }
  bool showCheckmark() const { return showCheckmark_; }
  const std::vector<CollectedSample>& collectedSamples() const { return collectedSamples_; }
  std::optional<HeadTurn> headTurn() const;
  QString enrollmentInstruction() const;
  std::uint64_t analysedFrames() const { return analysedFrames_; }

  // ---- Name and password -------------------------------------------------
  const QString& pendingName() const { return pendingName_; }
  void setPendingName(const QString& name);
  const std::optional<QString>& nameError() const { return nameError_; }
  const std::optional<QString>& passwordError() const { return passwordError_; }
  bool isSavingPassword() const { return isSavingPassword_; }
  void confirmName();
  // `done(true)` when the flow completed. The password is used as typed.
  void finish(const QString& password, std::function<void(bool)> done = {});

  static constexpr double completionDismissDelay = 3.0;
  static constexpr double permissionPollInterval = 1.0;

 signals:
  // Any observable value changed.
  void changed();

 private:
  template <class T>
  void assign(T& field, T value) {
    if (field == value) return;
    field = std::move(value);
    emit changed();
  }
  void writeStep(OnboardingStep step);
  void changeStep(NavDirection direction, OnboardingStep step);
  void closeFlow();
  void scheduleCompletionDismiss();
  void startPermissionsPolling();
  void refreshPermissions();
  void openSystemSettings(const QString& pane);
  std::optional<zazur::platform::CameraDescriptor> resolveSelectedCameraDevice() const;
  std::optional<zazur::platform::CameraDescriptor> systemDefaultCamera() const;
  void stopCapture();

  void beginEnrollment();
  void resetEnrollmentState();
  void observeFrames();
  void loadRecognition();
  void processEnrollFrame();
  void applyOutcome(const EnrollFrameOutcome& outcome, EnrollmentPose pose);
  void processMatchedEnrollFrame(const RecognizedFace& result, float yaw, float pitch, EnrollmentPose pose);
  void finishEnrollment();
  std::optional<FaceStoreError> commitEnrollment(const QString& name);
  QString nameTakenText(const QString& name) const;
  void authorizeAndStorePassword(const QString& password, std::function<void(bool)> done);
  void storePassword(const QString& password, std::function<void(bool)> done);
  void failPassword(const QString& text, const std::function<void(bool)>& done);
  zazur::Subscription after(double seconds, std::function<void(OnboardingController&)> fn);

  OnboardingEnvironment env_;
  zazur::Clock& clock_;
  std::unique_ptr<CameraManager> camera_;
  std::shared_ptr<const FaceRecognizer> pipeline_;
  EnrollFrameAnalyzer analyzer_;
  Recognition recognition_ = Recognition::notLoaded;
  EnrollmentTuning tuning_;

  OnboardingStep step_ = OnboardingStep::intro;
  std::function<void()> onFirstRunComplete_;
  bool isEnrollmentOnly_, isPasswordOnly_, isPostUpdateNotice_;
  bool hasPlayedIntroSweep_ = false;
  EnrollmentTarget target_;
  NavDirection navDirection_ = NavDirection::forward;
  bool accessibilityGranted_ = false;
  CameraPermissionState cameraPermission_ = CameraPermissionState::notDetermined;
  zazur::Subscription pollTask_;
  bool hasPromptedAccessibility_ = false;
  std::vector<CameraDevice> cameraDevices_;

  int currentPoseIndex_ = 0;
  int capturedForCurrentPose_ = 0;
  std::set<EnrollmentPose> capturedPoses_;
  int centerPulseTick_ = 0;
  bool faceDetected_ = false;
  std::optional<float> currentYaw_, currentPitch_;
  bool isTooFar_ = false;
  std::optional<ExcessiveTurn> excessiveTurn_;
  bool enrollmentComplete_ = false;
  bool guideVisible_ = false;
  bool cameraPreviewVisible_ = true;
  bool showCheckmark_ = false;
  std::vector<CollectedSample> collectedSamples_;
  int matchStreak_ = 0;
  bool isProcessingFrame_ = false;
  bool suspended_ = false;
  double poseStartedAt_ = 0;
  double captureReadyAt_ = 0;
  std::optional<double> poseHoldStartedAt_;
  std::uint64_t analysedFrames_ = 0;
  std::uint64_t lastFrameID_ = 0;

  QString pendingName_;
  std::optional<QString> nameError_, passwordError_;
  bool isSavingPassword_ = false;
  // The face of this flow is already stored (under this id): a retry after a
  // failed password save only saves the password.
  std::optional<QUuid> committedIdentity_;

  std::unique_ptr<EnrollmentSweepWindowController> sweepWindow_;
  zazur::Subscription frameObservation_;
  std::vector<zazur::Subscription> tasks_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace vizel
