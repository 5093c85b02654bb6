/*
 * Follows camera frames through the lab controller: a frame is analysed, one at a time, into
 * detected faces, a current result and a liveness state, and captureSample(), recognize() and
 * recordCalibrationSample() then work from those. LabFixture supplies the camera, embedder,
 * identity store and owner prompt; with its scripted analysis a red frame holds a face, a blue one
 * none, and a green one fails. The camera must run before a frame is shown, the store must be
 * unlocked before it is written, and recognize() must precede a calibration mark. Log lines are
 * compared with their Portuguese text, so rewording a message means changing it here as well.
 */
#include "FaceLabTestSupport.h"
#include "FaceTestSupport.h"

#include <QCoreApplication>
#include <QRegularExpression>
#include <QThread>
#include <QThreadPool>

#include <gtest/gtest.h>

using namespace vizel;
using vizel::test::frameOf;
using vizel::test::LabFixture;
using vizel::test::SettableEmbedder;
using zazur::platform::OwnerAuthenticationOutcome;

namespace {
// Starts the camera and one frame's analysis, held until fx.release().
bool analyseOneHeldFrame(LabFixture& fx) {
  // The hold is set before the frame goes out, so the analysis cannot finish before the caller has
  // done its part.
  fx.startCamera();
  fx.hold();
  // Delivery is retried until the camera accepts a frame, which sends out exactly one. The wait
  // for detectCalls then shows that its analysis has really begun, not just that the frame was
  // handed over.
  return zazur::test::waitUntil([&] { return fx.camera->deliver(frameOf(Qt::red)); }) &&
         zazur::test::waitUntil([&] { return fx.detectCalls.load() == 1; });
}
}  // namespace

TEST(FaceLabController, LogNamesTheEmbedderAndKeepsTheNewest200TimedLines) {
  LabFixture fx;
  auto& lab = fx.make();
  ASSERT_EQ(lab.logLines().size(), 1u);
  EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\[\\d\\d:\\d\\d:\\d\\d\\] Usando Teste lab-test-v1\\.$"))
                  .match(lab.logLines().front())
                  .hasMatch())
      << lab.logLines().front().toStdString();
  // One line from the start plus 200 resets makes 201, one above the limit, so the embedder's line
  // is the one dropped and a reset line moves to the front.
  for (int i = 0; i < 200; ++i) lab.resetLiveness();
  ASSERT_EQ(lab.logLines().size(), 200u);
  EXPECT_TRUE(lab.logLines().front().endsWith(QStringLiteral("Pistas de detecção de vida zeradas.")));

  // The fallback names its reason.
  LabFixture fb;
  // The embedder is the same as before; the reason passed along with it is what makes the pipeline
  // count as a fallback.
  auto& fallback = fb.make(std::make_shared<FaceRecognitionPipeline>(fb.embedder, QStringLiteral("sem arquivo")));
  EXPECT_EQ(fb.lastLog(), QStringLiteral("ArcFace indisponível (sem arquivo) — usando o Vision Feature Print no lugar."));
  (void)fallback;
}

// Without the face code's library the lab opens, says why and shows every
// frame's failure; nothing is captured.
TEST(FaceLabController, WithoutTheVisionLibraryTheLabSaysWhyOnEveryFrame) {
  LabFixture fx;
  const QString reason = QStringLiteral("a biblioteca libvizel-vision.so não pôde ser carregada: não encontrada");
  auto& lab = fx.makeWith(FaceVisionLibrary::unavailableRecognizer(reason));
  EXPECT_EQ(fx.lastLog(), QStringLiteral("Reconhecimento de rosto indisponível (") + reason + QStringLiteral(")."));
  EXPECT_TRUE(lab.pipeline().usingFallbackEmbedder());
  fx.startCamera();
  ASSERT_TRUE(fx.show(frameOf(Qt::red)));
  EXPECT_FALSE(lab.currentResult());
  EXPECT_EQ(fx.lastLog(), QStringLiteral("Erro na detecção: ") + reason);
  // The store is unlocked and a name is given, so the missing face is the one thing left to stop
  // the capture.
  fx.unlock();
  lab.setEnrollName(QStringLiteral("Ana"));
  lab.captureSample();
  EXPECT_TRUE(fx.store.identities()->empty());
}

