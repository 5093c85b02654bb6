/*
 * Decides when a locked screen should be scanned for a face, runs the scan and has the stored
 * password typed on a match. Bursts of lock-monitor changes become one evaluation, which may arm
 * the overlay or scan at once; Space and the overlay's own callback also lead to startScanCycle().
 * A cycle waits for both camera and models, then repeats windowStep(), analysed() and match()
 * until endWindow() records the outcome. The scan's state sits in cycle_, and the number taken
 * from scanGeneration_ lets late callbacks of a replaced cycle recognise themselves and return.
 */
#include "VizelFaceID/unlock/FaceUnlockCoordinator.h"

#include "core/shell/Log.h"

#include <cmath>

namespace vizel {

namespace {
const zazur::Logger& log() {
  static const zazur::Logger l("FaceUnlock", "com.orvel.vizel");
  return l;
}

// Compares box centres and ignores box size. From (0.5, 0.5) to (0.7, 0.7) is about 0.28, still
// the same face; to (0.75, 0.75) is about 0.35, another one.
bool sameFace(const QRectF& a, const QRectF& b) {
  const QPointF d = a.center() - b.center();
  return std::hypot(d.x(), d.y()) < FaceUnlockCoordinator::sameFaceDistance;
}
}  // namespace

using Phase = NotchOverlayController::Phase;

// What one scan has learned. Resetting cycle_ discards it whole, so no liveness or face position
// carries over into the next scan.
struct FaceUnlockCoordinator::Cycle {
  int generation = 0;
  bool animated = false;
  bool cameraUp = false;
  bool prepared = false;  // the analyzer's models are loaded
  bool started = false;   // both, and the window runs
  QDateTime deadline;
  bool livenessRequired = false;
  // Stays null when liveness is not required, and also when no factory is set; in the second case
  // `live` cannot become true.
  std::unique_ptr<LivenessJudge> judge;
  bool live = false;
  // Keeps the 20 ms poll from analysing the same picture twice.
  std::optional<std::uint64_t> lastFrame;
  // The face box of the last analysed frame, empty when that frame showed no face.
  std::optional<QRectF> preferNear;
  // Uptime at the first mismatch of the current run; a match or a frame without a face clears it.
  std::optional<double> wrongFaceSince;
  zazur::Subscription sleep;
};

// The published values are read from deps_, not from the parameter, which has been moved from by
// then. This relies on deps_ being declared before them in the class.
FaceUnlockCoordinator::FaceUnlockCoordinator(Dependencies dependencies)
    : deps_(std::move(dependencies)),
      isEnabled_(deps_.settings.isFaceUnlockEnabled().value()),
      matchThreshold_(deps_.settings.matchThreshold().value()) {
  std::weak_ptr<bool> alive = alive_;
  deps_.spaceKeyMonitor.onSpaceKeyDown = [this, alive] {
    if (alive.lock()) handleSpaceKeyPress();
  };
  deps_.lockMonitor.setOnChange([this] { lockMonitorChanged(); });
}

// The monitors are held by reference and may outlive this object, so both callbacks into it are
// removed here.
FaceUnlockCoordinator::~FaceUnlockCoordinator() {
  deps_.lockMonitor.setOnChange({});
  deps_.spaceKeyMonitor.onSpaceKeyDown = nullptr;
  deps_.spaceKeyMonitor.stop();
}

// Switching on arms nothing here: the next lock-monitor change evaluates it. Switching off drops a
// running scan at once.
void FaceUnlockCoordinator::setEnabled(bool enabled) {
  if (isEnabled_.value() != enabled) isEnabled_.set(enabled);
  deps_.settings.setFaceUnlockEnabled(enabled);
  if (!enabled) disarmOverlay();
}

void FaceUnlockCoordinator::setMatchThreshold(float threshold) {
  deps_.settings.setMatchThreshold(threshold);
  // Reads the value back so the published threshold follows what the settings hold, should that
  // differ from what was passed.
  const float stored = deps_.settings.matchThreshold().value();
  if (matchThreshold_.value() != stored) matchThreshold_.set(stored);
}

bool FaceUnlockCoordinator::hasTrigger(UnlockTrigger trigger) const {
  return deps_.settings.unlockTriggers().value().contains(trigger);
}

// Several changes made together (a wake changes several fields) lead to one
// evaluation.
void FaceUnlockCoordinator::lockMonitorChanged() {
  // The delay counts from the first change, not the last: changes at 0, 0.1 and 0.2 s give one
  // evaluation at 0.3 s, which reads the monitor's state as it is then.
  if (evaluatePending_) return;
  evaluatePending_ = true;
  evaluateTask_ = deps_.clock.schedule(evaluateDelay, [this] {
    // Cleared before evaluating, so a change that arrives during the evaluation schedules another
    // one.
    evaluatePending_ = false;
    evaluateTrigger();
  });
}

void FaceUnlockCoordinator::evaluateTrigger() {
  auto& monitor = deps_.lockMonitor;
  if (!isLocked()) {
    // Both flags last for one lock; clearing them lets the next lock arm and retry again.
    hasArmedForCurrentLock_ = false;
    hasAutoRetriedForCurrentLock_ = false;
    disarmOverlay();
    return;
  }
  if (monitor.isSleeping()) return;
  if (monitor.lastEvent() == LockEventKind::wake) {
    // A wake may arm again within the same lock, but not right after the last arming. Armed at
    // uptime 100, a wake evaluated at 101.5 keeps the flag, while one at 103 clears it.
    const bool recent = lastArmedAt_ && deps_.clock.uptime() - *lastArmedAt_ < rearmDebounce;
    if (!recent) hasArmedForCurrentLock_ = false;
  }
  // Comes before the early returns below, so the Space monitor follows the settings even when this
  // evaluation arms nothing.
  updateSpaceMonitor();
  if (!isEnabled_.value() || hasArmedForCurrentLock_) return;
  UnlockTrigger trigger;
  if (monitor.lastEvent() == LockEventKind::screenLocked)
    trigger = UnlockTrigger::onLock;
  else if (monitor.lastEvent() == LockEventKind::wake)
    trigger = UnlockTrigger::onWake;
  else
    return;
  // These checks return before the armed flag is set, so a later evaluation in the same lock can
  // still arm.
  if (!deps_.hasPreferredScreen()) return;
  if (!deps_.isSessionKeyCached()) return;
  if (!deps_.isPasswordStored()) return;
  const bool autoScan = hasTrigger(trigger);
  // Without an automatic scan, arming still makes sense when the overlay is shown, since its
  // callback can start the scan later.
  if (!deps_.settings.showUnlockAnimation().value() && !autoScan) return;
  // Set before the delay, so an evaluation during those 0.25 s does not schedule a second arming.
  hasArmedForCurrentLock_ = true;
  lastArmedAt_ = deps_.clock.uptime();
  armTasks_ += deps_.clock.schedule(armDelay, [this, autoScan] { arm(autoScan); });
}

void FaceUnlockCoordinator::updateSpaceMonitor() {
  auto& space = deps_.spaceKeyMonitor;
  if (isEnabled_.value() && hasTrigger(UnlockTrigger::onSpace) && isLocked() &&
      space.inputMonitoringAccess() == zazur::platform::InputMonitoringAccess::granted)
    space.start();
  else
    space.stop();
}

void FaceUnlockCoordinator::handleSpaceKeyPress() {
  if (!isEnabled_.value() || !hasTrigger(UnlockTrigger::onSpace) || !isLocked()) return;
  if (!deps_.hasPreferredScreen() || !deps_.isSessionKeyCached() || !deps_.isPasswordStored()) return;
  if (deps_.overlay.phase().value() == Phase::scanning) return;
  // An overlay that is shown but not armed has to be armed first; arm(true) then starts the scan
  // itself.
  if (deps_.settings.showUnlockAnimation().value() && !deps_.overlay.isArmed().value())
    spaceArmTask_ = deps_.clock.schedule(0, [this] { arm(true); });
  else
    startScanCycle();
}

void FaceUnlockCoordinator::arm(bool autoScan) {
  // The screen may have unlocked during the delay before this call.
  if (!isLocked()) return;
  if (deps_.settings.showUnlockAnimation().value()) {
    std::weak_ptr<bool> alive = alive_;
    deps_.overlay.arm([this, alive] {
      if (alive.lock()) startScanCycle();
    });
    if (!autoScan) return;
  }
  startScanCycle();
}

void FaceUnlockCoordinator::disarmOverlay() {
  cycle_.reset();
  // The camera callback compares against this number, so raising it makes a start still under way
  // come to nothing.
  ++scanGeneration_;
  autoRetryTask_.cancel();
  spaceArmTask_.cancel();
  deps_.camera.stop();
  deps_.overlay.disarm();
  deps_.spaceKeyMonitor.stop();
}

void FaceUnlockCoordinator::startScanCycle() {
  // Starting again replaces a running scan. The generation advances even if the screen turns out
  // to be unlocked and no new cycle is made.
  cycle_.reset();
  const int generation = ++scanGeneration_;
  ++cyclesStarted_;
  if (!isLocked()) return;
  cycle_ = std::make_unique<Cycle>();
  cycle_->generation = generation;
  std::weak_ptr<bool> alive = alive_;
  // The models load (and run once) on the worker while the camera starts:
  // the window's first frame pays for neither.
  auto unavailable = std::make_shared<std::optional<QString>>();
  auto& analyzer = deps_.analyzer;
  // The worker writes into a shared holder and captures the analyzer, not this object, so the
  // coordinator may go away while the job runs.
  deps_.worker.run([unavailable, &analyzer] { *unavailable = analyzer.prepare(); },
                   [this, alive, generation, unavailable] {
                     if (alive.lock()) prepared(generation, std::move(*unavailable));
                   });
  deps_.camera.start([this, alive, generation] {
    if (!alive.lock() || generation != scanGeneration_ || !cycle_) return;
    if (deps_.camera.errorMessage()) {
      deps_.camera.stop();
      cycle_.reset();
      return;
    }
    // The panel scans from here; its frames are looked at once the models
    // are in too.
    auto& c = *cycle_;
    c.cameraUp = true;
    // Fixed for the rest of this cycle, so the end of the scan treats the overlay the same way as
    // its beginning did.
    c.animated = deps_.settings.showUnlockAnimation().value();
    if (c.animated) deps_.overlay.beginScanning();
    beginWindowIfReady(generation);
  });
}

void FaceUnlockCoordinator::prepared(int generation, std::optional<QString> unavailable) {
  if (!cycle_ || cycle_->generation != generation) return;
  if (!unavailable) {
    cycle_->prepared = true;
    return beginWindowIfReady(generation);
  }
  // Nothing a retry would change before the models or the library come: the
  // panel says so and the password is the way in.
  log().error(QStringLiteral("face unlock unavailable: %1").arg(*unavailable));
  cycle_.reset();
  lastOutcome_ = ScanOutcome::unavailable;
  deps_.camera.stop();
  // Asks the setting and not the cycle's flag, which is still unset if the models fail before the
  // camera is up.
  if (deps_.settings.showUnlockAnimation().value()) deps_.overlay.showUnavailable();
}

void FaceUnlockCoordinator::beginWindowIfReady(int generation) {
  if (!cycle_ || cycle_->generation != generation) return;
  auto& c = *cycle_;
  // Called once by the camera and once by the models; whichever comes second starts the window.
  if (!c.cameraUp || !c.prepared || c.started) return;
  c.started = true;
  // The time runs from here, so loading does not use it up: with 10 s set and 3 s of loading, the
  // window closes 13 s after the cycle began.
  c.deadline = deps_.clock.now().addSecs(deps_.settings.faceDetectionSeconds().value());
  c.livenessRequired = deps_.settings.livenessChecksEnabled().value();
  if (c.livenessRequired) c.judge = deps_.makeLivenessJudge ? deps_.makeLivenessJudge() : nullptr;
  c.live = !c.livenessRequired;
  windowStep(generation);
}

void FaceUnlockCoordinator::sleepThenStep(int generation) {
  cycle_->sleep = deps_.clock.schedule(framePoll, [this, generation] { windowStep(generation); });
}

// Either polls again or hands one frame to the worker. The next step is scheduled after that
// frame's result, so one cycle has at most one frame in analysis.
void FaceUnlockCoordinator::windowStep(int generation) {
  if (!cycle_ || cycle_->generation != generation) return;
  auto& c = *cycle_;
  if (deps_.clock.now() >= c.deadline) return endWindow(generation, ScanOutcome::noFace);
  if (c.animated && deps_.overlay.phase().value() != Phase::scanning) return endWindow(generation, ScanOutcome::noFace);
  if (!isLocked()) return endWindow(generation, ScanOutcome::noFace);
  const auto frame = deps_.camera.currentFrame();
  // An empty lastFrame equals no id, so the first frame passes.
  if (!frame || frame->id == c.lastFrame) return sleepThenStep(generation);
  c.lastFrame = frame->id;
  auto result = std::make_shared<std::optional<FrameAnalysis>>();
  auto& analyzer = deps_.analyzer;
  // The worker gets copies because cycle_ can be reset while it runs.
  const auto preferNear = c.preferNear;
  // A face already live is embedded in the same pass; the liveness features
  // are read only for the check.
  const bool withEmbedding = c.live, withLiveness = c.livenessRequired;
  std::weak_ptr<bool> alive = alive_;
  deps_.worker.run(
      [result, &analyzer, frame = *frame, preferNear, withEmbedding, withLiveness] {
        *result = analyzer.analyze(frame, preferNear, withEmbedding, withLiveness);
      },
      [this, alive, generation, result] {
        if (alive.lock()) analysed(generation, std::move(*result));
      });
}

void FaceUnlockCoordinator::analysed(int generation, std::optional<FrameAnalysis> analysis) {
  if (!cycle_ || cycle_->generation != generation) return;
  auto& c = *cycle_;
  // Liveness belongs to one face: when the face leaves the picture or another
  // one takes its place, what was seen of the old one no longer counts.
  auto resetLiveness = [&] {
    if (!c.livenessRequired) return;
    c.judge = deps_.makeLivenessJudge ? deps_.makeLivenessJudge() : nullptr;
    c.live = false;
  };
  if (!analysis) {
    c.wrongFaceSince.reset();
    // A set preferNear means the previous frame had a face, so a run of empty frames replaces the
    // judge once, not every time.
    if (c.preferNear) resetLiveness();
    c.preferNear.reset();
    return sleepThenStep(generation);
  }
  if (c.preferNear && !sameFace(*c.preferNear, analysis->normalizedBox)) resetLiveness();
  // The reference moves with the face: centres at 0.2, 0.4 and 0.6 are steps of 0.2, so a steady
  // drift across the picture stays one face.
  c.preferNear = analysis->normalizedBox;

  if (c.livenessRequired) {
    // Without a judge nothing can be confirmed: the window runs out.
    const auto verdict = c.judge ? c.judge->observe(*analysis) : LivenessVerdict::pending;
    if (verdict == LivenessVerdict::denied) return endWindow(generation, ScanOutcome::livenessFailed);
    // Once confirmed, the face stays live through later pending verdicts until resetLiveness()
    // runs.
    if (verdict == LivenessVerdict::confirmed) c.live = true;
  }
  // Who the face is matters only once it is live: until then nothing is
  // embedded or matched.
  if (!c.live) return sleepThenStep(generation);
  // withEmbedding was chosen before this frame confirmed liveness, so its embedding can still be
  // missing.
  if (analysis->embedding.empty()) {
    // Liveness passed on this frame: its face is embedded now.
    auto embedded = std::make_shared<FrameAnalysis>(std::move(*analysis));
    auto ok = std::make_shared<bool>(false);
    auto& analyzer = deps_.analyzer;
    std::weak_ptr<bool> alive = alive_;
    deps_.worker.run([embedded, ok, &analyzer] { *ok = analyzer.embed(*embedded); },
                     [this, alive, generation, embedded, ok] {
                       if (!alive.lock() || !cycle_ || cycle_->generation != generation) return;
                       if (!*ok) return sleepThenStep(generation);
                       match(generation, *embedded);
                     });
    return;
  }
  match(generation, *analysis);
}

// Uses cycle_ unchecked: callers must have verified the generation first, as both do.
void FaceUnlockCoordinator::match(int generation, const FrameAnalysis& analysis) {
  auto& c = *cycle_;
  if (!deps_.matcher.matches(analysis.embedding, matchThreshold_.value())) {
    const double now = deps_.clock.uptime();
    if (!c.wrongFaceSince) c.wrongFaceSince = now;
    // Mismatches from uptime 50 on are tolerated until 52, which gives a badly seen face more
    // frames to match.
    if (now - *c.wrongFaceSince >= wrongFaceGraceDuration) return endWindow(generation, ScanOutcome::notRecognized);
    return sleepThenStep(generation);
  }
  c.wrongFaceSince.reset();

  std::weak_ptr<bool> alive = alive_;
  // No step is scheduled while the password is typed; the cycle stays in place until the callback
  // ends it.
  deps_.pocController.injectStoredPassword(true, [this, alive, generation](bool typed) {
    if (alive.lock()) endWindow(generation, typed ? ScanOutcome::matched : ScanOutcome::typingFailed);
  });
}

void FaceUnlockCoordinator::endWindow(int generation, ScanOutcome outcome) {
  // The first call removes the cycle, so a second one for the same window changes nothing.
  if (!cycle_ || cycle_->generation != generation) return;
  const bool animated = cycle_->animated;
  cycle_.reset();
  lastOutcome_ = outcome;
  deps_.camera.stop();
  switch (outcome) {
    case ScanOutcome::matched:
      log().info(QStringLiteral("scan matched; password typed"));
      if (animated) deps_.overlay.finish(true);
      break;
    case ScanOutcome::typingFailed:
    case ScanOutcome::notRecognized:
    case ScanOutcome::livenessFailed:
      if (animated) deps_.overlay.finish(false);
      // The retry waits until the overlay has finished showing the failure; without animation it
      // waits a fixed second.
      scheduleAutoRetryIfEnabled(animated ? NotchOverlayController::failureHoldDuration : headlessRetryDelay);
      break;
    case ScanOutcome::unavailable: break;
    case ScanOutcome::noFace:
      scheduleAutoRetryIfEnabled(animated ? NotchOverlayController::collapseAnimationDuration : headlessRetryDelay);
      break;
  }
}

void FaceUnlockCoordinator::scheduleAutoRetryIfEnabled(double delay) {
  if (!deps_.settings.autoRetryOnce().value() || hasAutoRetriedForCurrentLock_) return;
  // One retry per lock, whatever the outcome that led to it.
  hasAutoRetriedForCurrentLock_ = true;
  autoRetryTask_ = deps_.clock.schedule(delay, [this] {
    if (!isLocked() || !isEnabled_.value()) return;
    if (deps_.settings.showUnlockAnimation().value()) {
      // If the overlay is not closed by now, something else is using it and the retry is dropped.
      if (deps_.overlay.phase().value() == Phase::closed) startScanCycle();
    } else {
      startScanCycle();
    }
  });
}

}  // namespace vizel
