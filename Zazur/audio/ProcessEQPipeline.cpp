/*
 * Builds the chain that filters a player's sound and does the filtering in each render cycle.
 * build() creates the tap, the aggregate device and the I/O procedure in that order, because each
 * step needs the result of the one before, and stop() serves both as the normal end and as the
 * cleanup after a failed step. Settings travel from apply() to render() through a one-place slot
 * in EQIOState, and the cycle counts travel back under a second lock. The render callback shares
 * ownership of that state, so the state lives at least as long as the callback.
 */
#include "Zazur/audio/ProcessEQPipeline.h"

#include "Zazur/audio/TapChain.h"
#include "core/eq/Equalizer.h"

#include <QUuid>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace zazur {

using namespace platform;

EQIOState::EQIOState() : processor_(int(Equalizer::bands.size())) {}

void EQIOState::setPending(Pending pending) {
  std::lock_guard lock(pendingLock_);
  pending_ = std::move(pending);
}

EQIOState::Counters EQIOState::counters() {
  std::lock_guard lock(countersLock_);
  return counters_;
}

void EQIOState::render(std::span<const AudioBuffer> input, std::span<AudioBuffer> output) {
  // 1. Hand-over, only when the control side is not holding the slot.
  if (pendingLock_.try_lock()) {
    // Swapping empties the slot without copying the coefficients, so the control side waits at
    // most for the swap and not for the processor's update.
    std::optional<Pending> taken;
    taken.swap(pending_);
    pendingLock_.unlock();
    if (taken) processor_.update(taken->coefficients, taken->gain);
    // `taken` is released here, after its copy went into the processor.
  }

  // 2. The tapped input: the last buffer's interleaved frames.
  std::size_t inChannels = 1, inFrames = 0;
  const float* in = nullptr;
  if (!input.empty()) {
    const AudioBuffer& b = input.back();
    // A channel count of 0 is taken as 1, which keeps the division below defined.
    inChannels = std::max<std::uint32_t>(b.numberChannels, 1);
    if (b.data) {
      in = static_cast<const float*>(b.data);
      // Whole frames only: 4096 bytes of stereo floats are 4096 / (4 * 2) = 512 frames, and a
      // partial frame at the end is dropped.
      inFrames = b.dataByteSize / (sizeof(float) * inChannels);
    }
  }

  // 3. Every output buffer in order; global channels run on across buffers.
  bool audible = false;
  // Number of output channels already covered by earlier buffers. With two mono buffers the first
  // plays input channel 0 and the second, at offset 1, input channel 1.
  std::size_t offset = 0;
  for (AudioBuffer& b : output) {
    if (!b.data) continue;
    const std::size_t channels = std::max<std::uint32_t>(b.numberChannels, 1);
    const std::size_t frames = b.dataByteSize / (sizeof(float) * channels);
    float* out = static_cast<float*>(b.data);
    if (offset == 0 && channels == 2 && in && inChannels >= 2) {
      // The usual stereo buffer: one block call for both channels.
      const std::size_t filtered = std::min(frames, inFrames);
      // The scan stops at the first sample above the threshold. It looks at the input and not at
      // the filtered output, so a setting with volume 0 does not make the app appear silent.
      for (std::size_t f = 0; f < filtered && !audible; ++f)
        audible = std::fabs(in[f * inChannels]) > audibleThreshold || std::fabs(in[f * inChannels + 1]) > audibleThreshold;
      processor_.processStereo(in, inChannels, out, channels, filtered);
      // Frames the input could not fill are zeroed, or the buffer's previous contents would be
      // played. With 480 input frames for 512 output frames, the last 32 become silence.
      std::fill(out + filtered * channels, out + frames * channels, 0.0f);
      offset += channels;
      continue;
    }
    // The general case goes sample by sample. An output channel with no input counterpart gets
    // silence: mono input on a four-channel buffer fills channel 0 and zeroes the other three.
    for (std::size_t f = 0; f < frames; ++f) {
      for (std::size_t k = 0; k < channels; ++k) {
        const std::size_t g = offset + k;
        float y = 0.0f;
        if (f < inFrames && in && g < inChannels) {
          const float x = in[f * inChannels + g];
          if (std::fabs(x) > audibleThreshold) audible = true;
          y = processor_.process(x, int(g));
        }
        out[f * channels + k] = y;
      }
    }
    offset += channels;
  }

  // 4. Counters, skipped for this cycle when the engine is reading them.
  if (countersLock_.try_lock()) {
    // A cycle counts even without input, which lets the engine tell a stalled device from an app
    // that delivers no sound.
    ++counters_.cycles;
    if (audible) ++counters_.audible;
    countersLock_.unlock();
  }
}

QString ProcessEQPipeline::PipelineError::description() const {
  switch (kind) {
    case Kind::tapCreation: return QStringLiteral("process tap creation failed (%1)").arg(status);
    case Kind::aggregateDevice: return QStringLiteral("aggregate device creation failed (%1)").arg(status);
    case Kind::ioProc: return QStringLiteral("I/O procedure creation failed (%1)").arg(status);
    case Kind::start: return QStringLiteral("device start failed (%1)").arg(status);
  }
  return {};
}

