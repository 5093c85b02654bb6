/*
 * Drives update checks and installs from timers, wake notifications and the framework's delegate
 * callbacks. Callbacks record a found or a downloaded version, and publish() turns the two into
 * the one on offer. A downloaded update leaves its install action in installNow, which either the
 * quiet timer or a user's check takes and runs. Callbacks that can outlive this object hold a
 * QPointer to it and test that first.
 */
#include "Zazur/shell/AppUpdater.h"

#include "core/shell/Log.h"
#include "core/shell/MainThread.h"
#include "core/shell/UpdateCheckTiming.h"
#include "core/shell/UpdateInstallTiming.h"
#include "Zazur/system/SessionLockObserver.h"

#include <QPointer>

namespace zazur {

namespace {
const Logger& log() {
  static const Logger logger("Updates");
  return logger;
}
}  // namespace

std::unique_ptr<AppUpdater> AppUpdater::forReleaseBuild(const QVariantMap& info, const FrameworkFactory& makeFramework,
                                                        Environment env) {
  if (!info.contains(feedURLKey)) return nullptr;
  // With a feed but no factory the updater still exists, holding a null controller, which is why
  // later uses test it.
  return std::make_unique<AppUpdater>(makeFramework ? makeFramework(info.value(feedURLKey)) : nullptr, env);
}

AppUpdater::AppUpdater(std::unique_ptr<platform::UpdateFramework> controller, Environment env, QObject* parent)
    : QObject(parent),
      controller_(std::move(controller)),
      clock_(env.clock),
      session_(env.session),
      idleTime_(env.idleTime),
      workspace_(env.workspace),
      power_(env.power) {
  if (controller_) controller_->start(this);
}

AppUpdater::~AppUpdater() {
  sessionObserver_.cancel();
  // The framework was given this object as its delegate, so that pointer is replaced with null
  // before the members go.
  if (controller_) controller_->start(nullptr);
}

void AppUpdater::startCheckingOnLaunchAndWake() {
  // Launch check.
  if (controller_ && controller_->automaticallyChecksForUpdates()) {
    if (controller_->sessionInProgress()) {
      launchTime_ = clock_.now();
      QPointer<AppUpdater> self = this;
      sessionObserver_ = controller_->observeSessionInProgress([self](bool) {
        postToMain(self, [self] {
          // Several notifications may be queued before the first one runs; the cancelled
          // subscription makes the later ones return here, so at most one launch check follows.
          if (!self || !self->sessionObserver_.isActive() || !self->controller_) return;
          if (self->controller_->sessionInProgress()) return;
          self->sessionObserver_.cancel();
          const QDateTime last = self->controller_->lastUpdateCheckDate().value_or(QDateTime());
          // No recorded check counts as the distant past.
          if (!last.isValid() || last < self->launchTime_) self->controller_->checkForUpdatesInBackground();
        });
      });
    } else {
      controller_->checkForUpdatesInBackground();
    }
  }

  // Wake checks, whether automatic checks are on or not (they are asked at
  // each wake).
  QPointer<AppUpdater> self = this;
  wakeObserver_ = power_.observeDidWake([self] {
    if (!self) return;
    // Each wake adds its own delayed check, so finished ones are dropped here to keep the list
    // from growing.
    std::erase_if(self->pendingWakeChecks_, [](const Subscription& s) { return !s.isActive(); });
    self->pendingWakeChecks_.push_back(self->clock_.schedule(wakeCheckDelay, [self] {
      if (self) self->checkOnWake();
    }));
  });
}

void AppUpdater::checkOnWake() {
  if (!controller_ || !controller_->automaticallyChecksForUpdates() || controller_->sessionInProgress()) return;
  if (UpdateCheckTiming::isWakeCheckDue(controller_->lastUpdateCheckDate(), clock_.now()))
    controller_->checkForUpdatesInBackground();
}

void AppUpdater::startQuietInstall(std::function<bool()> isPlaying) {
  // Calling an empty std::function throws, so a missing query becomes one that answers false.
  isPlaying_ = isPlaying ? std::move(isPlaying) : [] { return false; };
  scheduleQuietInstall();
}

void AppUpdater::scheduleQuietInstall() {
  QPointer<AppUpdater> self = this;
  quietInstallTimer_ = clock_.schedule(quietInstallInterval, [self] {
    if (!self) return;
    // The next turn is armed before the install attempt, so the timer goes on whatever that
    // attempt does.
    self->scheduleQuietInstall();
    self->installIfQuiet();
  });
}

std::function<void()> AppUpdater::takeInstallNow() {
  auto action = std::move(installNow);
  // A moved-from std::function has an unspecified value, so it is cleared explicitly for later
  // tests of installNow.
  installNow = nullptr;
  return action;
}

void AppUpdater::installIfQuiet() {
  const double idle = idleTime_.secondsSinceLastInput();
  const bool ready = bool(installNow);
  const bool locked = SessionState::isScreenLocked(session_);
  const bool playing = isPlaying_();
  if (!UpdateInstallTiming::shouldInstallNow(ready, idle, locked, playing)) return;
  log().notice(QStringLiteral("Installing the downloaded update while the Mac is locked and idle"));
  if (auto action = takeInstallNow()) action();
}

void AppUpdater::checkForUpdates() {
  // A waiting install replaces the check entirely and needs no controller.
  if (installNow) {
    if (auto action = takeInstallNow()) action();
    return;
  }
  workspace_.activateIgnoringOtherApps();
  if (controller_) controller_->checkForUpdates();
}

void AppUpdater::willHandleShowingUpdate(bool handleShowingUpdate, const platform::UpdateItem& item,
                                         platform::UpdateStage) {
  if (handleShowingUpdate) {
    workspace_.activateIgnoringOtherApps();
    return;
  }
  foundVersion = item.displayVersion;
  publish(*foundVersion);
}

void AppUpdater::updateSessionWillFinish() {
  foundVersion.reset();
  // An offer that was only found ends with its session, while a downloaded one stays on offer.
  availableVersion = readyVersion;
}

bool AppUpdater::willInstallUpdateOnQuit(const platform::UpdateItem& item, std::function<void()> install) {
  installNow = std::move(install);
  // Set before publish(), which prefers readyVersion over foundVersion.
  readyVersion = item.displayVersion;
  readyToInstallVersion = item.displayVersion;
  publish(item.displayVersion);
  return true;
}

void AppUpdater::didAbort(const QString&) {
  installNow = nullptr;
  readyVersion.reset();
  readyToInstallVersion = std::nullopt;
  availableVersion = foundVersion;
}

void AppUpdater::publish(const QString& version) {
  const std::optional<QString> old = availableVersion.value();
  availableVersion = readyVersion ? readyVersion : foundVersion;
  // A version already on offer is not announced twice: when 2.1 is found and then downloaded, the
  // second call stops here. With 2.1 downloaded and 2.2 found, 2.1 stays on offer and the test
  // below fails, so 2.2 is not announced.
  if (old == version) return;
  if (availableVersion.value() == version && onUpdateFound) onUpdateFound(version);
}

}  // namespace zazur
