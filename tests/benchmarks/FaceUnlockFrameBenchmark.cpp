// Frames of the face-unlock views the user watches: the unlock panel in the
// notch (opening, breathing while the scan runs, the success clip), the
// onboarding's step change, its enrolment step with the live camera
// preview and the ring and its help clip, and the Face Lab while the camera
// runs. At 1x and 2x; the goal is at most 4 ms a frame (mean), wall and process CPU.

#include "FrameRendering.h"
#include "vizel/OnboardingTestSupport.h"
#include "vizel/UnlockTestRig.h"

#include "VizelFaceID/camera/CameraPreviewView.h"
#include "VizelFaceID/credentials/FaceEnrollmentStore.h"
#include "VizelFaceID/credentials/SecureFaceStore.h"
#include "VizelFaceID/lab/FaceLabController.h"
#include "VizelFaceID/lab/FaceLabView.h"
#include "VizelFaceID/onboarding/LoopingVideoView.h"
#include "VizelFaceID/onboarding/OnboardingController.h"
#include "VizelFaceID/onboarding/OnboardingNotchView.h"
#include "VizelFaceID/onboarding/StepWidgets.h"
#include "VizelFaceID/unlock/NotchOverlayView.h"
#include "platform/CameraCapture.h"
#include "platform/Screens.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QPainter>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cmath>

using namespace vizel;
using zazur::bench::keepFrame;
using zazur::bench::renderFrames;

namespace {

// Two camera pictures (640 × 480, as the manager hands them) in turn: a
// lit oval on a dark room, moved a little.
std::array<QImage, 2> cameraPictures() {
  std::array<QImage, 2> out;
  for (int i = 0; i < 2; ++i) {
    QImage image(640, 480, QImage::Format_RGB32);
    QPainter p(&image);
    QLinearGradient room(0, 0, 640, 480);
    room.setColorAt(0, QColor(52, 46, 40));
    room.setColorAt(1, QColor(20, 22, 30));
    p.fillRect(image.rect(), room);
    QRadialGradient face(QPointF(320 + 6 * i, 230), 150);
    face.setColorAt(0, QColor(224, 180, 150));
    face.setColorAt(1, QColor(120, 84, 66));
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(face);
    p.setPen(Qt::NoPen);
    p.drawEllipse(QPointF(320 + 6 * i, 230), 110, 145);
    out[std::size_t(i)] = image;
  }
  return out;
}

// Publishes the next picture on `camera`, as its capture thread does.
struct CameraFeed {
  CameraManager& camera;
  std::array<QImage, 2> pictures = cameraPictures();
  std::uint64_t id = 0;
  void next() {
    CameraFrame f;
    f.id = ++id;
    f.image = pictures[id % 2];
    f.source = f.image;
    f.sourceSize = f.image.size();
    camera.currentFrame().set(f);
  }
};

// The unlock panel under a notch.
struct UnlockPanel {
  zazur::ManualClock clock;
  zazur::platform::InMemoryUserDefaults defaults;
  VizelSettings settings{defaults};
  std::shared_ptr<test::RecordingOverlayWindow> window = std::make_shared<test::RecordingOverlayWindow>();
  std::unique_ptr<NotchOverlayController> overlay;
  std::unique_ptr<NotchOverlayView> view;

  UnlockPanel() {
    window->geometry = NotchGeometry{QSizeF(200, 32), true};
    overlay = std::make_unique<NotchOverlayController>(settings, clock, window);
    overlay->arm([] {});
    clock.advance(0);  // the pill docks
    view = std::make_unique<NotchOverlayView>(*overlay, clock);
    view->setAttribute(Qt::WA_DontShowOnScreen);
    view->show();
    clock.advance(1);
  }
};

// Arguments: the ratio and the moment (0 opening, 0.1 s into the spring;
// 1 scanning, the content breathing and the scan line sweeping; 2 the
// success clip playing).
void BM_UnlockPanelFrame(benchmark::State& state) {
  const int ratio = int(state.range(0)), moment = int(state.range(1));
  const char* names[] = {"opening", "scanning", "success"};
  state.SetLabel(names[moment]);
  UnlockPanel panel;
  panel.overlay->beginScanning();
  if (moment == 0) panel.clock.advance(0.1);
  if (moment >= 1) panel.clock.advance(1.5);
  if (moment == 2) {
    panel.overlay->finish(true);
    panel.clock.advance(0.7);  // the clip is revealed
  }
  QCoreApplication::processEvents();
  QImage frame = zazur::bench::frameFor(*panel.view, ratio);
  // The opening repeats its instant; the scan moves on by a 60 Hz frame
  // (asked again before it would time out); the clip runs through its
  // frames, held while the panel waits to close.
  double played = 0;
  renderFrames(state, *panel.view, frame, [&] {
    played += 1.0 / 60;
    if (moment == 1) {
      panel.clock.advance(1.0 / 60);
      if (std::fmod(played, 4.0) < 1.0 / 60) panel.overlay->beginScanning();
    } else if (moment == 2) {
      panel.view->setFrozenProgress(std::fmod(played, ScanAnimationHost::clipDuration) / ScanAnimationHost::clipDuration);
    }
  });
  keepFrame(QStringLiteral("unlock-panel-%1-%2x").arg(names[moment]).arg(ratio));
}

// The onboarding in the notch panel over the tests' in-memory environment.
struct Onboarding {
  test::OnboardingRig rig;
  std::shared_ptr<OnboardingController> controller;
  std::unique_ptr<OnboardingNotchView> view;
  zazur::ManualClock& clock = rig.clock;