// sampleRate_ reads the member output_, which is declared earlier and so already initialised, and
// not the parameter that has been moved from.
ProcessEQPipeline::ProcessEQPipeline(std::vector<AudioObjectID> processes, CoreAudioQuery::OutputDevice output,
                                     std::shared_ptr<AudioTaps> taps)
    : processes_(std::move(processes)),
      output_(std::move(output)),
      taps_(std::move(taps)),
      io_(std::make_shared<EQIOState>()),
      sampleRate_(output_.sampleRate),
      queue_(std::make_unique<SerialQueue>(QStringLiteral("app.zazur.eq"))) {}

// The procedure posts its blocks through a raw pointer to the queue, so it is taken down before
// the queue is destroyed.
ProcessEQPipeline::~ProcessEQPipeline() {
  stop();
  queue_.reset();
}

std::expected<std::unique_ptr<ProcessEQPipeline>, ProcessEQPipeline::PipelineError> ProcessEQPipeline::make(
    const QString& name, std::vector<AudioObjectID> processes, CoreAudioQuery::OutputDevice output, const AppEQ& eq,
    std::shared_ptr<CoreAudio> coreAudio, std::shared_ptr<AudioTaps> taps) {
  // This check must come before construction, because stop(), which the destructor calls,
  // dereferences taps_ without testing it.
  if (!taps || !coreAudio) return std::unexpected(PipelineError{PipelineError::Kind::tapCreation, audio::errUnsupported});
  std::unique_ptr<ProcessEQPipeline> chain(
      new ProcessEQPipeline(std::move(processes), std::move(output), std::move(taps)));
  if (auto error = chain->build(name, eq, *coreAudio)) return std::unexpected(*error);
  return chain;
}

std::optional<ProcessEQPipeline::PipelineError> ProcessEQPipeline::build(const QString& name, const AppEQ& eq,
                                                                         CoreAudio& coreAudio) {
  using Kind = PipelineError::Kind;
  const QString fullName = QStringLiteral("Zazur EQ ") + name;
  ProcessTapDescription tap;
  tap.name = fullName;
  // The fresh identifier is what links the two objects: it names the tap here and is passed into
  // the aggregate's description below.
  tap.uuid = QUuid::createUuid();
  tap.global = false;
  tap.processes = processes_;
  tap.stereoMixdown = true;
  tap.isPrivate = true;
  // Without the muting the player would be heard twice, once directly and once through the filter.
  tap.muteBehavior = TapMuteBehavior::mutedWhenTapped;
  if (std::int32_t status = taps_->createProcessTap(tap, &tapID_); status != 0) {
    tapID_ = 0;
    return PipelineError{Kind::tapCreation, status};
  }

  const QVariantMap aggregate = TapChain::aggregateDescription(fullName, output_.uid, tap.uuid);
  if (std::int32_t status = taps_->createAggregateDevice(aggregate, &aggregateID_); status != 0) {
    aggregateID_ = 0;
    stop();
    return PipelineError{Kind::aggregateDevice, status};
  }

  // The coefficients depend on the rate the procedure really runs at, so the aggregate's own rate
  // replaces the output's. It is an 8-byte double, which the 4-byte CoreAudioOutput::read() cannot
  // fetch. A failed read, another size or a value of 0 or less keeps the output's rate.
  QByteArray rate;
  if (coreAudio.getPropertyData(aggregateID_, {audio::nominalSampleRate}, &rate) == 0 && rate.size() == 8) {
    double value = 0;
    std::memcpy(&value, rate.constData(), 8);
    if (value > 0) sampleRate_ = value;
  }
  // Runs after the rate is settled and before the procedure exists, so the first cycle already
  // finds its coefficients in the slot.
  apply(eq);

  SerialQueue* queue = queue_.get();
  std::shared_ptr<EQIOState> io = io_;
  AudioIOProcID proc = 0;
  const std::int32_t status = taps_->createIOProc(
      aggregateID_, [queue](std::function<void()> block) { queue->async(std::move(block)); },
      [io](std::span<const AudioBuffer> input, std::span<AudioBuffer> output) { io->render(input, output); }, &proc);
  // A procedure identifier of 0 counts as a failure even with status 0; the error then carries
  // that 0.
  if (status != 0 || proc == 0) {
    stop();
    return PipelineError{Kind::ioProc, status};
  }
  // Stored before the start, so that stop() can remove the procedure if starting fails.
  procID_ = proc;
  if (std::int32_t s = taps_->startDevice(aggregateID_, proc); s != 0) {
    stop();
    return PipelineError{Kind::start, s};
  }
  return std::nullopt;
}

void ProcessEQPipeline::apply(const AppEQ& eq) {
  // Both level controls become one factor: a preamp gain of 0.5 and a volume of 0.8 give 0.4.
  io_->setPending({Equalizer::coefficients(eq, sampleRate_), eq.preampGain() * eq.volume});
}

// Must cope with a half-built chain: after a failed aggregate, procID_ is empty, aggregateID_ is 0
// and only tapID_ is set.
void ProcessEQPipeline::stop() {
  TapChain::takeDown(*taps_, procID_, aggregateID_, tapID_);
}

}  // namespace zazur
