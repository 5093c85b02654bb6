/*
 * Checks the lab's widgets by finding them by object name and comparing their Portuguese texts,
 * visibility and enabled state with what the controller has just been fed. ViewFixture adds the
 * view, a settable overlay phase and scripted answers to the view's questions on top of
 * LabFixture. Its readers refresh the view before looking, so a test changes the state first and
 * then asks. The later tests cover the page that builds and drops a lab as it is shown and hidden,
 * and the view's layout and colours inside the settings window.
 */
#include "VizelFaceID/lab/FaceLabPage.h"
#include "VizelFaceID/lab/FaceLabView.h"
#include "VizelFaceID/settings/FaceSettingsWindow.h"
#include "VizelFaceID/settings/SimulatedFaceServices.h"
#include "platform/UserDefaults.h"

#include "FaceLabTestSupport.h"

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSlider>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace vizel;
using vizel::test::frameOf;
using vizel::test::LabFixture;
using zazur::platform::OwnerAuthenticationOutcome;

namespace {

// The view is the last member and the lab sits in the base, so the view goes first on destruction,
// before the phase and the lab it refers to.
struct ViewFixture : LabFixture {
  zazur::Published<FaceLabOverlayPhase> phase{FaceLabOverlayPhase::closed};
  std::vector<bool> answers;  // next answers to the view's questions
  std::vector<QString> questions;
  std::unique_ptr<FaceLabView> view;

  FaceLabView& build() {
    // A test that needs its own pipeline or detector can call make() beforehand; that lab is then
    // kept.
    if (!lab) make();
    FaceLabView::Options options;
    options.overlayPhase = &phase;
    options.confirm = [this](const QString&, const QString& text) {
      questions.push_back(text);
      // Without a scripted answer the reply is "no", so a question the test did not expect cannot
      // delete anything. Answers are used up from the front, one for each question.
      if (answers.empty()) return false;
      const bool a = answers.front();
      answers.erase(answers.begin());
      return a;
    };
    view = std::make_unique<FaceLabView>(*lab, options);
    view->resize(500, 2400);
    view->show();
    return *view;
  }
  template <class W = QWidget>
  W* find(const QString& name) {
    auto* w = view->findChild<W*>(name);
    // Names the missing widget in the failure message.
    EXPECT_TRUE(w) << name.toStdString();
    return w;
  }
  QString text(const QString& name) {
    view->refresh();
    return find<QLabel>(name)->text();
  }
  bool visible(const QString& name) {
    view->refresh();
    // Lets pending layout and deferred events run, so that the answer reflects the refreshed page.
    QCoreApplication::processEvents();
    // Visibility is judged relative to the view, so it does not depend on whether the view's own
    // window is showing.
    return find(name)->isVisibleTo(view.get());
  }
  bool enabled(const QString& name) {
    view->refresh();
    return find(name)->isEnabled();
  }
  // Every label text under a widget, for looking up hints and lines.
  QStringList labels() {
    view->refresh();
    QCoreApplication::processEvents();
    QStringList out;
    for (auto* l : view->findChildren<QLabel*>())
      if (l->isVisibleTo(view.get())) out << l->text();
    return out;
  }
};

}  // namespace