TEST(FaceLabController, FramesFeedTheReadoutsAndFailuresKeepTheLivenessState) {
  LabFixture fx;
  auto& lab = fx.make();
  // Stopping is allowed before the camera was ever started, and it is logged like a normal stop.
  lab.stop();  // a camera that never ran
  EXPECT_EQ(fx.lastLog(), QStringLiteral("Câmera desligada."));
  fx.startCamera();
  EXPECT_EQ(fx.lastLog(), QStringLiteral("Câmera ligada."));

  ASSERT_TRUE(fx.show(frameOf(Qt::red)));
  ASSERT_EQ(lab.detectedFaces().size(), 1u);
  ASSERT_TRUE(lab.currentResult());
  EXPECT_EQ(lab.detectedFaces().front(), lab.currentResult()->face);
  EXPECT_EQ(lab.currentLiveness().frameCount, 1);
  ASSERT_TRUE(lab.lastLivenessFrame());
  // The crop of a face inside the frame reaches the glare cue.
  EXPECT_TRUE(lab.lastLivenessFrame()->glare);

  // A mode change in the middle of a window does not reset the analyzer.
  lab.setLivenessMode(LivenessMode::light);
  lab.setLivenessCue(LivenessCue::blink, false);
  ASSERT_TRUE(fx.show(frameOf(Qt::red)));
  // The count goes on from 1 to 2, which shows that the new mode and the switched-off cue took
  // effect without starting a new window.
  EXPECT_EQ(lab.currentLiveness().frameCount, 2);
  EXPECT_EQ(lab.currentLiveness().mode, LivenessMode::light);
  // Copies taken for comparison after the next frame, which must leave the liveness state and the
  // log as they are.
  const auto liveness = lab.currentLiveness();
  const auto frame = lab.lastLivenessFrame();
  const auto logSize = lab.logLines().size();

  // No face: cleared, nothing logged, liveness kept.
  ASSERT_TRUE(fx.show(frameOf(Qt::blue)));
  EXPECT_TRUE(lab.detectedFaces().empty());
  EXPECT_FALSE(lab.currentResult());
  EXPECT_EQ(lab.logLines().size(), logSize);
  EXPECT_EQ(lab.currentLiveness(), liveness);
  EXPECT_EQ(lab.lastLivenessFrame(), frame);

  // A detector failure is logged with its prefix; liveness still kept.
  ASSERT_TRUE(fx.show(frameOf(Qt::red)));
  // The red frame before this one brings a result back and raises the count to 3, so the failure
  // has something to clear and the count something to keep.
  ASSERT_TRUE(fx.show(frameOf(Qt::green)));
  EXPECT_FALSE(lab.currentResult());
  EXPECT_EQ(fx.lastLog(), QStringLiteral("Erro na detecção: modelo de detecção falhou"));
  EXPECT_EQ(lab.currentLiveness().frameCount, 3);

  lab.resetLiveness();
  EXPECT_EQ(lab.currentLiveness(), LivenessSnapshot::empty());
  EXPECT_EQ(lab.currentGeometry(), GeometryLivenessResult::empty());
  EXPECT_TRUE(lab.lastLivenessFrame());  // left for the raw read-out

  ASSERT_TRUE(fx.show(frameOf(Qt::red)));
  // Unlike resetLiveness() above, which leaves the last raw frame in place, stop() clears that as
  // well, along with the face and the result.
  lab.stop();
  EXPECT_FALSE(lab.camera().isRunning().value());
  EXPECT_TRUE(lab.detectedFaces().empty());
  EXPECT_FALSE(lab.currentResult());
  EXPECT_FALSE(lab.lastLivenessFrame());
  EXPECT_EQ(lab.currentLiveness(), LivenessSnapshot::empty());
}

