/*
 * Drives the setup flow as a step machine, from introduction and permissions through camera
 * choice, face capture and naming to the account password. Step changes go through writeStep(),
 * which also records where a first run resumes. During capture, camera frames are analysed one at
 * a time on the thread pool and the results return to the application's thread, where they either
 * reset the match or add a sample for the current pose. Samples stay in memory until a name is
 * confirmed and, in a first run, until the password has been verified and the session unlocked.
 * Delayed and asynchronous work holds the controller by QPointer and checks it before use.
 */
#include "VizelFaceID/onboarding/OnboardingController.h"

#include "VizelFaceID/credentials/KeychainManager.h"
#include "VizelFaceID/credentials/SecureCredentialManager.h"
#include "VizelFaceID/onboarding/EnrollmentSweep.h"
#include "VizelFaceID/preferences/VizelSettings.h"
#include "platform/OwnerAuthentication.h"
#include "platform/QtCameraCapture.h"

#include "core/shell/Log.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThreadPool>
#include <QUrl>

#include <pwd.h>
#include <unistd.h>

#include <algorithm>

namespace vizel {

using zazur::platform::CameraAuthorizationStatus;
using zazur::platform::CameraDescriptor;

namespace {

const zazur::Logger& onboardingLog() {
  static const zazur::Logger l("Onboarding", "com.orvel.vizel");
  return l;
}

const QString kPanePrefix = QStringLiteral("x-apple.systempreferences:com.apple.preference.security?");

// "Full Name,Room,Phone,…" → "Full Name".
QString accountFullName() {
  // The result of getpwuid() lies in static storage that a later call may overwrite, so the name
  // is copied into a QString at once. An account without an entry gives an empty name, which
  // defaultName() replaces.
  const passwd* pw = ::getpwuid(::getuid());
  if (!pw || !pw->pw_gecos) return {};
  return QString::fromLocal8Bit(pw->pw_gecos).section(QLatin1Char(','), 0, 0).trimmed();
}

}  // namespace

// Builds the function that processEnrollFrame() runs on a pool thread. The closure shares
// ownership of the pipeline, so the pipeline outlives a controller destroyed in the middle of an
// analysis. Any stage that yields nothing ends the analysis with a default outcome.
EnrollFrameAnalyzer detectorFrameAnalyzer(std::shared_ptr<const FaceRecognizer> pipeline) {
  return [pipeline](const CameraFrame& frame, float minimumWidth) -> EnrollFrameOutcome {
    const auto vision = FaceVisionLibrary::vision();
    if (!vision || frame.image.isNull()) return {};
    const auto detector = (*vision)->sharedFinder();
    const auto image = (*vision)->picture(frame.image);
    if (!detector || !image) return {};
    const auto faces = (*detector)->detectFaces(*image);
    if (!faces) return {};
    const auto face = (*vision)->largestFace(*faces);
    if (!face) return {};
    // Equal widths pass; a face too small gets no embedding.
    if (minimumWidth > face->boundingBox.width() / double(image->size().width()))
      return {EnrollFrameOutcome::Kind::tooFar, std::nullopt};
    auto result = pipeline->recognize(*face, *image);
    if (!result) return {};
    // A ready outcome must carry a result: applyOutcome() dereferences it without checking.
    return {EnrollFrameOutcome::Kind::ready, std::move(*result)};
  };
}

// ---- Construction ----------------------------------------------------------

OnboardingController::OnboardingController(OnboardingEnvironment env, bool isEnrollmentOnly, bool isPasswordOnly,
                                           bool isPostUpdateNotice, EnrollmentTarget target)
    : env_(std::move(env)),
      clock_(env_.clock ? *env_.clock : zazur::Clock::system()),
      isEnrollmentOnly_(isEnrollmentOnly),
      isPasswordOnly_(isPasswordOnly),
      isPostUpdateNotice_(isPostUpdateNotice),
      target_(target) {
  if (!env_.cameraSystem) env_.cameraSystem = zazur::platform::makeCameraSystem();
  // The resolver that follows the user's settings needs both settings and screens; lacking either,
  // the system's default camera is used.
  CameraManager::DeviceResolver resolver;
  if (env_.settings && env_.screens) {
    resolver = CameraManager::resolverFromSettings(env_.cameraSystem, *env_.settings, *env_.screens);
  } else {
    resolver = [system = env_.cameraSystem] { return system->defaultDevice(); };
  }
  camera_ = std::make_unique<CameraManager>(env_.cameraSystem, std::move(resolver));
  // The models load when the capture starts (loadRecognition()), not with
  // the flow: most of its steps never need them.
  if (env_.pipeline && env_.analyzer) {
    // Both parts are needed to skip loading. With just one of them given, loadRecognition()
    // supplies the other.
    pipeline_ = env_.pipeline;
    analyzer_ = env_.analyzer;
    recognition_ = Recognition::ready;
  }
  poseStartedAt_ = captureReadyAt_ = clock_.uptime();
  // The controller makes its own sweep window only if the caller supplied none of the three sweep
  // callbacks, so injected ones are not partly replaced. The callbacks are written into this
  // controller's copy of the environment and hold a plain pointer to sweepWindow_, so they must
  // not be used after it is gone.
  if (env_.sweepWindowFactory && !env_.presentSweep && !env_.dismissSweep && !env_.presentIntroSweep) {
    sweepWindow_ = std::make_unique<EnrollmentSweepWindowController>(clock_, env_.sweepWindowFactory);
    auto* sweep = sweepWindow_.get();
    env_.presentSweep = [sweep](OnboardingController& c) { sweep->present(c); };
    env_.dismissSweep = [sweep] { sweep->dismiss(); };
    env_.presentIntroSweep = [sweep] { sweep->presentOnce(EnrollmentSweepDirection::down); };
  }

  observeFrames();

  if (isEnrollmentOnly_) {
    writeStep(OnboardingStep::enroll);
    // Queued rather than called directly, because the code that constructs the controller still
    // has to set the pending name and present the flow before capture begins.
    QPointer<OnboardingController> self(this);
    QMetaObject::invokeMethod(
        this, [self] { if (self) self->beginEnrollment(); }, Qt::QueuedConnection);
  } else if (isPasswordOnly_) {
    writeStep(OnboardingStep::password);
  } else if (isPostUpdateNotice_) {
    writeStep(OnboardingStep::securityNotice);
  }
}

OnboardingController::~OnboardingController() { *alive_ = false; }

// Runs fn after a delay, unless the controller has been destroyed by then. The controller is
// passed in as an argument, so tasks need not capture it themselves.
zazur::Subscription OnboardingController::after(double seconds, std::function<void(OnboardingController&)> fn) {
  QPointer<OnboardingController> self(this);
  return clock_.schedule(seconds, [self, fn = std::move(fn)] {
    if (self) fn(*self);
  });
}

QString OnboardingController::defaultName() {
  // The account is looked up once and the answer kept for the life of the process; an account
  // without a full name gives "Dono".
  static const QString name = [] {
    const QString full = accountFullName();
    return full.isEmpty() ? QStringLiteral("Dono") : full;
  }();
  return name;
}

// ---- Step machine ----------------------------------------------------------

void OnboardingController::writeStep(OnboardingStep step) {
  // The comparison is taken before the assignment, and it guards just the signal: the settings
  // below are written even when the step stays the same.
  const bool differs = step_ != step;
  step_ = step;
  // The shorter flows share these steps but must not touch first-run progress; a face captured
  // again later, for instance, must not mark onboarding as completed.
  const bool firstRun = !isEnrollmentOnly_ && !isPasswordOnly_ && !isPostUpdateNotice_;
  if (firstRun && env_.settings) {
    auto& s = *env_.settings;
    switch (step) {
      case OnboardingStep::intro:
      case OnboardingStep::permissions:
      case OnboardingStep::securityNotice:
      case OnboardingStep::preSetup:
      case OnboardingStep::selectCamera: s.setOnboardingResumeStep(step); break;
      // Samples and the typed name live only in this object, so a restart cannot continue from
      // these steps. Someone who quits at the name step resumes at preSetup and captures again.
      case OnboardingStep::enroll:
      case OnboardingStep::name:
      case OnboardingStep::password: s.setOnboardingResumeStep(OnboardingStep::preSetup); break;
      case OnboardingStep::complete:
        s.setHasCompletedOnboarding(true);
        s.setHasAcknowledgedSecurityNotice(true);
        s.setOnboardingResumeStep(std::nullopt);
        break;
    }
  }
  if (differs) emit changed();
}

void OnboardingController::changeStep(NavDirection direction, OnboardingStep step) {
  // The direction is written before the step, so a listener that hears of the new step already
  // reads the matching direction.
  assign(navDirection_, direction);
  writeStep(step);
}

// Moves the step without the work tied to it: no permission polling and no capture is started.
void OnboardingController::showStepForSnapshot(OnboardingStep step, bool forward) {
  changeStep(forward ? NavDirection::forward : NavDirection::backward, step);
}

void OnboardingController::completeEnrollmentForSnapshot() {
  // The centre pose is left out because a real capture does not put it in this set either; it is
  // reported through centerPulseTick_. None of the timers of finishEnrollment() are started.
  for (auto pose : allEnrollmentPoses)
    if (pose != EnrollmentPose::center) capturedPoses_.insert(pose);
  assign(enrollmentComplete_, true);
}

void OnboardingController::setStep(OnboardingStep step) {
  writeStep(step);
  // A flow resumed at the permissions step needs its polling started here, since it did not arrive
  // through advance() or back().
  if (step == OnboardingStep::permissions) startPermissionsPolling();
}

void OnboardingController::advance() {
  assign(navDirection_, NavDirection::forward);
  const OnboardingStep before = step_;
  OnboardingStep next = step_;
  // A flow that shows only the notice has a single page, so whatever its step, moving on completes
  // it.
  if (isPostUpdateNotice_ && !isEnrollmentOnly_ && !isPasswordOnly_) {
    next = OnboardingStep::complete;
  } else {
    switch (step_) {
      case OnboardingStep::intro: next = OnboardingStep::permissions; break;
      case OnboardingStep::permissions: next = OnboardingStep::securityNotice; break;
      case OnboardingStep::securityNotice: next = OnboardingStep::preSetup; break;
      case OnboardingStep::preSetup: next = OnboardingStep::selectCamera; break;
      case OnboardingStep::selectCamera: next = OnboardingStep::enroll; break;
      // From the enrol step onwards, advance() leaves the step as it is. Those steps are left by
      // finishEnrollment(), confirmName() and storePassword(), once their work has succeeded.
      default: break;
    }
  }
  writeStep(next);
  if (before == OnboardingStep::permissions) pollTask_.cancel();
  if (isPostUpdateNotice_ && !isEnrollmentOnly_ && !isPasswordOnly_ && step_ == OnboardingStep::complete) {
    // writeStep() records the acknowledgement for first runs only, so the notice flow has to do it
    // here.
    if (env_.settings) env_.settings->setHasAcknowledgedSecurityNotice(true);
    scheduleCompletionDismiss();
  } else if (step_ == OnboardingStep::enroll && before != OnboardingStep::enroll) {
    // Capture starts on a later turn of the event loop, after the step change has been announced.
    // beginEnrollment() checks the step again, in case the user has left it by then.
    QPointer<OnboardingController> self(this);
    QMetaObject::invokeMethod(
        this, [self] { if (self) self->beginEnrollment(); }, Qt::QueuedConnection);
  } else if (step_ == OnboardingStep::permissions && before != OnboardingStep::permissions) {
    startPermissionsPolling();
  }
}

void OnboardingController::back() {
  assign(navDirection_, NavDirection::backward);
  // The password step is the whole of this flow, so going back means closing it.
  if (isPasswordOnly_ && !isEnrollmentOnly_) return closeFlow();
  switch (step_) {
    case OnboardingStep::password:
      assign(nameError_, std::optional<QString>());
      writeStep(OnboardingStep::name);
      return;
    case OnboardingStep::name:
      if (isEnrollmentOnly_) return closeFlow();
      // Going back from the name discards the captured samples, and the face has to be captured
      // again. The camera was already stopped when the name step was entered.
      resetEnrollmentState();
      writeStep(OnboardingStep::selectCamera);
      return;
    case OnboardingStep::enroll:
      if (isEnrollmentOnly_) return closeFlow();
      // The state is cleared and the camera stopped before the step changes, so nothing of the
      // abandoned capture is left when the camera choice appears.
      resetEnrollmentState();
      stopCapture();
      writeStep(OnboardingStep::selectCamera);
      return;
    case OnboardingStep::intro: return;
    default: {
      // Relies on the enum being declared in the order of the flow: the value before
      // securityNotice, for example, must be permissions. Inserting or reordering steps changes
      // where this leads.
      const auto previous = static_cast<OnboardingStep>(static_cast<int>(step_) - 1);
      writeStep(previous);
      if (previous == OnboardingStep::permissions) startPermissionsPolling();
    }
  }
}

// Camera and sweep end together, so the screen does not go on showing a direction once nobody is
// being captured. Suspending, closing and going back all come through here.
void OnboardingController::stopCapture() {
  camera_->stop();
  if (env_.dismissSweep) env_.dismissSweep();
}

void OnboardingController::closeFlow() {
  pollTask_.cancel();
  stopCapture();
  // The presenter comes last because dismissing the flow may release the controller; nothing after
  // this call may touch a member.
  if (env_.presenter) env_.presenter->dismissOnboarding();
}

void OnboardingController::scheduleCompletionDismiss() {
  tasks_.push_back(after(completionDismissDelay, [](OnboardingController& c) {
    // Whether to notify, and the callback itself, are copied to locals first, since dismissing may
    // release the controller. A first run and the notice flow report their completion; an added
    // face or a password-only change does not.
    const bool notifies = (!c.isEnrollmentOnly_ && !c.isPasswordOnly_) || c.isPostUpdateNotice_;
    auto callback = c.onFirstRunComplete_;
    c.pollTask_.cancel();
    c.stopCapture();
    if (c.env_.presenter) c.env_.presenter->dismissOnboarding();
    if (notifies && callback) callback();
  }));
}

void OnboardingController::setHasPlayedIntroSweep(bool v) { assign(hasPlayedIntroSweep_, v); }

void OnboardingController::introShown() {
  if (hasPlayedIntroSweep_) return;
  // The flag is set before the sweep starts, so showing the introduction again, even from within
  // that call, does not replay it.
  setHasPlayedIntroSweep(true);
  if (env_.presentIntroSweep) env_.presentIntroSweep();
}

bool OnboardingController::notchStyle() const {
  const auto screen = env_.presenter ? env_.presenter->preferredScreen() : std::nullopt;
  // With no preferred screen known, the notch layout is chosen. With one, a safe area inset of 0
  // at the top gives the other layout.
  return !screen || screen->safeAreaTopInset > 0;
}

// ---- Flows -----------------------------------------------------------------

std::shared_ptr<OnboardingController> OnboardingController::startFlow(const OnboardingEnvironment& env,
                                                                      std::optional<OnboardingStep> resumingAt,
                                                                      std::function<void()> onFirstRunComplete) {
  auto c = std::make_shared<OnboardingController>(env, false, false, false, EnrollmentTarget::newIdentity());
  // Name, callback and resume step are all in place before presenting, so the first view already
  // shows the right step.
  c->setPendingName(defaultName());
  c->setOnFirstRunComplete(std::move(onFirstRunComplete));
  if (resumingAt && *resumingAt != OnboardingStep::intro) c->setStep(*resumingAt);
  if (env.presenter) env.presenter->presentOnboarding(c);
  return c;
}

namespace {

// Re-enrolling always needs the owner: an open session only skips the key
// load, not the confirmation.
void unlockForEnrollment(const OnboardingEnvironment& env, const QString& reason, std::function<void(bool)> done) {
  if (!env.credentials) return done(false);
  // Reduces the credential result to yes or no: the reason for a refusal is not passed on, and the
  // caller simply presents nothing.
  auto finish = [done = std::move(done)](std::expected<void, CredentialError> r) { done(r.has_value()); };
  if (env.credentials->isSessionKeyCached()) {
    env.credentials->authenticateOwner(reason, std::move(finish));
  } else {
    env.credentials->unlockSession(reason, std::move(finish));
  }
}

void presentEnrollment(const OnboardingEnvironment& env, const QString& reason,
                       std::function<std::pair<OnboardingController::EnrollmentTarget, QString>()> choose) {
  // The environment is captured by copy because the owner may take a while to answer, long after
  // the caller's reference has ended.
  unlockForEnrollment(env, reason, [env, choose = std::move(choose)](bool ok) {
    if (!ok) return;
    // The order matters: unlock, reload the store, then choose. Choosing earlier could miss faces
    // that become readable only with the session open.
    if (env.store) env.store->reloadIfUnlocked();
    const auto [target, name] = choose();
    auto c = std::make_shared<OnboardingController>(env, true, false, false, target);
    c->setPendingName(name);
    if (env.presenter) env.presenter->presentOnboarding(c);
  });
}

}  // namespace

void OnboardingController::startEnrollmentOnly(const OnboardingEnvironment& env) {
  presentEnrollment(env, QStringLiteral("cadastrar o seu rosto de novo"), [env] {
    // Re-enrolling replaces the first stored face and keeps its name. With no store or no faces it
    // turns into a new identity under the account's name.
    const auto ids = env.store ? env.store->identities().value() : std::vector<FaceIdentity>{};
    if (!ids.empty()) return std::pair{EnrollmentTarget::replacingIdentity(ids.front().id), ids.front().name};
    return std::pair{EnrollmentTarget::newIdentity(), defaultName()};
  });
}

void OnboardingController::startAddIdentity(const OnboardingEnvironment& env) {
  presentEnrollment(env, QStringLiteral("cadastrar outro rosto"),
                    [] { return std::pair{EnrollmentTarget::newIdentity(), QString()}; });
}

void OnboardingController::startRecapture(const OnboardingEnvironment& env, const FaceIdentity& identity) {
  // The identity is copied into the closure, because the choice runs after the owner has answered
  // and the caller's reference may be gone.
  presentEnrollment(env, QStringLiteral("cadastrar este rosto de novo"), [identity] {
    return std::pair{EnrollmentTarget::replacingIdentity(identity.id), identity.name};
  });
}

void OnboardingController::startPasswordOnly(const OnboardingEnvironment& env) {
  // No unlocking happens up front, unlike the enrolment flows: finish() verifies the password
  // first and then asks the owner. As there are no samples, storePassword() skips the face part.
  auto c = std::make_shared<OnboardingController>(env, false, true, false, EnrollmentTarget::newIdentity());
  if (env.presenter) env.presenter->presentOnboarding(c);
}

// ---- Permissions -----------------------------------------------------------

void OnboardingController::refreshPermissions() {
  assign(accessibilityGranted_, env_.accessibility && env_.accessibility->isProcessTrusted());
  // Any status other than undecided or authorised is shown as denied, which sends grantCamera() to
  // the system settings.
  switch (env_.cameraSystem->authorizationStatus()) {
    case CameraAuthorizationStatus::notDetermined: assign(cameraPermission_, CameraPermissionState::notDetermined); break;
    case CameraAuthorizationStatus::authorized: assign(cameraPermission_, CameraPermissionState::granted); break;
    default: assign(cameraPermission_, CameraPermissionState::denied); break;
  }
}

void OnboardingController::startPermissionsPolling() {
  // Read once straight away, so the step shows real values without waiting out the first interval.
  // Polling then picks up changes made in the system settings.
  refreshPermissions();
  pollTask_ = clock_.scheduleRepeating(permissionPollInterval, permissionPollInterval, [self = QPointer(this)] {
    if (self) self->refreshPermissions();
  });
}

void OnboardingController::grantAccessibility() {
  // The first press shows the system's own prompt; later presses open the settings pane, where the
  // permission can still be switched on.
  if (!hasPromptedAccessibility_) {
    hasPromptedAccessibility_ = true;
    if (env_.accessibility) env_.accessibility->isProcessTrustedWithPrompt();
    refreshPermissions();
    return;
  }
  openSystemSettings(QStringLiteral("Privacy_Accessibility"));
}

void OnboardingController::grantCamera() {
  if (env_.cameraSystem->authorizationStatus() == CameraAuthorizationStatus::notDetermined) {
    // The answer passed to the callback is ignored and the status read again, so the state has a
    // single source. The system asks only while the choice is undecided, which is why other states
    // go to the settings pane.
    env_.cameraSystem->requestAccess([self = QPointer(this)](bool) {
      if (self) self->refreshPermissions();
    });
    return;
  }
  openSystemSettings(QStringLiteral("Privacy_Camera"));
}

void OnboardingController::openSystemSettings(const QString& pane) {
  const QString address = kPanePrefix + pane;
  // The address is the common prefix with the pane's name after it, such as "Privacy_Camera". A
  // malformed one is dropped instead of being handed to the opener.
  if (!QUrl(address, QUrl::StrictMode).isValid()) return;
  if (env_.openAddress) env_.openAddress(address);
}

// ---- Camera choice ---------------------------------------------------------

void OnboardingController::setCameraDevices(std::vector<CameraDevice> devices) {
  assign(cameraDevices_, std::move(devices));
}

void OnboardingController::refreshCameraDevices() {
  setCameraDevices(CameraDeviceCatalog::availableDevices(*env_.cameraSystem));
}

std::optional<CameraDescriptor> OnboardingController::systemDefaultCamera() const {
  const auto devices = env_.cameraSystem->devices();
  // The first built-in front camera is preferred to the system's default, so an external camera
  // that happens to be the default does not displace the one above the screen.
  const auto builtIn =
      std::find_if(devices.begin(), devices.end(), [](const CameraDescriptor& d) { return d.isBuiltIn && d.isFront; });
  if (builtIn != devices.end()) return *builtIn;
  return env_.cameraSystem->defaultDevice();
}

QString OnboardingController::cameraSelectionLabel() const {
  // Looks the chosen id up in the list filled by refreshCameraDevices(). An id that is not in that
  // list shows the label of the default camera.
  const auto chosen = env_.settings ? env_.settings->defaultCameraID().value() : std::nullopt;
  if (chosen) {
    for (const auto& d : cameraDevices_)
      if (d.id == *chosen) return d.name;
  }
  if (const auto fallback = systemDefaultCamera()) return fallback->name + QStringLiteral(" (padrão)");
  return QStringLiteral("Padrão do sistema");
}

void OnboardingController::selectCamera(const QString& id) {
  // An empty id stands for the default and is stored as no choice. changed() is emitted by hand
  // because the label is computed from the settings and no member here was assigned.
  if (env_.settings) env_.settings->setDefaultCameraID(id.isEmpty() ? std::nullopt : std::optional(id));
  applyDisplayPinForCameraSelection();
  emit changed();
}

std::optional<CameraDescriptor> OnboardingController::resolveSelectedCameraDevice() const {
  const auto chosen = env_.settings ? env_.settings->defaultCameraID().value() : std::nullopt;
  if (chosen) {
    for (const auto& d : env_.cameraSystem->devices())
      if (d.id == *chosen) return d;
    // A chosen camera that is not connected gives nothing rather than the default, so
    // applyDisplayPinForCameraSelection() does not pin a display on behalf of a camera the user
    // did not choose.
    return std::nullopt;
  }
  return systemDefaultCamera();
}

void OnboardingController::applyDisplayPinForCameraSelection() {
  if (!env_.screens || !env_.settings) return;
  const auto screens = env_.screens->screens();
  // With a single screen there is nothing to choose between, and the stored preference is left
  // untouched.
  if (screens.size() < 2) return;
  const auto camera = resolveSelectedCameraDevice();
  // A built-in camera sees a person facing the built-in display, so that display is pinned. If the
  // built-in screen is not among the current ones, as with a closed lid, the earlier pin stays.
  if (camera && camera->isBuiltIn) {
    const auto builtIn = zazur::platform::builtInScreen(screens);
    if (!builtIn) return;
    env_.settings->setPreferredDisplayID(QString::number(*builtIn->displayID));
    env_.settings->setPreferredDisplayName(builtIn->name);
    return;
  }
  // Reached with an external camera or with none resolved: the pin is removed, and id and name are
  // cleared together so they keep describing the same display.
  env_.settings->setPreferredDisplayID(std::nullopt);
  env_.settings->setPreferredDisplayName(std::nullopt);
}

// ---- Capture ---------------------------------------------------------------

void OnboardingController::observeFrames() {
  QPointer<OnboardingController> self(this);
  // Subscribed for the controller's whole life, whatever the step; processEnrollFrame() decides
  // whether a frame is wanted.
  frameObservation_ = camera_->currentFrame().subscribe([self](const std::optional<CameraFrame>& frame) {
    if (!self || !frame) return;
    // Subscribers hear the value before it is stored: read it a turn later.
    QMetaObject::invokeMethod(
        self, [self] { if (self) self->processEnrollFrame(); }, Qt::QueuedConnection);
  });
}

void OnboardingController::loadRecognition() {
  // A load in progress or done is not repeated, but an unavailable result may be tried again by a
  // later beginEnrollment().
  if (recognition_ == Recognition::loading || recognition_ == Recognition::ready) return;
  assign(recognition_, Recognition::loading);
  QPointer<OnboardingController> self(this);
  // The worker gets copies of what it needs from the environment and does not touch the
  // controller, which may be destroyed while the models load.
  QThreadPool::globalInstance()->start([self, given = env_.pipeline, parts = env_.recognition, analyzer = env_.analyzer] {
    // A pipeline given directly comes first, then one built from the given parts, then the
    // process-wide recogniser.
    auto pipeline = given ? given : (parts ? parts->pipeline() : FaceVisionLibrary::recognizer());
    std::optional<QString> unavailable;
    if (!pipeline) {
      unavailable = QStringLiteral("o reconhecimento facial não foi montado");
    } else if (!pipeline->isAvailable()) {
      // Setting the optional is what marks failure, so a pipeline that gives no reason still
      // counts as unavailable, with an empty text.
      unavailable = pipeline->fallbackReason().value_or(QString());
    } else if (!analyzer) {
      // The capture's analyzer runs the process's detector.
      if (parts) {
        if (!parts->detector()) unavailable = QStringLiteral("o detector de rostos não pôde ser carregado");
      } else if (auto detector = FaceVisionLibrary::sharedFinder(); !detector) {
        unavailable = detector.error().description();
      }
    }
    // Posted to the application object, which outlives the flow; the controller pointer is then
    // checked on the thread where the controller lives.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [self, pipeline, unavailable] {
          if (!self) return;
          if (unavailable) {
            onboardingLog().error(QStringLiteral("face capture unavailable: %1").arg(*unavailable));
            self->camera_->stop();
            self->assign(self->recognition_, Recognition::unavailable);
            return;
          }
          // Pipeline and analyzer are set before the state becomes ready, because ready is what
          // lets beginEnrollment() start the camera, and frames then use the analyzer unchecked.
          self->pipeline_ = pipeline;
          self->analyzer_ = self->env_.analyzer ? self->env_.analyzer : detectorFrameAnalyzer(pipeline);
          self->assign(self->recognition_, Recognition::ready);
          // While suspended, nothing starts here: resume() calls beginEnrollment() itself and
          // finds the models ready.
          if (!self->suspended_ && !self->enrollmentComplete_) self->beginEnrollment();
        },
        Qt::QueuedConnection);
  });
}

