#pragma once
// The machine's cameras through Qt Multimedia (QMediaDevices, QCamera,
// QMediaCaptureSession, QVideoSink). Linux grants camera access through the
// device files, so the status is authorized; a camera that cannot be opened
// shows up when it is attached or started.

#include "platform/CameraCapture.h"

namespace zazur::platform {

class QtCameraSystem : public CameraSystem {
 public:
  std::vector<CameraDescriptor> devices() const override;
  std::optional<CameraDescriptor> defaultDevice() const override;
  CameraAuthorizationStatus authorizationStatus() const override;
  void requestAccess(std::function<void(bool)> done) override;
  // Create on the GUI thread; the source's camera objects live there.
  std::unique_ptr<CameraSource> makeSource() override;
};

// The cameras the application uses: the machine's (Qt Multimedia), or, when
// the environment variable ZAZUR_SYNTHETIC_CAMERA lists picture files
// (separated by ':'), a synthetic camera playing them at 30 frames a second
// (for demonstrations on machines without a camera).
std::shared_ptr<CameraSystem> makeCameraSystem();

}  // namespace zazur::platform
