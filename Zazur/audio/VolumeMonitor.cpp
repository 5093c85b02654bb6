/*
 * Keeps property listeners on whichever output device is the default and turns their notifications
 * into volume events. start() registers for default-device changes and queues a first attach; each
 * attach drops the previous device's listeners before adding those for volume and mute. Listener
 * work is handed to queue_, where the device is read, and the finished event is posted to the main
 * thread, where onEvent_ is called.
 */
#include "Zazur/audio/VolumeMonitor.h"

#include "core/shell/MainThread.h"

#include <QPointer>

namespace zazur {

VolumeMonitor::VolumeMonitor(std::shared_ptr<platform::CoreAudio> audio) : output_(std::move(audio)) {}

VolumeMonitor::~VolumeMonitor() { stop(); }

void VolumeMonitor::start(Callback onEvent) {
  onEvent_ = std::move(onEvent);
  std::weak_ptr<bool> alive = alive_;
  // Holds alive_ only weakly, so a notification that comes once the token is gone is dropped
  // instead of queued.
  auto onQueue = [this, alive](std::function<void()> block) {
    if (alive.lock()) queue_.async(std::move(block));
  };
  defaultDeviceListener_ = output_.audio().addPropertyListener(platform::kAudioObjectSystemObject,
                                                               CoreAudioOutput::defaultOutputAddress, onQueue,
                                                               [this] { attachToDefaultDevice(); });
  // The listener reports changes only, so the device that is already the default needs this first
  // attach.
  queue_.async([this] { attachToDefaultDevice(); });
}

void VolumeMonitor::stop() {
  // The followed device's registrations belong to the volume queue.
  queue_.sync([this] { detachFromDevice(); });
  defaultDeviceListener_.cancel();
  onEvent_ = nullptr;
}

AudioObjectID VolumeMonitor::followedDevice() {
  AudioObjectID id = 0;
  queue_.sync([&] { id = deviceID_; });
  return id;
}

void VolumeMonitor::attachToDefaultDevice() {
  detachFromDevice();
  const auto device = output_.defaultOutputDevice();
  if (!device) {
    logger_.error(QStringLiteral("No default output device"));
    return;
  }
  deviceID_ = *device;
  std::weak_ptr<bool> alive = alive_;
  auto onQueue = [this, alive](std::function<void()> block) {
    if (alive.lock()) queue_.async(std::move(block));
  };
  for (const auto& address : {CoreAudioOutput::volumeAddress, CoreAudioOutput::muteAddress})
    listener_.push_back(output_.audio().addPropertyListener(*device, address, onQueue, [this] { emitCurrentVolume(); }));
}

void VolumeMonitor::detachFromDevice() {
  if (deviceID_ == 0 || listener_.empty()) return;
  listener_.clear();
  deviceID_ = 0;
}

void VolumeMonitor::emitCurrentVolume() {
  const auto volume = output_.read<float>(CoreAudioOutput::volumeAddress, deviceID_);
  if (!volume) return;
  // A device without a readable mute is reported as unmuted, whereas an unreadable volume yields
  // no event.
  const auto mute = output_.read<std::uint32_t>(CoreAudioOutput::muteAddress, deviceID_);
  const bool isMuted = mute && *mute != 0;
  QPointer<VolumeMonitor> self = this;
  // The values are captured here, so the main thread reads no device. onEvent_ is checked on
  // arrival because stop() may have cleared it in between.
  postToMain(this, [self, level = *volume, isMuted] {
    if (self && self->onEvent_) self->onEvent_(OverlayEvent::Volume{double(level), isMuted});
  });
}

}  // namespace zazur
