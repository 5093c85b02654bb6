// The enrolment ring's numbers, the panel sizes and the step views with
// their texts; every step is rendered to a PNG (in $ZAZUR_ONBOARDING_SHOTS
// when set, else the temporary folder).

#include "OnboardingTestSupport.h"

#include "VizelFaceID/onboarding/EnrollmentRing.h"
#include "VizelFaceID/onboarding/EnrollmentSweep.h"
#include "VizelFaceID/onboarding/OnboardingControls.h"
#include "VizelFaceID/onboarding/OnboardingNotchView.h"
#include "VizelFaceID/onboarding/StepWidgets.h"
#include "VizelFaceID/onboarding/VizelTheme.h"

#include "VizelFaceID/camera/CameraPreviewView.h"
#include "platform/QtCameraCapture.h"
#include "support/LogCapture.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <gtest/gtest.h>

using namespace vizel;
using OnboardingMetrics::PanelStyle;

namespace {

// Collects the text of the labels under `w` at whatever depth, skipping empty ones.
// `isVisibleTo(w)` asks whether a label would show if `w` did, so a step can be read even when its
// panel was never shown, while labels the step itself hides stay out.
QStringList texts(QWidget* w) {
  QStringList out;
  for (auto* l : w->findChildren<QLabel*>())
    if (l->isVisibleTo(w) && !l->text().isEmpty()) out << l->text();
  return out;
}

// Finds a button by its exact title and gives nullptr when there is none, so a test can use it to
// check the title too. Hidden buttons are found as well. The pointer belongs to the step view and
// should be fetched again after a step change.
QPushButton* button(QWidget* w, const QString& title) {
  for (auto* b : w->findChildren<QPushButton*>())
    if (b->text() == title) return b;
  return nullptr;
}

// Grabs the widget as it stands, so a test must process pending events first for the picture to
// show the latest state. `mkpath` makes the folder when it is missing and does nothing when it
// exists.
void shoot(QWidget* w, const QString& name) {
  const QString dir = qEnvironmentVariableIsSet("ZAZUR_ONBOARDING_SHOTS") ? qEnvironmentVariable("ZAZUR_ONBOARDING_SHOTS")
                                                                           : QDir::tempPath();
  QDir().mkpath(dir);
  w->grab().save(dir + QStringLiteral("/onboarding-") + name + QStringLiteral(".png"));
}

}  // namespace

// The ring has 80 ticks of 4.5° each, counted clockwise from the top. The eight outer poses get
// ten ticks each, centred on their direction: tick 20 is 20 × 4.5 = 90°, the middle of the right
// sector 15…24.
TEST(EnrollmentRingNumbers, WorkedExamples) {
  using namespace EnrollmentRing;
  // Sectors: ticks 75…79 and 0…4 are the top, 15…24 the right.
  EXPECT_EQ(sectorPose(0), EnrollmentPose::top);
  // The top sector straddles the point where the numbering wraps, so both 79 and 0 belong to it.
  // Ticks 4 and 5 pin its border with the top right sector.
  EXPECT_EQ(sectorPose(79), EnrollmentPose::top);
  EXPECT_EQ(sectorPose(4), EnrollmentPose::top);
  EXPECT_EQ(sectorPose(5), EnrollmentPose::topRight);
  EXPECT_EQ(sectorPose(15), EnrollmentPose::right);
  EXPECT_EQ(sectorPose(24), EnrollmentPose::right);
  EXPECT_EQ(sectorPose(55), EnrollmentPose::left);
  EXPECT_EQ(sectorPose(74), EnrollmentPose::topLeft);

  // A full turn towards 90°. The intensity falls linearly with a tick's angular distance and
  // reaches zero at 13.5°, three ticks away: tick 19 is 4.5° off, so 1 − 4.5 / 13.5 = 2/3.
  const HeadTurn right{90, 1};
  struct Case {
    int tick;
    double intensity, length;
  };
  // The length is 12 points at rest plus 5 × intensity: 12 + 5 × 2/3 = 12 + 10/3 for ticks 19 and
  // 21. Ticks on both sides are listed to show that the response is symmetric.
  for (const Case& k : {Case{20, 1, 17}, Case{19, 2.0 / 3, 12 + 10.0 / 3}, Case{21, 2.0 / 3, 12 + 10.0 / 3},
                        Case{18, 1.0 / 3, 12 + 5.0 / 3}, Case{22, 1.0 / 3, 12 + 5.0 / 3}, Case{17, 0, 12},
                        Case{23, 0, 12}}) {
    const double i = turnIntensity(k.tick, right, false);
    EXPECT_NEAR(i, k.intensity, 1e-9) << k.tick;
    EXPECT_NEAR(length(false, false, i), k.length, 1e-9) << k.tick;
  }
  // An unfilled tick goes from white at rest to the accent colour at full intensity; 0.6 is 153 /
  // 255, so this is the same 52, 153, 255 that the theme's accent is checked against below.
  EXPECT_EQ(color(false, 1), QColor::fromRgbF(52.0f / 255, 0.6f, 1.0f));
  EXPECT_EQ(color(false, 0), QColor::fromRgbF(1, 1, 1));
  // Tick 0 stands at 0°, which is 1° from 359° and not 359°; without the wrap its intensity would
  // be zero.
  EXPECT_NEAR(turnIntensity(0, HeadTurn{359, 1}, false), 1 - 1 / 13.5, 1e-9);  // wraps around 360
  // The strength of the turn scales the intensity: at the exact angle, a strength of 0.5 gives 0.5
  // and a length of 12 + 5 × 0.5 = 14.5.
  EXPECT_NEAR(length(false, false, turnIntensity(20, HeadTurn{90, 0.5}, false)), 14.5, 1e-9);
  // Filled or pulsing: 20 points, no response to the turn.
  EXPECT_EQ(turnIntensity(20, right, true), 0);
  EXPECT_EQ(length(true, false, 0), 20);
  EXPECT_EQ(length(false, true, 0), 20);
  EXPECT_EQ(color(true, 0), VizelTheme::accent());
  EXPECT_NEAR(completeTickWidth, 9.42477, 1e-4);
}