  explicit Onboarding(OnboardingStep step) {
    rig.presenter.screen = zazur::platform::Screen::builtInNotchDisplay();
    controller = std::make_shared<OnboardingController>(rig.environment(), false, false, false,
                                                        OnboardingController::EnrollmentTarget::newIdentity());
    controller->setPendingName(OnboardingController::defaultName());
    controller->setStep(step);
    view = std::make_unique<OnboardingNotchView>(controller);
    view->setAttribute(Qt::WA_DontShowOnScreen);
    view->show();
    QCoreApplication::processEvents();
  }
};

// 0.1 s into the change from the intro to the permissions step: both steps
// moving, blurred and fading; the same instant every frame.
void BM_OnboardingStepChange(benchmark::State& state) {
  const int ratio = int(state.range(0));
  Onboarding onboarding(OnboardingStep::intro);
  onboarding.clock.advance(1);
  onboarding.controller->showStepForSnapshot(OnboardingStep::permissions, true);
  onboarding.clock.advance(0.1);
  QCoreApplication::processEvents();
  QImage frame = zazur::bench::frameFor(*onboarding.view, ratio);
  renderFrames(state, *onboarding.view, frame, [&] { onboarding.view->refreshFrame(); });
  keepFrame(QStringLiteral("onboarding-step-change-%1x").arg(ratio));
}

// The enrolment step: a new camera picture in the round preview every
// frame, and (argument 1) the ring's completion 0.15 s in; what that
// repaints of the step is drawn.
void BM_OnboardingEnrollFrame(benchmark::State& state) {
  const int ratio = int(state.range(0));
  const bool completing = state.range(1) != 0;
  state.SetLabel(completing ? "completing" : "preview");
  AnimatedCheckmark::animationsEnabled = false;
  Onboarding onboarding(OnboardingStep::enroll);
  CameraFeed feed{onboarding.controller->camera()};
  feed.next();
  if (completing) {
    onboarding.controller->completeEnrollmentForSnapshot();
    onboarding.clock.advance(0.15);
  }
  // Shown with its backing store, the step draws two frames as its window
  // gets them (the ring's ticker runs meanwhile) to learn what one repaints.
  QWidget& view = *onboarding.view;
  view.setAttribute(Qt::WA_DontShowOnScreen, false);
  view.show();
  auto drawn = [&] {
    feed.next();
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 50) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  };
  drawn();
  const QRegion repainted = zazur::bench::repaintedRegion(view, drawn);
  QImage frame = zazur::bench::frameFor(view, ratio);
  view.render(&frame);
  zazur::bench::renderRegionFrames(state, view, frame, [&] { feed.next(); }, repainted);
  keepFrame(QStringLiteral("onboarding-enroll-%1-%2x").arg(completing ? "completing" : "preview").arg(ratio));
}

// A player that hands the view the frames it is given.
class HandFedPlayer final : public LoopingVideoPlayer {
 public:
  void load(const QUrl&) override {}
  void play() override {}
  void pause() override {}
  void seekToStart() override {}
  void setMuted(bool) override {}
  bool isMuted() const override { return true; }
  void setOnFrame(std::function<void(const QImage&)> fn) override { onFrame = std::move(fn); }
  void setOnEnd(std::function<void()>) override {}
  std::function<void(const QImage&)> onFrame;
};

