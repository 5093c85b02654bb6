// Scenes of the face-unlock onboarding: each step of the notch panel and
// one frame of the enrolment's direction sweep.

#include "SceneRegistry.h"

#include "VizelFaceID/credentials/SecureCredentialManager.h"
#include "VizelFaceID/credentials/SecureFaceStore.h"
#include "VizelFaceID/onboarding/EnrollmentSweep.h"
#include "VizelFaceID/onboarding/OnboardingController.h"
#include "VizelFaceID/onboarding/OnboardingNotchView.h"
#include "VizelFaceID/onboarding/StepWidgets.h"
#include "VizelFaceID/preferences/VizelSettings.h"
#include "platform/CameraCapture.h"
#include "platform/Keychain.h"
#include "platform/OwnerAuthentication.h"
#include "platform/Screens.h"
#include "platform/UserDefaults.h"

#include <QTemporaryDir>
#include <QVBoxLayout>

namespace {

using namespace vizel;

// Builds two kinds of face-unlock scene: an onboarding step in its notch panel, and a frame of the
// direction sweep. The host widget owns simulated services, hands them to the controller through
// the environment, sets the starting step and only then builds the view. A step change or the
// enrolment's completion is triggered after that, on the tool's clock, so that time added later
// shows it under way. The presenter does nothing when asked to present or dismiss, since the host
// shows the view itself; it only answers which screen to use.
class NoPresenter final : public OnboardingPresenter {
 public:
  explicit NoPresenter(bool notch) : notch_(notch) {}
  void presentOnboarding(std::shared_ptr<OnboardingController>) override {}
  void dismissOnboarding() override {}
  // The style is expressed through the screen: a built-in notch display for notch, a plain 1920 by
  // 1080 external one for pill.
  std::optional<zazur::platform::Screen> preferredScreen() const override {
    return notch_ ? zazur::platform::Screen::builtInNotchDisplay()
                  : zazur::platform::Screen::externalDisplay(2, QRectF(0, 0, 1920, 1080));
  }

 private:
  bool notch_;
};

// Everything one onboarding panel needs, in memory, kept alive by the view.
class OnboardingSceneHost : public QWidget {
 public:
  // `from`: the step shown first, left for `step` (forward when it comes
  // before it) just before the tool's `t`; `complete`: the enrolment
  // completes then (the ring's ripple).
  OnboardingSceneHost(zazur::ManualClock& clock, OnboardingStep step, bool notch, bool enrollmentOnly,
                      std::optional<OnboardingStep> from = {}, bool complete = false)
      : presenter_(notch),
        credentials_(std::make_shared<zazur::platform::InMemoryKeychain>(),
                     std::make_shared<zazur::platform::ScriptedOwnerAuthentication>(),
                     dir_.filePath(QStringLiteral("faces.enc")), clock),
        file_(credentials_, dir_.filePath(QStringLiteral("faces.enc"))),
        store_(file_, clock) {
    // The switch is static, so it stays off for every scene built later in the same process.
    AnimatedCheckmark::animationsEnabled = false;
    OnboardingEnvironment env;
    // The environment takes plain pointers to this widget's members, so they must stay in place
    // while the controller uses them.
    env.settings = &settings_;
    env.store = &store_;
    env.credentials = &credentials_;
    env.presenter = &presenter_;
    env.clock = &clock;
    env.cameraSystem = std::make_shared<zazur::platform::SyntheticCameraSystem>();
    env.accessibility = std::make_shared<zazur::platform::SimulatedAccessibilityTrust>();
    env.screens = &screens_;
    controller_ = std::make_shared<OnboardingController>(env, enrollmentOnly, false, false,
                                                         OnboardingController::EnrollmentTarget::newIdentity());
    controller_->setPendingName(OnboardingController::defaultName());
    // Set before the view exists, so the view starts on this step instead of changing to it.
    controller_->setStep(from.value_or(step));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    view_ = new OnboardingNotchView(controller_, this);
    layout->addWidget(view_);
    if (from && *from != step) {
      // One second passes first, so the starting step has time to settle before the change begins.
      // A from equal to step never gets here and shows no change.
      clock.advance(1);
      controller_->showStepForSnapshot(step, static_cast<int>(*from) < static_cast<int>(step));
    }
    // Comes after any step change, so the completion plays on the step finally shown.
    if (complete) controller_->completeEnrollmentForSnapshot();
    setFixedSize(view_->size());
  }