void OnboardingController::beginEnrollment() {
  // Calls arrive queued or after a long load, so the user may already have left the step.
  if (step_ != OnboardingStep::enroll) return;
  if (recognition_ != Recognition::ready) {
    // Until the models are in, the step says it is loading; the camera waits.
    assign(guideVisible_, true);
    return loadRecognition();
  }
  assign(guideVisible_, true);
  assign(cameraPreviewVisible_, true);
  assign(showCheckmark_, false);
  // Both clocks restart on every entry, so time spent suspended does not count as a stalled pose.
  // The pose index and the samples are left alone, which lets a resumed capture continue where it
  // stopped.
  poseStartedAt_ = clock_.uptime();
  captureReadyAt_ = poseStartedAt_ + tuning_.initialCaptureDelay;
  poseHoldStartedAt_.reset();
  assign(excessiveTurn_, std::optional<ExcessiveTurn>());
  if (env_.presentSweep) env_.presentSweep(*this);
  camera_->start();
}

void OnboardingController::suspend() {
  if (suspended_) return;
  suspended_ = true;
  stopCapture();
  // Frames from before and after the pause must not add up to one streak, nor the pause count as
  // time held. Collected samples are kept.
  matchStreak_ = 0;
  poseHoldStartedAt_.reset();
  emit changed();
}