// These sizes are fixed numbers per step and style. The enrolment panel is 6 points taller as a
// pill than as a notch, while the security notice and the password step share one size across the
// two styles.
TEST(OnboardingLayout, PanelSizesAndPadding) {
  EXPECT_EQ(OnboardingMetrics::panelSize(OnboardingStep::enroll, PanelStyle::notch), QSize(320, 344));
  EXPECT_EQ(OnboardingMetrics::panelSize(OnboardingStep::enroll, PanelStyle::pill), QSize(320, 350));
  EXPECT_EQ(OnboardingMetrics::panelSize(OnboardingStep::complete, PanelStyle::pill), QSize(380, 95));
  EXPECT_EQ(OnboardingMetrics::panelSize(OnboardingStep::securityNotice, PanelStyle::notch),
            OnboardingMetrics::panelSize(OnboardingStep::password, PanelStyle::pill));
  // `QMargins` takes left, top, right, bottom: the notch style leaves 50 points above the content
  // and 40 below it.
  EXPECT_EQ(OnboardingMetrics::contentPadding(PanelStyle::notch), QMargins(28, 50, 28, 40));
  EXPECT_EQ(OnboardingMetrics::contentPadding(PanelStyle::pill), QMargins(30, 32, 30, 36));
  EXPECT_EQ(VizelTheme::accent(), QColor::fromRgb(52, 153, 255));
  EXPECT_EQ(VizelTheme::Font::title().pixelSize(), 26);
  EXPECT_EQ(VizelTheme::Font::title().weight(), QFont::Bold);
}

