/*
 * Runs the diagnostics lab. Camera frames are analysed one at a time on the global thread pool,
 * and the outcome returns to the main thread as the current face and liveness state, which
 * captureSample() and recognize() then read. Frame work carries a weak alive_ token and a run
 * number, so outcomes for a destroyed or stopped lab are dropped. Listeners learn of changes
 * through notify(), called directly or by way of log(). Calibration builds on recognize(): it
 * records the top score and derives a threshold from the collected samples.
 */
#include "VizelFaceID/lab/FaceLabController.h"

#include "VizelFaceID/credentials/SecureCredentialManager.h"

#include "core/shell/MainThread.h"

#include <QThreadPool>
#include <QTime>

#include <algorithm>
#include <utility>

namespace vizel {

QString alignmentTierLabel(AlignmentTier tier) {
  switch (tier) {
    case AlignmentTier::fivePoint: return QStringLiteral("5 pontos");
    case AlignmentTier::twoPoint: return QStringLiteral("2 pontos (só os olhos)");
    case AlignmentTier::paddedCrop: return QStringLiteral("recorte com margem (sem alinhamento)");
  }
  return {};
}

namespace {

QString quoted(const QString& s) { return QLatin1Char('"') + s + QLatin1Char('"'); }

// Rounds for display with a point as the decimal separator in any locale: 0.6789 with three
// decimals becomes 0.679.
QString fixed(double v, int decimals) { return QString::asprintf("%.*f", decimals, v); }

}  // namespace

FaceLabController::FaceLabController(Dependencies deps, QObject* parent)
    : QObject(parent),
      camera_(std::move(deps.camera)),
      store_(deps.store),
      pipeline_(deps.pipeline ? std::move(deps.pipeline) : FaceVisionLibrary::recognizer()),
      detect_(std::move(deps.detect)),
      credentials_(deps.credentials),
      owner_(std::move(deps.ownerAuthentication)),
      fullOnboarding_(std::move(deps.startFullOnboarding)),
      addIdentity_(std::move(deps.startAddIdentity)),
      recapture_(std::move(deps.startRecapture)),
      clock_(deps.clock ? *deps.clock : zazur::Clock::system()) {
  // The camera and the store are required, and the assertion is gone in release builds. The
  // pipeline, detector and clock have defaults, while a missing credential manager or owner check
  // is reported when it is needed.
  Q_ASSERT(camera_ && store_);
  if (!detect_) {
    // The shared finder is looked up on each call, so a failed load shows up as a detection error
    // of the frame and not as a failed construction.
    detect_ = [](const FacePicture& image) -> std::expected<std::vector<DetectedFace>, FaceDetectorError> {
      auto detector = FaceVisionLibrary::sharedFinder();
      if (!detector) return std::unexpected(detector.error());
      return (*detector)->detectFaces(image);
    };
  }
  observeFrames();
  std::weak_ptr<bool> alive = alive_;
  // The providers read the current fields on demand, so a changed setting applies without
  // rebuilding the analyzer. Once the token has expired they answer with fixed defaults and leave
  // the object alone.
  analyzer_.modeProvider = [this, alive] { return alive.lock() ? livenessMode_ : LivenessMode::heavy; };
  analyzer_.tuningProvider = [this, alive] {
    return alive.lock() ? livenessTuning_ : LivenessTuning::defaultTuning();
  };
  analyzer_.enabledCuesProvider = [this, alive] { return alive.lock() ? enabledLivenessCues_ : allLivenessCueSet(); };
  // Posted instead of run inside the store's delivery, so listeners refresh after the store has
  // finished its change.
  store_->isLocked().subscribe(this, [this](const bool&) { zazur::postToMain(this, [this] { notify(); }); });
  store_->identities().subscribe(this, [this](const auto&) { zazur::postToMain(this, [this] { notify(); }); });
  // Comes after the subscriptions, so the identities it loads reach them.
  store_->reloadIfUnlocked();
  if (!pipeline_->isAvailable())
    log(QStringLiteral("Reconhecimento de rosto indisponível (") +
        pipeline_->fallbackReason().value_or(QStringLiteral("motivo desconhecido")) + QStringLiteral(")."));
  else if (pipeline_->usingFallbackEmbedder())
    log(QStringLiteral("ArcFace indisponível (") +
        pipeline_->fallbackReason().value_or(QStringLiteral("motivo desconhecido")) +
        QStringLiteral(") — usando o Vision Feature Print no lugar."));
  else
    log(QStringLiteral("Usando ") + pipeline_->embedder().name() + QStringLiteral("."));
}

// Expires the token before the members are destroyed: a callback that fires during their teardown
// already finds the lab gone.
FaceLabController::~FaceLabController() { alive_.reset(); }

void FaceLabController::log(const QString& message) {
  const QString time = QTime::currentTime().toString(QStringLiteral("HH:mm:ss"));
  logLines_.push_back(QLatin1Char('[') + time + QStringLiteral("] ") + message);
  // Drops the oldest lines beyond the limit, so the log keeps the latest maxLogLines entries.
  if (logLines_.size() > maxLogLines)
    logLines_.erase(logLines_.begin(), logLines_.begin() + std::ptrdiff_t(logLines_.size() - maxLogLines));
  notify();
}

void FaceLabController::setLivenessMode(LivenessMode mode) {
  // An unchanged value returns without notify(), so a control that writes back what it was just
  // shown does not start another refresh. The setters below do the same.
  if (mode == livenessMode_) return;
  livenessMode_ = mode;
  notify();
}

void FaceLabController::setLivenessTuning(const LivenessTuning& tuning) {
  if (tuning == livenessTuning_) return;
  livenessTuning_ = tuning;
  notify();
}

void FaceLabController::setEnrollName(const QString& name) {
  if (name == enrollName_) return;
  enrollName_ = name;
  notify();
}

void FaceLabController::setThreshold(double threshold) {
  if (threshold == threshold_) return;
  threshold_ = threshold;
  notify();
}

// ---- camera and frames ----

void FaceLabController::startCamera(std::function<void()> done) {
  std::weak_ptr<bool> alive = alive_;
  // `done` runs after a failed start as well; the failure is found in errorMessage() and logged.
  // If the lab has gone meanwhile, `done` is not called.
  camera_->start([this, alive, done = std::move(done)] {
    if (!alive.lock()) return;
    if (const auto& error = camera_->errorMessage().value())
      log(*error);
    else
      log(QStringLiteral("Câmera ligada."));
    if (done) done();
  });
}

void FaceLabController::stop() {
  // A new run number makes an analysis still in flight stale, so its outcome is dropped before
  // apply(). apply() is where the busy flag is normally cleared, so it must be cleared here, or no
  // frame would be processed after a restart.
  ++run_;
  isProcessingFrame_ = false;
  camera_->stop();
  detectedFaces_.clear();
  currentResult_.reset();
  // Cues gathered in this run must not count toward the next. Recognition results and calibration
  // samples are kept.
  analyzer_.reset();
  currentLiveness_ = LivenessSnapshot::empty();
  currentGeometry_ = GeometryLivenessResult::empty();
  lastLivenessFrame_.reset();
  log(QStringLiteral("Câmera desligada."));
}

void FaceLabController::observeFrames() {
  // Every published frame asks for one attempt on a later turn of the event
  // loop; frames published before that attempt runs are skipped.
  std::weak_ptr<bool> alive = alive_;
  camera_->currentFrame().subscribe(this, [this, alive](const std::optional<CameraFrame>&) {
    if (!alive.lock() || processingScheduled_) return;
    processingScheduled_ = true;
    zazur::postToMain(this, [this] {
      // Cleared before the attempt, so a frame published from here on can schedule the next one.
      processingScheduled_ = false;
      processLatestFrame();
    });
  });
}

// Runs on a pool thread, so it works on its arguments and reads no field of the lab. The outcome
// ends in one of three ways: a value, noFace, or an error text. apply() logs the error but treats
// noFace as an ordinary frame without a face.
FaceLabController::FrameOutcome FaceLabController::analyse(const FaceRecognizer& pipeline,
                                                           const Detect& detect, const CameraFrame& frame,
                                                           double timestamp) {
  FrameOutcome out;
  const auto vision = FaceVisionLibrary::vision();
  if (!vision) {
    out.error = vision.error();
    return out;
  }
  const auto image = (*vision)->picture(frame.image);
  if (!image) {
    // A frame that gives no picture counts as one without a face, so it adds nothing to the log.
    out.noFace = true;
    return out;
  }
  auto faces = detect(*image);
  if (!faces) {
    out.error = faces.error().description();
    return out;
  }
  const auto face = (*vision)->selectDominantFace(*faces, std::nullopt);
  if (!face) {
    out.noFace = true;
    return out;
  }
  auto result = pipeline.recognize(*face, *image);
  if (!result) {
    // The error is a variant, and get_if gives null for its other alternatives. Only the
    // pipeline's own noFaceDetected is treated as an empty frame; the rest is reported as an
    // error.
    const auto* kind = std::get_if<FaceRecognitionPipelineError>(&result.error().error);
    if (kind && *kind == FaceRecognitionPipelineError::noFaceDetected)
      out.noFace = true;
    else
      out.error = result.error().description();
    return out;
  }
  // The crop follows the face box in the recognition result. This and the liveness features read
  // *result, so both come before it is moved into the outcome.
  const auto crop = CameraManager::faceCrop(frame, result->face.boundingBox);
  LivenessFrame liveness = (*vision)->livenessFeatures(*result, *image, crop, timestamp);
  out.value = std::pair(std::move(*result), std::move(liveness));
  return out;
}

void FaceLabController::processLatestFrame() {
  if (isProcessingFrame_) return;  // dropped
  const auto frame = camera_->currentFrame().value();
  if (!frame) return;
  isProcessingFrame_ = true;
  notify();
  std::weak_ptr<bool> alive = alive_;
  // Taken on the main thread when the frame is handed over, so waiting in the pool and the
  // analysis itself do not shift the liveness timing.
  const double timestamp = clock_.uptime();
  const std::uint64_t run = run_;
  // The job carries its own copies of the pipeline handle, the detector and the frame, and touches
  // the lab's fields only after it is back on the main thread.
  QThreadPool::globalInstance()->start(
      [pipeline = pipeline_, detect = detect_, frame = *frame, timestamp, alive, run, this]() mutable {
        auto outcome = analyse(*pipeline, detect, frame, timestamp);
        zazur::postToMain([alive, run, this, outcome = std::move(outcome)]() mutable {
          // Must come before the run check, which reads a field of the lab.
          if (!alive.lock()) return;  // the lab went away meanwhile
          if (run != run_) return;    // stopped meanwhile: the face is not shown
          apply(std::move(outcome));
        });
      });
}

void FaceLabController::apply(FrameOutcome outcome) {
  if (outcome.value) {
    auto& [result, liveness] = *outcome.value;
    // Copies the face before the result is moved away on the next line.
    detectedFaces_ = {result.face};
    currentResult_ = std::move(result);
    lastLivenessFrame_ = liveness;
    // observe() has to run first, since lastGeometry() reads what the analyzer has just worked
    // out.
    currentLiveness_ = analyzer_.observe(liveness);
    currentGeometry_ = analyzer_.lastGeometry();
  } else {
    // Without a face the liveness state stays as it was; only the face and its result are cleared,
    // which makes captureSample() and recognize() refuse.
    detectedFaces_.clear();
    currentResult_.reset();
    if (!outcome.noFace) log(QStringLiteral("Erro na detecção: ") + outcome.error);
  }
  // Frames that arrived during the analysis were not queued; the next published frame starts the
  // next attempt.
  isProcessingFrame_ = false;
  notify();
}

// ---- liveness controls and session ----

void FaceLabController::setLivenessCue(LivenessCue cue, bool enabled) {
  if (enabled)
    enabledLivenessCues_.insert(cue);
  else
    enabledLivenessCues_.erase(cue);
  notify();
}

// Starts the cues over while the camera keeps running. Unlike stop(), it leaves the current face
// and the last liveness frame in place.
void FaceLabController::resetLiveness() {
  analyzer_.reset();
  currentLiveness_ = LivenessSnapshot::empty();
  currentGeometry_ = GeometryLivenessResult::empty();
  log(QStringLiteral("Pistas de detecção de vida zeradas."));
}

void FaceLabController::unlockSession(std::function<void()> done) {
  // An earlier error is removed before the new request, so it is not shown while the owner is
  // being asked.
  if (sessionError_) {
    sessionError_.reset();
    notify();
  }
  if (!credentials_) {
    sessionError_ = QStringLiteral("A sessão de credenciais não está disponível.");
    notify();
    // `done` runs on this early exit too, so a caller waiting for it is not left hanging.
    if (done) done();
    return;
  }
  std::weak_ptr<bool> alive = alive_;
  credentials_->unlockSession(QStringLiteral("usar o Face Lab"),
                              [this, alive, done = std::move(done)](std::expected<void, CredentialError> outcome) {
                                if (!alive.lock()) return;
                                if (outcome) {
                                  // The faces are sealed under the session key, so they can be
                                  // read only now that the session is open.
                                  store_->reloadIfUnlocked();
                                  log(QStringLiteral("Sessão liberada."));
                                } else {
                                  sessionError_ = outcome.error().description();
                                  notify();
                                }
                                if (done) done();
                              });
}

// ---- capture, deletion, hand-overs ----

void FaceLabController::captureSample() {
  if (!currentResult_) {
    log(QStringLiteral("Nenhum rosto detectado — não dá para capturar uma amostra."));
    return;
  }
  // Surrounding blanks are dropped before the comparison, so " Ana " and "Ana" name the same
  // identity. The comparison itself is exact: "ana" would be another one.
  const QString name = enrollName_.trimmed();
  if (name.isEmpty()) {
    log(QStringLiteral("Digite um nome antes de capturar uma amostra."));
    return;
  }
  // The live values are taken now: the frame may change while the operator
  // answers a question.
  auto embedding = currentResult_->embedding;
  const auto quality = currentResult_->quality;
  const auto tier = currentResult_->alignmentTier;

  const auto& list = store_->identities().value();
  const auto existing =
      std::find_if(list.begin(), list.end(), [&](const FaceIdentity& i) { return i.name == name; });
  if (existing != list.end()) {
    // The store would replace the samples of an identity made with another
    // model by this one capture.
    if (isStale(*existing)) {
      log(QStringLiteral("Amostra recusada: ") + quoted(name) +
          QStringLiteral(" foi cadastrado com outro modelo, e uma só captura apagaria as amostras dele. "
                         "Use Cadastrar de novo ou outro nome."));
      return;
    }
    // Compares the live face with this one identity so that the operator can judge whether it is
    // the same person. Without a score the question shows a dash.
    const auto scores = pipeline_->score(embedding, {*existing});
    const QString similarity = scores.empty() ? QStringLiteral("—") : fixed(scores.front().centroidSimilarity, 3);
    const QString question = QStringLiteral("Já existe um rosto chamado ") + quoted(name) +
                             QStringLiteral(". Adicionar a amostra atual a ele? Semelhança com o cadastro: ") +
                             similarity +
                             QStringLiteral(". Se for outra pessoa, use outro nome.");
    // With no confirmation handler set the answer counts as no, so an existing identity does not
    // grow unasked.
    if (!confirm_ || !confirm_(question)) {
      log(QStringLiteral("Amostra não adicionada a ") + quoted(name) + QStringLiteral("."));
      return;
    }
  }
  // One approval by the owner covers the later captures in this lab, so the prompt does not return
  // for each sample.
  if (ownerConfirmed_) {
    storeSample(name, std::move(embedding), quality, tier);
    return;
  }
  if (!owner_) {
    log(QStringLiteral("Não foi possível salvar a amostra: a confirmação do dono não está disponível."));
    return;
  }
  // A capture asked for while the prompt is open is ignored, not queued.
  if (ownerPromptOpen_) return;
  ownerPromptOpen_ = true;
  std::weak_ptr<bool> alive = alive_;
  owner_->authenticate(
      QStringLiteral("salvar uma amostra do rosto pelo Face Lab"),
      [this, alive, name, embedding = std::move(embedding), quality,
       tier](zazur::platform::OwnerAuthenticationOutcome outcome) mutable {
        // Whichever thread delivers the outcome, the fields are touched only after this post to
        // the main thread. The sample travels along in the capture, so what is stored is the face
        // seen before the prompt.
        zazur::postToMain([this, alive, name, embedding = std::move(embedding), quality, tier, outcome]() mutable {
          if (!alive.lock()) return;
          // Cleared ahead of the outcome check, so a refusal leaves room for another try.
          ownerPromptOpen_ = false;
          if (outcome != zazur::platform::OwnerAuthenticationOutcome::approved) {
            log(QStringLiteral("Amostra não salva: o dono não confirmou."));
            return;
          }
          ownerConfirmed_ = true;
          storeSample(name, std::move(embedding), quality, tier);
        });
      });
}

void FaceLabController::storeSample(const QString& name, std::vector<float> embedding, std::optional<float> quality,
                                    AlignmentTier tier) {
  const auto dimensions = embedding.size();
  auto stored = store_->addSample(name, embedding, pipeline_->embedder(), std::nullopt, quality);
  if (!stored) {
    log(QStringLiteral("Não foi possível salvar a amostra: ") + stored.error().description());
    return;
  }
  // Quality is a fraction shown as a whole percentage: 0.83 becomes 83%, and a sample without one
  // shows a dash.
  const QString q = quality ? QString::asprintf("%.0f%%", double(*quality) * 100.0) : QStringLiteral("—");
  log(QStringLiteral("Amostra capturada para ") + quoted(name) + QStringLiteral(" (") + QString::number(dimensions) +
      QStringLiteral(" dimensões, ") + alignmentTierLabel(tier) + QStringLiteral(", qualidade ") + q +
      QStringLiteral(")."));
}

void FaceLabController::deleteIdentity(const FaceIdentity& identity) {
  if (auto removed = store_->remove(identity); !removed)
    log(QStringLiteral("Não foi possível apagar: ") + removed.error().description());
  else
    log(quoted(identity.name) + QStringLiteral(" apagado."));
}

void FaceLabController::startFullOnboarding() {
  // The camera stops before the hand-over, so the lab is not capturing when the guided flow
  // begins. The two hand-overs below keep the same order.
  camera_->stop();
  log(QStringLiteral("Abrindo a configuração inicial completa."));
  if (fullOnboarding_) fullOnboarding_();
}

void FaceLabController::startRecapture(const FaceIdentity& identity) {
  camera_->stop();
  log(QStringLiteral("Cadastrando de novo, com guia, o rosto ") + quoted(identity.name) + QStringLiteral("."));
  if (recapture_) recapture_(identity);
}

void FaceLabController::startAddIdentity() {
  camera_->stop();
  log(QStringLiteral("Iniciando o cadastro guiado de um novo rosto."));
  if (addIdentity_) addIdentity_();
}

// ---- identification and calibration ----

bool FaceLabController::isStale(const FaceIdentity& identity) const {
  // Embeddings of different models are not comparable, so an identity enrolled under another model
  // identifier counts as stale.
  return identity.modelIdentifier != pipeline_->embedder().modelIdentifier();
}

void FaceLabController::recognize() {
  // Shared by both early exits: old results are wiped, so recordCalibrationSample() cannot record
  // a score left over from an earlier face.
  auto clear = [this] {
    recognitionResults_.clear();
    bestMatch_.reset();
    notify();
  };
  if (!currentResult_) {
    log(QStringLiteral("Nenhum rosto detectado — não dá para reconhecer."));
    return clear();
  }
  const auto& identities = store_->identities().value();
  if (identities.empty()) {
    log(QStringLiteral("Nenhum rosto cadastrado ainda — capture uma amostra primeiro."));
    return clear();
  }
  const auto scores = pipeline_->score(currentResult_->embedding, identities);
  recognitionResults_.clear();
  for (const auto& s : scores)
    recognitionResults_.push_back(
        RecognitionResult{QUuid::createUuid(), s.identity.name, s.centroidSimilarity, s.maxSampleSimilarity,
                          isStale(s.identity)});
  // The threshold decides only the match; the list above keeps the scores whatever their height,
  // so the operator can see how far off a refused face was.
  const auto match = pipeline_->bestMatch(scores, float(threshold_));
  if (match)
    bestMatch_ = RecognitionResult{QUuid::createUuid(), match->identity.name, match->centroidSimilarity,
                                   match->maxSampleSimilarity, false};
  else
    bestMatch_.reset();
  notify();
  if (scores.empty()) return;
  // Takes the first score as the best, so this relies on score() returning the highest first.
  // recordCalibrationSample() relies on the same order.
  const auto& top = scores.front();
  log(QStringLiteral("Reconhecimento: melhor = ") + top.identity.name + QStringLiteral(" centroid=") +
      fixed(top.centroidSimilarity, 3) + QStringLiteral(" max=") + fixed(top.maxSampleSimilarity, 3) +
      QStringLiteral(" -> ") + (bestMatch_ ? QStringLiteral("RECONHECIDO") : QStringLiteral("não reconhecido")) +
      (isStale(top.identity) ? QStringLiteral(" [DESATUALIZADO — cadastre de novo com o modelo atual]") : QString()));
}

void FaceLabController::recordCalibrationSample(bool isGenuine) {
  if (recognitionResults_.empty()) {
    log(QStringLiteral("Nada para registrar — use Identificar primeiro."));
    return;
  }
  // Uses the centroid similarity of the last recognition, not of the live frame. Recording twice
  // without a new recognize() adds the same score twice.
  const float similarity = recognitionResults_.front().centroidSimilarity;
  calibrationSamples_.push_back(CalibrationSample{QUuid::createUuid(), similarity, isGenuine});
  log(QStringLiteral("Calibração: amostra ") + (isGenuine ? QStringLiteral("genuína") : QStringLiteral("de impostor")) +
      QStringLiteral(" registrada em ") + fixed(similarity, 3) + QStringLiteral("."));
}

void FaceLabController::clearCalibrationSamples() {
  calibrationSamples_.clear();
  notify();
}

namespace {

// The lowest genuine and the highest impostor similarity, the two values that border the gap
// between the groups. A group without samples leaves its value absent.
struct Extremes {
  std::optional<float> minGenuine, maxImpostor;
};

Extremes extremes(const std::vector<CalibrationSample>& samples) {
  Extremes e;
  // value_or() lets the first sample of a group stand as its own starting value. Genuine 0.71 and
  // 0.64 with impostor 0.30 and 0.42 give 0.64 and 0.42.
  for (const auto& s : samples) {
    if (s.isGenuine)
      e.minGenuine = std::min(e.minGenuine.value_or(s.centroidSimilarity), s.centroidSimilarity);
    else
      e.maxImpostor = std::max(e.maxImpostor.value_or(s.centroidSimilarity), s.centroidSimilarity);
  }
  return e;
}

}  // namespace

// Halfway between the two extremes: 0.64 and 0.42 give 0.53. Absent until both groups have a
// sample. A midpoint is returned for overlapping groups too, so it should be read together with
// calibrationDistributionsOverlap().
std::optional<float> FaceLabController::suggestedThreshold() const {
  const auto e = extremes(calibrationSamples_);
  if (!e.minGenuine || !e.maxImpostor) return std::nullopt;
  return (*e.minGenuine + *e.maxImpostor) * 0.5f;
}

bool FaceLabController::calibrationDistributionsOverlap() const {
  const auto e = extremes(calibrationSamples_);
  // Equal extremes count as overlap, since no threshold then parts the groups. Genuine 0.50 and
  // impostor 0.55 give true; with either group empty the answer is false.
  return e.minGenuine && e.maxImpostor && *e.minGenuine <= *e.maxImpostor;
}

// Counts the samples whose quality is known and under 0.4. A sample without a quality is left out,
// and so is one at exactly 0.4.
int FaceLabController::lowQualityCount(const FaceIdentity& identity) {
  return int(std::count_if(identity.samples.begin(), identity.samples.end(),
                           [](const FaceSample& s) { return s.quality && *s.quality < 0.4f; }));
}

}  // namespace vizel
