#pragma once
// The capture behind the level meter: a global process tap over all system
// audio that mutes nothing, read through a private aggregate device on the
// default system output device. Each device cycle delivers one mono block
// on the tap's own queue "app.zazur.audio-tap".

#include "core/shell/SerialQueue.h"
#include "platform/AudioTaps.h"

#include <QString>

#include <expected>
#include <functional>
#include <memory>
#include <span>
#include <vector>

namespace zazur {

class SystemAudioTap {
 public:
  struct TapError {
    enum class Kind { tapCreation, aggregateDevice, ioProc, start, noOutputDevice };
    Kind kind;
    std::int32_t status = 0;  // the failing Core Audio status
    QString description() const;
    bool operator==(const TapError&) const = default;
  };

  static constexpr const char* name = "Zazur audio levels";

  SystemAudioTap(std::shared_ptr<platform::CoreAudio> coreAudio, std::shared_ptr<platform::AudioTaps> taps);
  ~SystemAudioTap();  // stop()
  SystemAudioTap(const SystemAudioTap&) = delete;
  SystemAudioTap& operator=(const SystemAudioTap&) = delete;

  // Builds and starts the capture; nothing when it already runs. A failing
  // step takes down what the earlier ones created.
  std::expected<void, TapError> start(std::function<void(std::vector<float>)> onSamples);
  // Stops and destroys the procedure, the aggregate device and the tap.
  void stop();

  bool isRunning() const { return proc_.has_value(); }

  // The first buffer's frames, each the mean of its interleaved channels;
  // empty without a buffer, data or a whole frame.
  static std::vector<float> monoSamples(std::span<const platform::AudioBuffer> input);

 private:
  std::shared_ptr<platform::CoreAudio> coreAudio_;
  std::shared_ptr<platform::AudioTaps> taps_;
  platform::AudioObjectID tapID_ = 0;
  platform::AudioObjectID aggregateID_ = 0;
  std::optional<platform::AudioIOProcID> proc_;
  std::unique_ptr<SerialQueue> queue_;  // last member: joined first on destruction
};

}  // namespace zazur