void OnboardingController::resume() {
  if (!suspended_) return;
  suspended_ = false;
  // A capture already complete is not started again; its closing timers lead on to the name step.
  if (step_ == OnboardingStep::enroll && !enrollmentComplete_) beginEnrollment();
  emit changed();
}

void OnboardingController::resetEnrollmentState() {
  if (!collectedSamples_.empty()) {
    collectedSamples_.clear();
    emit changed();
  }
  assign(nameError_, std::optional<QString>());
  assign(currentPoseIndex_, 0);
  assign(capturedForCurrentPose_, 0);
  assign(capturedPoses_, std::set<EnrollmentPose>());
  // isProcessingFrame_ is deliberately absent from this reset: a worker may still be running, and
  // its return clears the flag. Clearing it here would allow two analyses at once.
  matchStreak_ = 0;
  poseHoldStartedAt_.reset();
  assign(isTooFar_, false);
  assign(excessiveTurn_, std::optional<ExcessiveTurn>());
  assign(enrollmentComplete_, false);
  assign(guideVisible_, false);
  // Visible again because finishEnrollment() hides the preview, and a second capture would
  // otherwise start without a picture.
  assign(cameraPreviewVisible_, true);
  assign(showCheckmark_, false);
  assign(passwordError_, std::optional<QString>());
  // Forgetting the stored identity makes the next commit use the flow's own target again.
  committedIdentity_.reset();
}