// Walks one controller through the whole first run while one view follows it. The blocks depend on
// each other: each starts from the step the previous one reached. Pending events are processed
// after a step change before the view is read, and widgets are looked up again because they belong
// to the current step.
TEST(OnboardingViews, EveryStepWithItsTextsAndButtons) {
  // The flag is a static of the class, so it also holds for tests that run later in the same
  // process.
  AnimatedCheckmark::animationsEnabled = false;
  vizel::test::OnboardingRig rig;
  int introSweeps = 0;
  auto env = rig.environment();
  // The hook is set before the flow starts, so the first request is counted. The count must still
  // be 1 after the flow has gone back and forward again.
  env.presentIntroSweep = [&] { ++introSweeps; };
  auto c = OnboardingController::startFlow(env, std::nullopt, {});
  OnboardingNotchView view(c);
  view.show();

  // No preferred screen: the notch style.
  EXPECT_EQ(view.style(), PanelStyle::notch);
  EXPECT_EQ(view.size(), QSize(380, 175));
  EXPECT_TRUE(texts(view.stepView()).contains(QStringLiteral("Desbloqueio facial no Mac")));
  EXPECT_EQ(introSweeps, 1);
  shoot(&view, QStringLiteral("intro"));

  c->advance();
  QCoreApplication::processEvents();
  EXPECT_EQ(view.size(), QSize(380, 245));
  auto* forward = button(view.stepView(), QStringLiteral("Continuar"));
  ASSERT_TRUE(forward);
  EXPECT_FALSE(forward->isEnabled());
  EXPECT_TRUE(texts(view.stepView()).contains(QStringLiteral("Para reconhecer o seu rosto")));
  shoot(&view, QStringLiteral("permissions"));
  // Setting the trust is not enough by itself: the controller learns of it through a poll on the
  // rig's virtual clock, so the clock has to move before the button is checked.
  rig.accessibility->trusted = true;
  rig.clock.advance(1.0);  // the poll sees both granted
  QCoreApplication::processEvents();
  // Looked up again and not reused, so the check holds whether the step view updates its button or
  // replaces it.
  forward = button(view.stepView(), QStringLiteral("Continuar"));
  EXPECT_TRUE(forward->isEnabled());

  c->advance();
  QCoreApplication::processEvents();
  auto* understood = button(view.stepView(), QStringLiteral("Entendi"));
  ASSERT_TRUE(understood);
  EXPECT_TRUE(understood->isDefault());
  EXPECT_TRUE(button(view.stepView(), QStringLiteral("Voltar")));
  shoot(&view, QStringLiteral("securityNotice"));

  // One step back and one forward returns to the security notice, which is why the next `advance`
  // reaches the step that invites the user to enrol. The intro sweep must not be asked for a
  // second time on the way.
  c->back();
  c->advance();
  QCoreApplication::processEvents();
  EXPECT_EQ(introSweeps, 1);
  c->advance();
  QCoreApplication::processEvents();
  EXPECT_TRUE(texts(view.stepView()).contains(QStringLiteral("Cadastre o\nseu rosto")));
  shoot(&view, QStringLiteral("preSetup"));

  c->advance();
  QCoreApplication::processEvents();
  EXPECT_TRUE(texts(view.stepView()).contains(QStringLiteral("Escolha a câmera")));
  // The camera button carries the controller's own label as its title, so the test does not depend
  // on the name of the synthetic camera.
  EXPECT_TRUE(button(view.stepView(), c->cameraSelectionLabel()));
  shoot(&view, QStringLiteral("selectCamera"));

  c->advance();
  // The camera starts on its own time, not on the virtual clock. A frame can be fed once it runs,
  // so this wait must come before `show`.
  ASSERT_TRUE(zazur::test::waitUntil([&] { return c->camera().isRunning().value(); }));
  // A frame of a kind other than `ready` reaches the controller without a face. It changes the
  // guide's text and shows the chevron but does not move the pose on.
  ASSERT_TRUE(rig.show(*c, {.kind = EnrollFrameOutcome::Kind::tooFar}));
  QCoreApplication::processEvents();
  EXPECT_EQ(view.size(), QSize(320, 344));
  EXPECT_TRUE(texts(view.stepView()).contains(QStringLiteral("Aproxime o rosto da câmera")));
  EXPECT_TRUE(view.stepView()->findChild<TooFarChevron*>()->isVisibleTo(view.stepView()));
  shoot(&view, QStringLiteral("enroll"));

  // Through the capture to the name step.
  for (auto pose : allEnrollmentPoses) {
    // Feeds the same pose until the index moves, as `capturePose` does, but asserts on every
    // frame. This relies on `allEnrollmentPoses` having the order in which the controller asks for
    // the poses. The limit of 40 frames keeps a pose that is never accepted from looping for ever;
    // the later check of the step then fails.
    const int index = c->currentPoseIndex();
    for (int i = 0; i < 40 && c->currentPoseIndex() == index; ++i) ASSERT_TRUE(rig.show(*c, vizel::test::faceFor(pose)));
  }
  // After the last pose, 0.35 + 0.6 = 0.95 s of virtual time bring the finished state, in which
  // the close button is hidden. A further 2.05 s, 3.0 s in total, lead to the name step.
  rig.clock.advance(0.35);
  rig.clock.advance(0.6);
  QCoreApplication::processEvents();
  EXPECT_FALSE(view.stepView()->findChild<CloseButton*>()->isVisibleTo(view.stepView()));
  EXPECT_TRUE(texts(view.stepView()).contains(QStringLiteral("Rosto cadastrado")));
  shoot(&view, QStringLiteral("enroll-done"));
  rig.clock.advance(2.05);
  QCoreApplication::processEvents();
  ASSERT_EQ(c->step(), OnboardingStep::name);

  auto* name = view.stepView()->findChild<QLineEdit*>();
  ASSERT_TRUE(name);
  EXPECT_EQ(name->placeholderText(), QStringLiteral("Digite um nome…"));
  auto* save = button(view.stepView(), QStringLiteral("Continuar"));  // first run: not "Salvar"
  ASSERT_TRUE(save);
  // A name made of blanks and line breaks counts as empty: it disables the button although the
  // text itself has a length.
  c->setPendingName(QStringLiteral(" \n"));
  QCoreApplication::processEvents();
  EXPECT_FALSE(save->isEnabled());
  // The signal is emitted directly, which takes the same path as the Return key and does not pass
  // through the disabled button.
  emit name->returnPressed();  // Return still reports the error
  QCoreApplication::processEvents();
  EXPECT_TRUE(texts(view.stepView()).contains(QStringLiteral("Digite um nome.")));
  shoot(&view, QStringLiteral("name"));
  c->setPendingName(QStringLiteral("Ana"));
  c->confirmName();
  QCoreApplication::processEvents();

  // The name step's line edit is no longer the one wanted: the current step view is asked for its
  // own field, which must hide what is typed.
  auto* field = view.stepView()->findChild<QLineEdit*>();
  ASSERT_TRUE(field);
  EXPECT_EQ(field->echoMode(), QLineEdit::Password);
  auto* confirm = button(view.stepView(), QStringLiteral("Confirmar"));
  ASSERT_TRUE(confirm);
  EXPECT_FALSE(confirm->isEnabled());
  // `setText` emits its change signal synchronously, so the button is already enabled without
  // processing events.
  field->setText(QStringLiteral("segredo"));
  EXPECT_TRUE(confirm->isEnabled());
  shoot(&view, QStringLiteral("password"));
  // Back and forth: the password is gone.
  c->back();
  QCoreApplication::processEvents();
  // The pending name survived going back, so it can be confirmed again straight away; the
  // password, by contrast, must be typed anew.
  c->confirmName();
  QCoreApplication::processEvents();
  field = view.stepView()->findChild<QLineEdit*>();
  EXPECT_TRUE(field->text().isEmpty());

  // Holding must be set before the password is sent. The approval is queued but not delivered
  // until `release`, which keeps the step in its saving state long enough to check it: the confirm
  // button is disabled under its new title, while going back stays possible.
  rig.owner->setHolding(true);
  rig.approveOwner();
  field->setText(QStringLiteral("segredo"));
  emit field->returnPressed();
  QCoreApplication::processEvents();
  auto* saving = button(view.stepView(), QStringLiteral("Salvando…"));
  ASSERT_TRUE(saving);
  EXPECT_FALSE(saving->isEnabled());
  EXPECT_TRUE(button(view.stepView(), QStringLiteral("Voltar"))->isEnabled());
  rig.owner->release();
  // The account check answers through a real 5 ms timer and not through the virtual clock, so the
  // test has to run the event loop until the last step is reached.
  ASSERT_TRUE(zazur::test::waitUntil([&] { return c->step() == OnboardingStep::complete; }));
  QCoreApplication::processEvents();
  EXPECT_EQ(view.size(), QSize(380, 95));
  EXPECT_TRUE(texts(view.stepView()).contains(QStringLiteral("Tudo pronto")));
  shoot(&view, QStringLiteral("complete"));
  // The last step closes itself after 3 s of virtual time, and the presenter must be told exactly
  // once.
  rig.clock.advance(3.0);
  EXPECT_EQ(rig.presenter.dismissals, 1);
}

