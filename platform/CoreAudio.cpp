/*
 * Simulates an audio system in memory: devices, processes, a default output and property
 * listeners, all guarded by `mutex_`. Clients read and write properties as raw bytes, while the
 * named setters play the part of changes made outside the client. Each change is made under the
 * lock and announced through notify() after it is released, so listeners can call back in. In lag
 * mode, client writes to volume and mute take effect but reads keep giving the old value until
 * settle() announces the new one.
 */
#include "platform/CoreAudio.h"

#include <algorithm>
#include <cstring>

namespace zazur::platform {

namespace {
// Copies the value's memory in the machine's byte order, so T must be trivially copyable.
template <class T>
QByteArray bytesOf(const T& v) {
  return QByteArray(reinterpret_cast<const char*>(&v), sizeof v);
}
template <class T>
std::optional<T> valueOf(const QByteArray& data) {
  // The size must match exactly; callers turn the empty result into `errBadSize`. The copy below
  // avoids relying on the alignment of the byte array.
  if (data.size() != qsizetype(sizeof(T))) return std::nullopt;
  T v;
  std::memcpy(&v, data.constData(), sizeof v);
  return v;
}
QByteArray idList(const std::vector<AudioObjectID>& ids) {
  return QByteArray(reinterpret_cast<const char*>(ids.data()), qsizetype(ids.size() * sizeof(AudioObjectID)));
}
}  // namespace

SimulatedCoreAudio::SimulatedCoreAudio() {
  Device speakers;
  speakers.id = builtInSpeakers;
  speakers.name = QStringLiteral("Alto-falantes do MacBook Pro");
  speakers.uid = QStringLiteral("BuiltInSpeakerDevice");
  speakers.transport = audio::transportBuiltIn;
  devices_.push_back(speakers);
  Device mic;
  mic.id = builtInMicrophone;
  mic.name = QStringLiteral("Microfone do MacBook Pro");
  mic.uid = QStringLiteral("BuiltInMicrophoneDevice");
  mic.transport = audio::transportBuiltIn;
  mic.outputChannels = 0;
  mic.inputChannels = 1;
  // Without volume and mute values, reads of these properties answer `errUnknownProperty`, as for
  // a device that lacks the controls.
  mic.volume.reset();
  mic.mute.reset();
  devices_.push_back(mic);
}

// The caller must hold `mutex_`. The pointer is good only until `devices_` changes.
SimulatedCoreAudio::Device* SimulatedCoreAudio::find(AudioObjectID id) {
  for (auto& d : devices_)
    if (d.id == id) return &d;
  return nullptr;
}

std::int32_t SimulatedCoreAudio::getPropertyData(AudioObjectID object, const AudioPropertyAddress& a,
                                                 QByteArray* data) {
  std::lock_guard lock(mutex_);
  if (!data) return audio::errBadSize;
  if (object == kAudioObjectSystemObject) {
    switch (a.selector) {
      case audio::defaultOutputDevice:
      case audio::defaultSystemOutputDevice:  // alerts follow the output device here
        *data = bytesOf(default_);
        return 0;
      case audio::devices: {
        if (listFails_) return audio::errUnsupported;
        std::vector<AudioObjectID> ids;
        for (auto& d : devices_) ids.push_back(d.id);
        *data = idList(ids);
        return 0;
      }
      case audio::processObjectList: {
        std::vector<AudioObjectID> ids;
        for (auto& p : processes_) ids.push_back(p.id);
        *data = idList(ids);
        return 0;
      }
      default:
        return audio::errUnknownProperty;
    }
  }
  // Processes are searched before devices, so an id used by both would answer as a process.
  for (auto& p : processes_) {
    if (p.id != object) continue;
    if (a.selector != audio::processBundleID || !p.bundleID) return audio::errUnknownProperty;
    *data = p.bundleID->toUtf8();
    return 0;
  }
  Device* d = find(object);
  if (!d) return audio::errBadObject;
  switch (a.selector) {
    case audio::streamConfiguration: {
      // Any scope other than input is answered with the output channels.
      const int channels = a.scope == audio::scopeInput ? d->inputChannels : d->outputChannels;
      std::vector<std::uint32_t> list;
      // The first word is the number of buffers and the second the channels in it: two channels
      // give the words 1 and 2, while a direction without channels gives a single 0.
      if (channels > 0) list = {1u, std::uint32_t(channels)};
      else list = {0u};
      *data = QByteArray(reinterpret_cast<const char*>(list.data()), qsizetype(list.size() * 4));
      return 0;
    }
    case audio::objectName:
      *data = d->name.toUtf8();
      return 0;
    case audio::deviceUID:
      *data = d->uid.toUtf8();
      return 0;
    case audio::transportType:
      *data = bytesOf(d->transport);
      return 0;
    case audio::nominalSampleRate:
      *data = bytesOf(d->sampleRate);
      return 0;
    case audio::classID:
      *data = bytesOf(d->isAggregate ? audio::aggregateDeviceClass : fourCC("adev"));
      return 0;
    case audio::virtualMainVolume: {
      if (a.scope != audio::scopeOutput || !d->volume) return audio::errUnknownProperty;
      // A held-back value, present while a write is lagging, hides the real one from readers.
      auto it = reportedVolume_.find(d->id);
      *data = bytesOf(it != reportedVolume_.end() ? it->second : *d->volume);
      return 0;
    }
    case audio::mute: {
      if (a.scope != audio::scopeOutput || !d->mute) return audio::errUnknownProperty;
      auto it = reportedMute_.find(d->id);
      // Mute travels as a 32-bit 0 or 1, not as a bool, so the reply has four bytes.
      const std::uint32_t v = (it != reportedMute_.end() ? it->second : *d->mute) ? 1 : 0;
      *data = bytesOf(v);
      return 0;
    }
    default:
      return audio::errUnknownProperty;
  }
}

std::int32_t SimulatedCoreAudio::setPropertyData(AudioObjectID object, const AudioPropertyAddress& a,
                                                 const QByteArray& data) {
  // Stays zero when there is nothing to announce. It is set under the lock and acted on after the
  // lock is gone, because notify() takes the same mutex.
  std::uint32_t changed = 0;
  AudioObjectID target = object;
  {
    std::lock_guard lock(mutex_);
    // Counts attempts, including those refused below.
    ++writes_;
    if (writesFail_) return audio::errUnsupported;
    if (object == kAudioObjectSystemObject) {
      if (a.selector != audio::defaultOutputDevice) return audio::errNotSettable;
      auto id = valueOf<AudioObjectID>(data);
      if (!id) return audio::errBadSize;
      if (!find(*id)) return audio::errBadObject;
      // Choosing the current default again succeeds silently. Lag mode does not delay this
      // property.
      if (default_ != *id) changed = audio::defaultOutputDevice;
      default_ = *id;
    } else {
      Device* d = find(object);
      if (!d) return audio::errBadObject;
      if (a.selector == audio::virtualMainVolume && a.scope == audio::scopeOutput && d->volume) {
        if (!d->volumeSettable) return audio::errNotSettable;
        auto v = valueOf<float>(data);
        if (!v) return audio::errBadSize;
        // Saved before the overwrite, and only for the first write in a lag period: from 0.5,
        // writes of 0.7 and then 0.9 still read as 0.5 until settle().
        if (lag_ && !reportedVolume_.contains(d->id)) reportedVolume_[d->id] = *d->volume;
        // Out-of-range levels are accepted and limited, so 1.4 is stored as 1.0.
        d->volume = std::clamp(*v, 0.0f, 1.0f);
        // Announced even when the new volume equals the old one, unlike the default device.
        if (!lag_) changed = audio::virtualMainVolume;
      } else if (a.selector == audio::mute && a.scope == audio::scopeOutput && d->mute) {
        if (!d->muteSettable) return audio::errNotSettable;
        auto v = valueOf<std::uint32_t>(data);
        if (!v) return audio::errBadSize;
        if (lag_ && !reportedMute_.contains(d->id)) reportedMute_[d->id] = *d->mute;
        d->mute = *v != 0;
        if (!lag_) changed = audio::mute;
      } else {
        // Also reached for a volume or mute the device lacks, so writing gives `errNotSettable`
        // where reading gives `errUnknownProperty`.
        return audio::errNotSettable;
      }
    }
  }
  if (changed) notify(target, changed);
  return 0;
}

bool SimulatedCoreAudio::hasProperty(AudioObjectID object, const AudioPropertyAddress& a) {
  QByteArray ignored;
  // A property exists if reading it succeeds, so a failing device list also counts as absent. The
  // read takes `mutex_`, so the caller must not hold it.
  return getPropertyData(object, a, &ignored) == 0;
}

std::int32_t SimulatedCoreAudio::isPropertySettable(AudioObjectID object, const AudioPropertyAddress& a,
                                                    bool* settable) {
  std::lock_guard lock(mutex_);
  if (!settable) return audio::errBadSize;
  if (object == kAudioObjectSystemObject) {
    *settable = a.selector == audio::defaultOutputDevice;
    return 0;
  }
  Device* d = find(object);
  if (!d) return audio::errBadObject;
  if (a.selector == audio::virtualMainVolume && a.scope == audio::scopeOutput) {
    if (!d->volume) return audio::errUnknownProperty;
    *settable = d->volumeSettable;
    return 0;
  }
  if (a.selector == audio::mute && a.scope == audio::scopeOutput) {
    if (!d->mute) return audio::errUnknownProperty;
    *settable = d->muteSettable;
    return 0;
  }
  *settable = false;
  return 0;
}

Subscription SimulatedCoreAudio::addPropertyListener(AudioObjectID object, const AudioPropertyAddress& address,
                                                     AudioDispatch dispatch, std::function<void()> block) {
  std::lock_guard lock(mutex_);
  const int id = nextListener_++;
  listeners_[id] = std::make_shared<Listener>(Listener{object, address, std::move(dispatch), std::move(block)});
  // Lets a subscription outlive the simulation: once the token is gone, cancelling returns without
  // touching `this`.
  std::weak_ptr<bool> alive = alive_;
  return Subscription([this, alive, id] {
    if (!alive.lock()) return;
    std::lock_guard l(mutex_);
    listeners_.erase(id);
  });
}

void SimulatedCoreAudio::notify(AudioObjectID object, std::uint32_t selector) {
  std::vector<std::shared_ptr<Listener>> targets;
  {
    std::lock_guard lock(mutex_);
    // Scope is not compared, so a listener registered for input also hears a change of the same
    // selector on output.
    for (auto& [id, l] : listeners_)
      if (l->object == object && l->address.selector == selector) targets.push_back(l);
  }
  // Works on a copy taken under the lock, so a block may add or remove listeners. One removed
  // meanwhile can still be called this once, and the shared pointer keeps it alive.
  for (auto& l : targets) {
    // Without a dispatcher the block runs directly on the thread that made the change.
    if (l->dispatch)
      l->dispatch(l->block);
    else
      l->block();
  }
}

void SimulatedCoreAudio::addDevice(Device device) {
  {
    std::lock_guard lock(mutex_);
    devices_.push_back(std::move(device));
  }
  notify(kAudioObjectSystemObject, audio::devices);
}

void SimulatedCoreAudio::removeDevice(AudioObjectID id) {
  bool wasDefault = false;
  {
    std::lock_guard lock(mutex_);
    // An unknown id removes nothing, yet the device list is still announced as changed.
    std::erase_if(devices_, [id](const Device& d) { return d.id == id; });
    if (default_ == id) {
      // No other device takes over: the default becomes 0 until one is chosen. Listeners hear of
      // the list first and of the default second.
      default_ = 0;
      wasDefault = true;
    }
  }
  notify(kAudioObjectSystemObject, audio::devices);
  if (wasDefault) notify(kAudioObjectSystemObject, audio::defaultOutputDevice);
}

void SimulatedCoreAudio::setDefaultOutput(AudioObjectID id) {
  {
    std::lock_guard lock(mutex_);
    if (default_ == id) return;
    default_ = id;
  }
  notify(kAudioObjectSystemObject, audio::defaultOutputDevice);
}

void SimulatedCoreAudio::setVolume(AudioObjectID id, float volume) {
  {
    std::lock_guard lock(mutex_);
    Device* d = find(id);
    if (!d || !d->volume) return;
    // Ignores the settable flag, lag mode and the write count, and stores the level without
    // limiting it.
    d->volume = volume;
    // Drops any held-back value, so readers see the new level at once.
    reportedVolume_.erase(id);
  }
  notify(id, audio::virtualMainVolume);
}

void SimulatedCoreAudio::setMuted(AudioObjectID id, bool muted) {
  {
    std::lock_guard lock(mutex_);
    Device* d = find(id);
    if (!d || !d->mute) return;
    d->mute = muted;
    reportedMute_.erase(id);
  }
  notify(id, audio::mute);
}

void SimulatedCoreAudio::setProcesses(std::vector<Process> processes) {
  std::lock_guard lock(mutex_);
  // Replaces the list without telling listeners.
  processes_ = std::move(processes);
}

void SimulatedCoreAudio::setReportsLag(bool lag) {
  std::lock_guard lock(mutex_);
  // Switching lag off does not release values already held back; settle() does, as do setVolume()
  // and setMuted() for their own device.
  lag_ = lag;
}

void SimulatedCoreAudio::settle() {
  std::vector<std::pair<AudioObjectID, std::uint32_t>> changes;
  {
    std::lock_guard lock(mutex_);
    // Gathered before the maps are cleared, and announced after unlocking so that listeners read
    // the new values. A device gets one notice per property, however many writes it had.
    for (auto& [id, v] : reportedVolume_) changes.emplace_back(id, audio::virtualMainVolume);
    for (auto& [id, v] : reportedMute_) changes.emplace_back(id, audio::mute);
    reportedVolume_.clear();
    reportedMute_.clear();
  }
  for (auto& [id, sel] : changes) notify(id, sel);
}

void SimulatedCoreAudio::setDeviceListFails(bool fails) {
  std::lock_guard lock(mutex_);
  listFails_ = fails;
}

void SimulatedCoreAudio::setFailsWrites(bool fails) {
  std::lock_guard lock(mutex_);
  writesFail_ = fails;
}

std::optional<SimulatedCoreAudio::Device> SimulatedCoreAudio::device(AudioObjectID id) const {
  std::lock_guard lock(mutex_);
  // Returns a copy holding the values actually written, so during lag it can differ from what
  // getPropertyData() reports.
  for (auto& d : devices_)
    if (d.id == id) return d;
  return std::nullopt;
}

AudioObjectID SimulatedCoreAudio::defaultOutput() const {
  std::lock_guard lock(mutex_);
  return default_;
}

int SimulatedCoreAudio::listenerCount() const {
  std::lock_guard lock(mutex_);
  return int(listeners_.size());
}

int SimulatedCoreAudio::writeCount() const {
  std::lock_guard lock(mutex_);
  return writes_;
}

}  // namespace zazur::platform