void OnboardingController::processEnrollFrame() {
  // One frame is analysed at a time. Frames arriving meanwhile are not queued, so a slow analysis
  // lowers the rate instead of building up a backlog.
  if (step_ != OnboardingStep::enroll || enrollmentComplete_ || isProcessingFrame_ || suspended_) return;
  const auto& frame = camera_->currentFrame().value();
  if (!frame || frame->id == lastFrameID_) return;
  // Past the last pose there is no pose to match, and the frame is ignored.
  const auto pose = enrollmentPoseFromRaw(currentPoseIndex_);
  if (!pose) return;
  isProcessingFrame_ = true;
  lastFrameID_ = frame->id;
  // The face must fill at least a fifth of the image's width, or more if the recogniser asks for
  // it: a minimum of 0.15 becomes 0.2, while 0.3 stays 0.3.
  const float minimumWidth = std::max(0.2f, FaceProminence::minimumWidth());
  QPointer<OnboardingController> self(this);
  // Frame and pose are captured by value, so the worker neither reads the camera's changing value
  // nor depends on the pose index at the time it finishes.
  QThreadPool::globalInstance()->start([self, analyzer = analyzer_, frame = *frame, minimumWidth, pose = *pose] {
    auto outcome = std::make_shared<EnrollFrameOutcome>(analyzer(frame, minimumWidth));
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [self, outcome, pose] {
          if (!self) return;
          self->analysedFrames_++;
          // The flag stays set while the outcome is applied, so no other frame can start in
          // between. It must be cleared before the call below, which would otherwise return at
          // once.
          self->applyOutcome(*outcome, pose);
          self->isProcessingFrame_ = false;
          // A frame that came while this one was analysed was dropped; take
          // the newest one now if it is new.
          self->processEnrollFrame();
        },
        Qt::QueuedConnection);
  });
}

