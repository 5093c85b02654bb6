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

}  // namespace zazur::platform