// A help clip playing in its intro box (106 × 106), a new 640 × 640 video
// frame each time. (No clip ships today: the drawn face glyph stands in.)
void BM_HelpClipFrame(benchmark::State& state) {
  const int ratio = int(state.range(0));
  zazur::ManualClock clock;
  HandFedPlayer* player = nullptr;
  LoopingVideoHostView view(
      nullptr, clock,
      [&player]() -> std::unique_ptr<LoopingVideoPlayer> {
        auto made = std::make_unique<HandFedPlayer>();
        player = made.get();
        return made;
      },
      [](const QString& name) { return std::optional<QUrl>(QUrl(QStringLiteral("qrc:/clips/") + name)); });
  view.setAttribute(Qt::WA_DontShowOnScreen);
  view.setFixedSize(106, 106);
  view.show();
  view.configure(QStringLiteral("logoanimation"), 2);
  std::array<QImage, 2> frames;
  for (std::size_t i = 0; i < frames.size(); ++i) {
    frames[i] = QImage(640, 640, QImage::Format_RGB32);
    frames[i].fill(i ? QColor(20, 24, 40) : QColor(24, 28, 48));
    QPainter p(&frames[i]);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(10, 132, 255), 24 + 4 * int(i)));
    p.drawEllipse(QRectF(120, 120, 400, 400));
  }
  QImage frame = zazur::bench::frameFor(view, ratio);
  std::size_t n = 0;
  renderFrames(state, view, frame, [&] { player->onFrame(frames[++n % 2]); });
  keepFrame(QStringLiteral("help-clip-%1x").arg(ratio));
}

// The Face Lab while its camera runs: each frame a new picture reaches the
// preview and the read-outs are refreshed; what that repaints of the page
// (at its size in the Face ID settings window, scrolled to the top) is
// drawn.
void BM_FaceLabFrame(benchmark::State& state) {
  const int ratio = int(state.range(0));
  zazur::ManualClock clock;
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("faces.enc"));
  auto owner = std::make_shared<zazur::platform::ScriptedOwnerAuthentication>();
  SecureCredentialManager credentials(std::make_shared<zazur::platform::InMemoryKeychain>(), owner, path);
  credentials.setCachedKey(SessionKey::fromBytes(QByteArray(32, 's')));
  SecureFaceStore file(credentials, path);
  FaceEnrollmentStore store(file);
  auto cameras = std::make_shared<zazur::platform::SyntheticCameraSystem>();
  FaceLabController::Dependencies deps;
  deps.camera = std::make_unique<CameraManager>(cameras, [cameras] { return cameras->defaultDevice(); });
  deps.store = &store;
  deps.credentials = &credentials;
  deps.ownerAuthentication = owner;
  deps.clock = &clock;
  FaceLabController lab(std::move(deps));
  FaceLabView view(lab);
  view.resize(500, 560);
  view.show();  // on the offscreen platform, with a backing store
  CameraFeed feed{lab.camera()};
  // A frame's work before its drawing: the picture, the read-outs, and the
  // layout and polish they ask for.
  auto frameArrives = [&] {
    feed.next();
    view.refresh();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::PolishRequest);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
  };
  // The first frames lay the page out and show it whole.
  for (int i = 0; i < 3; ++i) {
    frameArrives();
    QCoreApplication::processEvents();
  }
  // What one frame repaints, from two frames drawn as the window draws them.
  const QRegion repainted = zazur::bench::repaintedRegion(view, [&] {
    frameArrives();
    QCoreApplication::sendPostedEvents();
  });
  QImage frame = zazur::bench::frameFor(view, ratio);
  view.render(&frame);
  zazur::bench::renderRegionFrames(state, view, frame, frameArrives, repainted);
  keepFrame(QStringLiteral("face-lab-%1x").arg(ratio));
}

}  // namespace

BENCHMARK(BM_UnlockPanelFrame)->ArgsProduct({{1, 2}, {0, 1, 2}})->Unit(benchmark::kMillisecond)->Repetitions(3)->ReportAggregatesOnly(true);
BENCHMARK(BM_OnboardingStepChange)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->Repetitions(3)->ReportAggregatesOnly(true);
BENCHMARK(BM_OnboardingEnrollFrame)->ArgsProduct({{1, 2}, {0, 1}})->Unit(benchmark::kMillisecond)->Repetitions(3)->ReportAggregatesOnly(true);
BENCHMARK(BM_HelpClipFrame)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->Repetitions(3)->ReportAggregatesOnly(true);
BENCHMARK(BM_FaceLabFrame)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->Repetitions(3)->ReportAggregatesOnly(true);