void OnboardingController::applyOutcome(const EnrollFrameOutcome& outcome, EnrollmentPose pose) {
  // The flow may have moved on (or been suspended) while the frame was
  // analysed.
  if (step_ != OnboardingStep::enroll || enrollmentComplete_ || suspended_) return;
  switch (outcome.kind) {
    case EnrollFrameOutcome::Kind::noFace:
    // Too far still counts as a detected face; the two cases differ in the hint shown. Neither has
    // usable angles, so the old ones are cleared and the streak starts over.
    case EnrollFrameOutcome::Kind::tooFar: {
      const bool tooFar = outcome.kind == EnrollFrameOutcome::Kind::tooFar;
      assign(faceDetected_, tooFar);
      assign(currentYaw_, std::optional<float>());
      assign(currentPitch_, std::optional<float>());
      matchStreak_ = 0;
      assign(isTooFar_, tooFar);
      assign(excessiveTurn_, std::optional<ExcessiveTurn>());
      return;
    }
    case EnrollFrameOutcome::Kind::ready: break;
  }
  const auto& result = *outcome.result;
  assign(faceDetected_, true);
  assign(isTooFar_, false);
  // A pose is judged on both angles, so a face lacking either one cannot match, though it still
  // counts as detected.
  if (!result.face.yaw || !result.face.pitch) {
    assign(currentYaw_, std::optional<float>());
    assign(currentPitch_, std::optional<float>());
    matchStreak_ = 0;
    assign(excessiveTurn_, std::optional<ExcessiveTurn>());
    return;
  }
  const float yaw = *result.face.yaw, pitch = *result.face.pitch;
  assign(currentYaw_, std::optional(yaw));
  assign(currentPitch_, std::optional(pitch));
  assign(excessiveTurn_, excessiveTurnDirection(yaw, pitch, tuning_));
  // A head turned too far loses its streak and its hold, and must settle in the pose again. The
  // angles stay published, but headTurn() gives nothing while the warning stands.
  if (excessiveTurn_) {
    matchStreak_ = 0;
    poseHoldStartedAt_.reset();
    return;
  }
  processMatchedEnrollFrame(result, yaw, pitch, pose);
}