 private:
  QTemporaryDir dir_;
  zazur::platform::InMemoryUserDefaults defaults_;
  VizelSettings settings_{defaults_};
  zazur::platform::SimulatedScreens screens_;
  NoPresenter presenter_;
  // Construction follows the order of declaration: the credentials need dir_, file_ needs the
  // credentials and store_ needs file_.
  SecureCredentialManager credentials_;
  SecureFaceStore file_;
  FaceEnrollmentStore store_;
  std::shared_ptr<OnboardingController> controller_;
  OnboardingNotchView* view_ = nullptr;
};

const zazur::snapshot::SceneRegistration onboardingStep{
    "faceid.onboarding", "One step of the face-unlock onboarding in the notch panel",
    {"step=intro|permissions|securityNotice|preSetup|selectCamera|enroll|name|password|complete",
     "style=notch|pill", "enrollmentOnly=true (the name step's button reads \"Salvar\")",
     "from=STEP (the step change from it, at t=)", "complete=1 (step=enroll: the ring's completion, at t=)",
     "t=seconds into the change (the tool's own)"},
    [](zazur::snapshot::SceneContext& ctx) -> std::unique_ptr<QWidget> {
      ctx.backdrop = QStringLiteral("black");
      // An unknown step name falls back to intro; an unknown from name below gives nullopt, which
      // means no change.
      const auto step = onboardingStepFromRaw(ctx.options.string(QStringLiteral("step"), QStringLiteral("intro")))
                            .value_or(OnboardingStep::intro);
      const bool notch = ctx.options.string(QStringLiteral("style"), QStringLiteral("notch")) != QStringLiteral("pill");
      const auto from = ctx.options.has(QStringLiteral("from"))
                            ? onboardingStepFromRaw(ctx.options.string(QStringLiteral("from"), {}))
                            : std::nullopt;
      return std::make_unique<OnboardingSceneHost>(ctx.clock, step, notch,
                                                   ctx.options.flag(QStringLiteral("enrollmentOnly")), from,
                                                   ctx.options.flag(QStringLiteral("complete")));
    }};

const zazur::snapshot::SceneRegistration sweepFrame{
    "faceid.sweep", "The enrolment's direction sweep, frozen at a moment",
    {"direction=left|right|up|down|topLeft|topRight|bottomLeft|bottomRight", "at=0.6 (seconds into the sweep)",
     "size=1200x750"},
    [](zazur::snapshot::SceneContext& ctx) -> std::unique_ptr<QWidget> {
      ctx.backdrop = QStringLiteral("black");
      const QString name = ctx.options.string(QStringLiteral("direction"), QStringLiteral("right"));
      // The position in this list is cast to EnrollmentSweepDirection, so its order must match the
      // enum's: topLeft is passed on as 4.
      const QStringList names{"left", "right", "up", "down", "topLeft", "topRight", "bottomLeft", "bottomRight"};
      // An absent option means right, index 1, but an unknown name gives -1, which is raised to 0,
      // left.
      const int index = std::max<qsizetype>(0, names.indexOf(name));
      auto sweep = std::make_unique<EnrollmentDirectionSweep>(static_cast<EnrollmentSweepDirection>(index), ctx.clock);
      sweep->resize(ctx.options.size(QStringLiteral("size"), QSizeF(1200, 750)).toSize());
      sweep->setElapsed(ctx.options.number(QStringLiteral("at"), 0.6));
      return sweep;
    }};

}  // namespace