// Frames are dropped instead of queued while one is being analysed, so the readouts do not fall
// behind the camera. Three frames are delivered here, and just the first is analysed.
TEST(FaceLabController, FramesArrivingWhileOneIsInFlightAreDropped) {
  LabFixture fx;
  auto& lab = fx.make();
  ASSERT_TRUE(analyseOneHeldFrame(fx));
  // Two more frames are published while the first is analysed.
  for (int i = 0; i < 2; ++i) {
    // The id is noted first because an accepted delivery does not yet mean publication: waiting
    // for it to change makes sure the controller had the chance to see the frame and turn it down.
    const auto before = lab.camera().currentFrame().value()->id;
    ASSERT_TRUE(zazur::test::waitUntil([&] { return fx.camera->deliver(frameOf(Qt::red)); }));
    ASSERT_TRUE(zazur::test::waitUntil([&] { return lab.camera().currentFrame().value()->id != before; }));
  }
  EXPECT_TRUE(lab.isProcessingFrame());
  fx.release();
  ASSERT_TRUE(zazur::test::waitUntil([&] { return !lab.isProcessingFrame(); }));
  // Extra turns of the event loop, so that an analysis wrongly queued for a dropped frame would
  // start and raise the counts below.
  for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
  EXPECT_EQ(fx.detectCalls.load(), 1);
  EXPECT_EQ(lab.currentLiveness().frameCount, 1);
  // The next frame is processed normally.
  ASSERT_TRUE(fx.show(frameOf(Qt::red)));
  EXPECT_EQ(lab.currentLiveness().frameCount, 2);
}

// "Parar" while a frame is being analysed: its face never shows afterwards.
TEST(FaceLabController, AFrameInFlightAtStopIsNeverShown) {
  LabFixture fx;
  auto& lab = fx.make();
  ASSERT_TRUE(analyseOneHeldFrame(fx));
  // The stop has to come before the release: the answer then arrives at a lab that has already
  // cleared its readouts, and must not fill them again.
  lab.stop();
  fx.release();
  // Long enough for the analysis to end and its answer to come back.
  for (int i = 0; i < 50; ++i) {
    // The answer comes back through this thread's event loop, so sleeping alone would not bring it
    // in.
    QCoreApplication::processEvents();
    QThread::msleep(2);
  }
  // Waits for the pool's remaining work, after which the last turns of the event loop hand over
  // whatever it posted.
  QThreadPool::globalInstance()->waitForDone();
  for (int i = 0; i < 10; ++i) QCoreApplication::processEvents();
  EXPECT_TRUE(lab.detectedFaces().empty());
  EXPECT_FALSE(lab.currentResult());
  EXPECT_EQ(lab.currentLiveness(), LivenessSnapshot::empty());
  // The in-flight mark must be cleared although the answer was thrown away. If it stayed set,
  // every frame after the restart would be dropped.
  EXPECT_FALSE(lab.isProcessingFrame());

  // Started again, frames are analysed as before.
  fx.startCamera();
  ASSERT_TRUE(fx.show(frameOf(Qt::red)));
  EXPECT_EQ(lab.detectedFaces().size(), 1u);
}