// Uses two controllers on one rig, so they share the settings and the presenter. The first shows
// the security notice by itself, the second goes straight to naming a new identity.
TEST(OnboardingViews, NoticeFlowAndEnrollmentOnlyButtons) {
  AnimatedCheckmark::animationsEnabled = false;
  vizel::test::OnboardingRig rig;
  auto notice = std::make_shared<OnboardingController>(rig.environment(), false, false, true,
                                                       OnboardingController::EnrollmentTarget::newIdentity());
  // Set before the view is made, because the panel style follows the presenter's preferred screen:
  // an external display gives the pill, no screen the notch. The second view below gets the pill
  // for the same reason.
  rig.presenter.screen = zazur::platform::Screen::externalDisplay(2, QRectF(0, 0, 1920, 1080));
  OnboardingNotchView view(notice);
  EXPECT_EQ(view.style(), PanelStyle::pill);
  auto* later = button(view.stepView(), QStringLiteral("Agora não"));
  ASSERT_TRUE(later);
  // Putting the notice off dismisses the panel but must leave the setting unacknowledged, so that
  // declining is not stored as consent.
  later->click();
  EXPECT_EQ(rig.presenter.dismissals, 1);
  EXPECT_FALSE(rig.settings.hasAcknowledgedSecurityNotice().value());

  auto again = std::make_shared<OnboardingController>(rig.environment(), true, false, false,
                                                      OnboardingController::EnrollmentTarget::newIdentity());
  // Jumps to the step without capturing a face; only the button's title is of interest here, which
  // is "Salvar" in this flow and "Continuar" in the first run.
  again->setStep(OnboardingStep::name);
  OnboardingNotchView nameView(again);
  EXPECT_TRUE(button(nameView.stepView(), QStringLiteral("Salvar")));
  EXPECT_EQ(OnboardingMetrics::panelSize(OnboardingStep::enroll, nameView.style()), QSize(320, 350));
}

