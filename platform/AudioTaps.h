#pragma once
// Core Audio's process taps, private aggregate devices and input/output
// procedures: what the level meter and the equalizer chains build their
// capture from. Every call returns a status (0 on success). An I/O block runs
// once per device cycle through the dispatcher it was registered with; it
// receives the cycle's input buffers (for an aggregate device with a tap:
// the tapped audio) and may fill the output buffers. The simulated
// implementation records what was created and lets tests deliver cycles.

#include "platform/CoreAudio.h"

#include <QUuid>
#include <QVariantMap>

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <span>

namespace zazur::platform {

// One buffer of interleaved 32-bit float samples.
struct AudioBuffer {
  std::uint32_t numberChannels = 1;
  std::uint32_t dataByteSize = 0;
  void* data = nullptr;
};

enum class TapMuteBehavior { unmuted, muted, mutedWhenTapped };

struct ProcessTapDescription {
  QString name;
  QUuid uuid;
  // With `global`, every process except `processes`; otherwise just them.
  bool global = false;
  std::vector<AudioObjectID> processes;
  bool stereoMixdown = true;
  bool isPrivate = true;
  TapMuteBehavior muteBehavior = TapMuteBehavior::unmuted;
};

using AudioIOProcID = std::uint64_t;
using AudioIOBlock = std::function<void(std::span<const AudioBuffer> input, std::span<AudioBuffer> output)>;

class AudioTaps {
 public:
  virtual ~AudioTaps() = default;
  virtual std::int32_t createProcessTap(const ProcessTapDescription& description, AudioObjectID* tap) = 0;
  virtual std::int32_t destroyProcessTap(AudioObjectID tap) = 0;
  // The aggregate device dictionary: "name", "uid", "master", "private",
  // "stacked", "tapautostart", "subdevices" (list of {"uid"}), "taps" (list of
  // {"uid", "drift"}).
  virtual std::int32_t createAggregateDevice(const QVariantMap& description, AudioObjectID* device) = 0;
  virtual std::int32_t destroyAggregateDevice(AudioObjectID device) = 0;
  virtual std::int32_t createIOProc(AudioObjectID device, AudioDispatch dispatch, AudioIOBlock block,
                                    AudioIOProcID* proc) = 0;
  virtual std::int32_t destroyIOProc(AudioObjectID device, AudioIOProcID proc) = 0;
  virtual std::int32_t startDevice(AudioObjectID device, AudioIOProcID proc) = 0;
  virtual std::int32_t stopDevice(AudioObjectID device, AudioIOProcID proc) = 0;
};

class SimulatedAudioTaps final : public AudioTaps {
 public:
  enum class Step { tapCreation, aggregateDevice, ioProc, start };

  std::int32_t createProcessTap(const ProcessTapDescription& description, AudioObjectID* tap) override;
  std::int32_t destroyProcessTap(AudioObjectID tap) override;
  std::int32_t createAggregateDevice(const QVariantMap& description, AudioObjectID* device) override;
  std::int32_t destroyAggregateDevice(AudioObjectID device) override;
  std::int32_t createIOProc(AudioObjectID device, AudioDispatch dispatch, AudioIOBlock block,
                            AudioIOProcID* proc) override;
  std::int32_t destroyIOProc(AudioObjectID device, AudioIOProcID proc) override;
  std::int32_t startDevice(AudioObjectID device, AudioIOProcID proc) override;
  std::int32_t stopDevice(AudioObjectID device, AudioIOProcID proc) override;

  // Driving the simulation.
  // The step fails with `status` (0 = succeeds again).
  void setFailure(Step step, std::int32_t status);
  // One device cycle on every running procedure: the interleaved samples as
  // one input buffer of `channels` channels (an empty block gives a buffer
  // without data). Returns how many procedures received it.
  int deliver(const std::vector<float>& interleaved, int channels = 2);
  // Receives what each procedure wrote to its output during a delivered
  // cycle (one interleaved buffer shaped like the input), on the procedure's
  // queue.
  void setOutputObserver(std::function<void(const std::vector<float>&)> observer);

  std::map<AudioObjectID, ProcessTapDescription> taps() const;
  std::map<AudioObjectID, QVariantMap> aggregateDevices() const;
  int procCount() const;
  int runningCount() const;
  int tapsCreated() const;

 private:
  struct Proc {
    AudioObjectID device;
    AudioDispatch dispatch;
    std::shared_ptr<AudioIOBlock> block;
    bool running = false;
  };
  mutable std::mutex mutex_;
  std::map<Step, std::int32_t> failures_;
  std::map<AudioObjectID, ProcessTapDescription> taps_;
  std::map<AudioObjectID, QVariantMap> aggregates_;
  std::map<AudioIOProcID, Proc> procs_;
  AudioObjectID nextObject_ = 500;
  AudioIOProcID nextProc_ = 1;
  int tapsCreated_ = 0;
  std::shared_ptr<std::function<void(const std::vector<float>&)>> outputObserver_;
};

}  // namespace zazur::platform