TEST(FaceLabView, BeforeAnyFrameAndWhileLocked) {
  ViewFixture fx;
  fx.build();
  EXPECT_EQ(fx.text(QStringLiteral("faceCount")), QStringLiteral("Rostos detectados: 0"));
  EXPECT_EQ(fx.text(QStringLiteral("quality")), QStringLiteral("Qualidade da captura: —"));
  EXPECT_FALSE(fx.visible(QStringLiteral("angles")));
  EXPECT_EQ(fx.text(QStringLiteral("alignedImage")), QStringLiteral("Sem rosto"));
  EXPECT_TRUE(fx.visible(QStringLiteral("sessionRow")));
  EXPECT_FALSE(fx.enabled(QStringLiteral("captureSample")));
  EXPECT_FALSE(fx.enabled(QStringLiteral("addIdentity")));
  // The same hint is expected in two places, hence a count and not a mere contains.
  EXPECT_EQ(fx.labels().count(QStringLiteral("Desbloqueie a sessão para ver os rostos cadastrados.")), 2);
  EXPECT_EQ(fx.text(QStringLiteral("rawMeasurements")), QStringLiteral("Nenhum quadro de detecção de vida ainda."));
  EXPECT_EQ(fx.text(QStringLiteral("livenessDecision")), QStringLiteral("Pendente — nada decidido ainda"));
  // Default tuning counts.
  for (auto [cue, count] : {std::pair{QStringLiteral("glossGlare"), QStringLiteral("0/3")},
                            {QStringLiteral("flatVs3D"), QStringLiteral("0/2")},
                            {QStringLiteral("blink"), QStringLiteral("0/1")}}) {
    // The count is one of several labels in the cue's row, so any label with the exact text will
    // do.
    const auto texts = fx.find(QStringLiteral("cue_") + cue)->findChildren<QLabel*>();
    EXPECT_TRUE(std::any_of(texts.begin(), texts.end(), [&](QLabel* l) { return l->text() == count; }))
        << cue.toStdString();
  }
  EXPECT_TRUE(fx.text(QStringLiteral("geometryDiagnostics")).contains(QStringLiteral("Sem voto")));

  // A failed unlock shows its error; once the store is open neither row shows.
  fx.owner->push(OwnerAuthenticationOutcome::denied);
  bool done = false;
  fx.lab->unlockSession([&] { done = true; });
  ASSERT_TRUE(zazur::test::waitUntil([&] { return done; }));
  EXPECT_TRUE(fx.visible(QStringLiteral("sessionError")));
  // The key is set directly here, without a second question to the owner, and the error from the
  // refused attempt has to vanish along with the row.
  fx.unlock();
  EXPECT_FALSE(fx.visible(QStringLiteral("sessionRow")));
  EXPECT_FALSE(fx.visible(QStringLiteral("sessionError")));
  EXPECT_TRUE(fx.labels().contains(QStringLiteral("Nenhum rosto cadastrado ainda.")));
  EXPECT_EQ(fx.text(QStringLiteral("identityCount")), QStringLiteral("Cadastrados: 0"));
}

TEST(FaceLabView, DetectionIdentitiesAndTheGuidedFlowGate) {
  ViewFixture fx;
  fx.unlock();
  // Three samples share one pose, which gives 1/9 poses. Their qualities are 0.39, 0.4 and none,
  // and just one counts as low: 0.4 is already good enough, and a sample without a score is not
  // held against the face.
  fx.enroll(QStringLiteral("Ana"), {{1, 0, 0}, {1, 0.1f, 0}, {1, 0.2f, 0}}, nullptr, {0.39f, 0.4f},
            QStringLiteral("center"));
  fx.build();
  fx.startCamera();
  ASSERT_TRUE(fx.show(frameOf(Qt::red)));
  EXPECT_EQ(fx.text(QStringLiteral("faceCount")), QStringLiteral("Rostos detectados: 1"));
  EXPECT_EQ(fx.text(QStringLiteral("quality")), QStringLiteral("Qualidade da captura: 87%"));
  // The scripted yaw of 0.1234 is shown signed with two decimals; the detector sets no pitch, so a
  // dash stands in its place.
  EXPECT_EQ(fx.text(QStringLiteral("angles")), QStringLiteral("Yaw: +0.12  Pitch: —"));
  EXPECT_TRUE(fx.enabled(QStringLiteral("captureSample")));
  EXPECT_TRUE(fx.enabled(QStringLiteral("identify")));
  const auto all = fx.labels();
  EXPECT_TRUE(all.contains(QStringLiteral("3 amostras")));
  EXPECT_TRUE(all.contains(QStringLiteral("1 de 3 amostras com qualidade baixa")));
  EXPECT_TRUE(std::any_of(all.begin(), all.end(),
                          [](const QString& s) { return s.startsWith(QStringLiteral("1/9 poses · 3 amostras")); }));

  // A guided flow on screen closes the doors to another one.
  fx.phase.set(FaceLabOverlayPhase::onboarding);
  // The phase change reaches the view through the event loop, so events are run before the buttons
  // are read.
  QCoreApplication::processEvents();
  EXPECT_FALSE(fx.enabled(QStringLiteral("openOnboarding")));
  EXPECT_FALSE(fx.enabled(QStringLiteral("addIdentity")));
  EXPECT_FALSE(fx.enabled(QStringLiteral("recapture_Ana")));
  fx.phase.set(FaceLabOverlayPhase::closed);
  QCoreApplication::processEvents();
  EXPECT_TRUE(fx.enabled(QStringLiteral("recapture_Ana")));

  // Deleting asks first; "no" keeps the face.
  auto* trash = fx.find<QToolButton>(QStringLiteral("delete_Ana"));
  // No answer is scripted yet, so the fixture says "no" and the identity must survive the click.
  trash->click();
  ASSERT_EQ(fx.questions.size(), 1u);
  EXPECT_TRUE(fx.questions.front().contains(QStringLiteral("\"Ana\"")));
  EXPECT_EQ(fx.store.identities()->size(), 1u);
  fx.answers = {true};
  fx.view->refresh();
  // Looked up again after the refresh, so the test does not rely on the earlier button still being
  // there.
  fx.find<QToolButton>(QStringLiteral("delete_Ana"))->click();
  EXPECT_TRUE(fx.store.identities()->empty());

  // Typing goes to the controller; leaving the tab stops the camera.
  auto* name = fx.find<QLineEdit>(QStringLiteral("enrollName"));
  name->setFocus();
  // Sends real key events through the line edit, which checks the path from widget to controller
  // and not just a setter.
  QTest::keyClicks(name, QStringLiteral("Bia"));
  EXPECT_EQ(fx.lab->enrollName(), QStringLiteral("Bia"));
  fx.view->hide();
  EXPECT_FALSE(fx.lab->camera().isRunning().value());
  EXPECT_EQ(fx.lastLog(), QStringLiteral("Câmera desligada."));
}

