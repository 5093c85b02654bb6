/*
 * Runs the status icon with its menu and the windows opened from it. Each time the menu is asked
 * for, its entries are built anew, and a chosen entry comes back through run(), which hands it to
 * the matching method or callback. The settings window is created at the first request and then
 * kept, with its palette following the appearance setting. Several features are lent by callbacks
 * and by an updater pointer that may be absent, so the methods test these before use.
 */
#include "Zazur/shell/StatusItemController.h"

#include "Zazur/launch/SymbolLabel.h"
#include "Zazur/notch/design/Brand.h"
#include "Zazur/settings/AccessibilityPermission.h"
#include "Zazur/shell/AppInfo.h"
#include "Zazur/shell/AppUpdater.h"
#include "Zazur/shell/SettingsStore.h"
#include "core/shell/Log.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QMessageBox>
#include <QScreen>
#include <QVBoxLayout>

namespace zazur {

namespace {
const Logger& log() {
  static const Logger logger("StatusItem");
  return logger;
}
}  // namespace

// ---- Settings window ------------------------------------------------------

SettingsWindow::SettingsWindow(std::function<void()> willClose)
    : QWidget(nullptr, Qt::Window), willClose_(std::move(willClose)) {
  setWindowTitle(title);
  resize(contentSize);
  setMinimumSize(640, 480);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
}

void SettingsWindow::setContent(QWidget* content) {
  // The view factory may return no widget; otherwise the layout makes this window the content's
  // parent and owner.
  if (!content) return;
  layout()->addWidget(content);
}

void SettingsWindow::closeEvent(QCloseEvent* event) {
  if (willClose_) willClose_();
  event->accept();  // hides; the window and its state stay
}

std::optional<QPalette> appearancePalette(SettingsAppearance appearance) {
  switch (appearance) {
    // No palette stands for following the system; applyAppearance() turns that into a default
    // QPalette.
    case SettingsAppearance::system: return std::nullopt;
    case SettingsAppearance::light: {
      // Qt derives the remaining roles from this button colour; the roles below are then set
      // explicitly.
      QPalette p(QColor(0xEC, 0xEC, 0xEC));
      p.setColor(QPalette::Base, Qt::white);
      p.setColor(QPalette::Text, Qt::black);
      p.setColor(QPalette::WindowText, Qt::black);
      p.setColor(QPalette::ButtonText, Qt::black);
      return p;
    }
    case SettingsAppearance::dark: {
      QPalette p(QColor(0x32, 0x32, 0x34), QColor(0x1E, 0x1E, 0x20));
      p.setColor(QPalette::Base, QColor(0x1E, 0x1E, 0x20));
      p.setColor(QPalette::Text, Qt::white);
      p.setColor(QPalette::WindowText, Qt::white);
      p.setColor(QPalette::ButtonText, Qt::white);
      return p;
    }
  }
  return std::nullopt;
}

void applyAppearance(QWidget& window, SettingsAppearance appearance) {
  // The system's: no palette of the window's own, so it follows the
  // application's (and every later change of it).
  window.setPalette(appearancePalette(appearance).value_or(QPalette()));
}

// ---- Controller -------------------------------------------------------------

StatusItemController::StatusItemController(SettingsStore& settings, AccessibilityPermission& accessibility,
                                           AppUpdater* updater, Environment env, QObject* parent)
    : QObject(parent),
      statusItem_(env.statusBar.makeSquareItem()),
      settings_(settings),
      accessibility_(accessibility),
      updater_(updater),
      env_(std::move(env)) {
  statusItem_->setImage(Brand::menuBarImage(imageHeight));
  // The lambdas below may be called by objects that outlive the controller, so they check a
  // QPointer, which turns null when the controller is destroyed.
  QPointer<StatusItemController> self = this;
  statusItem_->setMenuProvider([self] {
    return self ? self->menuNeedsUpdate() : std::vector<platform::StatusMenuEntry>{};
  });
  settings_.showMenuBarIcon.subscribe(this, [self](bool visible) {
    if (self) self->statusItem_->setVisible(visible);
  });
}

StatusItemController::~StatusItemController() = default;

QString StatusItemController::version() const { return env_.version ? env_.version() : AppInfo::version(); }

StatusMenuState StatusItemController::menuState() const {
  StatusMenuState s;
  s.version = version();
  s.replaceSystemHUD = settings_.replaceSystemHUD();
  s.replaceBrightnessHUD = settings_.replaceBrightnessHUD();
  s.accessibilityGranted = accessibility_.isGranted();
  s.portalEffectsOn = settings_.portalEffectsOn();
  // Availability is simply whether a callback is set, looked up at each call, so callbacks may be
  // assigned after construction.
  s.portalDemoAvailable = bool(playPortalDemo);
  s.portalStyle = settings_.portalStyle();
  if (faceIDState) s.faceID = faceIDState();
  s.hasUpdater = updater_ != nullptr;
  if (updater_) s.readyToInstallVersion = updater_->readyToInstallVersion();
  s.canLockScreen = bool(lockScreen);
  return s;
}

std::vector<platform::StatusMenuEntry> menuEntries(
    const std::vector<StatusMenuItem>& items, const std::function<std::function<void()>(StatusMenuAction)>& actionFor) {
  std::vector<platform::StatusMenuEntry> entries;
  for (const auto& item : items) {
    if (item.isSeparator) {
      entries.push_back(platform::StatusMenuEntry::separator());
      continue;
    }
    platform::StatusMenuEntry e;
    e.title = item.title;
    e.keyEquivalent = item.key;
    e.symbol = item.symbol;
    if (!item.symbol.isEmpty()) e.image = symbolIcon(item.symbol);
    e.enabled = item.enabled;
    // actionFor is called now, while the menu is built; the function it returns runs only when the
    // entry is chosen. Entries with no action keep an empty one.
    if (item.action != StatusMenuAction::none && actionFor) e.action = actionFor(item.action);
    entries.push_back(std::move(e));
  }
  return entries;
}

std::vector<platform::StatusMenuEntry> StatusItemController::menuNeedsUpdate() {
  QPointer<StatusItemController> self = this;
  return menuEntries(menuItems(), [self](StatusMenuAction action) -> std::function<void()> {
    // Guarded like the menu provider: an entry handed out earlier may be chosen after the
    // controller is gone.
    return [self, action] {
      if (self) self->run(action);
    };
  });
}

void StatusItemController::run(StatusMenuAction action) {
  // There is no default case, so a compiler that warns about unhandled enum values points here
  // when an action is added.
  switch (action) {
    case StatusMenuAction::none: break;
    case StatusMenuAction::requestAccessibility: requestAccessibility(); break;
    case StatusMenuAction::showSettings: showSettings(); break;
    case StatusMenuAction::playPortalEffect: playPortalEffect(); break;
    case StatusMenuAction::openFaceID: openFaceID(); break;
    case StatusMenuAction::unlockFaceIDSession: unlockFaceIDSession(); break;
    case StatusMenuAction::showChanges: showChanges(); break;
    case StatusMenuAction::checkForUpdates: checkForUpdates(); break;
    case StatusMenuAction::showAbout: showAbout(); break;
    case StatusMenuAction::quit: quit(); break;
    case StatusMenuAction::lockScreen:
      if (lockScreen) lockScreen();
      break;
  }
}

void StatusItemController::showSettings() {
  // Only the first request builds and centres the window; later ones show the same object again
  // with its contents.
  if (!settingsWindow_) {
    // The close callback captures the store, which must therefore outlive the window. Closing ends
    // notch calibration, so the flag does not stay on once the sliders are out of view.
    SettingsStore* settings = &settings_;
    settingsWindow_ = std::make_unique<SettingsWindow>([settings] { settings->isCalibratingNotch = false; });
    if (makeSettingsView) settingsWindow_->setContent(makeSettingsView());
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
      // The available geometry leaves out panels and docks. For an area of 1920 by 1080 at 0,0 the
      // centre is 959,539, so a window 800 wide starts at x 559.
      const QRect area = screen->availableGeometry();
      settingsWindow_->move(area.center() - QPoint(settingsWindow_->width() / 2, settingsWindow_->height() / 2));
    }
    // The subscription is held by cancellables_, not by the window, so it checks that the window
    // still exists.
    QPointer<SettingsWindow> window = settingsWindow_.get();
    cancellables_ += settings_.settingsAppearance.subscribe([window](SettingsAppearance appearance) {
      if (!window) return;
      applyAppearance(*window, appearance);
    });
  }
  env_.workspace.activateIgnoringOtherApps();
  settingsWindow_->show();
  settingsWindow_->raise();
  settingsWindow_->activateWindow();
}

