#pragma once
// Follows the default output device and reports every change of its volume
// or mute state, from any cause, as a volume event on the main thread. The
// property listeners run on the queue "app.zazur.volume".

#include "Zazur/audio/CoreAudioOutput.h"
#include "Zazur/system/OverlayEventSource.h"
#include "core/shell/Log.h"
#include "core/shell/SerialQueue.h"

#include <QObject>

#include <memory>
#include <vector>

namespace zazur {

class VolumeMonitor final : public QObject, public OverlayEventSource {
 public:
  explicit VolumeMonitor(std::shared_ptr<platform::CoreAudio> audio);
  ~VolumeMonitor() override;

  void start(Callback onEvent) override;
  void stop() override;

  // Waits for the work handed to the volume queue so far (tests).
  void waitForQueue() { queue_.sync([] {}); }
  AudioObjectID followedDevice();

 private:
  void attachToDefaultDevice();
  void detachFromDevice();
  void emitCurrentVolume();

  Logger logger_{"Volume"};
  CoreAudioOutput output_;
  Callback onEvent_;  // main thread
  // Volume queue.
  AudioObjectID deviceID_ = 0;
  std::vector<Subscription> listener_;
  Subscription defaultDeviceListener_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  SerialQueue queue_{QStringLiteral("app.zazur.volume")};  // last: joined first
};

}  // namespace zazur
