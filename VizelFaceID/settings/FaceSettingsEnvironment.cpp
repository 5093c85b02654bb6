/*
 * Connects the face settings pages to the credential manager, the enrolled-face store, the camera
 * manager and the unlock host. Three adapters turn the results of those classes into optional
 * failure texts and their separate change signals into one plain callback. FaceSettingsEnvironment
 * answers a page from the host's function when that is set, and otherwise from the stored
 * settings, a fixed default or the desktop itself. The adapters and the environment keep plain
 * references, so the manager, store and settings must outlive them.
 */
#include "VizelFaceID/settings/FaceSettingsEnvironment.h"

#include "VizelFaceID/credentials/FaceEnrollmentStore.h"
#include "VizelFaceID/credentials/SecureCredentialManager.h"

#include "core/shell/NotificationCenter.h"

#include "VizelFaceID/camera/CameraPreviewView.h"
#include "platform/QtCameraCapture.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QWidget>

namespace vizel {

namespace {

class SessionCredentials final : public FaceCredentials {
 public:
  explicit SessionCredentials(SecureCredentialManager& manager) : manager_(manager) {}

  bool hasStoredPassword() const override { return manager_.passwordStored().value(); }
  bool isSessionUnlocked() const override { return manager_.isSessionKeyCached(); }
  void unlockSession(const QString& reason, std::function<void(std::optional<QString>)> done) override {
    // The result is turned round here: success becomes an empty optional, so a callback that
    // receives a value has received an error text.
    manager_.unlockSession(reason, [done = std::move(done)](std::expected<void, CredentialError> result) {
      done(result ? std::nullopt : std::optional<QString>(result.error().description()));
    });
  }
  // Storing no key is what locks the session, because isSessionUnlocked asks only whether a key is
  // cached.
  void lockSession() override { manager_.setCachedKey(std::nullopt); }
  void authenticateOwner(const QString& reason, std::function<void(bool)> done) override {
    manager_.authenticateOwner(reason, [done = std::move(done)](std::expected<void, CredentialError> result) {
      done(result.has_value());
    });
  }
  void deleteItem(const QString& account, std::function<void(std::optional<QString>)> done) override {
    manager_.removeItemAsync(account, [done = std::move(done)](std::expected<void, KeychainError> result) {
      done(result ? std::nullopt : std::optional<QString>(result.error().description()));
    });
  }
  zazur::Subscription observeSession(std::function<void()> changed) override {
    // The callback is moved once into shared storage because two subscriptions, one on the session
    // and one on the stored password, both call it.
    auto shared = std::make_shared<std::function<void()>>(std::move(changed));
    auto session = std::make_shared<zazur::Subscription>(zazur::NotificationCenter::defaultCenter().observe(
        SecureCredentialManager::sessionDidChangeNotification, [shared](const zazur::Notification&) { (*shared)(); }));
    // The first delivery from passwordStored is dropped: std::exchange returns true once and false
    // from then on, so only the second and later values count as a change.
    auto first = std::make_shared<bool>(true);
    auto password = std::make_shared<zazur::Subscription>(manager_.passwordStored().subscribe([shared, first](bool) {
      if (!std::exchange(*first, false)) (*shared)();
    }));
    // The returned subscription keeps both inner ones alive through its shared pointers, and
    // cancelling it cancels both.
    return zazur::Subscription([session, password] {
      session->cancel();
      password->cancel();
    });
  }

 private:
  SecureCredentialManager& manager_;
};

class StoreRoster final : public FaceRoster {
 public:
  explicit StoreRoster(FaceEnrollmentStore& store) : store_(store) {}
  bool isLocked() const override { return store_.isLocked().value(); }
  std::optional<QString> loadFailure() const override { return store_.loadFailure().value(); }
  std::vector<FaceIdentity> identities() const override { return store_.identities().value(); }
  void reloadIfUnlocked() override { store_.reloadIfUnlocked(); }
  std::optional<QString> setEnabled(bool enabled, const QUuid& id) override {
    return text(store_.setEnabled(enabled, id));
  }
  std::optional<QString> remove(const FaceIdentity& identity) override { return text(store_.remove(identity)); }
  std::optional<QString> deleteAll() override { return text(store_.deleteAll()); }
  zazur::Subscription observe(std::function<void()> changed) override {
    // The store announces before it holds the value: hop one turn.
    auto fn = std::make_shared<std::function<void()>>(std::move(changed));
    // Queued calls are addressed to context_, so Qt discards those still waiting when the roster
    // is destroyed. Nothing is merged: one store operation that announces all three values leads
    // to three calls of the callback.
    auto later = [fn, ctx = QPointer<QObject>(&context_)] {
      QMetaObject::invokeMethod(
          ctx.data(), [fn] { (*fn)(); }, Qt::QueuedConnection);
    };
    auto a = store_.identities().subscribe([later](const auto&) { later(); });
    auto b = store_.isLocked().subscribe([later](const auto&) { later(); });
    auto c = store_.loadFailure().subscribe([later](const auto&) { later(); });
    auto all = std::make_shared<std::tuple<zazur::Subscription, zazur::Subscription, zazur::Subscription>>(
        std::move(a), std::move(b), std::move(c));
    return zazur::Subscription([all] {
      std::get<0>(*all).cancel();
      std::get<1>(*all).cancel();
      std::get<2>(*all).cancel();
    });
  }

