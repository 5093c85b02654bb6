/*
 * Lists video inputs and turns one of them into a stream of frames for a handler. A source joins
 * its camera and sink through a capture session: attach() picks the camera, start() and stop()
 * post the camera call to the thread of holder_, and frames come back through the sink. attach()
 * comes before start(), because the posted block starts only a camera that is present when it
 * runs. The frame handler is shared between threads under handlerMutex_.
 */
#include "platform/QtCameraCapture.h"

#include "core/shell/MainThread.h"

#include <QCamera>
#include <QCameraDevice>
#include <QCameraFormat>
#include <QMediaCaptureSession>
#include <QMediaDevices>
#include <QPointer>
#include <QVideoFrame>
#include <QVideoSink>

namespace zazur::platform {

namespace {

CameraDescriptor descriptor(const QCameraDevice& d) {
  // A camera that reports no position gets false for both flags.
  return {QString::fromUtf8(d.id()), d.description(), d.position() != QCameraDevice::UnspecifiedPosition,
          d.position() == QCameraDevice::FrontFace};
}

// Runs `fn` on the thread of `object` (now when already there).
void onThreadOf(QObject* object, std::function<void()> fn) {
  if (!object) return;
  // Qt discards calls still queued for an object when it is deleted, so blocks that captured the
  // source end with its holder_.
  if (QThread::currentThread() == object->thread())
    fn();
  else
    QMetaObject::invokeMethod(object, std::move(fn), Qt::QueuedConnection);
}

class QtCameraSource : public CameraSource {
 public:
  QtCameraSource() : holder_(new QObject), sink_(new QVideoSink(holder_)) {
    session_.setVideoSink(sink_);
    // Direct: the handler decides off the GUI thread whether the buffer is
    // late, and converts it on its own queue.
    QObject::connect(sink_, &QVideoSink::videoFrameChanged, holder_, [this](const QVideoFrame& frame) {
      if (!frame.isValid()) return;
      // The lock stays held while the handler runs, so replacing the handler waits for a running
      // call to finish. The handler must not call setFrameHandler() itself: the mutex is not
      // recursive.
      std::lock_guard lock(handlerMutex_);
      if (!handler_) return;
      // The closure keeps its own reference to the frame, so conversion to an image costs nothing
      // until the receiver asks for it.
      handler_(CameraBuffer{frame.size(), [frame] { return frame.toImage(); }});
    }, Qt::DirectConnection);
  }
  ~QtCameraSource() override {
    {
      // Taking the lock waits out a running handler call; frames after it find no handler. Sink
      // and camera then leave the session before they are destroyed, the sink as a child of
      // holder_.
      std::lock_guard lock(handlerMutex_);
      handler_ = {};
    }
    session_.setVideoSink(nullptr);
    session_.setCamera(nullptr);
    camera_.reset();
    delete holder_;
  }

  bool attach(const CameraDescriptor& device) override {
    // The old camera goes first, so a failed attach leaves the source with no camera and
    // attachedDeviceId() empty.
    session_.setCamera(nullptr);
    camera_.reset();
    device_ = {};
    for (const auto& d : QMediaDevices::videoInputs())
      if (QString::fromUtf8(d.id()) == device.id) device_ = d;
    if (device_.isNull()) return false;
    camera_ = std::make_unique<QCamera>(device_);
    if (camera_->error() != QCamera::NoError) {
      camera_.reset();
      device_ = {};
      return false;
    }
    QObject::connect(camera_.get(), &QCamera::errorOccurred, holder_, [this](QCamera::Error, const QString& text) {
      if (errorHandler_) errorHandler_(text);
    });
    session_.setCamera(camera_.get());
    return true;
  }
  std::optional<QString> attachedDeviceId() const override {
    if (!camera_) return std::nullopt;
    return QString::fromUtf8(device_.id());
  }
  std::vector<QSize> formats() const override {
    std::vector<QSize> out;
    if (!camera_) return out;
    // Sizes may repeat, since formats can differ in frame rate or pixel format alone. Keep the
    // duplicates: the position here is the index setActiveFormat() takes.
    for (const auto& f : device_.videoFormats()) out.push_back(f.resolution());
    return out;
  }
  std::expected<void, QString> setActiveFormat(std::size_t index) override {
    const auto list = device_.videoFormats();
    if (!camera_ || index >= std::size_t(list.size())) return std::unexpected(QStringLiteral("formato inexistente"));
    camera_->setCameraFormat(list[qsizetype(index)]);
    // setCameraFormat() returns nothing, so reading the format back is what reveals a refusal.
    if (camera_->cameraFormat() != list[qsizetype(index)])
      return std::unexpected(QStringLiteral("a câmera recusou o formato %1×%2")
                                 .arg(list[qsizetype(index)].resolution().width())
                                 .arg(list[qsizetype(index)].resolution().height()));
    return {};
  }

  void start() override {
    // exchange() returns the previous value, so a repeated start() posts nothing. The flag records
    // the request and is already true before the camera has started.
    if (running_.exchange(true)) return;
    onThreadOf(holder_, [this] {
      if (camera_) camera_->start();
    });
  }
  void stop() override {
    if (!running_.exchange(false)) return;
    onThreadOf(holder_, [this] {
      if (camera_) camera_->stop();
    });
  }
  bool isRunning() const override { return running_; }

  void setFrameHandler(FrameHandler handler) override {
    std::lock_guard lock(handlerMutex_);
    handler_ = std::move(handler);
  }
  void setErrorHandler(std::function<void(const QString&)> handler) override { errorHandler_ = std::move(handler); }

 private:
  QObject* holder_;
  QVideoSink* sink_;
  QMediaCaptureSession session_;
  QCameraDevice device_;
  std::unique_ptr<QCamera> camera_;
  std::atomic<bool> running_{false};
  std::mutex handlerMutex_;
  FrameHandler handler_;
  std::function<void(const QString&)> errorHandler_;
};

}  // namespace

std::vector<CameraDescriptor> QtCameraSystem::devices() const {
  std::vector<CameraDescriptor> out;
  for (const auto& d : QMediaDevices::videoInputs()) out.push_back(descriptor(d));
  return out;
}

std::optional<CameraDescriptor> QtCameraSystem::defaultDevice() const {
  const QCameraDevice d = QMediaDevices::defaultVideoInput();
  if (d.isNull()) return std::nullopt;
  return descriptor(d);
}

CameraAuthorizationStatus QtCameraSystem::authorizationStatus() const { return CameraAuthorizationStatus::authorized; }

void QtCameraSystem::requestAccess(std::function<void(bool)> done) {
  zazur::postToMain([done = std::move(done)] { done(true); });
}

std::unique_ptr<CameraSource> QtCameraSystem::makeSource() { return std::make_unique<QtCameraSource>(); }

std::shared_ptr<CameraSystem> makeCameraSystem() {
  const QString files = qEnvironmentVariable("ZAZUR_SYNTHETIC_CAMERA");
  // "a.png::b.png" gives two files, as empty parts are skipped.
  if (!files.isEmpty()) return SyntheticCameraSystem::playingFiles(files.split(QLatin1Char(':'), Qt::SkipEmptyParts));
  return std::make_shared<QtCameraSystem>();
}

}  // namespace zazur::platform
