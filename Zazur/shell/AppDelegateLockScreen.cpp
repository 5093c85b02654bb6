// The delegate's lock-screen steps and reactions: the widgets controller and
// the island, each on a lock-screen space of its own, which of the two shows
// by the lock-screen plan, and the island's artwork handed to the widgets.

#include "Zazur/shell/AppDelegate.h"

#include "Zazur/system/PowerSourceMonitor.h"
#include "core/lockscreen/LockScreenEnums.h"
#include "platform/SkyLightBridge.h"

#include <QPointer>

#include <utility>

namespace zazur {

std::shared_ptr<platform::LockScreenSpace> AppDelegate::makeLockScreenSpace() const {
  if (system_.lockScreen)
    return std::make_shared<platform::SkyLightBridge>(system_.lockScreen->entryPoints(),
                                                      system_.lockScreen->windowReader());
  return std::make_shared<platform::SkyLightBridge>();
}

// 9. The lock-screen widgets controller, with its own space, the missing
// lyrics, the music video and the status reader.
void AppDelegate::buildLockScreenWidgets() {
  lockWidgets_ = std::make_unique<SystemLockScreenWidgetsController>(
      *viewModel_, makeLockScreenSpace(), &syncedLyrics_->missingTrack, &musicVideo_->current,
      [self = QPointer<AppDelegate>(this)] { return self ? self->readLockScreenStatus() : LockScreenStatus{}; },
      SystemLockScreenWidgetsController::Services{system_.screens, system_.power, system_.desktopPictures,
                                                  system_.notchWindowing.get(), &options_.clock});
}

// 12. The island, with a second space of its own; prepared unless the screen
// is locked now. 13. S3: a reading turning present or absent re-plans.
void AppDelegate::buildLockIsland() {
  QPointer<AppDelegate> self = this;
  lockIsland_ = std::make_unique<LockIslandController>(
      makeLockScreenSpace(), *viewModel_,
      LockIslandController::Services{system_.screens, system_.power, system_.notchWindowing.get(), &options_.clock});
  lockIsland_->model().onOpenArtwork = [self] {
    if (self) self->islandArtworkOpened();
  };
  lockWidgets_->onArtworkClosed = [self] {
    if (self) self->islandArtworkClosed();
  };
  if (!SessionState::isScreenLocked(*system_.session)) lockIsland_->prepare();

  cancellables_ += viewModel_->nowPlaying.subscribe(map<std::optional<NowPlaying>, bool>(
      [](const std::optional<NowPlaying>& np) { return np.has_value(); },
      removeDuplicates<bool>(skipFirst<bool>(onMain<bool>(this, [self](const bool&) {
        if (self) self->updateLockWidgets(self->sessionLock_->isLocked());
      })))));
}

// 19. S13: the widgets setting and the layout re-plan on the next main-loop
// turn, with the new values stored.
void AppDelegate::followLockScreenLayout() {
  QPointer<AppDelegate> self = this;
  auto first = std::make_shared<bool>(true);
  combineLatest<bool, LockScreenLayout>(
      settings_->systemLockScreenWidgetsEnabled, settings_->lockScreenLayout, cancellables_,
      [self, first](const bool&, const LockScreenLayout&) {
        if (std::exchange(*first, false)) return;
        postToMain(self.data(), [self] {
          if (self) self->updateLockWidgets(self->sessionLock_->isLocked());
        });
      });
}

void AppDelegate::updateLockWidgets(bool locked) {
  if (!lockWidgets_) return;
  if (!locked) {
    isIslandArtworkOpen_ = false;
    if (lockIsland_) lockIsland_->beginNewLock();
    if (settings_->systemLockScreenWidgetsEnabled()) lockWidgets_->prepare();
  }
  const auto shown = plan(settings_->lockScreenLayout(), settings_->systemLockScreenWidgetsEnabled(), locked,
                          viewModel_ && viewModel_->nowPlaying().has_value(), isIslandArtworkOpen_);
  if (shown.showsWidgets) lockWidgets_->show();
  else lockWidgets_->hide();
  if (lockIsland_) lockIsland_->setVisible(shown.showsIsland);
}

void AppDelegate::islandArtworkOpened() {
  if (!lockWidgets_ || !lockWidgets_->isPrepared()) return;
  isIslandArtworkOpen_ = true;
  updateLockWidgets(sessionLock_->isLocked());
  lockWidgets_->openArtwork();
}

void AppDelegate::islandArtworkClosed() {
  if (!isIslandArtworkOpen_) return;
  isIslandArtworkOpen_ = false;
  updateLockWidgets(sessionLock_->isLocked());
}

LockScreenStatus AppDelegate::readLockScreenStatus() const {
  LockScreenStatus status;
  if (system_.power) status.power = PowerSourceMonitor::readStatus(*system_.power);
  if (airPodsMonitor_) status.airPods = airPodsMonitor_->currentBattery();
  if (focusMonitor_) {
    status.isFocusActive = focusMonitor_->isFocusActive();
    status.focusName = focusMonitor_->activeModeName();
  }
  return status;
}

}  // namespace zazur