void OnboardingController::processMatchedEnrollFrame(const RecognizedFace& result, float yaw, float pitch,
                                                     EnrollmentPose pose) {
  const double now = clock_.uptime();
  // The initial delay gives the user a moment to get into position; it is set by beginEnrollment()
  // and does not start again between poses.
  const bool ready = now >= captureReadyAt_;
  // Becomes true once the pose has lasted longer than the stall timeout, and is handed to the band
  // check as one of its inputs.
  const bool stalled = now - poseStartedAt_ > tuning_.stallTimeout;
  // Landmarks must come from the five-point alignment. A face without a quality value passes; one
  // with a value must reach the floor.
  const bool gate = result.alignmentTier == AlignmentTier::fivePoint &&
                    (!result.quality || *result.quality >= tuning_.qualityFloor);
  if (!ready || !gate || !poseBandsMatch(pose, yaw, pitch, stalled, tuning_) ||
      excessiveTurnDirection(yaw, pitch, tuning_)) {
    // One failing frame undoes both hold and streak, so a sample comes from an unbroken run of
    // good frames.
    matchStreak_ = 0;
    poseHoldStartedAt_.reset();
    return;
  }
  if (!poseHoldStartedAt_) poseHoldStartedAt_ = now;
  // Frames inside the hold period do not count towards the streak. With a hold of 0.5 s and a
  // streak of 3, matches at 10.0, 10.3, 10.6, 10.7 and 10.8 s give a sample at 10.8: the first two
  // only hold, the last three count.
  if (now - *poseHoldStartedAt_ < tuning_.poseHoldDuration) return;
  if (++matchStreak_ < tuning_.requiredMatchStreak) return;

  // The hold start is kept, so further samples of the same pose need a new streak but not a new
  // hold.
  matchStreak_ = 0;
  collectedSamples_.push_back({result.embedding, pose, result.quality, clock_.now()});
  capturedForCurrentPose_++;
  emit changed();
  if (capturedForCurrentPose_ < tuning_.samplesPerPose) return;

  // The centre has no direction to mark as done, so its capture is announced by a counter that
  // changes each time; the other poses join the set.
  if (pose == EnrollmentPose::center) {
    centerPulseTick_++;
  } else {
    capturedPoses_.insert(pose);
  }
  // The next pose starts with its own sample count, stall clock and hold. Moving the index also
  // changes the instruction and, past the last pose, ends the capture.
  currentPoseIndex_++;
  capturedForCurrentPose_ = 0;
  poseStartedAt_ = clock_.uptime();
  poseHoldStartedAt_.reset();
  emit changed();
  if (currentPoseIndex_ >= int(allEnrollmentPoses.size())) finishEnrollment();
}

