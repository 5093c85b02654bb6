/*
 * Chooses between the onboarding and the release notes, puts the chosen view in a single window
 * and stores what the user has seen when that window closes. Each show function builds a view
 * whose finish callback calls closeWindow(), and gives present() a second callback that does the
 * recording. However the window is closed, its close event leads to windowWillClose(), which runs
 * that second callback unless the application is quitting. The stored keys then steer the next
 * showIfNeeded().
 */
#include "Zazur/launch/LaunchWindowsController.h"

#include "Zazur/launch/OnboardingView.h"
#include "Zazur/launch/WhatsNewView.h"
#include "Zazur/shell/AppInfo.h"
#include "Zazur/shell/BundledResource.h"
#include "core/shell/Log.h"

#include <QCloseEvent>
#include <QFile>
#include <QGuiApplication>
#include <QScreen>
#include <QVBoxLayout>

namespace zazur {

namespace {

const Logger& log() {
  static const Logger logger("Launch");
  return logger;
}

// A titled, closable window around a fixed-size view; reports its closing
// however it closes.
class LaunchWindow final : public QWidget {
 public:
  LaunchWindow(QWidget* content, std::function<void()> willClose)
      : QWidget(nullptr, Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint),
        willClose_(std::move(willClose)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // The layout makes the content a child of the window, so it is destroyed with it.
    layout->addWidget(content);
    // A view of fixed size gives the window its size exactly; any other
    // takes what its layout asks for.
    const bool fixed = content->minimumSize() == content->maximumSize();
    setFixedSize(fixed ? content->minimumSize() : content->sizeHint().expandedTo(content->minimumSize()));
  }

 protected:
  void closeEvent(QCloseEvent* event) override {
    // Moved out and then emptied, so a further close event reports nothing.
    if (auto fn = std::move(willClose_)) fn();
    willClose_ = nullptr;
    event->accept();
    // Deletion waits for the event loop because this object is still handling the event.
    deleteLater();
  }