// The guide's new text cross-fades with the old one inside the guide's own
// fade: a fade inside a fade still draws, painted by the window's one painter.
TEST(OnboardingViews, TheGuidesTextsCrossFadeInsideTheGuideWithOnePainter) {
  // Two clocks matter here: the controller's timing runs on the rig's virtual clock, while the
  // fades draw their steps on a real frame timer. The test moves both and looks for painter
  // warnings in the log.
  vizel::test::OnboardingRig rig;
  auto c = std::make_shared<OnboardingController>(rig.environment(), true, false, false,
                                                  OnboardingController::EnrollmentTarget::newIdentity());
  OnboardingNotchView view(c);
  view.show();
  ASSERT_TRUE(zazur::test::waitUntil([&] { return c->camera().isRunning().value(); }));
  ASSERT_TRUE(rig.show(*c, vizel::test::faceFor(EnrollmentPose::center), 0.5));  // the guide has faded in
  QCoreApplication::processEvents();
  // Starts capturing after the set-up, so messages from building and first showing the view do not
  // count.
  zazur::test::LogCapture log;
  // Two frames of different kinds change the guide's text twice, once away from the normal text
  // and once back to it.
  for (const auto kind : {EnrollFrameOutcome::Kind::tooFar, EnrollFrameOutcome::Kind::ready}) {
    ASSERT_TRUE(rig.show(*c, {.kind = kind}, 0.3));
    QCoreApplication::processEvents();
    // Four steps of 0.05 s cover the 0.2 s fade. After each one the event loop runs for 40 ms of
    // real time so the frame timer can fire.
    for (int i = 0; i < 4; ++i) {
      rig.clock.advance(0.05);  // through the 0.2 s cross-fade
      QElapsedTimer tick;  // the fades step on their frame timer
      tick.start();
      while (tick.elapsed() < 40) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
      // `repaint` paints at once, unlike `update`, so a picture is drawn at this very stage of the
      // fade and its warnings land in the log before the next step.
      view.repaint();
    }
  }
  // Qt reports a second painter on the same device as a log message and goes on, so the log is the
  // place where such a failure shows.
  QStringList painters;
  for (const auto& line : log.lines())
    if (line.message.startsWith(QStringLiteral("QPainter")) || line.message.contains(QStringLiteral("Painter not active")))
      painters << line.message;
  EXPECT_TRUE(painters.isEmpty()) << painters.size() << " painter warnings, the first: " << painters.value(0).toStdString();
}

// Pins the generated shapes by number, so a change in how they are derived shows up here. Streak 0
// is a plain one and streak 1 a vivid one with a highlight.
TEST(EnrollmentSweepNumbers, WorkedExamples) {
  const auto& shapes = EnrollmentDirectionSweepShapes::shapes();
  const StreakShape& s0 = shapes[0];
  EXPECT_DOUBLE_EQ(s0.lateral, -0.86);
  EXPECT_EQ(s0.thickness, 310);
  EXPECT_NEAR(s0.blurScale, 1.485, 1e-9);
  EXPECT_NEAR(s0.peakOpacity, 0.470, 5e-4);
  EXPECT_EQ(s0.delay, 0);
  EXPECT_FALSE(s0.isVivid);
  EXPECT_FALSE(s0.hasHighlight);
  const StreakShape& s1 = shapes[1];
  EXPECT_NEAR(s1.lateral, -0.818, 5e-4);
  EXPECT_NEAR(s1.blurScale, 3.016, 1e-9);
  EXPECT_TRUE(s1.isVivid && s1.hasHighlight);
  EXPECT_NEAR(s1.peakOpacity, 0.827, 5e-4);
  EXPECT_NEAR(s1.delay, 0.038, 1e-12);
  EXPECT_EQ(std::count_if(shapes.begin(), shapes.end(), [](const StreakShape& s) { return s.isVivid; }), 14);
  EXPECT_EQ(std::count_if(shapes.begin(), shapes.end(), [](const StreakShape& s) { return s.hasHighlight; }), 22);
  // The wave ends when its last streak does, at the largest delay + duration and not at that of
  // the last shape in the list. The 1.344 s lie before the 1.4 s at which the cover is expected to
  // be empty and before the 1.6 s after which the window closes.
  double last = 0;
  for (const auto& s : shapes) last = std::max(last, s.delay + s.duration);
  EXPECT_NEAR(last, 1.344, 1e-9);

  // Streak 0 crosses at a constant height: 300 − 0.86 × 276 = 62.64, where 276 is 0.46 × 600. The
  // control point lies halfway, (−176.39 + 1083.10) / 2 ≈ 453.35, and 21.6 below the line, which
  // bends the path slightly.
  const SweepGeometry g(s0, EnrollmentSweepDirection::right, QSizeF(1000, 600));
  EXPECT_NEAR(g.start.x(), -176.39, 0.01);
  EXPECT_NEAR(g.start.y(), 62.64, 0.01);
  EXPECT_NEAR(g.end.x(), 1083.10, 0.01);
  EXPECT_NEAR(g.end.y(), 62.64, 0.01);
  EXPECT_NEAR(g.control.x(), 453.35, 0.01);
  EXPECT_NEAR(g.control.y(), 84.24, 0.01);
  // The length is 0.638 × 600 = 382.8. On a canvas 280 high the same factor would give 178.64, so
  // the lower limit of 180 applies.
  EXPECT_NEAR(g.length, 382.8, 1e-9);
  EXPECT_EQ(SweepGeometry(s0, EnrollmentSweepDirection::right, QSizeF(1000, 280)).length, 180);
  // The vertical coordinate grows downwards: an upward streak starts below the canvas and ends
  // above it.
  const SweepGeometry up(s0, EnrollmentSweepDirection::up, QSizeF(1000, 600));
  EXPECT_GT(up.start.y(), 600);
  EXPECT_LT(up.end.y(), 0);

  // The first argument runs from 0 to 1 along the flight. The light is out at both ends, has its
  // full peak at 0.07 and still at 0.7, and is fading by 0.85.
  EXPECT_EQ(SweepGeometry::opacity(0, 0.5, 1), 0);
  EXPECT_EQ(SweepGeometry::opacity(1, 0.5, 1), 0);
  EXPECT_DOUBLE_EQ(SweepGeometry::opacity(0.07, 0.5, 1), 0.5);
  EXPECT_DOUBLE_EQ(SweepGeometry::opacity(0.7, 0.5, 1), 0.5);
  EXPECT_LT(SweepGeometry::opacity(0.85, 0.5, 1), 0.5);
}