// The checks come in a fixed order: a face, then a name, then the owner's approval. A capture
// stopped by one of the first two costs no prompt, which the call count of 2 further down
// confirms: one cancelled, one approved.
TEST(FaceLabController, CaptureAsksTheOwnerOnceAndStoresTheTrimmedName) {
  LabFixture fx;
  fx.unlock();
  auto& lab = fx.make();
  lab.captureSample();
  EXPECT_EQ(fx.lastLog(), QStringLiteral("Nenhum rosto detectado — não dá para capturar uma amostra."));
  fx.startCamera();
  ASSERT_TRUE(fx.show(frameOf(Qt::red)));
  // Spaces, a tab and a line break count as no name, since the name is trimmed before it is
  // checked.
  lab.setEnrollName(QStringLiteral(" \n\t "));
  lab.captureSample();
  EXPECT_EQ(fx.lastLog(), QStringLiteral("Digite um nome antes de capturar uma amostra."));

  lab.setEnrollName(QStringLiteral("  Ana "));
  // The answer is queued before the capture that will ask for it. A cancelled prompt saves nothing
  // and is not remembered, so the next capture asks again.
  fx.owner->push(OwnerAuthenticationOutcome::cancelled);
  lab.captureSample();
  ASSERT_TRUE(zazur::test::waitUntil([&] { return fx.lastLog().startsWith(QStringLiteral("Amostra não salva")); }));
  EXPECT_TRUE(fx.store.identities()->empty());

  fx.owner->push(OwnerAuthenticationOutcome::approved);
  lab.captureSample();
  ASSERT_TRUE(zazur::test::waitUntil([&] { return !fx.store.identities()->empty(); }));
  EXPECT_EQ(fx.store.identities()->front().name, QStringLiteral("Ana"));
  EXPECT_EQ(fx.lastLog(), QStringLiteral("Amostra capturada para \"Ana\" (3 dimensões, recorte com margem (sem "
                                         "alinhamento), qualidade 87%)."));
  EXPECT_EQ(fx.owner->reasons().back(), QStringLiteral("salvar uma amostra do rosto pelo Face Lab"));

  // Another name in the same lab session: the owner is not asked again; no
  // quality shows the dash.
  fx.faceQuality.reset();
  // Quality belongs to the analysed result, so another frame has to be shown before the missing
  // value can reach the log.
  ASSERT_TRUE(fx.show(frameOf(Qt::red)));
  lab.setEnrollName(QStringLiteral("Bia"));
  lab.captureSample();
  EXPECT_EQ(fx.owner->callCount(), 2);
  EXPECT_TRUE(fx.lastLog().endsWith(QStringLiteral("qualidade —).")));
  EXPECT_EQ(fx.store.identities()->size(), 2u);
}

TEST(FaceLabController, AnExistingNameIsAskedAboutAndAStaleOneIsNeverOverwritten) {
  LabFixture fx;
  fx.unlock();
  // Carries another model identifier, which makes the identity enrolled with it stale for the
  // lab's own embedder.
  SettableEmbedder older(QStringLiteral("older-model"));
  fx.enroll(QStringLiteral("Ana"), {{1, 0, 0}});
  fx.enroll(QStringLiteral("Velho"), {{0, 1, 0}, {0, 1, 0.1f}}, &older, {}, QStringLiteral("center"));
  auto& lab = fx.make();
  fx.startCamera();
  // At a right angle to Ana's sample: (1, 0, 0) · (0, 0, 1) = 0, which is the 0.000 quoted in the
  // question below.
  fx.embedder->set({0, 0, 1});  // someone else
  ASSERT_TRUE(fx.show(frameOf(Qt::red)));
  fx.owner->push(OwnerAuthenticationOutcome::approved);

  std::vector<QString> questions;
  struct Case {
    bool hasConfirm;
    bool answer;
    std::size_t samplesAfter;
  };
  // Adding to an existing name needs an explicit yes. Without a callback, or with the answer no,
  // Ana keeps her 1 sample; with yes she has 2.
  for (const Case& c : {Case{false, false, 1}, Case{true, false, 1}, Case{true, true, 2}}) {
    // The lab keeps this callback beyond the loop's iteration, so the case is captured by value;
    // `questions` outlives the loop and can be captured by reference.
    lab.setConfirm(c.hasConfirm ? FaceLabController::Confirm([&, c](const QString& q) {
      questions.push_back(q);
      return c.answer;
    })
                                : FaceLabController::Confirm());
    lab.setEnrollName(QStringLiteral("Ana"));
    lab.captureSample();
    if (c.samplesAfter > 1)
      zazur::test::waitUntil([&] { return fx.store.identities()->front().samples.size() > 1; });
    else
      QCoreApplication::processEvents();
    EXPECT_EQ(fx.store.identities()->front().samples.size(), c.samplesAfter);
  }
  // Three captures but two questions: without a callback nothing is asked and the capture is
  // simply not made.
  ASSERT_EQ(questions.size(), 2u);
  EXPECT_TRUE(questions.front().contains(QStringLiteral("Semelhança com o cadastro: 0.000")));

  // The guided samples of an identity made with another model stay.
  lab.setConfirm([](const QString&) { return true; });
  lab.setEnrollName(QStringLiteral("Velho"));
  // The confirmation would say yes, yet the capture is refused before anything is written: samples
  // of two models in one identity could not be compared with each other. Both the samples and the
  // model identifier must stay.
  lab.captureSample();
  QCoreApplication::processEvents();
  EXPECT_EQ(fx.store.identities()->at(1).samples.size(), 2u);
  EXPECT_EQ(fx.store.identities()->at(1).modelIdentifier, QStringLiteral("older-model"));
  EXPECT_TRUE(fx.lastLog().startsWith(QStringLiteral("Amostra recusada")));
}

