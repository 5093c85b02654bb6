#pragma once
// The one object between the application and the update framework. It runs
// the background checks at launch and after a wake, keeps the framework from
// showing a scheduled update itself (the notch offers it instead), installs a
// downloaded update by itself while the Mac is locked, idle and silent, and
// publishes which version is available and which waits downloaded.

#include "core/shell/Clock.h"
#include "core/shell/Published.h"
#include "platform/InputIdleTime.h"
#include "platform/PowerManagement.h"
#include "platform/Session.h"
#include "platform/UpdateFramework.h"
#include "platform/Workspace.h"

#include <QObject>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace zazur {

class AppUpdater : public QObject, private platform::UpdateFrameworkDelegate {
 public:
  static inline const QString feedURLKey = QStringLiteral("SUFeedURL");
  static constexpr double wakeCheckDelay = 45;
  static constexpr double quietInstallInterval = 60;

  struct Environment {
    Clock& clock;
    platform::Session& session;
    platform::InputIdleTime& idleTime;
    platform::Workspace& workspace;
    platform::PowerManagement& power;  // the wake notification
  };
  using FrameworkFactory = std::function<std::unique_ptr<platform::UpdateFramework>(const QVariant& feedURL)>;

  // A wrapper when the information dictionary has any value under
  // "SUFeedURL"; none otherwise (no updater at all).
  static std::unique_ptr<AppUpdater> forReleaseBuild(const QVariantMap& info, const FrameworkFactory& makeFramework,
                                                     Environment env);

  // Starts the framework at once with this object as its delegate.
  AppUpdater(std::unique_ptr<platform::UpdateFramework> controller, Environment env, QObject* parent = nullptr);
  ~AppUpdater() override;

  // The version to offer: the downloaded, waiting one when there is one, else
  // the one the running session found.
  Published<std::optional<QString>> availableVersion;
  // The downloaded update's immediate install (install and relaunch). Always
  // taken out before it runs.
  std::function<void()> installNow;
  std::optional<QString> readyVersion;
  std::optional<QString> foundVersion;
  // Called when a version becomes the available one.
  std::function<void(const QString&)> onUpdateFound;
  Published<std::optional<QString>> readyToInstallVersion;

  // The framework's controller: the updates pane reads and writes its
  // settings and last-check date through it. May be null.
  platform::UpdateFramework* controller() const { return controller_.get(); }

  // The launch check and the wake checks. Once.
  void startCheckingOnLaunchAndWake();
  // Stores the query and starts the 60-second quiet-install timer. Once.
  void startQuietInstall(std::function<bool()> isPlaying);
  // Installs a downloaded update now, else runs a user-initiated check.
  void checkForUpdates();

  void checkOnWake();
  void installIfQuiet();

 private:
  bool supportsGentleScheduledUpdateReminders() override { return true; }
  bool shouldHandleShowingScheduledUpdate(const platform::UpdateItem&, bool) override { return false; }
  void willHandleShowingUpdate(bool handleShowingUpdate, const platform::UpdateItem& item,
                               platform::UpdateStage stage) override;
  void updateSessionWillFinish() override;
  bool willInstallUpdateOnQuit(const platform::UpdateItem& item, std::function<void()> install) override;
  void didAbort(const QString& error) override;

  void publish(const QString& version);
  void scheduleQuietInstall();
  std::function<void()> takeInstallNow();

  std::unique_ptr<platform::UpdateFramework> controller_;
  Clock& clock_;
  platform::Session& session_;
  platform::InputIdleTime& idleTime_;
  platform::Workspace& workspace_;
  platform::PowerManagement& power_;
  Subscription wakeObserver_;
  std::vector<Subscription> pendingWakeChecks_;
  Subscription quietInstallTimer_;
  std::function<bool()> isPlaying_ = [] { return false; };
  Subscription sessionObserver_;
  QDateTime launchTime_;
};

}  // namespace zazur