// A streak is blurred across as well as along: through its middle its light
// rises and falls smoothly from beyond its edge to its core, with no step
// where a layer's capsule ends.
TEST(EnrollmentSweepNumbers, AStreaksCrossSectionIsSoft) {
  const auto& shapes = EnrollmentDirectionSweepShapes::shapes();
  for (const std::size_t id : {std::size_t(0), std::size_t(1), std::size_t(5)}) {
    SCOPED_TRACE(id);
    const StreakShape& shape = shapes[id];
    const StreakPicture picture = streakPicture(shape, 600);
    const QImage& image = picture.image;
    ASSERT_FALSE(image.isNull());
    const int x = image.width() / 2;
    // Reads the alpha down the middle column, straight across the streak, so the values form its
    // cross-section from edge to edge.
    std::vector<int> alpha;
    for (int y = 0; y < image.height(); ++y) alpha.push_back(qAlpha(image.pixel(x, y)));
    const int peak = *std::max_element(alpha.begin(), alpha.end());
    EXPECT_GT(peak, 40) << "the streak's core is lit";
    EXPECT_EQ(alpha.front(), 0) << "the picture holds the whole blur";
    // Trimmed to its light: clear all round, lit just inside on every side.
    const auto litAt = [&](int px, int py) { return qAlpha(image.pixel(px, py)) > 0; };
    // The outermost row or column on every side must be clear and the one next to it must hold
    // some light: the blur is not cut off, and the picture is no larger than it needs to be.
    bool edgeLit = false, top = false, bottom = false, left = false, right = false;
    for (int i = 0; i < image.width(); ++i) {
      edgeLit |= litAt(i, 0) || litAt(i, image.height() - 1);
      top |= litAt(i, 1);
      bottom |= litAt(i, image.height() - 2);
    }
    for (int i = 0; i < image.height(); ++i) {
      edgeLit |= litAt(0, i) || litAt(image.width() - 1, i);
      left |= litAt(1, i);
      right |= litAt(image.width() - 2, i);
    }
    EXPECT_FALSE(edgeLit);
    EXPECT_TRUE(top && bottom && left && right);
    int steepest = 0;
    for (std::size_t y = 1; y < alpha.size(); ++y) steepest = std::max(steepest, std::abs(alpha[y] - alpha[y - 1]));
    // Over any four points across, the light changes by less than an eighth
    // of its peak, at whatever resolution the picture is made.
    const double pixelsAPoint = image.height() / picture.rect.height();
    // The steepest change per pixel times the pixels in four points bounds the change over those
    // four points. With a peak of 200 and half a pixel per point, that is 2 × the step, which must
    // stay below 25, so a step may be 12 at most.
    EXPECT_LT(steepest * 4 * pixelsAPoint, peak / 8.0) << "no hard edge across the streak";
    // Light reaches past the glow layer's own edge (2.35 × thickness high).
    const double centre = -picture.rect.top() * pixelsAPoint;
    // The picture's rect has its origin on the streak's axis, so the axis lies `-top` below the
    // upper edge. For streak 0 the sample is 2.35 × 310 / 2 + 30 = 394.25 points from it. The
    // check that follows keeps the index inside the column.
    const int pastEdge = int(centre + (2.35 * shape.thickness / 2 + 30) * pixelsAPoint);
    ASSERT_LT(pastEdge, image.height());
    EXPECT_GT(alpha[std::size_t(pastEdge)], 0);
  }
}

