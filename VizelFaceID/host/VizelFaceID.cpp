/*
 * Builds the face-unlock object graph and drives it for the application. AppEnvironment's
 * constructor wires the parts in dependency order, from credentials through monitors, overlay and
 * scan parts to the coordinator and the auto-locker, and several parts passed in by the platform
 * replace the built ones. VizelFaceID creates that graph once in start(), and open() then picks
 * onboarding, notice or settings from the stored flags. Several callbacks that can fire late hold
 * a weak alive_ token and do nothing once the host is gone. The overlay's state revision drives
 * the notch-busy report.
 */
#include "VizelFaceID/host/VizelFaceID.h"

#include "VizelFaceID/host/OnboardingFlows.h"
#include "VizelFaceID/lab/FaceLabPage.h"
#include "VizelFaceID/onboarding/EnrollmentSweep.h"
#include "VizelFaceID/settings/FaceSettingsWindow.h"

#include "core/shell/Log.h"
#include "core/shell/NotificationCenter.h"
#include "platform/X11Desktop.h"

#include <QApplication>
#include <QDesktopServices>
#include <QUrl>

#include <utility>

namespace vizel {

namespace {
const zazur::Logger& log() {
  static const zazur::Logger l("FaceIDHost", "com.orvel.vizel");
  return l;
}
}  // namespace

using Phase = NotchOverlayController::Phase;

AppEnvironment::AppEnvironment(FaceUnlockPlatform platform) : platform_(std::move(platform)) {
  auto& clock = *platform_.clock;
  // Dereferenced without a check: the clock has a default, but settings starts null in
  // FaceUnlockPlatform and must be filled in by the application. Lambdas below capture both by
  // reference, so the two objects have to outlive this one.
  auto& settings = *platform_.settings;
  credentials_ = std::make_unique<SecureCredentialManager>(platform_.keychain, platform_.ownerAuthentication,
                                                           platform_.facesFilePath, clock);
  // Published before the other parts are built; the destructor withdraws it again.
  SecureCredentialManager::setShared(credentials_.get());
  faceFile_ = std::make_unique<SecureFaceStore>(*credentials_, platform_.facesFilePath);
  store_ = std::make_unique<FaceEnrollmentStore>(*faceFile_, clock);
  worker_ = platform_.worker ? platform_.worker : std::make_shared<ThreadPoolScanWorker>();

  auto session = platform_.session;
  lockMonitor_ = std::make_unique<LockMonitor>(
      LockMonitor::Sources{session, platform_.observeWillSleep, platform_.observeDidWake});
  auto* monitor = lockMonitor_.get();
  pocController_ = std::make_unique<POCController>(POCController::Dependencies{
      *credentials_, platform_.trust, platform_.poster, *worker_, [monitor] { return monitor->isScreenActuallyLocked(); }});
  spaceKeys_ = std::make_unique<SpaceKeyMonitor>(platform_.keyboard);

  std::shared_ptr<OverlayWindow> window = platform_.overlayWindow;
  // A window passed in leaves windowController_ null, and that also leaves out the overlay view,
  // the geometry refresh on screen changes and the enrolment sweep, which all test that pointer.
  if (!window) {
    windowController_ = std::make_shared<NotchWindowController>(NotchWindowController::Dependencies{
        platform_.screens, [&settings] { return settings.preferredDisplayID().value(); },
        [monitor] { return monitor->isScreenActuallyLocked(); }, platform_.lockScreenSpace});
    window = windowController_;
  }
  overlay_ = std::make_unique<NotchOverlayController>(settings, clock, window);
  if (windowController_ && platform_.showsOverlayView) {
    view_ = std::make_unique<NotchOverlayView>(*overlay_, clock);
    windowController_->setContentView(view_.get());
  }
  if (platform_.screens && windowController_) {
    auto* overlay = overlay_.get();
    subscriptions_ += platform_.screens->observeChanges([overlay] { overlay->refreshGeometry(); });
  }

  // The scan's parts: the camera, the detector and pipeline, the enrolled
  // faces, the liveness window. The camera session and the models are made
  // when the first scan or enrolment needs them, not at launch.
  camera_ = platform_.camera;
  if (!camera_ && platform_.cameras) {
    // The lambda is a factory, so no CameraManager exists yet. Without screens its resolver names
    // no device.
    camera_ = std::make_shared<ManagedScanCamera>([cameras = platform_.cameras, screens = platform_.screens, &settings] {
      return std::make_unique<CameraManager>(
          cameras, screens ? CameraManager::resolverFromSettings(cameras, settings, *screens)
                           : CameraManager::DeviceResolver([] { return std::nullopt; }));
    });
  }
  analyzer_ = platform_.analyzer;
  matcher_ = platform_.matcher;
  // One FaceRecognitionParts serves both the analyzer and the matcher, so live frames and enrolled
  // faces go through the same pipeline. It stays null when both parts were passed in, and
  // pipeline() then answers null too.
  if (!analyzer_ || !matcher_) {
    recognition_ = std::make_shared<FaceRecognitionParts>(
        [] {
          // A pipeline on its fallback embedder is still returned; the reason goes to the log. The
          // dereference relies on a reason being present whenever the fallback is in use.
          auto pipeline = FaceVisionLibrary::recognizer();
          if (pipeline->usingFallbackEmbedder())
            log().error(QStringLiteral("face recognition on its fallback: %1").arg(*pipeline->fallbackReason()));
          return pipeline;
        },
        []() -> std::shared_ptr<const FaceFinder> {
          // A failed load ends as a null finder: the error's text goes to the log here and does
          // not reach the caller.
          auto detector = FaceVisionLibrary::sharedFinder();
          if (detector) return *detector;
          log().error(QStringLiteral("face detector unavailable: %1").arg(detector.error().description()));
          return nullptr;
        });
    if (!analyzer_)
      analyzer_ = std::make_shared<PipelineFrameAnalyzer>(recognition_, [&clock] { return clock.uptime(); });
    if (!matcher_) matcher_ = std::make_shared<StoreFaceMatcher>(*store_, recognition_);
  }
  auto livenessJudge = platform_.livenessJudge ? platform_.livenessJudge : AnalyzerLivenessJudge::factory(settings);
  auto screens = platform_.screens;
  auto* credentials = credentials_.get();
  // The coordinator holds the parts made above, so it is built after them and is the first thing
  // the destructor takes down.
  coordinator_ = std::make_unique<FaceUnlockCoordinator>(FaceUnlockCoordinator::Dependencies{
      clock, settings, *lockMonitor_, *spaceKeys_, *overlay_, *pocController_, *camera_, *analyzer_, *matcher_,
      livenessJudge, *worker_, [credentials] { return credentials->isSessionKeyCached(); },
      [credentials] { return credentials->passwordStored().value(); },
      [screens, &settings] {
        // Looked up when asked, so a screen connected or removed after launch counts. Without a
        // screen source the answer is no.
        return screens && preferredScreen(screens->screens(), settings.preferredDisplayID().value()).has_value();
      }});

  auto screensForOnboarding = platform_.screens;
  // view_ is null when the overlay view is switched off or the window was passed in, so the
  // presenter can be given a null view.
  presenter_ = std::make_unique<OverlayOnboardingPresenter>(*overlay_, view_.get(), [screensForOnboarding, &settings] {
    return screensForOnboarding ? preferredScreen(screensForOnboarding->screens(), settings.preferredDisplayID().value())
                                : std::nullopt;
  });

  // The lab reads the overlay's phase in its own terms.
  subscriptions_ += overlay_->phase().subscribe([this](NotchOverlayController::Phase phase) {
    // The switch has no default branch, which lets a compiler warn about a phase that was added
    // but not mapped; such a phase would read as closed.
    FaceLabOverlayPhase mapped = FaceLabOverlayPhase::closed;
    switch (phase) {
      case Phase::closed: mapped = FaceLabOverlayPhase::closed; break;
      case Phase::scanning: mapped = FaceLabOverlayPhase::scanning; break;
      case Phase::success: mapped = FaceLabOverlayPhase::success; break;
      case Phase::failure: mapped = FaceLabOverlayPhase::failure; break;
      case Phase::collapsing: mapped = FaceLabOverlayPhase::collapsing; break;
      case Phase::onboarding: mapped = FaceLabOverlayPhase::onboarding; break;
    }
    // Set only on a change, so repeated deliveries of one phase do not wake the lab's subscribers.
    if (labOverlayPhase_.value() != mapped) labOverlayPhase_.set(mapped);
  });

  auto* poc = pocController_.get();
  // The auto-locker checks the session inside its own constructor and may call markSessionLocked()
  // right there, so pocController_ has to exist before this line.
  autoLocker_ = std::make_unique<SessionAutoLocker>(
      *credentials_, clock, [&settings] { return settings.autoLockInterval().value(); }, [poc] { poc->markSessionLocked(); });
  // The periodic timer does not run while the computer sleeps. Checking on wake drops an expired
  // key at once instead of up to 300 s later.
  if (platform_.observeDidWake) {
    auto* locker = autoLocker_.get();
    subscriptions_ += platform_.observeDidWake([locker] { locker->evaluate(); });
  }
}

AppEnvironment::~AppEnvironment() {
  // Taken down first, while the monitors, overlay, camera, matcher and worker it works with still
  // exist. Left to member order, the presenter, the auto-locker and the subscriptions would go
  // before it.
  coordinator_.reset();
  // The comparison keeps this destructor from withdrawing a manager that another environment has
  // published in the meantime.
  if (SecureCredentialManager::shared() == credentials_.get()) SecureCredentialManager::setShared(nullptr);
}

// Gathers raw pointers into this environment and its platform, so a flow built from the result
// must not outlive the environment. The recognition parts are shared, which lets an enrolment use
// the pipeline that unlocking uses.
OnboardingEnvironment AppEnvironment::onboardingEnvironment() {
  OnboardingEnvironment env;
  env.settings = platform_.settings;
  env.store = store_.get();
  env.credentials = credentials_.get();
  env.presenter = presenter_.get();
  env.clock = platform_.clock;
  env.cameraSystem = platform_.cameras;
  env.accessibility = platform_.typingGrant ? platform_.typingGrant : platform_.trust;
  env.screens = platform_.screens.get();
  // The direction sweep of the enrolment, in a click-through window over the
  // preferred screen. It is soft light over the desktop: where no compositing
  // manager blends windows, a window of it would black the screen out, and it
  // is left out.
  if (windowController_ && platform_.showsOverlayView) {
    auto screens = platform_.screens;
    auto* settings = platform_.settings;
    // The rectangle is worked out when the lambda is called, so it follows the screens and the
    // preferred display of that moment.
    env.sweepWindowFactory = EnrollmentSweepWindowController::desktopWindows([screens, settings]() -> std::optional<QRect> {
      if (!screens) return std::nullopt;
      // Only an X11 desktop that reports no compositing stops the sweep; when there is no X11
      // desktop object the check is passed over.
      if (const auto desktop = zazur::platform::X11Desktop::shared(); desktop && !desktop->isCompositing())
        return std::nullopt;
      const auto all = screens->screens();
      const auto screen = preferredScreen(all, settings->preferredDisplayID().value());
      if (!screen) return std::nullopt;
      // The conversion needs the full list of screens, not just the chosen one. toAlignedRect()
      // rounds outward, so fractional edges stay covered: a span from 0.5 to 100.5 becomes 0 to
      // 101.
      return zazur::platform::toQtGlobal(screen->frame, all).toAlignedRect();
    });
  }
  env.recognition = recognition_;
  return env;
}

VizelFaceID::VizelFaceID(FaceUnlockPlatform platform) : platform_(std::move(platform)) {}
VizelFaceID::~VizelFaceID() {
  // The window works on settingsEnvironment_, a member, so it has to go before the members do. The
  // QPointer is already null if the owner closed the window earlier.
  if (settingsWindow_) delete settingsWindow_.data();
}

void VizelFaceID::start() {
  // Makes repeated calls harmless: open() calls start() without asking whether the environment
  // exists.
  if (environment_) return;
  environment_ = std::make_unique<AppEnvironment>(platform_);
  // The busy state follows the overlay's phase, armed flag and geometry (the
  // revision moves after each of them is stored).
  overlayObservation_ = environment_->overlay().stateRevision().subscribe([this](int) { publishNotchBusy(); });
  // Publishes the starting state. If subscribing already delivered it, the value is unchanged and
  // publishNotchBusy() returns early.
  publishNotchBusy();
  // Whether a password is stored is known once the keychain answers, which a
  // locked keyring delays until its owner types its password.
  // (The answer is dropped with the manager, which goes with this host.)
  environment_->credentials().refreshPasswordStored([this] { askForSessionAtLaunchIfReady(); });
}

bool VizelFaceID::hasStoredPassword() const {
  // The keychain's last answer: asking it here could wait for a keyring's
  // password prompt on the GUI thread.
  return environment_ && environment_->credentials().passwordStored().value();
}

// Also false before start(), because hasStoredPassword() needs the environment and the keychain's
// answer.
bool VizelFaceID::isSetUp() const { return settings().hasCompletedOnboarding().value() && hasStoredPassword(); }

// Before start() the stored setting answers; afterwards the coordinator's own value does.
bool VizelFaceID::isEnabled() const {
  return environment_ ? environment_->faceUnlockCoordinator().isEnabled().value()
                      : settings().isFaceUnlockEnabled().value();
}

bool VizelFaceID::isSessionUnlocked() const {
  return environment_ && environment_->credentials().isSessionKeyCached();
}

bool VizelFaceID::isCameraAvailable() const {
  return platform_.cameras && !CameraDeviceCatalog::availableDevices(*platform_.cameras).empty();
}

// Runs when the keychain has answered. An unfinished onboarding, a missing password, face unlock
// switched off or an open session each mean that no prompt appears.
void VizelFaceID::askForSessionAtLaunchIfReady() {
  if (settings().hasCompletedOnboarding().value() && hasStoredPassword() && isEnabled() && !isSessionUnlocked())
    unlockSession();
}

void VizelFaceID::unlockSession() {
  if (!environment_) start();
  // Tested after start(), whose keychain answer can itself lead here through
  // askForSessionAtLaunchIfReady(). The flag keeps a second request from being made while one is
  // pending.
  if (isSessionUnlocked() || isUnlockingSession_) return;
  isUnlockingSession_ = true;
  std::weak_ptr<bool> alive = alive_;
  // The callback carries no outcome, so the flag clears whether the session was opened or refused;
  // isSessionUnlocked() tells which. The token is tested before the member is touched.
  environment_->pocController().unlockSession([this, alive] {
    if (alive.lock()) isUnlockingSession_ = false;
  });
}

// Decides in a fixed order. An unfinished onboarding comes first and is not started twice while it
// shows. Once it is finished, an acknowledged notice leads to the settings window, even with the
// overlay in its onboarding phase. Otherwise the notice is presented, unless the overlay is
// occupied by a flow already.
void VizelFaceID::open() {
  start();
  const bool onboardingShown = environment_->overlay().phase().value() == Phase::onboarding;
  if (!settings().hasCompletedOnboarding().value()) {
    if (!onboardingShown) {
      if (presentOnboarding)
        presentOnboarding();
      else
        startOwnOnboarding();
    }
    // Done even when the onboarding was already showing, so no window of the application stays
    // active beside it. qApp is null when no application object exists.
    if (qApp) QApplication::setActiveWindow(nullptr);
    return;
  }
  if (settings().hasAcknowledgedSecurityNotice().value()) {
    if (showSettingsWindow)
      showSettingsWindow();
    else
      showOwnSettingsWindow();
    return;
  }
  if (onboardingShown) return;
  if (presentSecurityNotice)
    presentSecurityNotice();
  else
    startOwnSecurityNotice();
}

// Picks up at the stored resume step rather than at the beginning, and opens the settings window
// on completion. Needs the environment, which open() has built by then.
void VizelFaceID::startOwnOnboarding() {
  std::weak_ptr<bool> alive = alive_;
  OnboardingController::startFlow(environment_->onboardingEnvironment(), settings().onboardingResumeStep().value(),
                                  [this, alive] {
                                    if (alive.lock()) showOwnSettingsWindow();
                                  });
}

// The notice for owners who finished the first run before it existed; its
// completion stores the acknowledgement.
void VizelFaceID::startOwnSecurityNotice() {
  auto controller = std::make_shared<OnboardingController>(environment_->onboardingEnvironment(), false, false, true,
                                                           OnboardingController::EnrollmentTarget::newIdentity());
  // The empty handler means nothing opens after the notice, whereas startOwnOnboarding() passes
  // one that shows the settings window.
  controller->setOnFirstRunComplete({});
  environment_->onboardingPresenter().presentOnboarding(std::move(controller));
}

// The face-unlock settings window: built over the module's root, shown
// again with fresh content (on the General tab) after it was closed.
void VizelFaceID::showOwnSettingsWindow() {
  if (!environment_) return;
  auto* env = environment_.get();
  // Built on the first showing and kept until the host goes, so a window opened again works on the
  // same credentials, roster and callbacks; only the window itself is new.
  if (!settingsEnvironment_) {
    settingsCredentials_ = makeSessionCredentials(env->credentials());
    settingsRoster_ = makeStoreRoster(env->enrollmentStore());
    FaceUnlockHost h;
    auto& coordinator = env->faceUnlockCoordinator();
    auto& overlay = env->overlay();
    h.isEnabled = [&coordinator] { return coordinator.isEnabled().value(); };
    h.setEnabled = [&coordinator](bool on) { coordinator.setEnabled(on); };
    h.matchThreshold = [&coordinator] { return coordinator.matchThreshold().value(); };
    h.setMatchThreshold = [&coordinator](float t) { coordinator.setMatchThreshold(t); };
    // What the faces are compared with is known without loading the models:
    // the pipeline's embedder once one was built for a scan, an enrolment or
    // the lab, else the model's own identifier.
    h.embedderModelIdentifier = [env] {
      const FaceRecognizer* pipeline = env->pipeline();
      return pipeline && pipeline->isAvailable() ? pipeline->embedder().modelIdentifier() : embeddingModelIdentifier();
    };
    h.isOnboardingShown = [&overlay] { return overlay.phase().value() == Phase::onboarding; };
    h.previewAnimation = [&overlay](UnlockAnimationStyle style) { overlay.previewStyle(style); };
    h.openURL = [](const QString& url) { QDesktopServices::openUrl(QUrl(url)); };
    // The revision moves once the new phase is stored; its first delivery
    // (on subscribing) is not a change.
    h.observeOverlay = [&overlay](std::function<void()> fn) {
      // The flag sits behind a shared_ptr because the handler is a const callable that may be
      // copied: copies then agree on whether the first delivery has been swallowed.
      auto first = std::make_shared<bool>(true);
      return overlay.stateRevision().subscribe([fn, first](int) {
        if (std::exchange(*first, false)) return;
        fn();
      });
    };
    // Translates the platform's enum into the module's own. Without a keyboard source both
    // callbacks stay empty.
    if (auto keyboard = platform_.keyboard) {
      h.inputMonitoringAccess = [keyboard] {
        switch (keyboard->access()) {
          case zazur::platform::InputMonitoringAccess::granted: return InputMonitoringAccess::granted;
          case zazur::platform::InputMonitoringAccess::denied: return InputMonitoringAccess::denied;
          case zazur::platform::InputMonitoringAccess::notDetermined: break;
        }
        return InputMonitoringAccess::notDetermined;
      };
      h.requestInputMonitoringAccess = [keyboard] { return keyboard->requestAccess(); };
    }
    if (auto screens = platform_.screens) h.screens = [screens] { return screens->screens(); };
    h.cameraSystem = platform_.cameras;
    // Has to come before the lab block below, which copies startAddIdentity and startRecapture out
    // of h; earlier, those copies would be empty.
    connectOnboardingFlows(h, env->onboardingEnvironment());
    // The diagnostics tab: a lab of its own camera over the enrolled faces,
    // handing over to the same guided flows.
    if (auto cameras = platform_.cameras) {
      std::weak_ptr<bool> alive = alive_;
      auto startAddIdentity = h.startAddIdentity;
      auto startRecapture = h.startRecapture;
      auto owner = platform_.ownerAuthentication;
      zazur::Clock* clock = platform_.clock;
      h.faceLabPage = [this, env, cameras, owner, clock, alive, startAddIdentity, startRecapture](QWidget* parent) {
        // Dependencies owns its camera, so a new CameraManager is made on each call and the lab
        // does not share the camera used for unlocking. It takes the system's default device, not
        // the one resolved from the settings.
        auto make = [this, env, cameras, owner, clock, alive, startAddIdentity, startRecapture] {
          FaceLabController::Dependencies deps;
          deps.camera = std::make_unique<CameraManager>(cameras, [cameras] { return cameras->defaultDevice(); });
          deps.store = &env->enrollmentStore();
          deps.credentials = &env->credentials();
          deps.ownerAuthentication = owner;
          deps.clock = clock;
          deps.startFullOnboarding = [this, alive] {
            if (alive.lock()) startOwnOnboarding();
          };
          deps.startAddIdentity = startAddIdentity;
          deps.startRecapture = startRecapture;
          return deps;
        };
        // The lab's previews play in the overlay, and it follows the
        // overlay's phase (its flow buttons wait while a flow shows).
        FaceLabView::Options options;
        options.overlayPhase = &env->labOverlayPhase();
        auto* overlay = &env->overlay();
        options.presentOverlay = [overlay](std::function<void()> onRetry) {
          overlay->beginPreview(std::nullopt, std::move(onRetry));
        };
        options.finishOverlay = [overlay](bool success) {
          // Ends only a scanning overlay that is not armed, so a lab result cannot finish a scan
          // of the armed overlay.
          if (overlay->phase().value() == Phase::scanning && !overlay->isArmed().value()) overlay->finish(success);
        };
        return static_cast<QWidget*>(new FaceLabPage(std::move(make), std::move(options), parent));
      };
    }
    // Refers to the credentials and the roster made above. They are declared before it in the
    // class, so they are destroyed after it.
    settingsEnvironment_ =
        std::make_unique<FaceSettingsEnvironment>(settings(), *settingsCredentials_, *settingsRoster_, std::move(h));
  }
  if (!settingsWindow_) {
    auto* window = new FaceSettingsWindow(*settingsEnvironment_, std::nullopt, *platform_.clock);
    // Closing deletes the window, which sets the QPointer to null, and the next call therefore
    // builds a fresh one.
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->setWindowTitle(QStringLiteral("Face ID"));
    // Captures nothing of the host, so it can also run while the host's destructor deletes the
    // window.
    QObject::connect(window, &QObject::destroyed, [] {
      zazur::NotificationCenter::defaultCenter().post(stateDidChangeNotification);
    });
    settingsWindow_ = window;
  }
  settingsWindow_->show();
  settingsWindow_->raise();
  settingsWindow_->activateWindow();
}

void VizelFaceID::publishNotchBusy() {
  if (!environment_) return;
  auto& overlay = environment_->overlay();
  // Any phase but closed needs the notch area. A closed overlay needs it only when it is armed on
  // a screen without a physical notch: armed with a real notch gives false, armed without one
  // gives true.
  const bool busy = overlay.phase().value() != Phase::closed ||
                    (overlay.isArmed().value() && !overlay.geometry().isPhysicalNotch);
  if (busy == isNotchBusy_) return;
  // Stored before the callback runs, so a listener that reads isNotchBusy() or causes another
  // publish sees the new value. The notification goes out only when the area becomes free.
  isNotchBusy_ = busy;
  if (onNotchBusyChanged) onNotchBusyChanged(busy);
  if (!busy) zazur::NotificationCenter::defaultCenter().post(stateDidChangeNotification);
}

}  // namespace vizel
