// The face-unlock overlay at the notch: closed (armed), scanning, success and
// failure, with a housing or as a pill, in the original or minimal style.

#include "SceneRegistry.h"

#include "VizelFaceID/unlock/NotchOverlayController.h"
#include "VizelFaceID/unlock/NotchOverlayView.h"
#include "VizelFaceID/unlock/OverlayOnboardingPresenter.h"

#include "core/shell/Clock.h"
#include "platform/UserDefaults.h"

#include <QPainter>

namespace {

using namespace vizel;

// Draws the face-unlock overlay in two ways, each on its own manual clock. The first scene uses
// this window, which only remembers its visibility and a fixed geometry, and shows the view as a
// child over a gradient. The second uses NotchWindowController over a simulated session and lock
// screen, and renders the view into itself. Both arm the controller, begin scanning unless the
// phase is closed, finish with success or failure, and freeze the progress. In the first, the
// moment the view is built decides whether a change is seen under way or only its end.
class FixedWindow final : public OverlayWindow {
 public:
  explicit FixedWindow(NotchGeometry g) : geometry_(g) {}
  void show() override { visible_ = true; }
  void hide() override { visible_ = false; }
  bool isVisible() const override { return visible_; }
  void setInteractive(bool, bool) override {}
  NotchGeometry currentGeometry() const override { return geometry_; }

 private:
  NotchGeometry geometry_;
  bool visible_ = false;
};

// The overlay over a strip of lock-screen wallpaper.
class FaceUnlockScene final : public QWidget {
 public:
  // Several orders of building are folded in here. Without t= the view is built last, already in
  // its final state. With t= it is built after arming but before the phase starts, so the opening
  // is a change it sees; for phase=closed it is built on a scan that has begun and is disarmed
  // later. A timed pill gets its view even before arming.
  explicit FaceUnlockScene(zazur::snapshot::SceneContext& ctx) : settings_(defaults_) {
    const auto& o = ctx.options;
    const bool pill = o.flag(QStringLiteral("pill"));
    const QString style = o.string(QStringLiteral("style"), QStringLiteral("original"));
    settings_.setUnlockAnimationStyle(style == QLatin1String("minimal") ? UnlockAnimationStyle::minimal
                                                                         : UnlockAnimationStyle::original);
    // The notch is 200 by 32 whatever the real screen; the pill takes the fallback geometry.
    const NotchGeometry geometry = pill ? NotchGeometry::fallback() : NotchGeometry{QSizeF(200, 32), true};
    controller_ = std::make_unique<NotchOverlayController>(settings_, clock_, std::make_shared<FixedWindow>(geometry));
    // With t= the panel is drawn that many seconds into its change from
    // closed (an opening; with phase=closed the closing after a scan).
    const bool timed = o.has(QStringLiteral("t"));
    const QString phase = o.string(QStringLiteral("phase"), QStringLiteral("scanning"));
    if (timed && pill) view_ = new NotchOverlayView(*controller_, clock_, this);  // out of sight, undocked
    controller_->arm([] {});
    // advance(0) lets work that is due now run without moving time. A timed pill skips it, so its
    // arrival is still to come when t is added.
    if (!(timed && pill)) clock_.advance(0);
    if (timed && phase == QLatin1String("closed")) controller_->beginScanning();
    if (timed && !view_) view_ = new NotchOverlayView(*controller_, clock_, this);
    if (phase != QLatin1String("closed")) controller_->beginScanning();
    if (phase == QLatin1String("success")) controller_->finish(true);
    if (phase == QLatin1String("failure")) controller_->finish(false);
    if (timed && phase == QLatin1String("closed")) {
      // Two seconds give the scanning panel time to open, so the closing that disarm() starts is
      // drawn from an open state.
      clock_.advance(2);
      controller_->disarm();
    }
    if (!view_) view_ = new NotchOverlayView(*controller_, clock_, this);
    if (timed) clock_.advance(o.number(QStringLiteral("t"), 0));
    // Scanning is frozen at 0.3 by default, partway; every other phase is drawn at 1.0, its end.
    view_->setFrozenProgress(o.number(QStringLiteral("progress"), phase == QLatin1String("scanning") ? 0.3 : 1.0));
    if (phase == QLatin1String("onboarding")) {
      // The first step of the first run, in the same panel.
      presenter_ = std::make_unique<OverlayOnboardingPresenter>(*controller_, view_, [] { return std::nullopt; });
      OnboardingEnvironment env;
      env.settings = &settings_;
      env.presenter = presenter_.get();
      env.clock = &clock_;
      // A scan has already begun by now, since only closed skips it; the presenter puts the
      // onboarding into that same view.
      presenter_->presentOnboarding(std::make_shared<OnboardingController>(
          env, false, false, false, OnboardingController::EnrollmentTarget::newIdentity()));
    }
    view_->setHovering(o.flag(QStringLiteral("hover")));
    // Read last, because the steps above may have changed the view's size.
    resize(view_->size());
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    QLinearGradient g(0, 0, width(), height());
    g.setColorAt(0, QColor(38, 52, 96));
    g.setColorAt(1, QColor(150, 90, 110));
    p.fillRect(rect(), g);
  }