 private:
  static std::optional<QString> text(const std::expected<void, FaceStoreError>& r) {
    if (r) return std::nullopt;
    return r.error().description();
  }
  FaceEnrollmentStore& store_;
  QObject context_;
};

// A preview with a camera manager of its own, whose published running state and error both end in
// onChange.
class ManagerPreview final : public CameraPreview {
 public:
  // The manager gets a function, not a fixed device, so the settings and the main display are read
  // afresh whenever it asks for a camera. The function shares ownership of the camera system but
  // holds the settings only by reference.
  ManagerPreview(std::shared_ptr<zazur::platform::CameraSystem> system, VizelSettings& settings,
                 std::function<std::vector<zazur::platform::Screen>()> screens)
      : manager_(system, [system, &settings, screens = std::move(screens)] {
          return CameraDeviceCatalog::resolvedDevice(*system, settings,
                                                     CameraDeviceCatalog::isUsingBuiltInDisplay(screens()));
        }) {
    running_ = manager_.isRunning().subscribe([this](bool) { later(); });
    error_ = manager_.errorMessage().subscribe([this](const std::optional<QString>&) { later(); });
  }
  // The body runs before the members are destroyed, so the camera is stopped while the manager is
  // still whole.
  ~ManagerPreview() override { manager_.stop(); }
  void start() override { manager_.start(); }
  void stop() override { manager_.stop(); }
  // The cast is needed because the manager's accessor is not const; only the value is read here.
  bool isRunning() const override { return const_cast<CameraManager&>(manager_).isRunning().value(); }
  std::optional<QString> errorMessage() const override {
    return const_cast<CameraManager&>(manager_).errorMessage().value();
  }
  QWidget* makeView(QWidget* parent) override { return new CameraPreviewView(manager_, parent); }