// The read-outs are refreshed on every camera frame: a frame that changes
// nothing they show restyles nothing (a style sheet set again repolishes its
// widget and lays the page out anew), with a face and without one.
TEST(FaceLabView, ARefreshThatChangesNothingRestylesNothing) {
  ViewFixture fx;
  fx.unlock();
  fx.build();
  // Counts style changes without swallowing them: returning false lets each event go on to its
  // receiver.
  struct StyleChanges : QObject {
    int count = 0;
    bool eventFilter(QObject*, QEvent* e) override {
      if (e->type() == QEvent::StyleChange) ++count;
      return false;
    }
  } changes;
  auto restyled = [&] {
    // This first refresh settles changes still pending from the test's own steps; the count is
    // then cleared and only the second refresh is measured.
    fx.view->refresh();
    QCoreApplication::processEvents();
    changes.count = 0;
    // Installed on the application, the filter sees events for widgets anywhere in the view. It is
    // removed before returning so that the steps between two measurements are not counted.
    qApp->installEventFilter(&changes);
    fx.view->refresh();
    QCoreApplication::processEvents();
    qApp->removeEventFilter(&changes);
    return changes.count;
  };
  EXPECT_EQ(restyled(), 0);
  fx.startCamera();
  ASSERT_TRUE(fx.show(frameOf(Qt::red)));
  EXPECT_EQ(restyled(), 0);
  // Guards against passing for the wrong reason: the quality text must really have been updated by
  // the frame.
  EXPECT_EQ(fx.text(QStringLiteral("quality")), QStringLiteral("Qualidade da captura: 87%"));
}