 private:
  std::function<void()> willClose_;
};

}  // namespace

LaunchWindowsController::LaunchWindowsController(platform::UserDefaults& defaults,
                                                 AccessibilityPermission& accessibility, Environment env,
                                                 QObject* parent)
    : QObject(parent), defaults_(defaults), accessibility_(accessibility), env_(std::move(env)) {}

// Deleting the window sends no close event, and onClose_ is emptied first, so going down with an
// open window records nothing as seen.
LaunchWindowsController::~LaunchWindowsController() {
  onClose_ = nullptr;
  if (window_) delete window_.data();
}

QString LaunchWindowsController::version() const { return env_.version ? env_.version() : AppInfo::version(); }

void LaunchWindowsController::showIfNeeded(bool isExistingInstall) {
  // Must come before the flag is read below. Only a missing value is filled in; a stored false
  // stays.
  if (isExistingInstall && !defaults_.contains(hasCompletedOnboardingKey)) defaults_.set(hasCompletedOnboardingKey, true);
  const bool done = defaults_.boolForKey(hasCompletedOnboardingKey);
  const QVariant last = defaults_.object(lastSeenVersionKey);
  // A missing value and one of another type both become nullopt, which is not the same as an empty
  // string.
  const std::optional<QString> lastSeen =
      platform::UserDefaults::isString(last) ? std::optional<QString>(last.toString()) : std::nullopt;
  const auto screens = LaunchScreens::toShow(done, lastSeen, version());
  if (screens.empty()) return;
  // There is one window, so only the first screen of the list is shown.
  if (screens.front() == LaunchScreen::whatsNew) showWhatsNew();
  else showOnboarding();
}

void LaunchWindowsController::showOnboarding() {
  QPointer<LaunchWindowsController> self = this;
  auto* view = new OnboardingView(accessibility_, env_.location, [self] {
    if (self) self->closeWindow();
  });
  // The view asks this when its last step appears, so setting it after construction is early
  // enough.
  view->statusItemShown = env_.statusItemShown;
  present(view, onboardingTitle, true, [self] {
    // Runs for the title bar's close button as well as for the last step, so leaving early also
    // completes the onboarding. The version is stored too, which marks the running version as
    // seen.
    if (!self) return;
    self->defaults_.set(hasCompletedOnboardingKey, true);
    self->defaults_.set(lastSeenVersionKey, self->version());
  });
}

void LaunchWindowsController::showWhatsNew() {
  const QVariant last = defaults_.object(lastSeenVersionKey);
  const auto entries = changelogEntries(platform::UserDefaults::isString(last) ? std::optional<QString>(last.toString())
                                                                               : std::nullopt);
  // With no notes there is no window whose closing could record the version, so it is stored at
  // once.
  if (entries.empty()) {
    defaults_.set(lastSeenVersionKey, version());
    return;
  }
  QPointer<LaunchWindowsController> self = this;
  present(new WhatsNewView(entries, [self] {
            if (self) self->closeWindow();
          }),
          whatsNewTitle, false, [self] {
            if (self) self->defaults_.set(lastSeenVersionKey, self->version());
          });
}

void LaunchWindowsController::showAllChanges() {
  const auto entries = changelogEntries(std::nullopt);
  // Unlike showWhatsNew(), an empty list stores nothing here.
  if (entries.empty()) return;
  QPointer<LaunchWindowsController> self = this;
  present(new WhatsNewView(entries, [self] {
            if (self) self->closeWindow();
          }),
          whatsNewTitle, true, [self] {
            if (self) self->defaults_.set(lastSeenVersionKey, self->version());
          });
}

std::vector<ChangelogEntry> LaunchWindowsController::changelogEntries(const std::optional<QString>& since) const {
  const auto path = env_.changelogPath ? env_.changelogPath() : BundledResource::path(QStringLiteral("Changelog"),
                                                                                     QStringLiteral("json"));
  if (!path) return {};
  QFile file(*path);
  if (!file.open(QIODevice::ReadOnly)) {
    log().error(QStringLiteral("Changelog could not be read: %1").arg(file.errorString()));
    return {};
  }
  const auto decoded = Changelog::decode(file.readAll());
  if (!decoded) {
    log().error(QStringLiteral("Changelog could not be read: %1").arg(decoded.error().description()));
    return {};
  }
  return Changelog::entries(*decoded, since, version());
}

void LaunchWindowsController::present(QWidget* view, const QString& title, bool activates,
                                      std::function<void()> onClose) {
  // An open window is brought forward whatever it shows. The new view has no parent yet and must
  // be deleted here; the new onClose is dropped with it, so the open window keeps its own
  // recording.
  if (window_) {
    delete view;
    env_.workspace.activateIgnoringOtherApps();
    window_->raise();
    window_->activateWindow();
    return;
  }
  QPointer<LaunchWindowsController> self = this;
  auto* window = new LaunchWindow(view, [self] {
    if (self) self->windowWillClose();
  });
  window->setWindowTitle(title);
  onClose_ = std::move(onClose);
  if (QScreen* screen = QGuiApplication::primaryScreen()) {
    // Centred in the area that panels leave free. In an area 1920 wide starting at 0, the centre
    // is 959, so a window 520 wide starts at 699.
    const QRect area = screen->availableGeometry();
    window->move(area.center() - QPoint(window->width() / 2, window->height() / 2));
  }
  window_ = window;
  if (activates) {
    env_.workspace.activateIgnoringOtherApps();
    window->show();
    window->raise();
    window->activateWindow();
  } else {
    // Has to be set before show(), so that the window appears without taking the focus from the
    // application in use.
    window->setAttribute(Qt::WA_ShowWithoutActivating);
    window->show();
    window->raise();
  }
}

void LaunchWindowsController::closeWindow() {
  if (window_) window_->close();
}

// The closed window lives on until its deferred deletion, so window_ is cleared here by hand;
// otherwise present() would raise the closing window instead of opening a new one. The callback is
// moved out before it runs and is discarded when quitting.
void LaunchWindowsController::windowWillClose() {
  auto fn = std::move(onClose_);
  if (fn && !quitting_) fn();
  onClose_ = nullptr;
  window_ = nullptr;
}

}  // namespace zazur