TEST(EnrollmentSweepWindow, PresentOnceDismissAndPoseChanges) {
  vizel::test::OnboardingRig rig;
  int windows = 0;
  bool screen = true;
  // The function stands in for making the real window: it takes the sweep as a child and gives it
  // a size, or returns nullptr when there is no screen.
  EnrollmentSweepWindowController sweep(rig.clock, [&](QWidget* content) -> QWidget* {
    if (!screen) return nullptr;
    ++windows;
    auto* w = new QWidget;
    content->setParent(w);
    w->resize(800, 500);
    content->resize(800, 500);
    return w;
  });
  // Without a window nothing may count as showing, and the failed attempt must not block the next
  // one.
  screen = false;
  sweep.presentOnce(EnrollmentSweepDirection::down);
  EXPECT_FALSE(sweep.isShowing());
  screen = true;

  sweep.presentOnce(EnrollmentSweepDirection::down);
  EXPECT_EQ(sweep.playingDirection(), EnrollmentSweepDirection::down);
  // A sweep played once keeps its window for 1.6 s; the two advances, 1.59 and 0.01, check both
  // sides of that moment.
  rig.clock.advance(1.59);
  EXPECT_TRUE(sweep.isShowing());
  rig.clock.advance(0.01);
  EXPECT_FALSE(sweep.isShowing());

  auto c = std::make_shared<OnboardingController>(rig.environment(), true, false, false,
                                                  OnboardingController::EnrollmentTarget::newIdentity());
  ASSERT_TRUE(zazur::test::waitUntil([&] { return c->camera().isRunning().value(); }));
  sweep.present(*c);
  EXPECT_TRUE(sweep.isPresentedForEnrollment());
  rig.clock.advance(0.5);
  EXPECT_FALSE(sweep.playingDirection());  // the centre pose has no sweep
  // `show` moves the clock before it delivers the frame, so the pose changes at the current
  // virtual time and the delay of 0.36 s before the next sweep has not begun to pass.
  for (int i = 0; i < 40 && c->currentPoseIndex() == 0; ++i)
    ASSERT_TRUE(rig.show(*c, vizel::test::faceFor(EnrollmentPose::center)));
  EXPECT_FALSE(sweep.playingDirection());
  rig.clock.advance(0.36);
  EXPECT_EQ(sweep.playingDirection(), EnrollmentSweepDirection::left);
  // Too far: the sweep goes; back in range, it plays again 0.36 s later.
  ASSERT_TRUE(rig.show(*c, {.kind = EnrollFrameOutcome::Kind::tooFar}, 0));
  // The frames around here are shown with no time step, so the sweep stops because of the frame
  // itself and the full 0.36 s still lie ahead once the face is back in range.
  EXPECT_FALSE(sweep.playingDirection());
  ASSERT_TRUE(rig.show(*c, vizel::test::faceFor(EnrollmentPose::left), 0));
  EXPECT_FALSE(sweep.playingDirection());
  rig.clock.advance(0.36);
  EXPECT_EQ(sweep.playingDirection(), EnrollmentSweepDirection::left);

  // Dismissing ends the direction at once but keeps the window for another 0.35 s: still there at
  // 0.34, gone 0.01 later.
  sweep.dismiss();
  EXPECT_FALSE(sweep.playingDirection());
  rig.clock.advance(0.34);
  EXPECT_TRUE(sweep.isShowing());
  rig.clock.advance(0.01);
  EXPECT_FALSE(sweep.isShowing());
}

TEST(EnrollmentSweepWindow, SnapshotOfASweep) {
  zazur::ManualClock clock;
  EnrollmentDirectionSweep sweep(EnrollmentSweepDirection::topRight, clock);
  sweep.resize(900, 560);
  // Sets the moment directly, so the picture does not depend on the clock or on a frame timer.
  sweep.setElapsed(0.6);
  QImage image(sweep.size(), QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::black);
  // `DrawChildren` alone leaves out the window background, which would otherwise be painted over
  // the black fill.
  sweep.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
  const QString dir = qEnvironmentVariableIsSet("ZAZUR_ONBOARDING_SHOTS") ? qEnvironmentVariable("ZAZUR_ONBOARDING_SHOTS")
                                                                           : QDir::tempPath();
  image.save(dir + QStringLiteral("/onboarding-sweep.png"));
  // Blue light somewhere on the canvas.
  int blue = 0;
  // Looks at every eighth pixel both ways, 113 × 70 = 7910 samples, of which more than 50 must be
  // lit. Black has no blue, so what is counted comes from the streaks.
  for (int y = 0; y < image.height(); y += 8)
    for (int x = 0; x < image.width(); x += 8)
      if (QColor(image.pixel(x, y)).blue() > 60) ++blue;
  EXPECT_GT(blue, 50);
}

// Each frame repaints only where the streaks light the screen now and did in
// the frame before: nothing is lit outside that part, early in the wave it is
// a small part of the screen, and before and after the wave it is nothing.
TEST(EnrollmentSweepWindow, FramesRepaintOnlyWhereTheStreaksAre) {
  zazur::ManualClock clock;
  for (const auto direction : {EnrollmentSweepDirection::right, EnrollmentSweepDirection::topLeft}) {
    EnrollmentDirectionSweep sweep(direction, clock);
    sweep.resize(960, 600);
    EXPECT_TRUE(sweep.coverAt(0).isEmpty());
    EXPECT_TRUE(sweep.coverAt(1.4).isEmpty());
    for (const double at : {0.15, 0.3, 0.6, 0.9}) {
      SCOPED_TRACE(at);
      sweep.setElapsed(at);
      // A new `QImage` holds undefined pixels and `part` shares them at first; each fill gives its
      // image its own cleared data, so the comparison starts equal.
      QImage whole(sweep.size(), QImage::Format_ARGB32_Premultiplied), part = whole;
      whole.fill(Qt::transparent);
      part.fill(Qt::transparent);
      sweep.render(&whole);
      const QRegion cover = sweep.coverAt(at);
      // `render` puts the top left corner of the region at the target offset. Passing that same
      // corner keeps the part where it lies in the whole picture; with a zero offset it would be
      // shifted and the comparison would fail.
      sweep.render(&part, cover.boundingRect().topLeft(), cover);
      EXPECT_EQ(part, whole) << "light outside the repainted part";
      // As its window paints it, written into what the backing store cleared.
      QImage written = part;
      written.fill(Qt::transparent);
      // Switched on for this one rendering and off again, so the next moment's whole picture is
      // drawn in the ordinary way.
      sweep.setPaintsOverClear(true);
      sweep.render(&written, cover.boundingRect().topLeft(), cover);
      sweep.setPaintsOverClear(false);
      EXPECT_EQ(written, whole);
      // The rectangles of a `QRegion` do not overlap, so their areas can simply be added up. At
      // 0.3 s the sum must stay below a third of the canvas, 192000 of 576000 pixels.
      int area = 0;
      for (const QRect& r : cover) area += r.width() * r.height();
      if (at == 0.3 && direction == EnrollmentSweepDirection::right) {
        EXPECT_LT(area, 960 * 600 / 3);
      }
    }
  }
}

