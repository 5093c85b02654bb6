#pragma once
// The one launch window: the onboarding the first time the application runs,
// the release notes after an update, or the release notes on request from the
// status menu. Records "hasCompletedOnboarding" and "lastSeenVersion" when the
// window closes.

#include "Zazur/settings/AccessibilityPermission.h"
#include "core/shell/Changelog.h"
#include "core/shell/LaunchScreens.h"
#include "platform/LocationManager.h"
#include "platform/UserDefaults.h"
#include "platform/Workspace.h"

#include <QObject>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

namespace zazur {

class LaunchWindowsController : public QObject {
 public:
  static inline const QString hasCompletedOnboardingKey = QStringLiteral("hasCompletedOnboarding");
  static inline const QString lastSeenVersionKey = QStringLiteral("lastSeenVersion");
  static inline const QString onboardingTitle = QStringLiteral("Boas-vindas ao Zazur");
  static inline const QString whatsNewTitle = QStringLiteral("Novidades");

  struct Environment {
    platform::LocationManager& location;
    platform::Workspace& workspace;
    // The running version; AppInfo::version() unless a test says otherwise.
    std::function<QString()> version;
    // Where the release notes are; the bundled "Changelog.json" by default.
    std::function<std::optional<QString>()> changelogPath;
    // Whether the desktop shows the status item (unset: it does).
    std::function<bool()> statusItemShown = {};
  };

  LaunchWindowsController(platform::UserDefaults& defaults, AccessibilityPermission& accessibility, Environment env,
                          QObject* parent = nullptr);
  ~LaunchWindowsController() override;

  void showIfNeeded(bool isExistingInstall);
  // The status menu's "Novidades…": every note up to the running version.
  void showAllChanges();

  // The application is quitting: the window's closing from now on is not the
  // user's, so nothing is recorded (the same window comes back next time).
  void applicationWillQuit() { quitting_ = true; }

  // The launch window on screen, if any.
  QWidget* window() const { return window_; }

  // The notes newer than `since` and up to the running version; empty when
  // the file is missing or unreadable (logged).
  std::vector<ChangelogEntry> changelogEntries(const std::optional<QString>& since) const;

 private:
  void showOnboarding();
  void showWhatsNew();
  void present(QWidget* view, const QString& title, bool activates, std::function<void()> onClose);
  void windowWillClose();
  void closeWindow();
  QString version() const;

  platform::UserDefaults& defaults_;
  AccessibilityPermission& accessibility_;
  Environment env_;
  QPointer<QWidget> window_;
  std::function<void()> onClose_;
  bool quitting_ = false;
};

}  // namespace zazur
