#pragma once
// Core Audio's property interface, as far as the output devices and the
// volume need it: objects with properties addressed by selector, scope and
// element, read and written as raw bytes with a status (0 on success), and
// property listeners delivered through a dispatcher (a queue). The simulated
// implementation holds output devices with volumes and mute flags, the
// default output device and the audio processes.

#include "core/shell/Subscription.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace zazur::platform {

using AudioObjectID = std::uint32_t;
inline constexpr AudioObjectID kAudioObjectSystemObject = 1;

constexpr std::uint32_t fourCC(const char (&code)[5]) {
  return (std::uint32_t(std::uint8_t(code[0])) << 24) | (std::uint32_t(std::uint8_t(code[1])) << 16) |
         (std::uint32_t(std::uint8_t(code[2])) << 8) | std::uint32_t(std::uint8_t(code[3]));
}

namespace audio {
inline constexpr std::uint32_t scopeGlobal = fourCC("glob");
inline constexpr std::uint32_t scopeOutput = fourCC("outp");
inline constexpr std::uint32_t scopeInput = fourCC("inpt");
inline constexpr std::uint32_t elementMain = 0;
inline constexpr std::uint32_t defaultOutputDevice = fourCC("dOut");
inline constexpr std::uint32_t defaultSystemOutputDevice = fourCC("sOut");
inline constexpr std::uint32_t devices = fourCC("dev#");
inline constexpr std::uint32_t streamConfiguration = fourCC("slay");
inline constexpr std::uint32_t objectName = fourCC("lnam");
inline constexpr std::uint32_t deviceUID = fourCC("uid ");
inline constexpr std::uint32_t transportType = fourCC("tran");
inline constexpr std::uint32_t virtualMainVolume = fourCC("vmvc");
inline constexpr std::uint32_t mute = fourCC("mute");
inline constexpr std::uint32_t nominalSampleRate = fourCC("nsrt");
inline constexpr std::uint32_t processObjectList = fourCC("prs#");
inline constexpr std::uint32_t processBundleID = fourCC("pbid");
inline constexpr std::uint32_t classID = fourCC("clas");
inline constexpr std::uint32_t aggregateDeviceClass = fourCC("aagg");
inline constexpr std::uint32_t transportAirPlay = fourCC("airp");
inline constexpr std::uint32_t transportBluetooth = fourCC("blue");
inline constexpr std::uint32_t transportBluetoothLE = fourCC("blea");
inline constexpr std::uint32_t transportBuiltIn = fourCC("bltn");
inline constexpr std::uint32_t transportDisplayPort = fourCC("dprt");
inline constexpr std::uint32_t transportHDMI = fourCC("hdmi");
inline constexpr std::uint32_t transportUSB = fourCC("usb ");
inline constexpr std::uint32_t transportAggregate = fourCC("grup");
inline constexpr std::int32_t errUnknownProperty = fourCC("who?");
inline constexpr std::int32_t errBadObject = fourCC("!obj");
inline constexpr std::int32_t errUnsupported = fourCC("unop");
inline constexpr std::int32_t errNotSettable = fourCC("nope");
inline constexpr std::int32_t errBadSize = fourCC("!siz");
}  // namespace audio

struct AudioPropertyAddress {
  std::uint32_t selector = 0;
  std::uint32_t scope = audio::scopeGlobal;
  std::uint32_t element = audio::elementMain;
  bool operator==(const AudioPropertyAddress&) const = default;
  auto operator<=>(const AudioPropertyAddress&) const = default;
};

// Where a listener's block is delivered (a queue, or the main thread).
using AudioDispatch = std::function<void(std::function<void()>)>;

class CoreAudio {
 public:
  virtual ~CoreAudio() = default;
  // Raw property bytes: numbers in host order, object lists as arrays of
  // 32-bit identifiers, strings as UTF-8, a stream configuration as a buffer
  // list (a 32-bit count, then the channel count of each buffer).
  virtual std::int32_t getPropertyData(AudioObjectID object, const AudioPropertyAddress& address,
                                       QByteArray* data) = 0;
  virtual std::int32_t setPropertyData(AudioObjectID object, const AudioPropertyAddress& address,
                                       const QByteArray& data) = 0;
  virtual bool hasProperty(AudioObjectID object, const AudioPropertyAddress& address) = 0;
  virtual std::int32_t isPropertySettable(AudioObjectID object, const AudioPropertyAddress& address,
                                          bool* settable) = 0;
  // A listener for one address; the token removes exactly this registration.
  [[nodiscard]] virtual Subscription addPropertyListener(AudioObjectID object, const AudioPropertyAddress& address,
                                                         AudioDispatch dispatch, std::function<void()> block) = 0;
};

class SimulatedCoreAudio final : public CoreAudio {
 public:
  struct Device {
    AudioObjectID id = 0;
    QString name;
    QString uid;
    std::uint32_t transport = 0;
    int outputChannels = 2;
    int inputChannels = 0;
    double sampleRate = 48000;
    bool isAggregate = false;
    std::optional<float> volume = 0.5f;  // no volume control when empty
    bool volumeSettable = true;
    std::optional<bool> mute = false;  // no mute control when empty
    bool muteSettable = true;
  };
  struct Process {
    AudioObjectID id = 0;
    std::optional<QString> bundleID;
  };

  // Built-in speakers (id 40, default) and a microphone (id 41).
  SimulatedCoreAudio();

  std::int32_t getPropertyData(AudioObjectID object, const AudioPropertyAddress& address, QByteArray* data) override;
  std::int32_t setPropertyData(AudioObjectID object, const AudioPropertyAddress& address,
                               const QByteArray& data) override;
  bool hasProperty(AudioObjectID object, const AudioPropertyAddress& address) override;
  std::int32_t isPropertySettable(AudioObjectID object, const AudioPropertyAddress& address,
                                  bool* settable) override;
  Subscription addPropertyListener(AudioObjectID object, const AudioPropertyAddress& address, AudioDispatch dispatch,
                                   std::function<void()> block) override;

  // Driving the simulation (each change notifies its listeners).
  static constexpr AudioObjectID builtInSpeakers = 40;
  static constexpr AudioObjectID builtInMicrophone = 41;
  void addDevice(Device device);
  void removeDevice(AudioObjectID id);
  void setDefaultOutput(AudioObjectID id);  // 0 = none
  void setVolume(AudioObjectID id, float volume);  // a change from elsewhere
  void setMuted(AudioObjectID id, bool muted);
  void setProcesses(std::vector<Process> processes);
  // While set, a written volume or mute is reported only after settle().
  void setReportsLag(bool lag);
  void settle();
  void setDeviceListFails(bool fails);
  void setFailsWrites(bool fails);

  std::optional<Device> device(AudioObjectID id) const;
  AudioObjectID defaultOutput() const;
  int listenerCount() const;
  int writeCount() const;

 private:
  struct Listener {
    AudioObjectID object;
    AudioPropertyAddress address;
    AudioDispatch dispatch;
    std::function<void()> block;
  };
  Device* find(AudioObjectID id);
  void notify(AudioObjectID object, std::uint32_t selector);

  mutable std::mutex mutex_;
  std::vector<Device> devices_;
  std::map<AudioObjectID, float> reportedVolume_;  // lagging reports
  std::map<AudioObjectID, bool> reportedMute_;
  AudioObjectID default_ = builtInSpeakers;
  std::vector<Process> processes_;
  bool lag_ = false;
  bool listFails_ = false;
  bool writesFail_ = false;
  int writes_ = 0;
  std::map<int, std::shared_ptr<Listener>> listeners_;
  int nextListener_ = 0;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace zazur::platform
