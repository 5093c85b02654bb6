#include "VizelFaceID/settings/FaceSettingsEnvironment.h"

#include "VizelFaceID/recognition/FaceEnrollmentStore.h"
#include "VizelFaceID/unlock/SecureCredentialManager.h"

#include "core/shell/NotificationCenter.h"

#include <QCamera>
#include <QCameraDevice>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QMediaCaptureSession>
#include <QMediaDevices>
#include <QPainter>
#include <QPointer>
#include <QScreen>
#include <QVideoFrame>
#include <QVideoSink>
#include <QWidget>

namespace vizel {

namespace {

class SessionCredentials final : public FaceCredentials {
 public:
  explicit SessionCredentials(SecureCredentialManager& manager) : manager_(manager) {}

  bool hasStoredPassword() const override {
    return manager_.keychain().exists(KeychainManager::encryptedPasswordAccount);
  }
  bool isSessionUnlocked() const override { return manager_.isSessionKeyCached(); }
  void unlockSession(const QString& reason, std::function<void(std::optional<QString>)> done) override {
    manager_.unlockSession(reason, [done = std::move(done)](std::expected<void, CredentialError> result) {
      done(result ? std::nullopt : std::optional<QString>(result.error().description()));
    });
  }
  void lockSession() override { manager_.setCachedKey(std::nullopt); }
  void authenticateOwner(const QString& reason, std::function<void(bool)> done) override {
    manager_.authenticateOwner(reason, [done = std::move(done)](std::expected<void, CredentialError> result) {
      done(result.has_value());
    });
  }
  std::optional<QString> deleteItem(const QString& account) override {
    auto result = manager_.keychain().remove(account);
    if (result) return std::nullopt;
    return result.error().description();
  }
  zazur::Subscription observeSession(std::function<void()> changed) override {
    return zazur::NotificationCenter::defaultCenter().observe(
        SecureCredentialManager::sessionDidChangeNotification,
        [changed = std::move(changed)](const zazur::Notification&) { changed(); });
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

class FrameView final : public QWidget {
 public:
  explicit FrameView(QVideoSink* sink, QWidget* parent) : QWidget(parent) {
    connect(sink, &QVideoSink::videoFrameChanged, this, [this](const QVideoFrame& frame) {
      image_ = frame.toImage();
      update();
    });
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.fillRect(rect(), Qt::black);
    if (image_.isNull()) return;
    // Mirrored, like a mirror in front of the user, and cropped to fill.
    QImage shown = image_.mirrored(true, false);
    QSizeF s = shown.size().scaled(size(), Qt::KeepAspectRatioByExpanding);
    QRectF target((width() - s.width()) / 2, (height() - s.height()) / 2, s.width(), s.height());
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawImage(target, shown);
  }

 private:
  QImage image_;
};

class SystemCameraPreview final : public CameraPreview {
 public:
  explicit SystemCameraPreview(std::function<std::optional<QString>()> resolve) : resolve_(std::move(resolve)) {
    session_.setVideoSink(&sink_);
  }
  ~SystemCameraPreview() override { stop(); }

  void start() override {
    stop();
    error_.reset();
    const auto inputs = QMediaDevices::videoInputs();
    QCameraDevice device = QMediaDevices::defaultVideoInput();
    if (auto wanted = resolve_ ? resolve_() : std::nullopt) {
      for (const auto& d : inputs)
        if (QString::fromUtf8(d.id()) == *wanted) device = d;
    }
    if (device.isNull()) {
      error_ = QStringLiteral("Nenhuma câmera encontrada.");
      notify();
      return;
    }
    camera_ = std::make_unique<QCamera>(device);
    QObject::connect(camera_.get(), &QCamera::errorOccurred, camera_.get(),
                     [this](QCamera::Error, const QString& text) {
                       error_ = text.isEmpty() ? QStringLiteral("Não foi possível abrir a câmera.") : text;
                       notify();
                     });
    session_.setCamera(camera_.get());
    camera_->start();
    notify();
  }
  void stop() override {
    if (!camera_) return;
    camera_->stop();
    session_.setCamera(nullptr);
    camera_.reset();
    notify();
  }
  bool isRunning() const override { return camera_ != nullptr; }
  std::optional<QString> errorMessage() const override { return error_; }
  QWidget* makeView(QWidget* parent) override { return new FrameView(&sink_, parent); }

 private:
  void notify() {
    if (onChange) onChange();
  }
  std::function<std::optional<QString>()> resolve_;
  QMediaCaptureSession session_;
  QVideoSink sink_;
  std::unique_ptr<QCamera> camera_;
  std::optional<QString> error_;
};

}  // namespace

std::unique_ptr<FaceCredentials> makeSessionCredentials(SecureCredentialManager& manager) {
  return std::make_unique<SessionCredentials>(manager);
}

std::unique_ptr<FaceRoster> makeStoreRoster(FaceEnrollmentStore& store) { return std::make_unique<StoreRoster>(store); }

std::unique_ptr<CameraPreview> makeSystemCameraPreview(std::function<std::optional<QString>()> resolveCamera) {
  return std::make_unique<SystemCameraPreview>(std::move(resolveCamera));
}

std::vector<CameraDevice> systemCameras() {
  std::vector<CameraDevice> out;
  for (const auto& d : QMediaDevices::videoInputs()) out.push_back({QString::fromUtf8(d.id()), d.description()});
  return out;
}

std::vector<NamedScreen> systemScreens() {
  std::vector<NamedScreen> out;
  if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return out;
  const auto screens = QGuiApplication::screens();
  for (int i = 0; i < screens.size(); ++i) {
    QScreen* s = screens[i];
    // The connector name is what stays the same across restarts here.
    QString id = QString::number(qHash(s->name()));
    QString name = s->model().isEmpty() ? s->name() : s->model();
    out.push_back({id, name});
  }
  return out;
}

QString rawValue(InputMonitoringAccess access) {
  switch (access) {
    case InputMonitoringAccess::granted: return QStringLiteral("granted");
    case InputMonitoringAccess::denied: return QStringLiteral("denied");
    case InputMonitoringAccess::notDetermined: break;
  }
  return QStringLiteral("notDetermined");
}

FaceSettingsEnvironment::FaceSettingsEnvironment(VizelSettings& settings, FaceCredentials& credentials,
                                                 FaceRoster& roster, FaceUnlockHost host)
    : settings_(settings), credentials_(credentials), roster_(roster), host_(std::move(host)) {}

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
  if (!host_.observeOverlay) return {};
  return host_.observeOverlay(std::move(fn));
}

QString FaceSettingsEnvironment::embedderModelIdentifier() const {
  return host_.embedderModelIdentifier ? host_.embedderModelIdentifier() : QString();
}

InputMonitoringAccess FaceSettingsEnvironment::inputMonitoringAccess() const {
  return host_.inputMonitoringAccess ? host_.inputMonitoringAccess() : InputMonitoringAccess::granted;
}

std::vector<NamedScreen> FaceSettingsEnvironment::screens() const {
  return host_.screens ? host_.screens() : systemScreens();
}

std::vector<CameraDevice> FaceSettingsEnvironment::cameras() const {
  return host_.cameras ? host_.cameras() : systemCameras();
}

QString FaceSettingsEnvironment::versionLine() const {
  QString shortVersion = QCoreApplication::applicationVersion();
  if (shortVersion.isEmpty()) shortVersion = QStringLiteral("1.0");
  QString build = QCoreApplication::instance() ? QCoreApplication::instance()->property("buildNumber").toString()
                                               : QString();
  if (build.isEmpty()) build = QStringLiteral("1");
  return QStringLiteral("Zazur %1 (%2)").arg(shortVersion, build);
}

}  // namespace vizel
