#pragma once
// One running equalizer chain for one music player on one output device: a
// process tap over the player's audio processes (a stereo mixdown, silenced
// at the device while it is read), a private aggregate device whose main
// subdevice and clock is the real output, and an I/O procedure that filters
// each cycle's tapped audio through the five-band cascade into the
// aggregate's output. The player is then heard only through the filter.
//
// Control side (main thread): creation, apply(), counters(), stop(). The
// render side runs on the chain's own queue "app.zazur.eq" and only ever
// try-locks: a busy hand-over or counter lock skips that step for the cycle.

#include "Zazur/audio/CoreAudioOutput.h"
#include "core/eq/AppEQ.h"
#include "core/eq/EQProcessor.h"
#include "core/shell/SerialQueue.h"
#include "platform/AudioTaps.h"

#include <QString>

#include <cstdint>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

namespace zazur {

// The render procedure's state: the hand-over slot for new settings, the
// health counters and the cascade.
class EQIOState {
 public:
  struct Pending {
    std::vector<BiquadCoefficients> coefficients;
    float gain = 1;
  };
  struct Counters {
    std::uint64_t cycles = 0;   // render cycles completed
    std::uint64_t audible = 0;  // cycles whose tapped input carried sound
    bool operator==(const Counters&) const = default;
  };
  static constexpr float audibleThreshold = 0.00001f;

  EQIOState();

  // Control side (blocking locks, held only for a copy).
  void setPending(Pending pending);
  Counters counters();

  // Real-time side: the hand-over (when the lock is free), then every output
  // sample from the last input buffer's interleaved frames, then the counters
  // (when their lock is free). Missing or short buffers give silence.
  void render(std::span<const platform::AudioBuffer> input, std::span<platform::AudioBuffer> output);

  const EQProcessor& processor() const { return processor_; }

 private:
  std::mutex pendingLock_;
  std::optional<Pending> pending_;
  std::mutex countersLock_;
  Counters counters_;
  EQProcessor processor_;
};

class ProcessEQPipeline {
 public:
  struct PipelineError {
    enum class Kind { tapCreation, aggregateDevice, ioProc, start };
    Kind kind;
    std::int32_t status = 0;  // the failing Core Audio status
    QString description() const;
    bool operator==(const PipelineError&) const = default;
  };

  // Builds and starts the chain named "Zazur EQ " + `name`. On failure
  // everything already created is destroyed again.
  static std::expected<std::unique_ptr<ProcessEQPipeline>, PipelineError> make(
      const QString& name, std::vector<platform::AudioObjectID> processes, CoreAudioQuery::OutputDevice output,
      const AppEQ& eq, std::shared_ptr<platform::CoreAudio> coreAudio, std::shared_ptr<platform::AudioTaps> taps);
  ~ProcessEQPipeline();  // stop()
  ProcessEQPipeline(const ProcessEQPipeline&) = delete;
  ProcessEQPipeline& operator=(const ProcessEQPipeline&) = delete;

  // A new setting for the next render cycle; a value not yet taken is replaced.
  void apply(const AppEQ& eq);
  // Stops and destroys the procedure, the aggregate device and the tap;
  // harmless to repeat.
  void stop();

  const std::vector<platform::AudioObjectID>& processes() const { return processes_; }
  const CoreAudioQuery::OutputDevice& output() const { return output_; }
  EQIOState::Counters counters() const { return io_->counters(); }
  // The render state (tests read the processor once the queue is idle).
  const EQIOState& io() const { return *io_; }
  double sampleRate() const { return sampleRate_; }
  platform::AudioObjectID tapID() const { return tapID_; }
  platform::AudioObjectID aggregateID() const { return aggregateID_; }

 private:
  ProcessEQPipeline(std::vector<platform::AudioObjectID> processes, CoreAudioQuery::OutputDevice output,
                    std::shared_ptr<platform::AudioTaps> taps);
  std::optional<PipelineError> build(const QString& name, const AppEQ& eq, platform::CoreAudio& coreAudio);

  std::vector<platform::AudioObjectID> processes_;
  CoreAudioQuery::OutputDevice output_;
  std::shared_ptr<platform::AudioTaps> taps_;
  std::shared_ptr<EQIOState> io_;
  platform::AudioObjectID tapID_ = 0;
  platform::AudioObjectID aggregateID_ = 0;
  std::optional<platform::AudioIOProcID> procID_;
  double sampleRate_ = 0;
  std::unique_ptr<SerialQueue> queue_;  // last: joined first on destruction
};

}  // namespace zazur