void StatusItemController::requestAccessibility() { accessibility_.requestTrust(env_.workspace); }

void StatusItemController::playPortalEffect() {
  if (!playPortalDemo) {
    log().notice(QStringLiteral("The portal effects are not part of this build"));
    return;
  }
  playPortalDemo(settings_.portalStyle(), settings_.catchSaveFolder(), 0.4);
}

void StatusItemController::openFaceID() {
  if (openFaceIDHandler) openFaceIDHandler();
}

void StatusItemController::unlockFaceIDSession() {
  if (unlockFaceIDSessionHandler) unlockFaceIDSessionHandler();
}

void StatusItemController::showChanges() {
  if (onShowChanges) onShowChanges();
}

void StatusItemController::checkForUpdates() {
  if (updater_) updater_->checkForUpdates();
}

void StatusItemController::showAbout() {
  env_.workspace.activateIgnoringOtherApps();
  // While the box is open, another request brings the same one forward instead of opening a
  // second.
  if (!about_) {
    about_ = new QMessageBox(QMessageBox::NoIcon, QStringLiteral("Sobre o Zazur"),
                             QStringLiteral("Zazur\nVersão %1").arg(version()), QMessageBox::Ok);
    // The box is non-modal and opened with show(), so this method returns while it is still on
    // screen; it therefore deletes itself on closing.
    about_->setAttribute(Qt::WA_DeleteOnClose);
    about_->setIconPixmap(Brand::menuBarImage(32).pixmap(QSize(59, 32)));
    about_->setModal(false);
  }
  about_->show();
  about_->raise();
  about_->activateWindow();
}

void StatusItemController::quit() {
  // Ending the application is left to the environment; with no terminate function this does
  // nothing.
  if (env_.terminate) env_.terminate();
}

}  // namespace zazur