TEST(FaceLabView, IdentificationAndCalibrationWithUsar) {
  ViewFixture fx;
  fx.unlock();
  fx.enroll(QStringLiteral("Ana"), {{1, 0, 0}});
  fx.build();
  EXPECT_FALSE(fx.enabled(QStringLiteral("calibrationRow")));
  fx.startCamera();
  auto identify = [&](float similarity) {
    // Builds a unit vector whose cosine with Ana's (1, 0, 0) is exactly the wanted similarity: 0.5
    // gives (0.5, 0.866, 0). It is set before the frame is shown so that the new face is measured
    // with it.
    fx.embedder->set({similarity, std::sqrt(1 - similarity * similarity), 0});
    ASSERT_TRUE(fx.show(frameOf(Qt::red)));
    fx.view->refresh();
    fx.find<QPushButton>(QStringLiteral("identify"))->click();
  };
  identify(0.5f);
  // Ana has a single sample, so the centroid and the best sample are the same vector and both
  // scores read 0.500.
  EXPECT_TRUE(fx.text(QStringLiteral("verdict")).contains(QStringLiteral("Mais próximo: Ana — centroid 0.500, máx. 0.500")));
  EXPECT_TRUE(fx.text(QStringLiteral("verdict")).contains(QStringLiteral("NÃO RECONHECIDO")));
  EXPECT_TRUE(fx.enabled(QStringLiteral("markImpostor")));
  // A result can be marked by now, but no calibration sample exists yet, so there is nothing to
  // clear.
  EXPECT_FALSE(fx.enabled(QStringLiteral("clearCalibration")));

  fx.find<QPushButton>(QStringLiteral("markImpostor"))->click();
  EXPECT_TRUE(fx.visible(QStringLiteral("calibrationChart")));
  EXPECT_TRUE(fx.visible(QStringLiteral("suggestionHint")));
  identify(0.614f);
  fx.find<QPushButton>(QStringLiteral("markGenuine"))->click();
  // Halfway between the impostor at 0.500 and the genuine sample at 0.614: (0.500 + 0.614) / 2 =
  // 0.557. The impostor scored lower than the genuine face, so no overlap is reported below.
  EXPECT_EQ(fx.text(QStringLiteral("suggestion")), QStringLiteral("Limite sugerido: 0.557"));
  EXPECT_FALSE(fx.visible(QStringLiteral("overlapWarning")));
  fx.find<QPushButton>(QStringLiteral("useSuggestion"))->click();
  // The label rounds to two decimals, while the chart keeps 0.557 and the slider counts in
  // thousandths, so it stands at 557.
  EXPECT_EQ(fx.text(QStringLiteral("thresholdLabel")), QStringLiteral("Limite: 0.56"));
  auto* chart = static_cast<CalibrationChart*>(fx.find(QStringLiteral("calibrationChart")));
  EXPECT_NEAR(chart->threshold(), 0.557, 1e-6);
  EXPECT_EQ(fx.find<QSlider>(QStringLiteral("thresholdSlider"))->value(), 557);
  // The x axis stays −1…1 whatever the points.
  EXPECT_NEAR(chart->xFor(0), chart->plotRect().center().x(), 1e-9);

  // 0.61 lies above the new limit of 0.557, so the verdict changes from the nearest face to a best
  // match.
  identify(0.61f);
  EXPECT_TRUE(fx.text(QStringLiteral("verdict")).contains(QStringLiteral("Melhor resultado: Ana")));
  EXPECT_TRUE(fx.text(QStringLiteral("verdict")).contains(QStringLiteral("RECONHECIDO")));
  // With samples but no results the clear stays reachable.
  fx.find<QPushButton>(QStringLiteral("clearCalibration"))->click();
  EXPECT_FALSE(fx.visible(QStringLiteral("calibrationChart")));
  // Clearing removes the samples from the chart but leaves the earlier entry in the log.
  EXPECT_TRUE(fx.find<QPlainTextEdit>(QStringLiteral("log"))->toPlainText().contains(QStringLiteral("Calibração: amostra genuína registrada em 0.614.")));

  // Leaves a picture of the page in the working directory for looking at by eye; the test does not
  // depend on it.
  fx.view->grab().save(QStringLiteral("face-lab-view.png"));
}

TEST(FaceLabView, DecisionLabels) {
  // Without a cue the label speaks of automatic confirmation; with one, it names the cue that
  // decided.
  EXPECT_EQ(FaceLabView::decisionLabel(LivenessDecision::confirmed()),
            QStringLiteral("Real — confirmado automaticamente (modo Leve)"));
  EXPECT_EQ(FaceLabView::decisionLabel(LivenessDecision::confirmed(LivenessCue::blink)),
            QStringLiteral("Real — confirmado por Piscada"));
  EXPECT_EQ(FaceLabView::decisionLabel(LivenessDecision::denied(LivenessCue::deviceDetected)),
            QStringLiteral("Falso — rejeitado por Aparelho detectado"));
}

TEST(FaceLabPage, BuildsALabWhileShownAndStopsItWhenLeft) {
  LabFixture fx;
  // The page gets a function that makes the dependencies, not a finished lab, since it needs a new
  // set each time it is shown again. The page is declared after the fixture and so is destroyed
  // before the objects it borrows.
  FaceLabPage page(
      [&] {
        FaceLabController::Dependencies deps;
        deps.camera = std::make_unique<CameraManager>(fx.camera, [c = fx.camera] { return c->defaultDevice(); });
        deps.store = &fx.store;
        deps.pipeline = FaceVisionAdapters::recognizer(std::make_shared<FaceRecognitionPipeline>(fx.embedder, std::nullopt));
        deps.detect = fx.detector();
        return deps;
      },
      {});
  page.show();
  EXPECT_FALSE(page.controller());  // the placeholder comes first
  ASSERT_TRUE(zazur::test::waitUntil([&] { return page.controller() != nullptr; }));
  FaceLabController* first = page.controller();
  bool started = false;
  first->startCamera([&] { started = true; });
  ASSERT_TRUE(zazur::test::waitUntil([&] { return started; }));
  EXPECT_TRUE(first->camera().isRunning().value());
  page.hide();
  // The lab is gone as soon as the page is hidden, so the pointer in first must not be used from
  // here on.
  EXPECT_FALSE(page.controller());
  // The stop reaches the camera some time after the controller has gone, so it is waited for in
  // the record of the first capture.
  EXPECT_TRUE(zazur::test::waitUntil([&] { return fx.camera->record(0)->stops >= 1; }));
  page.show();
  ASSERT_TRUE(zazur::test::waitUntil([&] { return page.controller() != nullptr; }));
  // A lab kept from before would also hold the lines logged when its camera was started.
  EXPECT_EQ(page.controller()->logLines().size(), 1u);  // a fresh lab
}