TEST(FaceLabController, ASaveFailureIsLoggedWithItsDescription) {
  LabFixture fx;  // session locked: the store refuses writes
  auto& lab = fx.make();
  fx.startCamera();
  ASSERT_TRUE(fx.show(frameOf(Qt::red)));
  lab.setEnrollName(QStringLiteral("Ana"));
  // The owner approves, so the failure that follows comes from the locked store and not from the
  // prompt.
  fx.owner->push(OwnerAuthenticationOutcome::approved);
  lab.captureSample();
  ASSERT_TRUE(zazur::test::waitUntil(
      [&] { return fx.lastLog().startsWith(QStringLiteral("Não foi possível salvar a amostra: ")); }));
  // A line longer than its prefix means that the error's description was not empty.
  EXPECT_GT(fx.lastLog().size(), QStringLiteral("Não foi possível salvar a amostra: ").size());
}

// Identities are ranked by centroid similarity, and then just the first one is judged, by the
// lower of its centroid and best-sample similarities. A failing or stale first place is not passed
// on to the second.
TEST(FaceLabController, IdentificationFollowsTheDecisionRule) {
  struct Case {
    const char* what;
    std::vector<float> live;
    double threshold;
    bool staleFirst;
    std::optional<QString> best;
    QString logEnd;
  };
  // With both components at about 0.707 the live vector has length 1 and points along (1, 1, 0),
  // the direction used in the figures below.
  const float c45 = std::sqrt(0.5f);
  // In the second case Ana leads with 0.816 but is judged by 0.632, below 0.7, so nobody is
  // recognised although Bia's 0.774 would pass. In the third the live vector equals the stale
  // sample: a perfect score that still does not count.
  const std::vector<Case> cases{
      {"top passes", {1, 0, 0}, 0.9, false, QStringLiteral("Bia"), QStringLiteral("-> RECONHECIDO")},
      {"top fails, second would pass", {c45, c45, 0}, 0.7, false, std::nullopt,
       QStringLiteral("-> não reconhecido")},
      {"stale top", {0, 0, 1}, 0.5, true, std::nullopt,
       QStringLiteral("-> não reconhecido [DESATUALIZADO — cadastre de novo com o modelo atual]")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    LabFixture fx;
    fx.unlock();
    SettableEmbedder older(QStringLiteral("older-model"));
    // Against (1, 1, 0): Ana's centroid 0.816 ranks first but her best sample
    // reaches only 0.632; Bia's single sample gives 0.774 on both measures.
    fx.enroll(QStringLiteral("Ana"), {{1, 0, 0.5f}, {0, 1, 0.5f}});
    fx.enroll(QStringLiteral("Bia"), {{1, 0.1f, 0}});
    if (c.staleFirst) fx.enroll(QStringLiteral("Velho"), {{0, 0, 1}}, &older);
    ASSERT_TRUE(fx.store.setEnabled(false, fx.store.identities()->front().id));  // disabled still counts
    auto& lab = fx.make();
    fx.startCamera();
    fx.embedder->set(c.live);
    ASSERT_TRUE(fx.show(frameOf(Qt::red)));
    lab.setThreshold(c.threshold);
    lab.recognize();
    // Every enrolled identity is listed, including the disabled one and the stale one; the
    // decision shows in bestMatch() and not in the list's length.
    ASSERT_EQ(lab.recognitionResults().size(), c.staleFirst ? 3u : 2u);
    EXPECT_EQ(lab.recognitionResults().front().isStale, c.staleFirst);
    EXPECT_EQ(lab.bestMatch() ? std::optional(lab.bestMatch()->name) : std::optional<QString>(), c.best);
    EXPECT_TRUE(fx.lastLog().startsWith(QStringLiteral("Reconhecimento: melhor = ")));
    EXPECT_TRUE(fx.lastLog().endsWith(c.logEnd)) << fx.lastLog().toStdString();
  }
}

TEST(FaceLabController, IdentificationEdges) {
  LabFixture fx;
  fx.unlock();
  auto& lab = fx.make();
  lab.recognize();
  EXPECT_EQ(fx.lastLog(), QStringLiteral("Nenhum rosto detectado — não dá para reconhecer."));
  fx.startCamera();
  // A vector of length 1, since 0.36 + 0.64 = 1, so its similarity to the sample (1, 0, 0)
  // enrolled below is 0.6.
  fx.embedder->set({0.6f, 0.8f, 0});
  ASSERT_TRUE(fx.show(frameOf(Qt::red)));
  lab.recognize();
  EXPECT_EQ(fx.lastLog(), QStringLiteral("Nenhum rosto cadastrado ainda — capture uma amostra primeiro."));

  // A similarity exactly at the threshold passes.
  fx.enroll(QStringLiteral("Ana"), {{1, 0, 0}});
  // A cosine does not go below -1, so this threshold rejects nobody on similarity.
  lab.setThreshold(-1);
  lab.recognize();
  const auto& top = lab.recognitionResults().front();
  // Copied out because the next recognize() renews the list that `top` refers into. The computed
  // value is used instead of a literal 0.6, as rounding could put the two on different sides of
  // the threshold.
  const float similarity = std::min(top.centroidSimilarity, top.maxSampleSimilarity);
  EXPECT_NEAR(similarity, 0.6f, 1e-6);
  lab.setThreshold(double(similarity));
  lab.recognize();
  ASSERT_TRUE(lab.bestMatch());
  // The match and the list entry describe the same identity but carry separate ids, so they cannot
  // be paired by id.
  EXPECT_NE(lab.bestMatch()->id, lab.recognitionResults().front().id);
  // The next float above the similarity: the smallest possible step past it must already fail,
  // which fixes the comparison as "at least".
  lab.setThreshold(double(std::nextafter(similarity, 2.0f)));
  lab.recognize();
  EXPECT_FALSE(lab.bestMatch());
}

TEST(FaceLabController, CalibrationSuggestsTheMidpointAndReportsOverlap) {
  LabFixture fx;
  fx.unlock();
  fx.enroll(QStringLiteral("Ana"), {{1, 0, 0}});
  auto& lab = fx.make();
  // Nothing has been identified yet, so there is no similarity to record and the list stays empty.
  lab.recordCalibrationSample(true);
  EXPECT_EQ(fx.lastLog(), QStringLiteral("Nada para registrar — use Identificar primeiro."));
  EXPECT_TRUE(lab.calibrationSamples().empty());
  fx.startCamera();

  // Each point is one identification whose top similarity is the given one.
  auto mark = [&](float similarity, bool genuine) {
    // Completes the vector to length 1, so that its cosine with Ana's (1, 0, 0) is the given
    // similarity. The max() keeps a rounding error from putting a negative number under the root.
    const float rest = std::sqrt(std::max(0.0f, 1 - similarity * similarity));
    fx.embedder->set({similarity, rest, 0});
    // The embedder's new vector takes effect when a frame is analysed, so one has to be shown
    // before identifying.
    ASSERT_TRUE(fx.show(frameOf(Qt::red)));
    lab.recognize();
    lab.recordCalibrationSample(genuine);
  };
  mark(0.71f, true);
  // A suggestion needs marks of both kinds.
  EXPECT_FALSE(lab.suggestedThreshold());  // only genuine
  EXPECT_FALSE(lab.calibrationDistributionsOverlap());
  EXPECT_EQ(fx.lastLog(), QStringLiteral("Calibração: amostra genuína registrada em 0.710."));
  mark(0.64f, true);
  mark(0.69f, true);
  mark(0.31f, false);
  EXPECT_EQ(fx.lastLog(), QStringLiteral("Calibração: amostra de impostor registrada em 0.310."));
  mark(0.42f, false);
  ASSERT_TRUE(lab.suggestedThreshold());
  // Halfway between the lowest genuine mark and the highest impostor mark: (0.64 + 0.42) / 2 =
  // 0.53. The other marks have no influence.
  EXPECT_NEAR(*lab.suggestedThreshold(), 0.53f, 1e-5);
  EXPECT_FALSE(lab.calibrationDistributionsOverlap());
  mark(0.66f, false);
  // The impostor at 0.66 now lies above the genuine 0.64. A midpoint is still suggested, (0.64 +
  // 0.66) / 2 = 0.65, but no threshold separates the two groups any more, and the overlap says so.
  EXPECT_NEAR(*lab.suggestedThreshold(), 0.65f, 1e-5);
  EXPECT_TRUE(lab.calibrationDistributionsOverlap());

  // Lowest genuine equal to the highest impostor: overlap, that very value.
  lab.clearCalibrationSamples();
  mark(0.5f, true);
  lab.recordCalibrationSample(false);  // the same identification again
  ASSERT_EQ(lab.calibrationSamples().size(), 2u);
  EXPECT_NE(lab.calibrationSamples()[0].id, lab.calibrationSamples()[1].id);
  // Exact equality is right here, because the midpoint of a value with itself is that value.
  EXPECT_EQ(*lab.suggestedThreshold(), lab.calibrationSamples()[0].centroidSimilarity);
  EXPECT_TRUE(lab.calibrationDistributionsOverlap());
  // Results outlive the face.
  lab.stop();
  // stop() clears the current face but not the last identification, so it can still be marked.
  lab.recordCalibrationSample(true);
  EXPECT_EQ(lab.calibrationSamples().size(), 3u);
}

TEST(FaceLabController, LowQualityCountsOnlyPresentQualitiesBelowTheLimit) {
  FaceIdentity identity;
  for (auto q : {std::optional(0.39f), std::optional(0.4f), std::optional<float>()})
    identity.samples.push_back(FaceSample{{1}, std::nullopt, {}, q});
  // Just 0.39 counts. The limit of 0.4 itself is not low, and a sample without a quality is
  // unknown rather than bad.
  EXPECT_EQ(FaceLabController::lowQualityCount(identity), 1);
}

TEST(FaceLabController, HandOversStopTheCameraButKeepTheReadouts) {
  LabFixture fx;
  fx.unlock();
  fx.enroll(QStringLiteral("Ana"), {{1, 0, 0}});
  auto& lab = fx.make();
  fx.startCamera();
  ASSERT_TRUE(fx.show(frameOf(Qt::red)));
  // Handing over frees the camera for the guided flow, but unlike stop() it leaves the current
  // result on show.
  lab.startRecapture(fx.store.identities()->front());
  EXPECT_FALSE(lab.camera().isRunning().value());
  EXPECT_TRUE(lab.currentResult());
  EXPECT_EQ(fx.lastLog(), QStringLiteral("Cadastrando de novo, com guia, o rosto \"Ana\"."));
  lab.startAddIdentity();
  EXPECT_EQ(fx.lastLog(), QStringLiteral("Iniciando o cadastro guiado de um novo rosto."));
  lab.startFullOnboarding();
  EXPECT_EQ(fx.lastLog(), QStringLiteral("Abrindo a configuração inicial completa."));
  EXPECT_EQ(fx.recaptures + fx.additions + fx.onboardings, 3);

  lab.deleteIdentity(fx.store.identities()->front());
  EXPECT_EQ(fx.lastLog(), QStringLiteral("\"Ana\" apagado."));
  EXPECT_TRUE(fx.store.identities()->empty());
}

TEST(FaceLabController, SessionUnlockReloadsTheStoreOrShowsTheError) {
  LabFixture fx;
  auto& lab = fx.make();
  // A refusal goes to sessionError() and not into the log, and the store stays locked.
  fx.owner->push(OwnerAuthenticationOutcome::denied);
  const auto logSize = lab.logLines().size();
  bool done = false;
  lab.unlockSession([&] { done = true; });
  ASSERT_TRUE(zazur::test::waitUntil([&] { return done; }));
  EXPECT_TRUE(lab.sessionError());
  EXPECT_EQ(lab.logLines().size(), logSize);
  EXPECT_TRUE(fx.store.isLocked().value());

  fx.owner->push(OwnerAuthenticationOutcome::approved);
  done = false;
  lab.unlockSession([&] { done = true; });
  ASSERT_TRUE(zazur::test::waitUntil([&] { return done; }));
  // The successful attempt also has to clear the error left by the refused one.
  EXPECT_FALSE(lab.sessionError());
  EXPECT_FALSE(fx.store.isLocked().value());
  EXPECT_EQ(fx.lastLog(), QStringLiteral("Sessão liberada."));
  EXPECT_EQ(fx.owner->reasons().back(), QStringLiteral("usar o Face Lab"));
}

// The real detector, aligner and embedder: a face enrolled from one photo is
// recognised in another lighting of the same person, and a stranger is not.
TEST(FaceLabController, RealPipelineIdentifiesTheEnrolledFace) {
  REQUIRE_FACE_MODELS();
  const cv::Mat enrolled = test::yaleFace(0), sameLater = test::yaleFace(2);
  const cv::Mat stranger = test::photo(QStringLiteral("opencv4/html/227943776_1.jpg"));
  REQUIRE_PHOTO(enrolled);
  REQUIRE_PHOTO(stranger);
  LabFixture fx;
  fx.unlock();
  auto& lab = fx.make(std::make_shared<FaceRecognitionPipeline>(), /*scripted=*/false);
  ASSERT_FALSE(lab.pipeline().usingFallbackEmbedder()) << lab.pipeline().fallbackReason()->toStdString();
  fx.startCamera();
  // Waits for more than the new frame id: processing must have ended and left a result and a
  // liveness frame. Otherwise the checks after it could read the values of the photo shown before.
  auto showPhoto = [&](const cv::Mat& photo) {
    const auto before = lab.camera().currentFrame().value() ? lab.camera().currentFrame().value()->id : 0;
    ASSERT_TRUE(zazur::test::waitUntil([&] { return fx.camera->deliver(FaceImage::toQImage(photo)); }));
    ASSERT_TRUE(zazur::test::waitUntil([&] {
      const auto& f = lab.camera().currentFrame().value();
      return f && f->id != before && !lab.isProcessingFrame() && lab.currentResult() &&
             lab.lastLivenessFrame();
    }));
  };
  showPhoto(enrolled);
  EXPECT_EQ(lab.currentResult()->alignmentTier, AlignmentTier::fivePoint);
  EXPECT_EQ(lab.currentResult()->embedding.size(), 512u);
  lab.setEnrollName(QStringLiteral("Modelo"));
  // The one approval covers the only capture of this test.
  fx.owner->push(OwnerAuthenticationOutcome::approved);
  lab.captureSample();
  ASSERT_TRUE(zazur::test::waitUntil([&] { return !fx.store.identities()->empty(); }));

  showPhoto(sameLater);
  lab.recognize();
  ASSERT_TRUE(lab.bestMatch()) << fx.lastLog().toStdString();
  EXPECT_EQ(lab.bestMatch()->name, QStringLiteral("Modelo"));
  EXPECT_GT(lab.bestMatch()->centroidSimilarity, 0.8f);
  EXPECT_TRUE(fx.lastLog().contains(QStringLiteral("RECONHECIDO")));
  // Marks the identification just made as genuine. It must happen before the stranger is
  // identified, since a mark takes the latest results.
  lab.recordCalibrationSample(true);

  showPhoto(stranger);
  lab.recognize();
  EXPECT_FALSE(lab.bestMatch());
  // The enrolled identity is still listed for the stranger, with its low score; being listed does
  // not mean being recognised.
  ASSERT_EQ(lab.recognitionResults().size(), 1u);
  EXPECT_LT(lab.recognitionResults().front().centroidSimilarity, 0.4f);
  // The genuine mark lies above 0.8 and this one below 0.4, so the two groups stay apart and a
  // threshold can be suggested between them.
  lab.recordCalibrationSample(false);
  ASSERT_TRUE(lab.suggestedThreshold());
  EXPECT_FALSE(lab.calibrationDistributionsOverlap());
}