std::optional<HeadTurn> OnboardingController::headTurn() const {
  // Gives nothing whenever the latest frame has no trustworthy direction, so callers need not
  // check those states themselves.
  if (step_ != OnboardingStep::enroll || enrollmentComplete_ || !faceDetected_ || isTooFar_ || excessiveTurn_)
    return std::nullopt;
  // Index 0 and anything above 8 have no turn to measure. The range check is also what allows the
  // pose below to be dereferenced.
  if (currentPoseIndex_ < 1 || currentPoseIndex_ > 8 || !currentYaw_ || !currentPitch_) return std::nullopt;
  return headTurnFor(*enrollmentPoseFromRaw(currentPoseIndex_), *currentYaw_, *currentPitch_, tuning_);
}

QString OnboardingController::enrollmentInstruction() const {
  // The order is the priority: a face that is too far during loading still reads as loading, and
  // an excessive turn hides the pose's own instruction. Past the last pose the text is empty.
  if (enrollmentComplete_) return QStringLiteral("Rosto cadastrado");
  if (recognition_ == Recognition::unavailable)
    return QStringLiteral("Reconhecimento facial indisponível. Feche e use a sua senha.");
  if (recognition_ == Recognition::loading) return QStringLiteral("Carregando o reconhecimento facial…");
  if (excessiveTurn_) return warning(*excessiveTurn_);
  if (isTooFar_) return QStringLiteral("Aproxime o rosto da câmera");
  if (const auto pose = enrollmentPoseFromRaw(currentPoseIndex_)) return instruction(*pose);
  return {};
}

// ---- Finish ----------------------------------------------------------------

void OnboardingController::finishEnrollment() {
  // Set before anything else, since it makes processEnrollFrame() and applyOutcome() ignore
  // further frames. The camera itself runs until the name step, 3 s later.
  assign(enrollmentComplete_, true);
  if (env_.dismissSweep) env_.dismissSweep();
  // 0.35 s: the preview goes; 0.6 s later the check mark; 2.05 s later the
  // name step (3 s in all).
  tasks_.push_back(after(0.35, [](OnboardingController& c) {
    c.assign(c.cameraPreviewVisible_, false);
    c.tasks_.push_back(c.after(0.6, [](OnboardingController& c) {
      c.assign(c.showCheckmark_, true);
      c.tasks_.push_back(c.after(2.05, [](OnboardingController& c) {
        c.camera_->stop();
        c.changeStep(NavDirection::forward, OnboardingStep::name);
      }));
    }));
  }));
}

void OnboardingController::setPendingName(const QString& name) { assign(pendingName_, name); }

QString OnboardingController::nameTakenText(const QString& name) const {
  return QStringLiteral("Já existe um rosto cadastrado com o nome \"") + name + QStringLiteral("\".");
}

void OnboardingController::confirmName() {
  const QString name = pendingName_.trimmed();
  if (name.isEmpty()) return assign(nameError_, std::optional(QStringLiteral("Digite um nome.")));
  // The face being replaced, or the one this flow has already stored, may keep its name:
  // recapturing "Ana" as "Ana" passes, while adding another "Ana" is refused.
  const auto excluding = committedIdentity_ ? committedIdentity_ : target_.replacing;
  if (env_.store && env_.store->nameIsTaken(name, excluding)) return assign(nameError_, std::optional(nameTakenText(name)));
  assign(nameError_, std::optional<QString>());
  // A first run only checks the name here. The face is stored by storePassword(), after the
  // password is verified and the session unlocked.
  if (!isEnrollmentOnly_) return changeStep(NavDirection::forward, OnboardingStep::password);
  if (env_.store) env_.store->reloadIfUnlocked();
  // The other flows unlocked the session before they were presented, so the face is stored right
  // away; on failure the user stays on the name step with the error.
  if (const auto error = commitEnrollment(name)) return assign(nameError_, std::optional(error->description()));
  changeStep(NavDirection::forward, OnboardingStep::complete);
  scheduleCompletionDismiss();
}

std::optional<FaceStoreError> OnboardingController::commitEnrollment(const QString& name) {
  if (!env_.store) return FaceStoreError{FaceStoreError::Kind::sessionLocked, {}};
  std::vector<FaceSample> samples;
  samples.reserve(collectedSamples_.size());
  for (const auto& s : collectedSamples_) {
    FaceSample sample;
    sample.embedding = s.embedding;
    // The pose is stored under its storage key, separate from the enum's numeric value that the
    // capture counts with.
    sample.pose = storageKey(s.pose);
    sample.capturedAt = s.capturedAt;
    sample.quality = s.quality;
    samples.push_back(std::move(sample));
  }
  // An identity already stored by this flow takes precedence over the original target, so
  // confirming again replaces that face instead of adding a second one.
  const auto replaced = committedIdentity_ ? committedIdentity_ : target_.replacing;
  // The store is given the embedder along with the samples, so without a pipeline nothing can be
  // committed.
  if (!pipeline_) return FaceStoreError{FaceStoreError::Kind::sessionLocked, {}};
  auto result = env_.store->commitEnrollment(replaced, name, std::move(samples), pipeline_->embedder());
  if (!result) return result.error();
  // A commit may succeed without returning an identity; the previous id is then kept.
  if (*result) committedIdentity_ = (*result)->id;
  return std::nullopt;
}

// The common exit for failures: besides showing the text, it releases the saving flag, without
// which finish() would refuse every later attempt.
void OnboardingController::failPassword(const QString& text, const std::function<void(bool)>& done) {
  assign(passwordError_, std::optional(text));
  assign(isSavingPassword_, false);
  if (done) done(false);
}

