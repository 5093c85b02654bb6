#pragma once
// Camera capture for face work: the camera catalog, one consumer's capture
// session with its access state, its latest frame and its error text, and
// the face crop out of a frame's full-resolution source.
//
// Each consumer makes its own manager, starts it when it needs frames,
// watches `currentFrame` and stops it when done. Buffers are scaled to at
// most 640 pixels on their long edge on the manager's serial queue (a buffer
// that arrives while the previous one is still being scaled is dropped) and
// published on the GUI thread.

#include "core/shell/Published.h"
#include "core/shell/SerialQueue.h"
#include "platform/CameraCapture.h"
#include "platform/Screens.h"

#include <QImage>
#include <QObject>
#include <QRectF>
#include <QSizeF>
#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace vizel {

class VizelSettings;

struct CameraDevice {
  QString id;    // what the settings store
  QString name;  // for display
  bool operator==(const CameraDevice&) const = default;
};

enum class CameraPermission { notDetermined, granted, denied };

struct CameraFrame {
  std::uint64_t id = 0;  // from 1 within its manager, one more per published frame
  QImage image;          // long edge at most 640 pixels
  QImage source;         // the buffer at full resolution
  QSizeF sourceSize;
};

namespace CameraDeviceCatalog {

std::vector<CameraDevice> availableDevices(const zazur::platform::CameraSystem& system);
// True when the main screen (the first, which carries the menu bar) is the
// built-in display, and when there is no main screen or it has no display
// number.
bool isUsingBuiltInDisplay(const std::vector<zazur::platform::Screen>& screens);
// The per-display choice (built-in or external), else the default choice;
// a chosen camera that is missing gives the front built-in camera, else the
// system's default camera (a per-display choice never falls back to the
// default choice).
std::optional<zazur::platform::CameraDescriptor> resolvedDevice(const zazur::platform::CameraSystem& system,
                                                                VizelSettings& settings,
                                                                bool usingBuiltInDisplay);

}  // namespace CameraDeviceCatalog

// The word for an authorization status in the access error text.
QString describe(zazur::platform::CameraAuthorizationStatus status);

class CameraManager : public QObject {
 public:
  // The resolver picks the camera at every start (the catalog over the
  // settings and the main screen, as the host wires it).
  using DeviceResolver = std::function<std::optional<zazur::platform::CameraDescriptor>()>;

  CameraManager(std::shared_ptr<zazur::platform::CameraSystem> system, DeviceResolver resolver,
                QObject* parent = nullptr);
  // The usual resolver: the catalog's choice from `settings` for the kind
  // of display that is the main screen now. Both must outlive the manager.
  static DeviceResolver resolverFromSettings(std::shared_ptr<zazur::platform::CameraSystem> system,
                                             VizelSettings& settings, const zazur::platform::Screens& screens);
  ~CameraManager() override;

  // Observable; every value is told only when it changes, except
  // currentFrame, told on every assignment.
  zazur::Published<CameraPermission>& permission() { return permission_; }
  zazur::Published<bool>& isRunning() { return isRunning_; }
  zazur::Published<std::optional<CameraFrame>>& currentFrame() { return currentFrame_; }
  zazur::Published<std::optional<QString>>& errorMessage() { return errorMessage_; }

  // Asks for access when needed, configures the session once, attaches the
  // resolved camera and starts capture. Problems land in errorMessage.
  // `done` runs on the GUI thread when start has finished.
  void start(std::function<void()> done = {});
  // Stops capture; isRunning false and no frame at once. Keeps the
  // configuration and the input.
  void stop();

  // The face, with a margin, cut out of the frame's source, at most 448
  // pixels on its long edge. `boundingBox` is in pixels of the frame's image.
  static std::optional<QImage> faceCrop(const CameraFrame& frame, const QRectF& boundingBox);
  // The source rectangle the crop takes (pixels, origin top-left); absent
  // when the box misses the source.
  static std::optional<QRectF> faceCropRect(const CameraFrame& frame, const QRectF& boundingBox);

  static constexpr double maxLongEdge = 640.0;
  static constexpr double maxCropLongEdge = 448.0;
  static constexpr const char* sessionQueueLabel = "com.orvel.vizel.camera.session";

  // Scales a buffer as the publisher does (exposed for the tests and the
  // benchmarks).
  static QImage scaledForPublishing(const QImage& source);

 private:
  template <typename T>
  static void assignIfChanged(zazur::Published<T>& p, T v) {
    if (!(p.value() == v)) p.set(std::move(v));
  }
  void finishStart(zazur::platform::CameraAuthorizationStatus status);
  void configureSessionIfNeeded();
  void reconcileDeviceIfNeeded();
  void selectHighestResolutionFormat();
  void receive(const zazur::platform::CameraBuffer& buffer);

  zazur::Published<CameraPermission> permission_{CameraPermission::notDetermined};
  zazur::Published<bool> isRunning_{false};
  zazur::Published<std::optional<CameraFrame>> currentFrame_{std::nullopt};
  zazur::Published<std::optional<QString>> errorMessage_{std::nullopt};

  std::shared_ptr<zazur::platform::CameraSystem> system_;
  DeviceResolver resolver_;
  std::unique_ptr<zazur::platform::CameraSource> session_;
  std::unique_ptr<zazur::SerialQueue> sessionQueue_;
  bool isConfigured_ = false;
  std::optional<QString> currentInput_;
  std::atomic<bool> busy_{false};  // a buffer is being scaled
  std::uint64_t nextFrameID_ = 0;  // session queue only
  // Moves at every stop: a frame scaled for an earlier run is never
  // published after it (a stopped camera shows nothing).
  std::atomic<std::uint64_t> run_{0};
  std::shared_ptr<std::atomic<bool>> alive_ = std::make_shared<std::atomic<bool>>(true);
};

}  // namespace vizel
