#pragma once
// The output devices as the interface shows them: the observable list behind
// the player page's output menu, and the overlay-event source that reports a
// change of the default output device.

#include "Zazur/audio/CoreAudioOutput.h"
#include "Zazur/system/OverlayEventSource.h"
#include "core/shell/Published.h"

#include <QObject>

#include <memory>
#include <optional>
#include <vector>

namespace zazur {

class OutputDeviceMenuModel : public QObject {
 public:
  explicit OutputDeviceMenuModel(std::shared_ptr<platform::CoreAudio> audio, QObject* parent = nullptr);

  Published<std::vector<AudioOutputDevice>> devices;
  Published<QString> currentSymbol;

  void refresh();
  // Makes the device the default output, then refreshes.
  bool select(AudioObjectID device);

 private:
  QString defaultDeviceSymbol() const;
  CoreAudioOutput output_;
  CoreAudioDeviceObserver observer_;
};

class AudioOutputMonitor final : public OverlayEventSource {
 public:
  explicit AudioOutputMonitor(std::shared_ptr<platform::CoreAudio> audio) : output_(std::move(audio)) {}
  void start(Callback onEvent) override;
  void stop() override { observer_.reset(); }

 private:
  CoreAudioOutput output_;
  std::unique_ptr<CoreAudioDeviceObserver> observer_;
  std::optional<AudioObjectID> currentID_;
};

}  // namespace zazur
