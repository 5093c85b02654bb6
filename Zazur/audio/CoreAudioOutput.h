#pragma once
// Typed access to Core Audio's properties: 4-byte reads and writes, the
// output-device list with the symbol that stands for each device, string
// properties and the audio processes, and listeners on the system object for
// the default output device and the device list.

#include "core/shell/Log.h"
#include "core/shell/Subscription.h"
#include "platform/CoreAudio.h"

#include <QString>

#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <vector>

namespace zazur {

using platform::AudioObjectID;
using platform::AudioPropertyAddress;

// One output device as the interface shows it.
struct AudioOutputDevice {
  AudioObjectID id = 0;
  QString name;  // never empty
  std::uint32_t transportType = 0;  // 0 when unreadable
  bool isDefault = false;
  QString symbolName;
  bool operator==(const AudioOutputDevice&) const = default;
};

class CoreAudioOutput {
 public:
  explicit CoreAudioOutput(std::shared_ptr<platform::CoreAudio> audio) : audio_(std::move(audio)) {}

  static constexpr AudioPropertyAddress defaultOutputAddress{platform::audio::defaultOutputDevice};
  static constexpr AudioPropertyAddress devicesAddress{platform::audio::devices};
  static constexpr AudioPropertyAddress volumeAddress{platform::audio::virtualMainVolume, platform::audio::scopeOutput};
  static constexpr AudioPropertyAddress muteAddress{platform::audio::mute, platform::audio::scopeOutput};

  // A plain 4-byte value (32-bit unsigned integers and floats); nothing when
  // the call fails or gives another size. Callable from any thread.
  template <class T>
  std::optional<T> read(const AudioPropertyAddress& address, AudioObjectID object) const {
    static_assert(sizeof(T) == 4 && std::is_trivially_copyable_v<T>);
    QByteArray data;
    if (audio_->getPropertyData(object, address, &data) != 0 || data.size() != 4) return std::nullopt;
    T v;
    std::memcpy(&v, data.constData(), 4);
    return v;
  }
  // Sets a 4-byte value; a failure is logged with its status and gives false.
  template <class T>
  bool write(T value, const AudioPropertyAddress& address, AudioObjectID object) const {
    static_assert(sizeof(T) == 4 && std::is_trivially_copyable_v<T>);
    const auto status = audio_->setPropertyData(object, address, QByteArray(reinterpret_cast<const char*>(&value), 4));
    if (status != 0) {
      logger().error(QStringLiteral("Audio property write failed (%1)").arg(status));
      return false;
    }
    return true;
  }
  // Whether the object has the property and it can be set.
  bool isSettable(const AudioPropertyAddress& address, AudioObjectID object) const;
  bool hasProperty(const AudioPropertyAddress& address, AudioObjectID object) const {
    return audio_->hasProperty(object, address);
  }
  // The default output device; nothing when unreadable or 0.
  std::optional<AudioObjectID> defaultOutputDevice() const;

  // The devices with output channels, in the system's order.
  std::vector<AudioOutputDevice> outputDevices() const;
  static QString symbolName(const QString& name, std::uint32_t transportType);

  platform::CoreAudio& audio() const { return *audio_; }
  const std::shared_ptr<platform::CoreAudio>& shared() const { return audio_; }
  static const Logger& logger();

 private:
  std::shared_ptr<platform::CoreAudio> audio_;
};

class CoreAudioQuery {
 public:
  struct OutputDevice {
    AudioObjectID id = 0;
    QString uid;
    double sampleRate = 0;
    bool isAggregate = false;
    bool operator==(const OutputDevice&) const = default;
  };
  struct AudioProcess {
    AudioObjectID id = 0;
    QString bundleID;  // never empty
    bool operator==(const AudioProcess&) const = default;
  };

  explicit CoreAudioQuery(std::shared_ptr<platform::CoreAudio> audio) : audio_(std::move(audio)) {}
  // A string property at (selector, global, main); nothing when it fails or
  // is empty.
  std::optional<QString> string(AudioObjectID object, std::uint32_t selector) const;
  // The processes with a bundle identifier, in system order.
  std::vector<AudioProcess> audioProcesses() const;
  // The record of one device; nothing without a UID.
  std::optional<OutputDevice> outputDevice(AudioObjectID id) const;

 private:
  std::shared_ptr<platform::CoreAudio> audio_;
};

// Listens on the system object for changes of the default output device and
// of the device list; the callback runs on a later turn of the main thread.
// Releasing the observer removes both registrations.
class CoreAudioDeviceObserver {
 public:
  explicit CoreAudioDeviceObserver(std::shared_ptr<platform::CoreAudio> audio) : audio_(std::move(audio)) {}
  void start(std::function<void()> onChange);

 private:
  std::shared_ptr<platform::CoreAudio> audio_;
  std::vector<Subscription> registrations_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// Every property address's object list (32-bit identifiers), empty when unreadable.
std::vector<AudioObjectID> readObjectList(platform::CoreAudio& audio, AudioObjectID object,
                                          const AudioPropertyAddress& address);

}  // namespace zazur