// The streaks' pictures are made on the workers as soon as the window opens,
// and shared with the sweeps it plays.
TEST(EnrollmentSweepWindow, PicturesAreMadeWhenTheWindowOpens) {
  vizel::test::OnboardingRig rig;
  EnrollmentSweepWindowController sweep(rig.clock, [&](QWidget* content) -> QWidget* {
    auto* w = new QWidget;
    content->setParent(w);
    w->resize(800, 500);
    content->resize(800, 500);
    return w;
  });
  sweep.presentOnce(EnrollmentSweepDirection::down);
  // Asks for the same canvas size as the window's content, which yields the shared set. Readiness
  // is awaited in real time, because the workers do not follow the rig's clock.
  const auto pictures = SweepPictures::forCanvas(QSizeF(800, 500));
  EXPECT_TRUE(zazur::test::waitUntil([&] { return pictures->isReady(); }, 20000));
  EXPECT_EQ(SweepPictures::forCanvas(QSizeF(900, 500)), pictures) << "the same shorter side, the same pictures";
}

// With a real webcam the enrolment shows the user as in a mirror: the left
// third of the camera picture appears in the right third of the preview.
TEST(OnboardingViews, RealCameraPreviewIsMirrored) {
  // Needs a real device and a scene with some contrast, and is skipped when either is missing. The
  // camera replaces the synthetic one in the environment before the controller is made.
  auto system = std::make_shared<zazur::platform::QtCameraSystem>();
  if (system->devices().empty()) GTEST_SKIP() << "no camera on this machine";
  vizel::test::OnboardingRig rig;
  auto env = rig.environment();
  env.cameraSystem = system;
  auto c = std::make_shared<OnboardingController>(env, true, false, false,
                                                  OnboardingController::EnrollmentTarget::newIdentity());
  OnboardingNotchView view(c);
  view.show();
  ASSERT_TRUE(zazur::test::waitUntil([&] { return c->camera().currentFrame().value().has_value(); }, 20000));
  QCoreApplication::processEvents();
  auto* preview = view.stepView()->findChild<CameraPreviewView*>();
  ASSERT_TRUE(preview);
  // The copied `QImage` keeps this frame's pixels while the camera goes on delivering new ones.
  const QImage frame = c->camera().currentFrame().value()->image;
  const QImage shown = preview->grab().toImage();
  // Averages the grey of every fourth pixel both ways, which evens out noise; an empty rectangle
  // gives 0 and no division by zero.
  const auto mean = [](const QImage& img, QRect r) {
    double sum = 0;
    int n = 0;
    for (int y = r.top(); y <= r.bottom(); y += 4)
      for (int x = r.left(); x <= r.right(); x += 4, ++n) sum += qGray(img.pixel(x, y));
    return n ? sum / n : 0.0;
  };
  // The square preview fills with the picture's central square.
  const int side = std::min(frame.width(), frame.height());
  // For a 640 × 480 frame the square is 480 wide and starts at x = 80. The left patch then covers
  // x from 140 and the right one from 380, both 120 wide and 160 high.
  const int x0 = (frame.width() - side) / 2, y0 = (frame.height() - side) / 2;
  const double frameLeft = mean(frame, QRect(x0 + side / 8, y0 + side / 3, side / 4, side / 3));
  const double frameRight = mean(frame, QRect(x0 + side * 5 / 8, y0 + side / 3, side / 4, side / 3));
  if (std::fabs(frameLeft - frameRight) < 12) GTEST_SKIP() << "the camera picture is too even to tell its sides apart";
  // The patches lie at the same fractions of the preview as of the central square. The size comes
  // from the grabbed image, which may have more pixels than the widget has points.
  const int w = shown.width(), h = shown.height();
  const double shownLeft = mean(shown, QRect(w / 8, h / 3, w / 4, h / 3));
  const double shownRight = mean(shown, QRect(w * 5 / 8, h / 3, w / 4, h / 3));
  // Compares only which side is brighter, not the values, since scaling may change them. In a
  // mirrored preview the side that is brighter in the frame appears on the other side.
  EXPECT_EQ(frameLeft > frameRight, shownRight > shownLeft);
}
