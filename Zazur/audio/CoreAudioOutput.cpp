#include "Zazur/audio/CoreAudioOutput.h"

#include "core/shell/MainThread.h"

namespace zazur {

namespace audio = platform::audio;

const Logger& CoreAudioOutput::logger() {
  static const Logger log("CoreAudio");
  return log;
}

std::vector<AudioObjectID> readObjectList(platform::CoreAudio& audio, AudioObjectID object,
                                          const AudioPropertyAddress& address) {
  QByteArray data;
  if (audio.getPropertyData(object, address, &data) != 0 || data.size() % 4 != 0) return {};
  std::vector<AudioObjectID> ids(std::size_t(data.size() / 4));
  if (!ids.empty()) std::memcpy(ids.data(), data.constData(), std::size_t(data.size()));
  return ids;
}

bool CoreAudioOutput::isSettable(const AudioPropertyAddress& address, AudioObjectID object) const {
  if (!audio_->hasProperty(object, address)) return false;
  bool settable = false;
  return audio_->isPropertySettable(object, address, &settable) == 0 && settable;
}

std::optional<AudioObjectID> CoreAudioOutput::defaultOutputDevice() const {
  const auto id = read<std::uint32_t>(defaultOutputAddress, platform::kAudioObjectSystemObject);
  if (!id || *id == 0) return std::nullopt;
  return *id;
}

namespace {
// The total channel count of a stream configuration (a buffer list).
std::optional<int> outputChannels(platform::CoreAudio& audio, AudioObjectID device) {
  QByteArray data;
  if (audio.getPropertyData(device, {audio::streamConfiguration, audio::scopeOutput}, &data) != 0) return std::nullopt;
  if (data.size() < 4) return std::nullopt;
  std::uint32_t count = 0;
  std::memcpy(&count, data.constData(), 4);
  if (qsizetype(4 + std::size_t(count) * 4) > data.size()) return std::nullopt;
  int total = 0;
  for (std::uint32_t i = 0; i < count; ++i) {
    std::uint32_t channels = 0;
    std::memcpy(&channels, data.constData() + 4 + i * 4, 4);
    total += int(channels);
  }
  return total;
}
}  // namespace

std::vector<AudioOutputDevice> CoreAudioOutput::outputDevices() const {
  const auto ids = readObjectList(*audio_, platform::kAudioObjectSystemObject, devicesAddress);
  const auto defaultID = read<std::uint32_t>(defaultOutputAddress, platform::kAudioObjectSystemObject);
  const CoreAudioQuery query(audio_);
  std::vector<AudioOutputDevice> out;
  for (auto id : ids) {
    const auto channels = outputChannels(*audio_, id);
    if (!channels || *channels == 0) continue;
    const auto name = query.string(id, audio::objectName);
    if (!name) continue;
    AudioOutputDevice d;
    d.id = id;
    d.name = *name;
    d.transportType = read<std::uint32_t>({audio::transportType}, id).value_or(0);
    d.isDefault = defaultID && *defaultID != 0 && *defaultID == id;
    d.symbolName = symbolName(d.name, d.transportType);
    out.push_back(d);
  }
  return out;
}

QString CoreAudioOutput::symbolName(const QString& name, std::uint32_t transport) {
  const QString n = name.toLower();
  auto has = [&n](const char* s) { return n.contains(QLatin1String(s)); };
  if (has("airpods max")) return QStringLiteral("airpodsmax");
  if (has("airpods pro")) return QStringLiteral("airpodspro");
  if (has("airpods")) return QStringLiteral("airpods");
  if (has("beats")) return QStringLiteral("beats.headphones");
  if (has("headphone") || has("headset")) return QStringLiteral("headphones");
  if (has("homepod mini")) return QStringLiteral("homepodmini.fill");
  if (has("homepod")) return QStringLiteral("homepod.fill");
  if (has("apple tv")) return QStringLiteral("appletv.fill");
  if (transport == audio::transportAirPlay) return QStringLiteral("airplayaudio");
  if (transport == audio::transportBluetooth || transport == audio::transportBluetoothLE)
    return QStringLiteral("headphones");
  if (transport == audio::transportBuiltIn) return QStringLiteral("laptopcomputer");
  if (transport == audio::transportDisplayPort || transport == audio::transportHDMI) return QStringLiteral("tv");
  return QStringLiteral("hifispeaker.fill");
}

std::optional<QString> CoreAudioQuery::string(AudioObjectID object, std::uint32_t selector) const {
  QByteArray data;
  if (audio_->getPropertyData(object, {selector}, &data) != 0) return std::nullopt;
  const QString s = QString::fromUtf8(data);
  if (s.isEmpty()) return std::nullopt;
  return s;
}

std::vector<CoreAudioQuery::AudioProcess> CoreAudioQuery::audioProcesses() const {
  std::vector<AudioProcess> out;
  for (auto id : readObjectList(*audio_, platform::kAudioObjectSystemObject, {audio::processObjectList}))
    if (auto bundle = string(id, audio::processBundleID)) out.push_back(AudioProcess{id, *bundle});
  return out;
}

std::optional<CoreAudioQuery::OutputDevice> CoreAudioQuery::outputDevice(AudioObjectID id) const {
  const auto uid = string(id, audio::deviceUID);
  if (!uid) return std::nullopt;
  OutputDevice d;
  d.id = id;
  d.uid = *uid;
  QByteArray data;
  if (audio_->getPropertyData(id, {audio::nominalSampleRate}, &data) == 0 && data.size() == 8)
    std::memcpy(&d.sampleRate, data.constData(), 8);
  if (audio_->getPropertyData(id, {audio::classID}, &data) == 0 && data.size() == 4) {
    std::uint32_t cls = 0;
    std::memcpy(&cls, data.constData(), 4);
    d.isAggregate = cls == audio::aggregateDeviceClass;
  }
  return d;
}

void CoreAudioDeviceObserver::start(std::function<void()> onChange) {
  registrations_.clear();
  std::weak_ptr<bool> alive = alive_;
  auto listener = [alive, onChange] {
    postToMain([alive, onChange] {
      if (alive.lock() && onChange) onChange();
    });
  };
  auto onMain = [](std::function<void()> block) { postToMain(std::move(block)); };
  for (const auto& address : {CoreAudioOutput::defaultOutputAddress, CoreAudioOutput::devicesAddress})
    registrations_.push_back(audio_->addPropertyListener(platform::kAudioObjectSystemObject, address, onMain, listener));
}

}  // namespace zazur