 private:
  // Its own clock: the shown state holds still whatever the tool's clock does.
  zazur::ManualClock clock_;
  zazur::platform::InMemoryUserDefaults defaults_;
  VizelSettings settings_;
  std::unique_ptr<NotchOverlayController> controller_;
  NotchOverlayView* view_ = nullptr;
  std::unique_ptr<OverlayOnboardingPresenter> presenter_;
};

const zazur::snapshot::SceneRegistration faceUnlockOverlay{
    "faceunlock.overlay",
    "The face-unlock panel at the notch over the lock screen",
    {"phase=closed|scanning|success|failure|onboarding", "pill=1", "style=original|minimal", "progress=0..1", "hover=1",
     "t=seconds into the opening (phase=closed: into the closing after a scan)"},
    [](zazur::snapshot::SceneContext& ctx) -> std::unique_ptr<QWidget> {
      ctx.backdrop = QStringLiteral("none");
      return std::make_unique<FaceUnlockScene>(ctx);
    }};

}  // namespace

// The overlay's real window over the simulated lock screen: the session is
// locked, the overlay armed at the notch and put in the given phase. Under
// a real or virtual X display `hold=8` keeps it up for a screenshot.
#include "VizelFaceID/unlock/LockMonitor.h"
#include "VizelFaceID/unlock/NotchWindowController.h"
#include "platform/SimulatedLockScreen.h"
#include "platform/SkyLightBridge.h"

#include <QElapsedTimer>

namespace {

// The view is not a child here: it is the content of window_, and this widget paints a rendered
// copy of it. Locking, arming and the phase all happen in the constructor, in that order.
class FaceUnlockOnLockScreen final : public QWidget {
 public:
  explicit FaceUnlockOnLockScreen(zazur::snapshot::SceneContext& ctx) : settings_(defaults_) {
    using namespace zazur::platform;
    const auto& o = ctx.options;
    const bool pill = o.flag(QStringLiteral("pill"));
    session_ = std::make_shared<SimulatedSession>();
    screens_ = std::make_shared<SimulatedScreens>(std::vector<Screen>{
        pill ? Screen::externalDisplay(1, QRectF(0, 0, 1512, 982)) : Screen::builtInNotchDisplay()});
    lockScreen_ = std::make_shared<SimulatedLockScreen>(SimulatedLockScreen::Dependencies{
        session_, screens_, nullptr, [](const QString&) { return false; }, o.flag(QStringLiteral("onScreen"))});
    // The window learns of the lock from the simulated session, and the bridge is given the
    // simulated lock screen's entry points, so its calls end there.
    window_ = std::make_shared<NotchWindowController>(NotchWindowController::Dependencies{
        screens_, [] { return std::nullopt; },
        [this] { return LockMonitor::isScreenActuallyLocked(*session_); },
        std::make_shared<SkyLightBridge>(lockScreen_->entryPoints(), lockScreen_->windowReader())});
    controller_ = std::make_unique<NotchOverlayController>(settings_, clock_, window_);
    view_ = std::make_unique<NotchOverlayView>(*controller_, clock_);
    window_->setContentView(view_.get());
    // Both the lock screen and the session are locked before arming, so the window's lock check
    // sees a locked session from the first use by the controller.
    lockScreen_->lock();
    session_->lock();
    controller_->arm([] {});
    clock_.advance(0);
    const QString phase = o.string(QStringLiteral("phase"), QStringLiteral("scanning"));
    if (phase != QLatin1String("closed")) controller_->beginScanning();
    if (phase == QLatin1String("success")) controller_->finish(true);
    if (phase == QLatin1String("failure")) controller_->finish(false);
    view_->setFrozenProgress(phase == QLatin1String("scanning") ? 0.3 : 1.0);
    resize(view_->size());
    // hold=8 pumps events for 8000 ms inside the constructor, which keeps the overlay's window
    // painted; the scene is handed back only afterwards. The view is already in its phase and
    // frozen by then.
    if (o.has(QStringLiteral("hold"))) {
      QElapsedTimer t;
      t.start();
      while (t.elapsed() < o.number(QStringLiteral("hold"), 0) * 1000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.fillRect(rect(), QColor(38, 52, 96));
    view_->render(&p);
  }

 private:
  zazur::ManualClock clock_;
  zazur::platform::InMemoryUserDefaults defaults_;
  VizelSettings settings_;
  std::shared_ptr<zazur::platform::SimulatedSession> session_;
  std::shared_ptr<zazur::platform::SimulatedScreens> screens_;
  std::shared_ptr<zazur::platform::SimulatedLockScreen> lockScreen_;
  std::shared_ptr<NotchWindowController> window_;
  std::unique_ptr<NotchOverlayController> controller_;
  // Declared last, so the view is destroyed before the controller and the clock it was built on.
  std::unique_ptr<NotchOverlayView> view_;
};

const zazur::snapshot::SceneRegistration faceUnlockLockScreen{
    "faceunlock.lockscreen",
    "The face-unlock overlay's window at the notch over the locked simulated lock screen",
    {"phase=closed|scanning|success|failure", "pill=1", "onScreen=true hold=8 (for a screenshot of the display)"},
    [](zazur::snapshot::SceneContext& ctx) -> std::unique_ptr<QWidget> {
      ctx.backdrop = QStringLiteral("none");
      return std::make_unique<FaceUnlockOnLockScreen>(ctx);
    }};

}  // namespace
