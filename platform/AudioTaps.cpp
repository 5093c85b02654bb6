/*
 * Simulates audio taps, aggregate devices and their I/O procedures as map entries under one mutex.
 * A procedure can only be created on an existing aggregate device and receives audio only after it
 * is started. Delivering a cycle copies the running procedures out under the lock, then runs each
 * block through its dispatcher and passes the output to the observer. Failures set per step make
 * the matching call return that status instead.
 */
#include "platform/AudioTaps.h"

#include <memory>

namespace zazur::platform {

namespace {
constexpr std::int32_t kBadObject = audio::errBadObject;
}

std::int32_t SimulatedAudioTaps::createProcessTap(const ProcessTapDescription& description, AudioObjectID* tap) {
  std::lock_guard lock(mutex_);
  // Tested before the arguments, so a forced failure leaves the caller's id unwritten and uses up
  // no number. A stored status of 0 counts as no failure.
  if (auto f = failures_.find(Step::tapCreation); f != failures_.end() && f->second != 0) return f->second;
  if (!tap) return audio::errBadSize;
  *tap = nextObject_++;
  taps_[*tap] = description;
  ++tapsCreated_;
  return 0;
}

std::int32_t SimulatedAudioTaps::destroyProcessTap(AudioObjectID tap) {
  std::lock_guard lock(mutex_);
  return taps_.erase(tap) ? 0 : kBadObject;
}

std::int32_t SimulatedAudioTaps::createAggregateDevice(const QVariantMap& description, AudioObjectID* device) {
  std::lock_guard lock(mutex_);
  if (auto f = failures_.find(Step::aggregateDevice); f != failures_.end() && f->second != 0) return f->second;
  if (!device) return audio::errBadSize;
  *device = nextObject_++;
  // Taps and devices draw from one counter, so their ids never coincide: a first tap gets 500 and
  // a device created next gets 501.
  aggregates_[*device] = description;
  return 0;
}

std::int32_t SimulatedAudioTaps::destroyAggregateDevice(AudioObjectID device) {
  std::lock_guard lock(mutex_);
  if (!aggregates_.erase(device)) return kBadObject;
  // The device's procedures go with it, running or not; stopping or destroying one of them
  // afterwards returns the bad object status.
  std::erase_if(procs_, [device](const auto& p) { return p.second.device == device; });
  return 0;
}

std::int32_t SimulatedAudioTaps::createIOProc(AudioObjectID device, AudioDispatch dispatch, AudioIOBlock block,
                                              AudioIOProcID* proc) {
  std::lock_guard lock(mutex_);
  if (auto f = failures_.find(Step::ioProc); f != failures_.end() && f->second != 0) return f->second;
  if (!aggregates_.count(device)) return kBadObject;
  if (!proc) return audio::errBadSize;
  *proc = nextProc_++;
  // The block is held by shared pointer so that a cycle already queued can still run after its
  // procedure is destroyed.
  procs_[*proc] = Proc{device, std::move(dispatch), std::make_shared<AudioIOBlock>(std::move(block))};
  return 0;
}

std::int32_t SimulatedAudioTaps::destroyIOProc(AudioObjectID device, AudioIOProcID proc) {
  std::lock_guard lock(mutex_);
  auto it = procs_.find(proc);
  // A procedure id is accepted only together with the device it was created on.
  if (it == procs_.end() || it->second.device != device) return kBadObject;
  procs_.erase(it);
  return 0;
}

std::int32_t SimulatedAudioTaps::startDevice(AudioObjectID device, AudioIOProcID proc) {
  std::lock_guard lock(mutex_);
  if (auto f = failures_.find(Step::start); f != failures_.end() && f->second != 0) return f->second;
  auto it = procs_.find(proc);
  if (it == procs_.end() || it->second.device != device) return kBadObject;
  it->second.running = true;
  return 0;
}

std::int32_t SimulatedAudioTaps::stopDevice(AudioObjectID device, AudioIOProcID proc) {
  std::lock_guard lock(mutex_);
  auto it = procs_.find(proc);
  if (it == procs_.end() || it->second.device != device) return kBadObject;
  it->second.running = false;
  return 0;
}

void SimulatedAudioTaps::setFailure(Step step, std::int32_t status) {
  std::lock_guard lock(mutex_);
  failures_[step] = status;
}

int SimulatedAudioTaps::deliver(const std::vector<float>& interleaved, int channels) {
  std::vector<std::pair<AudioDispatch, std::shared_ptr<AudioIOBlock>>> targets;
  std::shared_ptr<std::function<void(const std::vector<float>&)>> observer;
  {
    // Blocks and observers run outside this lock, so they may call back into this object without
    // deadlocking.
    std::lock_guard lock(mutex_);
    observer = outputObserver_;
    for (const auto& [id, p] : procs_)
      if (p.running) targets.emplace_back(p.dispatch, p.block);
  }
  // One copy of the samples serves all cycles and outlives the caller's vector when a dispatcher
  // defers the work. Blocks must leave the input unchanged, since the others read the same memory.
  auto samples = std::make_shared<std::vector<float>>(interleaved);
  for (const auto& [dispatch, block] : targets) {
    auto cycle = [samples, channels, block, observer] {
      // Sizes are in bytes: four samples in two channels give a dataByteSize of 16, which is two
      // frames.
      AudioBuffer in{std::uint32_t(std::max(channels, 0)), std::uint32_t(samples->size() * sizeof(float)),
                     samples->empty() ? nullptr : samples->data()};
      // Starts as silence, so a block that writes nothing is observed as zeros.
      std::vector<float> out(samples->size(), 0.0f);
      AudioBuffer outBuffer{in.numberChannels, std::uint32_t(out.size() * sizeof(float)),
                            out.empty() ? nullptr : out.data()};
      (*block)(std::span<const AudioBuffer>(&in, 1), std::span<AudioBuffer>(&outBuffer, 1));
      // Two checks are needed: the pointer is null before an observer is set, and the function
      // inside is empty after an empty one is set.
      if (observer && *observer) (*observer)(out);
    };
    // Without a dispatcher the cycle runs at once on the calling thread.
    if (dispatch)
      dispatch(cycle);
    else
      cycle();
  }
  // Counts the procedures handed a cycle; with a deferring dispatcher their blocks may not have
  // run yet.
  return int(targets.size());
}

void SimulatedAudioTaps::setOutputObserver(std::function<void(const std::vector<float>&)> observer) {
  std::lock_guard lock(mutex_);
  outputObserver_ = std::make_shared<std::function<void(const std::vector<float>&)>>(std::move(observer));
}

std::map<AudioObjectID, ProcessTapDescription> SimulatedAudioTaps::taps() const {
  std::lock_guard lock(mutex_);
  return taps_;
}
std::map<AudioObjectID, QVariantMap> SimulatedAudioTaps::aggregateDevices() const {
  std::lock_guard lock(mutex_);
  return aggregates_;
}
int SimulatedAudioTaps::procCount() const {
  std::lock_guard lock(mutex_);
  return int(procs_.size());
}
int SimulatedAudioTaps::runningCount() const {
  std::lock_guard lock(mutex_);
  int n = 0;
  for (const auto& [id, p] : procs_) n += p.running;
  return n;
}
int SimulatedAudioTaps::tapsCreated() const {
  std::lock_guard lock(mutex_);
  return tapsCreated_;
}

}  // namespace zazur::platform
