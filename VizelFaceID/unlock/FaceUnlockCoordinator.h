#pragma once
// The unlock state machine: decides on lock, wake and Space whether to arm
// the overlay and scan, runs scan cycles (camera, recognition, liveness,
// typing the stored password) and tears everything down when the screen
// unlocks or face unlock is switched off. Every delay runs on the injected
// clock; frame analysis runs on the scan worker. GUI thread.

#include "VizelFaceID/preferences/VizelSettings.h"
#include "VizelFaceID/unlock/LockMonitor.h"
#include "VizelFaceID/unlock/NotchOverlayController.h"
#include "VizelFaceID/unlock/POCController.h"
#include "VizelFaceID/unlock/ScanServices.h"
#include "VizelFaceID/unlock/SpaceKeyMonitor.h"

#include "core/shell/Clock.h"
#include "core/shell/Published.h"

#include <functional>
#include <memory>
#include <optional>

namespace vizel {

class FaceUnlockCoordinator {
 public:
  // `unavailable`: the recognition could not be loaded; no window ran.
  enum class ScanOutcome { matched, typingFailed, notRecognized, livenessFailed, noFace, unavailable };

  static constexpr double evaluateDelay = 0.3;
  static constexpr double armDelay = 0.25;
  static constexpr double framePoll = 0.02;
  static constexpr double wrongFaceGraceDuration = 2.0;
  static constexpr double rearmDebounce = 2.0;
  static constexpr double headlessRetryDelay = 1.0;
  // A face whose centre moves further than this (as a fraction of the
  // picture) between two frames is taken for another face.
  static constexpr double sameFaceDistance = 0.3;

  struct Dependencies {
    zazur::Clock& clock;
    VizelSettings& settings;
    LockMonitor& lockMonitor;
    SpaceKeyMonitor& spaceKeyMonitor;
    NotchOverlayController& overlay;
    POCController& pocController;
    ScanCamera& camera;
    FrameAnalyzer& analyzer;
    FaceMatcher& matcher;
    LivenessJudgeFactory makeLivenessJudge;
    ScanWorker& worker;
    std::function<bool()> isSessionKeyCached;
    std::function<bool()> isPasswordStored;
    std::function<bool()> hasPreferredScreen;
  };

  explicit FaceUnlockCoordinator(Dependencies dependencies);
  ~FaceUnlockCoordinator();

  zazur::Published<bool>& isEnabled() { return isEnabled_; }
  zazur::Published<float>& matchThreshold() { return matchThreshold_; }
  void setEnabled(bool enabled);
  void setMatchThreshold(float threshold);

  // Reading back (tests, diagnostics).
  int scanGeneration() const { return scanGeneration_; }
  bool isScanning() const { return cycle_ != nullptr; }
  std::optional<ScanOutcome> lastOutcome() const { return lastOutcome_; }
  int scanCyclesStarted() const { return cyclesStarted_; }

  void startScanCycle();

 private:
  struct Cycle;
  void lockMonitorChanged();
  void evaluateTrigger();
  void updateSpaceMonitor();
  void handleSpaceKeyPress();
  void arm(bool autoScan);
  void disarmOverlay();
  bool isLocked() const { return deps_.lockMonitor.isScreenActuallyLocked(); }

  void prepared(int generation, std::optional<QString> unavailable);
  void beginWindowIfReady(int generation);
  void windowStep(int generation);
  void sleepThenStep(int generation);
  void analysed(int generation, std::optional<FrameAnalysis> analysis);
  void match(int generation, const FrameAnalysis& analysis);
  void endWindow(int generation, ScanOutcome outcome);
  void scheduleAutoRetryIfEnabled(double delay);
  bool hasTrigger(UnlockTrigger trigger) const;

  Dependencies deps_;
  zazur::Published<bool> isEnabled_;
  zazur::Published<float> matchThreshold_;
  bool hasArmedForCurrentLock_ = false;
  bool hasAutoRetriedForCurrentLock_ = false;
  int scanGeneration_ = 0;
  std::optional<double> lastArmedAt_;
  std::unique_ptr<Cycle> cycle_;
  std::optional<ScanOutcome> lastOutcome_;
  int cyclesStarted_ = 0;
  zazur::Subscription evaluateTask_;
  bool evaluatePending_ = false;
  zazur::SubscriptionBag armTasks_;
  zazur::Subscription autoRetryTask_;
  zazur::Subscription spaceArmTask_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace vizel