 private:
  // The values are announced before they are held.
  void later() {
    // The call is queued on manager_, a member, so one still waiting when the preview is destroyed
    // is discarded and never reaches a dead object.
    QMetaObject::invokeMethod(
        &manager_,
        [this] {
          // onChange is tested at delivery, so the owner may set it after construction or leave it
          // empty.
          if (onChange) onChange();
        },
        Qt::QueuedConnection);
  }
  // Declared before the subscriptions on purpose: members are destroyed in reverse order, so
  // running_ and error_ go before the manager they listen to.
  CameraManager manager_;
  zazur::Subscription running_, error_;
};

}  // namespace

std::unique_ptr<FaceCredentials> makeSessionCredentials(SecureCredentialManager& manager) {
  return std::make_unique<SessionCredentials>(manager);
}

std::unique_ptr<FaceRoster> makeStoreRoster(FaceEnrollmentStore& store) { return std::make_unique<StoreRoster>(store); }

std::unique_ptr<CameraPreview> makeManagerPreview(std::shared_ptr<zazur::platform::CameraSystem> system,
                                                  VizelSettings& settings,
                                                  std::function<std::vector<zazur::platform::Screen>()> screens) {
  return std::make_unique<ManagerPreview>(std::move(system), settings, std::move(screens));
}

std::vector<NamedScreen> namedScreens(const std::vector<zazur::platform::Screen>& screens) {
  std::vector<NamedScreen> out;
  for (const auto& s : screens)
    if (s.displayID) out.push_back({QString::number(*s.displayID), s.name});  // a screen without a number is left out
  return out;
}

std::vector<zazur::platform::Screen> qtScreens() {
  std::vector<zazur::platform::Screen> out;
  // Screens can be listed only under a GUI application. With none, or with a console application,
  // the cast gives null and the list stays empty.
  if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return out;
  for (QScreen* s : QGuiApplication::screens()) {
    // The number belongs to the connector and not to the monitor: it is the low 32 bits of the
    // name's hash, so a monitor moved to another output takes that output's number.
    zazur::platform::Screen screen;
    // The connector name stays the same across restarts here.
    screen.displayID = std::uint32_t(qHash(s->name()));
    screen.name = s->model().isEmpty() ? s->name() : s->model();
    // Built-in panels are told by the connector's prefix. Lower case makes "eDP-1" match "edp",
    // while "HDMI-A-1" matches none of the three.
    const QString n = s->name().toLower();
    screen.isBuiltIn = n.startsWith(QStringLiteral("edp")) || n.startsWith(QStringLiteral("lvds")) ||
                       n.startsWith(QStringLiteral("dsi"));
    out.push_back(screen);
  }
  return out;
}

QString rawValue(InputMonitoringAccess access) {
  switch (access) {
    case InputMonitoringAccess::granted: return QStringLiteral("granted");
    case InputMonitoringAccess::denied: return QStringLiteral("denied");
    case InputMonitoringAccess::notDetermined: break;
  }
  // Also reached by a value outside the enum, so the function always returns a text.
  return QStringLiteral("notDetermined");
}

FaceSettingsEnvironment::FaceSettingsEnvironment(VizelSettings& settings, FaceCredentials& credentials,
                                                 FaceRoster& roster, FaceUnlockHost host)
    : settings_(settings), credentials_(credentials), roster_(roster), host_(std::move(host)) {}

// Reading and writing fall back separately. A host should fill both isEnabled and setEnabled or
// neither, or a page may read one place after writing to another; the same goes for the match
// threshold pair.
bool FaceSettingsEnvironment::isFaceUnlockEnabled() const {
  return host_.isEnabled ? host_.isEnabled() : settings_.isFaceUnlockEnabled().value();
}

void FaceSettingsEnvironment::setFaceUnlockEnabled(bool on) {
  if (host_.setEnabled)
    host_.setEnabled(on);
  else
    settings_.setFaceUnlockEnabled(on);
}

float FaceSettingsEnvironment::matchThreshold() const {
  return host_.matchThreshold ? host_.matchThreshold() : settings_.matchThreshold().value();
}

void FaceSettingsEnvironment::setMatchThreshold(float threshold) {
  if (host_.setMatchThreshold)
    host_.setMatchThreshold(threshold);
  else
    settings_.setMatchThreshold(threshold);
}

zazur::Subscription FaceSettingsEnvironment::observeOverlay(std::function<void()> fn) const {
  // Without a host function the subscription is empty and fn is never called.
  if (!host_.observeOverlay) return {};
  return host_.observeOverlay(std::move(fn));
}

QString FaceSettingsEnvironment::embedderModelIdentifier() const {
  return host_.embedderModelIdentifier ? host_.embedderModelIdentifier() : QString();
}

InputMonitoringAccess FaceSettingsEnvironment::inputMonitoringAccess() const {
  // A host that gives no answer counts as granted, not as undetermined.
  return host_.inputMonitoringAccess ? host_.inputMonitoringAccess() : InputMonitoringAccess::granted;
}

std::vector<NamedScreen> FaceSettingsEnvironment::screens() const {
  return namedScreens(host_.screens ? host_.screens() : qtScreens());
}

zazur::platform::CameraSystem& FaceSettingsEnvironment::cameraSystem() {
  // Chosen on first use and then kept, so the camera list and the previews work on the same
  // system.
  if (!cameraSystem_) cameraSystem_ = host_.cameraSystem ? host_.cameraSystem : zazur::platform::makeCameraSystem();
  return *cameraSystem_;
}

std::vector<CameraDevice> FaceSettingsEnvironment::cameras() const {
  // A host that lists its own cameras is answered before any camera system is created.
  if (host_.cameras) return host_.cameras();
  // The cast lets this const method fill cameraSystem_ on first use.
  return CameraDeviceCatalog::availableDevices(const_cast<FaceSettingsEnvironment*>(this)->cameraSystem());
}

std::unique_ptr<CameraPreview> FaceSettingsEnvironment::makePreview() {
  if (host_.makePreview) return host_.makePreview();
  // Called for its side effect: cameraSystem_ is still null here if nothing has asked for the
  // cameras yet.
  cameraSystem();
  // Copying the function keeps the preview from depending on this object's lifetime. If it is
  // empty, the desktop's screens are read on each call.
  auto screens = host_.screens;
  return makeManagerPreview(cameraSystem_, settings_, [screens] { return screens ? screens() : qtScreens(); });
}

// Version 2.3 with build 45 ends the line in "2.3 (45)"; with neither set it ends in "1.0 (1)".
QString FaceSettingsEnvironment::versionLine() const {
  QString shortVersion = QCoreApplication::applicationVersion();
  if (shortVersion.isEmpty()) shortVersion = QStringLiteral("1.0");
  QString build = QCoreApplication::instance() ? QCoreApplication::instance()->property("buildNumber").toString()
                                               : QString();
  if (build.isEmpty()) build = QStringLiteral("1");
  return QStringLiteral("Zazur %1 (%2)").arg(shortVersion, build);
}

}  // namespace vizel