// In the settings window's tab, the lab gets the page's whole area: its
// content fits (no button cut at the right edge) and it wears the window's
// appearance, light or dark.
TEST(FaceLabView, InTheSettingsTabItFitsAndFollowsTheAppearance) {
  // Each round builds its own lab, settings and window, so nothing carries over from the light
  // round to the dark one.
  for (const bool dark : {false, true}) {
    SCOPED_TRACE(dark ? "dark" : "light");
    LabFixture f;
    f.make();
    zazur::platform::InMemoryUserDefaults defaults;
    VizelSettings settings{defaults};
    settings.setHasCompletedOnboarding(true);
    SimulatedFaceCredentials credentials;
    SimulatedFaceRoster roster{&credentials};
    FaceUnlockHost host;
    // The window supplies the parent for the view. The lab belongs to f, declared before the
    // window, and therefore outlives the view that refers to it.
    host.faceLabPage = [&f](QWidget* parent) -> QWidget* { return new FaceLabView(*f.lab, parent); };
    FaceSettingsEnvironment env(settings, credentials, roster, host);
    // The debug section is revealed before its tab is selected below.
    env.revealDebugSection();
    zazur::ManualClock clock;
    FaceSettingsWindow window(env, dark, clock);
    window.select(SettingsTab::debugFaceLab);
    window.show();
    QWidget* view = nullptr;  // (the view has no meta-object of its own: found by name)
    ASSERT_TRUE(zazur::test::waitUntil([&] {
      for (auto* v : window.findChildren<QWidget*>(QStringLiteral("faceLabView")))
        if (v->isVisible() && v->width() > 0) view = v;
      return view != nullptr;
    }));
    QCoreApplication::processEvents();
    auto* scroll = view->findChild<QScrollArea*>();
    ASSERT_TRUE(scroll && scroll->widget());
    // If the content's minimum width were larger than the viewport, part of it would lie beyond
    // the right edge.
    EXPECT_LE(scroll->widget()->minimumSizeHint().width(), scroll->viewport()->width());
    // Allows one pixel of difference from the window's width.
    EXPECT_GE(view->width(), FaceSettingsWindow::windowWidth - 1);
    for (auto* button : view->findChildren<QPushButton*>()) {
      // Hidden buttons are passed over, since their geometry says nothing about what the user
      // sees.
      if (!button->isVisibleTo(view)) continue;
      SCOPED_TRACE(button->text().toStdString());
      // A button's position is relative to its own parent, so it is mapped to the viewport before
      // being compared with the viewport's edge.
      const QRect inView(button->mapTo(scroll->viewport(), QPoint(0, 0)), button->size());
      EXPECT_LE(inView.right(), scroll->viewport()->width());
      // A button narrower than its minimum hint would have its text cut, even while lying inside
      // the viewport.
      EXPECT_GE(button->width(), button->minimumSizeHint().width());
    }
    // Text light on dark, dark on light; the backdrop is the window's own.
    const QPalette& pal = view->palette();
    // Lightness runs from 0 to 255, with 128 taken as the middle. Comparing the result with dark
    // checks both rounds in one line: text must be light exactly when the appearance is dark, and
    // buttons the other way round.
    EXPECT_EQ(pal.color(QPalette::WindowText).lightness() > 128, dark);
    EXPECT_EQ(pal.color(QPalette::Button).lightness() > 128, !dark);
    // Alpha 0 makes the view's background colour fully transparent, which lets the window behind
    // it show through.
    EXPECT_EQ(pal.color(QPalette::Window).alpha(), 0);
  }
}