void OnboardingController::finish(const QString& password, std::function<void(bool)> done) {
  if (isSavingPassword_) {
    // A second press is answered directly and not through failPassword(), which would clear the
    // saving flag of the attempt still running.
    if (done) done(false);
    return;
  }
  if (password.isEmpty()) return failPassword(QStringLiteral("Digite uma senha."), done);
  if (!env_.credentials) return failPassword(QStringLiteral("A sessão de credenciais não está disponível."), done);
  // Stays set through verification, the owner's confirmation and the save; each ending clears it,
  // either in failPassword() or in storePassword().
  assign(isSavingPassword_, true);
  assign(passwordError_, std::optional<QString>());

  // A password that does not open the account would be typed, wrong, at
  // every lock: it is checked first and never stored.
  QPointer<OnboardingController> self(this);
  auto verified = [self, password, done](zazur::platform::PasswordCheckResult result) {
    if (!self) return;
    switch (result) {
      case zazur::platform::PasswordCheckResult::accepted:
        return self->authorizeAndStorePassword(password, done);
      // Being unable to check is kept apart from a wrong password, so the user is not told that a
      // correct one is wrong. In both cases nothing is stored.
      case zazur::platform::PasswordCheckResult::unavailable:
        onboardingLog().error(QStringLiteral("The account's password could not be checked; nothing was stored"));
        return self->failPassword(accountPasswordNotCheckedText(), done);
      case zazur::platform::PasswordCheckResult::refused:
        break;
    }
    self->failPassword(wrongAccountPasswordText(), done);
  };
  if (env_.verifyAccountPassword)
    env_.verifyAccountPassword(password, this, std::move(verified));
  else
    zazur::platform::verifyOwnerPasswordAsync(password, this, std::move(verified));
}

QString OnboardingController::passwordStorageText() const {
  // Where the keychain does not persist, the text says that the password will be lost on closing,
  // so the user knows it must be set up again.
  if (env_.credentials && !env_.credentials->keychain().isPersistent()) return passwordNotKeptText();
  return QStringLiteral(
      "A sua senha é necessária para desbloquear o Mac. Ela fica criptografada e guardada com segurança neste Mac. O "
      "Face ID funciona sem internet, então a sua senha nunca sai do Mac.");
}

QString OnboardingController::passwordNotKeptText() {
  return QStringLiteral(
      "Este computador não tem um chaveiro da sessão para guardar a senha: ela fica só na memória e se perde quando "
      "o Zazur fechar. Depois de abrir o Zazur de novo, será preciso configurar a senha outra vez.");
}

QString OnboardingController::wrongAccountPasswordText() {
  return QStringLiteral("Essa não é a senha da sua conta neste computador. Confira e digite de novo.");
}

QString OnboardingController::accountPasswordNotCheckedText() {
  return QStringLiteral("Não foi possível verificar a senha da sua conta neste computador. Tente de novo.");
}

void OnboardingController::authorizeAndStorePassword(const QString& password, std::function<void(bool)> done) {
  // Replacing a stored password needs the owner even while the session is
  // open; otherwise unlocking the session asks them when it must. Whether one
  // is stored is asked off the GUI thread.
  QPointer<OnboardingController> self(this);
  env_.credentials->checkStoredPassword([self, password, done](bool stored) {
    if (!self) return;
    auto& credentials = *self->env_.credentials;
    // Only an open session with a stored password goes to authenticateOwner(). A closed session
    // goes to unlockSession() whether or not a password is stored, as does an open one with none.
    const bool replacing = credentials.isSessionKeyCached() && stored;
    auto next = [self, password, done](std::expected<void, CredentialError> unlocked) {
      // Both routes end in this handler: a refusal reports its reason and stores neither face nor
      // password.
      if (!self) return;
      if (!unlocked) return self->failPassword(unlocked.error().description(), done);
      self->storePassword(password, done);
    };
    const QString reason = QStringLiteral("configurar o Face ID");
    if (replacing) {
      credentials.authenticateOwner(reason, std::move(next));
    } else {
      credentials.unlockSession(reason, std::move(next));
    }
  });
}

void OnboardingController::storePassword(const QString& password, std::function<void(bool)> done) {
  if (env_.store) env_.store->reloadIfUnlocked();
  bool storedFace = false;
  // A face is stored here at most once. If the password then fails to save, the next attempt finds
  // committedIdentity_ set and goes straight to the password.
  if (!collectedSamples_.empty() && !committedIdentity_) {
    const QString name = pendingName_.trimmed();
    // Checked again because confirmName() may have run before the session was unlocked, when the
    // stored names were not necessarily loaded.
    if (env_.store && env_.store->nameIsTaken(name, target_.replacing)) {
      assign(nameError_, std::optional(nameTakenText(name)));
      // The conflict can only be solved by renaming, so the flow returns to the name step with the
      // error shown there; the samples are kept.
      changeStep(NavDirection::backward, OnboardingStep::name);
      assign(isSavingPassword_, false);
      if (done) done(false);
      return;
    }
    // The face comes before the password, so a failure here leaves no password stored for a flow
    // whose face was not kept.
    if (const auto error = commitEnrollment(name)) return failPassword(error->description(), done);
    storedFace = true;
  }
  QByteArray bytes = password.toUtf8();
  QPointer<OnboardingController> self(this);
  // Sealed here, stored from the keychain's thread.
  env_.credentials->savePasswordAsync(bytes, [self, storedFace, done](std::expected<void, CredentialError> saved) {
    if (!self) return;
    if (!saved) {
      const QString reason = saved.error().description();
      // True when the face was stored now or in an earlier attempt. The message then says so, and
      // the user knows that only the password is still to be done.
      if (storedFace || self->committedIdentity_)
        return self->failPassword(QStringLiteral("O rosto foi guardado, mas a senha não: ") + reason, done);
      return self->failPassword(reason, done);
    }
    self->assign(self->passwordError_, std::optional<QString>());
    self->changeStep(NavDirection::forward, OnboardingStep::complete);
    // Scheduled after the step has changed; the delay leaves the completion page visible before
    // the flow is dismissed.
    self->scheduleCompletionDismiss();
    self->assign(self->isSavingPassword_, false);
    if (done) done(true);
  });
  // Runs as soon as the call returns, possibly before the save has finished. A copy of the
  // QByteArray held elsewhere is not altered, because writing through begin() detaches this one
  // first.
  std::fill(bytes.begin(), bytes.end(), '\0');
}

}  // namespace vizel
