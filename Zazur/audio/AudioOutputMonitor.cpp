#include "Zazur/audio/AudioOutputMonitor.h"

#include <QPointer>

namespace zazur {

namespace {
std::optional<AudioOutputDevice> defaultOf(const std::vector<AudioOutputDevice>& devices) {
  for (const auto& d : devices)
    if (d.isDefault) return d;
  return std::nullopt;
}
}  // namespace

OutputDeviceMenuModel::OutputDeviceMenuModel(std::shared_ptr<platform::CoreAudio> audio, QObject* parent)
    : QObject(parent), output_(audio), observer_(audio) {
  devices = output_.outputDevices();
  currentSymbol = defaultDeviceSymbol();
  QPointer<OutputDeviceMenuModel> self = this;
  observer_.start([self] {
    if (self) self->refresh();
  });
}

QString OutputDeviceMenuModel::defaultDeviceSymbol() const {
  if (const auto id = output_.defaultOutputDevice()) {
    if (const auto name = CoreAudioQuery(output_.shared()).string(*id, platform::audio::objectName))
      return CoreAudioOutput::symbolName(*name, output_.read<std::uint32_t>({platform::audio::transportType}, *id).value_or(0));
  }
  return QStringLiteral("hifispeaker.fill");
}

void OutputDeviceMenuModel::refresh() {
  devices = output_.outputDevices();
  currentSymbol = defaultDeviceSymbol();
}

bool OutputDeviceMenuModel::select(AudioObjectID device) {
  const bool ok = output_.write<std::uint32_t>(device, CoreAudioOutput::defaultOutputAddress,
                                               platform::kAudioObjectSystemObject);
  refresh();
  return ok;
}

void AudioOutputMonitor::start(Callback onEvent) {
  if (const auto d = defaultOf(output_.outputDevices()))
    currentID_ = d->id;
  else
    currentID_.reset();
  observer_ = std::make_unique<CoreAudioDeviceObserver>(output_.shared());
  observer_->start([this, onEvent] {
    const auto d = defaultOf(output_.outputDevices());
    if (!d) return;
    if (currentID_ && *currentID_ == d->id) return;
    currentID_ = d->id;
    if (onEvent) onEvent(OverlayEvent::AudioOutput{d->name, d->symbolName});
  });
}

}  // namespace zazur
