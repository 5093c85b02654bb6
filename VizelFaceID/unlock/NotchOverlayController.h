#pragma once
// The one owner of the face-unlock overlay at the notch: its phase, what the
// panel shows, whether it is armed for the locked screen, the docked pill and
// the animation style of the current scan. The coordinator arms it, begins
// and finishes scans and disarms it; the view calls activate() on hover.
// Timed holds and collapses run on the injected clock. GUI thread.

#include "VizelFaceID/preferences/VizelSettings.h"

#include "core/shell/Clock.h"
#include "core/shell/Published.h"

#include <QSizeF>

#include <functional>
#include <memory>
#include <optional>

namespace vizel {

// The closed size of the overlay on one screen.
struct NotchGeometry {
  QSizeF closedSize{80, 24};
  bool isPhysicalNotch = false;
  static NotchGeometry fallback() { return {}; }
};

// `unavailable`: face recognition could not be loaded; the panel says so and
// points to the password instead of playing a clip.
enum class ScanMedia { idle, success, failure, unavailable };

// The window that carries the overlay (a real one, or a recorder in tests).
class OverlayWindow {
 public:
  virtual ~OverlayWindow() = default;
  virtual void show() = 0;
  virtual void hide() = 0;
  virtual bool isVisible() const = 0;
  virtual void setInteractive(bool interactive, bool key) = 0;
  virtual NotchGeometry currentGeometry() const = 0;
};

class NotchOverlayController {
 public:
  enum class Phase { closed, scanning, success, failure, collapsing, onboarding };

  static constexpr double successHoldDuration = 1.7;
  static constexpr double failureHoldDuration = 5.0;
  static constexpr double plainHoldDuration = 0.4;
  static constexpr double collapseAnimationDuration = 0.7;
  static constexpr double previewScanDuration = 0.6;

  NotchOverlayController(VizelSettings& settings, zazur::Clock& clock, std::shared_ptr<OverlayWindow> window);

  zazur::Published<Phase>& phase() { return phase_; }
  zazur::Published<ScanMedia>& content() { return content_; }
  zazur::Published<bool>& isArmed() { return isArmed_; }
  zazur::Published<bool>& isPillDocked() { return isPillDocked_; }
  zazur::Published<UnlockAnimationStyle>& activeUnlockStyle() { return activeUnlockStyle_; }
  const NotchGeometry& geometry() const { return geometry_; }
  // Runs after every change of the phase, the armed flag or the geometry.
  zazur::Published<int>& stateRevision() { return revision_; }
  OverlayWindow& window() { return *window_; }

  void arm(std::function<void()> onActivate);
  void beginScanning();
  void finish(bool success);
  // The scan could not run: face recognition is not available. The open
  // panel says so (whatever the animation style) and holds like a failure.
  void showUnavailable();
  void disarm();
  void collapse(std::function<void()> done = {});
  void activate();
  // Shows the onboarding panel (its content is the onboarding's own view).
  void presentOnboarding();
  void dismissOnboarding();
  // Plays an unlock animation outside the lock flow (the settings' style
  // preview, the lab's previews), only while nothing else shows: a scan
  // panel until finish(), or, for previewStyle(), a success shortly after.
  bool beginPreview(std::optional<UnlockAnimationStyle> style, std::function<void()> onRetry = {});
  void previewStyle(UnlockAnimationStyle style);
  // An onboarding waits under a scan (the session locked while it showed)
  // and returns once the session is open and the scan's panel has gone.
  bool hasOnboardingUnderneath() const { return onboardingUnderneath_; }

  UnlockAnimationStyle settingsStyle() const;
  // Re-reads the target screen's geometry (screens changed).
  void refreshGeometry();

 private:
  void setPhase(Phase p);
  void setContent(ScanMedia m);
  void takePanelForScan();
  void restoreOnboarding();
  void updateInteractivity();
  void bump() { revision_.set(revision_.value() + 1); }

  VizelSettings& settings_;
  zazur::Clock& clock_;
  std::shared_ptr<OverlayWindow> window_;
  zazur::Published<Phase> phase_{Phase::closed};
  zazur::Published<ScanMedia> content_{ScanMedia::idle};
  zazur::Published<bool> isArmed_{false};
  zazur::Published<bool> isPillDocked_{false};
  zazur::Published<UnlockAnimationStyle> activeUnlockStyle_{UnlockAnimationStyle::original};
  zazur::Published<int> revision_{0};
  NotchGeometry geometry_;
  std::function<void()> onActivate_;
  bool onboardingUnderneath_ = false;
  zazur::Subscription resolveTask_;
  zazur::Subscription scanTimeoutTask_;
  zazur::Subscription collapseTask_;
  zazur::Subscription delayedTask_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace vizel
