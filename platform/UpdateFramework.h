#pragma once
// The update framework the updater wrapper stands on: it reads the release
// feed, runs update sessions and scheduled checks, and talks back to its
// delegate through the callbacks below, always on the GUI thread.

#include "core/shell/Subscription.h"

#include <QDateTime>
#include <QString>

#include <functional>
#include <optional>

namespace zazur::platform {

struct UpdateItem {
  QString displayVersion;
  bool operator==(const UpdateItem&) const = default;
};

// What the framework's standard interface knows about an update it shows.
enum class UpdateStage { notDownloaded, downloaded, installing };

class UpdateFrameworkDelegate {
 public:
  virtual ~UpdateFrameworkDelegate() = default;
  // 1. Whether gentle reminders for scheduled updates are supported.
  virtual bool supportsGentleScheduledUpdateReminders() = 0;
  // 2. Whether the standard interface should show a scheduled update itself.
  virtual bool shouldHandleShowingScheduledUpdate(const UpdateItem& item, bool immediateFocus) = 0;
  // 3. Whether the standard interface will show the update itself.
  virtual void willHandleShowingUpdate(bool handleShowingUpdate, const UpdateItem& item, UpdateStage stage) = 0;
  // 4. The update session is about to finish.
  virtual void updateSessionWillFinish() = 0;
  // 5. A downloaded update will be installed on quit; `installNow` installs it
  //    at once and relaunches. Answer whether the delegate takes it.
  virtual bool willInstallUpdateOnQuit(const UpdateItem& item, std::function<void()> installNow) = 0;
  // 6. The session aborted with an error.
  virtual void didAbort(const QString& error) = 0;
};

// The framework's standard updater controller together with its updater.
class UpdateFramework {
 public:
  virtual ~UpdateFramework() = default;

  // Starts the updater with its delegate (which must outlive the framework or
  // call start(nullptr) before it goes). Scheduled checks run from then on.
  virtual void start(UpdateFrameworkDelegate* delegate) = 0;

  virtual bool automaticallyChecksForUpdates() const = 0;
  virtual void setAutomaticallyChecksForUpdates(bool on) = 0;
  virtual bool automaticallyDownloadsUpdates() const = 0;
  virtual void setAutomaticallyDownloadsUpdates(bool on) = 0;
  virtual std::optional<QDateTime> lastUpdateCheckDate() const = 0;

  virtual bool sessionInProgress() const = 0;
  // Changes of the session-in-progress flag, without an initial call. The
  // handler may run on any thread.
  [[nodiscard]] virtual Subscription observeSessionInProgress(std::function<void(bool)> onChange) = 0;

  virtual void checkForUpdatesInBackground() = 0;
  // A user-initiated check: the framework shows its own windows.
  virtual void checkForUpdates() = 0;
};

}  // namespace zazur::platform
