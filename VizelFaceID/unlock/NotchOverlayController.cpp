/*
 * Runs the overlay as a state machine: each public call sets the style, content and phase, then
 * shows or hides the window and schedules the next step on the clock. Style and content are set
 * before a scan or result phase, so that a listener to the revision finds them in place. Delayed
 * steps check the phase or the armed flag again before acting, since both can change while they
 * wait. An onboarding pushed aside by a scan is remembered in a flag and restored when the panel
 * closes unarmed.
 */
#include "VizelFaceID/unlock/NotchOverlayController.h"

namespace vizel {

using Phase = NotchOverlayController::Phase;

NotchOverlayController::NotchOverlayController(VizelSettings& settings, zazur::Clock& clock,
                                               std::shared_ptr<OverlayWindow> window)
    : settings_(settings), clock_(clock), window_(std::move(window)) {
  geometry_ = window_->currentGeometry();
}

UnlockAnimationStyle NotchOverlayController::settingsStyle() const {
  return settings_.showUnlockAnimation().value() ? settings_.unlockAnimationStyle().value() : UnlockAnimationStyle::none;
}

void NotchOverlayController::setPhase(Phase p) {
  // Setting the same phase again does not raise the revision, so listeners are not woken for
  // nothing.
  if (phase_.value() == p) return;
  phase_.set(p);
  bump();
}

void NotchOverlayController::setContent(ScanMedia m) {
  // Content has its own listeners and does not raise the revision.
  if (content_.value() != m) content_.set(m);
}

void NotchOverlayController::refreshGeometry() {
  geometry_ = window_->currentGeometry();
  bump();
}

void NotchOverlayController::updateInteractivity() {
  const Phase p = phase_.value();
  // A failure takes the pointer even when unarmed, so hovering can retry or dismiss it. Scanning,
  // success and collapsing do so only while armed.
  const bool interactive = isArmed_.value() || p == Phase::failure || p == Phase::onboarding;
  window_->setInteractive(interactive, p == Phase::onboarding);
}

void NotchOverlayController::arm(std::function<void()> onActivate) {
  if (!isArmed_.value()) {
    isArmed_.set(true);
    bump();
  }
  // Replaced even when already armed, so the latest caller gets the hover.
  onActivate_ = std::move(onActivate);
  refreshGeometry();
  // An onboarding on screen keeps its panel; the arming waits underneath it.
  if (phase_.value() != Phase::onboarding) {
    setPhase(Phase::closed);
    setContent(ScanMedia::idle);
  }
  if (isPillDocked_.value()) isPillDocked_.set(false);
  window_->show();
  updateInteractivity();
  if (geometry_.isPhysicalNotch) {
    isPillDocked_.set(true);
  } else {
    // The undocked pill is drawn once before it docks, so the view animates it.
    delayedTask_ = clock_.schedule(0, [this] {
      if (isArmed_.value()) isPillDocked_.set(true);
    });
  }
}

void NotchOverlayController::takePanelForScan() {
  // A lock while an onboarding shows: the scan takes the panel, and the
  // onboarding comes back once the session is open again.
  if (phase_.value() == Phase::onboarding) onboardingUnderneath_ = true;
  // Timers of the previous scan must go first, or an old hold would collapse the new panel
  // partway.
  resolveTask_.cancel();
  scanTimeoutTask_.cancel();
  collapseTask_.cancel();
  refreshGeometry();
}

void NotchOverlayController::beginScanning() {
  takePanelForScan();
  // The style is fixed here for the whole scan; a settings change made during it waits for the
  // next one.
  activeUnlockStyle_.set(settingsStyle());
  setContent(ScanMedia::idle);
  setPhase(Phase::scanning);
  updateInteractivity();
  scanTimeoutTask_ = clock_.schedule(settings_.faceDetectionSeconds().value(), [this] {
    // A scan that gets no result within the configured time closes without showing a failure.
    if (phase_.value() == Phase::scanning) collapse();
  });
}

void NotchOverlayController::finish(bool success) {
  resolveTask_.cancel();
  scanTimeoutTask_.cancel();
  collapseTask_.cancel();
  // With no animation style the result shows the idle picture and holds 0.4 s, instead of 1.7 s
  // for success or 5 s for failure.
  const bool plain = activeUnlockStyle_.value() == UnlockAnimationStyle::none;
  setContent(plain ? ScanMedia::idle : (success ? ScanMedia::success : ScanMedia::failure));
  setPhase(success ? Phase::success : Phase::failure);
  updateInteractivity();
  const double hold = plain ? plainHoldDuration : (success ? successHoldDuration : failureHoldDuration);
  resolveTask_ = clock_.schedule(hold, [this] { collapse(); });
}

void NotchOverlayController::showUnavailable() {
  takePanelForScan();
  // The message needs the full panel: the minimal row and the plain style
  // have no room for it.
  activeUnlockStyle_.set(UnlockAnimationStyle::original);
  setContent(ScanMedia::unavailable);
  setPhase(Phase::failure);
  updateInteractivity();
  resolveTask_ = clock_.schedule(failureHoldDuration, [this] { collapse(); });
}

void NotchOverlayController::collapse(std::function<void()> done) {
  const Phase p = phase_.value();
  // Nothing is open or the close is already running, so done is called at once and the running
  // timer is kept.
  if (p == Phase::closed || p == Phase::collapsing) {
    if (done) done();
    return;
  }
  refreshGeometry();
  setPhase(Phase::collapsing);
  updateInteractivity();
  collapseTask_ = clock_.schedule(collapseAnimationDuration, [this, done = std::move(done)] {
    // Another phase may have taken over during the 0.7 s; then the panel is left to it and only
    // done is called.
    if (phase_.value() == Phase::collapsing) {
      setContent(ScanMedia::idle);
      if (onboardingUnderneath_ && !isArmed_.value()) {
        restoreOnboarding();
      } else {
        setPhase(Phase::closed);
        if (isArmed_.value()) {
          // Armed again or still armed: the window stays up for the closed pill and keeps taking
          // the pointer.
          updateInteractivity();
        } else {
          onActivate_ = nullptr;  // a preview's retry ends with it
          window_->hide();
        }
      }
    }
    if (done) done();
  });
}

void NotchOverlayController::disarm() {
  if (isArmed_.value()) {
    isArmed_.set(false);
    bump();
  }
  onActivate_ = nullptr;
  if (isPillDocked_.value()) isPillDocked_.set(false);
  const Phase p = phase_.value();
  // A success still showing outlasts the lock screen that held the window:
  // its rest shows on the desktop.
  if (p == Phase::success || p == Phase::collapsing) {
    // The pending hold or collapse timer is left running; with the armed flag now off, it ends by
    // hiding the window or restoring the onboarding.
    window_->show();
    return;
  }
  // A running onboarding is not the lock screen's to close.
  if (p == Phase::onboarding) {
    updateInteractivity();
    return;
  }
  resolveTask_.cancel();
  scanTimeoutTask_.cancel();
  refreshGeometry();
  if (onboardingUnderneath_) {
    setContent(ScanMedia::idle);
    restoreOnboarding();
    return;
  }
  setPhase(Phase::closed);
  setContent(ScanMedia::idle);
  window_->setInteractive(false, false);
  // A visible pill gets 0.7 s to slide out before the window goes. A physical notch has nothing to
  // slide and is hidden at once.
  if (!geometry_.isPhysicalNotch && window_->isVisible()) {
    delayedTask_ = clock_.schedule(collapseAnimationDuration, [this] {
      // An arm() or a preview within the delay keeps the window.
      if (!isArmed_.value() && phase_.value() == Phase::closed) window_->hide();
    });
  } else {
    window_->hide();
  }
}

void NotchOverlayController::activate() {
  if (!settings_.retryOnHover().value()) return;
  const Phase p = phase_.value();
  // Hovering during a scan, a success, a collapse or an onboarding starts nothing.
  if (p != Phase::closed && p != Phase::failure) return;
  if (onActivate_) {
    resolveTask_.cancel();
    // Unarmed means a preview, whose scanning phase is set here; when armed, the phase is left to
    // the callback.
    if (!isArmed_.value()) {
      activeUnlockStyle_.set(settingsStyle());
      setContent(ScanMedia::idle);
      setPhase(Phase::scanning);
      updateInteractivity();
    }
    // Called through a copy, because the callback may lead to disarm() or arm(), which replace the
    // stored function while it runs.
    auto fn = onActivate_;
    fn();
  } else if (p == Phase::failure) {
    collapse();
  }
}

bool NotchOverlayController::beginPreview(std::optional<UnlockAnimationStyle> style, std::function<void()> onRetry) {
  // A preview never takes the panel from the lock screen or from anything already showing.
  if (isArmed_.value() || phase_.value() != Phase::closed) return false;
  resolveTask_.cancel();
  scanTimeoutTask_.cancel();
  collapseTask_.cancel();
  refreshGeometry();
  onActivate_ = std::move(onRetry);
  activeUnlockStyle_.set(style ? *style : settingsStyle());
  setContent(ScanMedia::idle);
  setPhase(Phase::scanning);
  window_->show();
  updateInteractivity();
  return true;
}

void NotchOverlayController::previewStyle(UnlockAnimationStyle style) {
  if (!beginPreview(style)) return;
  delayedTask_ = clock_.schedule(previewScanDuration, [this] {
    // The preview may have been closed or the screen armed in the meantime; then no success is
    // played.
    if (phase_.value() == Phase::scanning && !isArmed_.value()) finish(true);
  });
}

void NotchOverlayController::restoreOnboarding() {
  // Cleared first, so the onboarding is restored once per interruption.
  onboardingUnderneath_ = false;
  collapseTask_.cancel();
  setPhase(Phase::onboarding);
  window_->show();
  updateInteractivity();
}

void NotchOverlayController::presentOnboarding() {
  onboardingUnderneath_ = false;
  if (isArmed_.value()) {
    // Showing the onboarding ends any arming, and with it the hover retry.
    isArmed_.set(false);
    bump();
  }
  onActivate_ = nullptr;
  resolveTask_.cancel();
  scanTimeoutTask_.cancel();
  refreshGeometry();
  setContent(ScanMedia::idle);
  setPhase(Phase::onboarding);
  window_->show();
  updateInteractivity();
}

void NotchOverlayController::dismissOnboarding() {
  if (onboardingUnderneath_) {
    // Closed while a scan had the panel: nothing comes back.
    onboardingUnderneath_ = false;
    return;
  }
  if (phase_.value() != Phase::onboarding) return;
  // Closes on its own timer rather than through collapse(), so no waiting onboarding is looked
  // for.
  setPhase(Phase::collapsing);
  updateInteractivity();
  delayedTask_ = clock_.schedule(collapseAnimationDuration, [this] {
    if (phase_.value() != Phase::collapsing) return;
    setContent(ScanMedia::idle);
    setPhase(Phase::closed);
    if (!isArmed_.value()) window_->hide();
  });
}

}  // namespace vizel
