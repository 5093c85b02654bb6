#pragma once
// The application's status item: the brand mark in the status bar, a menu
// rebuilt from the current state each time it opens, and the settings window,
// built once on first use and kept for the life of the process.

#include "Zazur/settings/SettingsPane.h"
#include "Zazur/shell/StatusMenu.h"
#include "core/shell/Published.h"
#include "core/shell/SettingsEnums.h"
#include "platform/StatusBar.h"
#include "platform/Workspace.h"

#include <QObject>
#include <QPalette>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QMessageBox;

namespace zazur {

class AccessibilityPermission;
class AppUpdater;
class SettingsStore;

// The window that hosts the settings view: 860 x 640, resizable, titled
// "Ajustes do Zazur"; closing only hides it.
class SettingsWindow : public QWidget {
 public:
  static constexpr QSize contentSize{860, 640};
  static inline const QString title = QStringLiteral("Ajustes do Zazur");

  explicit SettingsWindow(std::function<void()> willClose);
  // Sets the settings view (the window owns it).
  void setContent(QWidget* content);

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  std::function<void()> willClose_;
};

// The palette a settings appearance asks for; none follows the system.
std::optional<QPalette> appearancePalette(SettingsAppearance appearance);
// Gives a settings window that appearance, at any time while it is open.
void applyAppearance(QWidget& window, SettingsAppearance appearance);

// The platform menu entries of the menu's items, each entry's action asked of
// `actionFor` (none for the header and separators).
std::vector<platform::StatusMenuEntry> menuEntries(
    const std::vector<StatusMenuItem>& items,
    const std::function<std::function<void()>(StatusMenuAction)>& actionFor = {});

class StatusItemController : public QObject {
 public:
  struct Environment {
    platform::StatusBar& statusBar;
    platform::Workspace& workspace;
    // Asks the application to terminate (the delegate's shutdown runs).
    std::function<void()> terminate;
    // The running version; AppInfo::version() when empty.
    std::function<QString()> version;
  };

  // The height of the status bar image.
  static constexpr int imageHeight = 11;

  StatusItemController(SettingsStore& settings, AccessibilityPermission& accessibility, AppUpdater* updater,
                       Environment env, QObject* parent = nullptr);
  ~StatusItemController() override;

  // Run by "Novidades…"; the delegate opens the what's-new window with it.
  std::function<void()> onShowChanges;

  // Hooks of later features; absent ones leave their entry out (face unlock)
  // or do nothing (the portal demo).
  // Face unlock: the module's state while a camera is available, else none.
  std::function<std::optional<FaceIDMenuState>()> faceIDState;
  // "Bloquear a tela": locks the simulated lock screen; no entry when unset.
  std::function<void()> lockScreen;
  std::function<void()> openFaceIDHandler;
  std::function<void()> unlockFaceIDSessionHandler;
  // The portal demo: style, readable folder, delay in seconds.
  std::function<void(PortalStyle, const QString&, double)> playPortalDemo;
  // Builds the settings view for the window (the settings window feature).
  std::function<QWidget*()> makeSettingsView;

  // The menu's state and entries as they would be now.
  StatusMenuState menuState() const;
  std::vector<StatusMenuItem> menuItems() const { return statusMenuItems(menuState()); }

  platform::StatusItem& statusItem() { return *statusItem_; }
  // Which settings pane is selected; kept while the window is closed.
  SettingsNavigation& settingsNavigation() { return navigation_; }
  SettingsWindow* settingsWindow() const { return settingsWindow_.get(); }

  void showSettings();
  void requestAccessibility();
  void playPortalEffect();
  void openFaceID();
  void unlockFaceIDSession();
  void showChanges();
  void checkForUpdates();
  void showAbout();
  void quit();

 private:
  std::vector<platform::StatusMenuEntry> menuNeedsUpdate();
  void run(StatusMenuAction action);
  QString version() const;

  std::unique_ptr<platform::StatusItem> statusItem_;
  SettingsStore& settings_;
  AccessibilityPermission& accessibility_;
  // The settings navigation, the equalizer, the phone-link receiver and the
  // AI usage store join here with their features and go to the settings view.
  SettingsNavigation navigation_;
  std::unique_ptr<SettingsWindow> settingsWindow_;
  SubscriptionBag cancellables_;
  AppUpdater* updater_;
  Environment env_;
  QPointer<QMessageBox> about_;
};

}  // namespace zazur
