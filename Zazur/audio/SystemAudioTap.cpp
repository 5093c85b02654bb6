/*
 * Captures the sound of all processes and delivers it to a callback as mono samples, while the
 * apps stay audible as before. start() creates a global tap, an aggregate device around the
 * system's output device and an I/O procedure, each step building on the one before. Each cycle's
 * input then goes through monoSamples() on the object's own queue and on to the callback. proc_
 * marks a capture as running, and stop() takes down whatever part of the chain exists, also after
 * a failed step of start().
 */
#include "Zazur/audio/SystemAudioTap.h"

#include "Zazur/audio/TapChain.h"

#include <QUuid>

#include <algorithm>
#include <cstring>

namespace zazur {

using namespace platform;

QString SystemAudioTap::TapError::description() const {
  switch (kind) {
    case Kind::tapCreation: return QStringLiteral("Falha ao criar o tap de áudio (%1)").arg(status);
    case Kind::aggregateDevice: return QStringLiteral("Falha ao criar o dispositivo agregado (%1)").arg(status);
    case Kind::ioProc: return QStringLiteral("Falha ao criar o procedimento de áudio (%1)").arg(status);
    case Kind::start: return QStringLiteral("Falha ao iniciar a captura de áudio (%1)").arg(status);
    case Kind::noOutputDevice: return QStringLiteral("Nenhum dispositivo de saída de áudio");
  }
  return {};
}

SystemAudioTap::SystemAudioTap(std::shared_ptr<CoreAudio> coreAudio, std::shared_ptr<AudioTaps> taps)
    : coreAudio_(std::move(coreAudio)),
      taps_(std::move(taps)),
      queue_(std::make_unique<SerialQueue>(QStringLiteral("app.zazur.audio-tap"))) {}

// stop() comes first because the procedure posts to the queue through a raw pointer.
SystemAudioTap::~SystemAudioTap() {
  stop();
  queue_.reset();  // finishes the blocks still queued while the rest is alive
}

std::expected<void, SystemAudioTap::TapError> SystemAudioTap::start(std::function<void(std::vector<float>)> onSamples) {
  // A second start during a capture reports success but drops the new callback; the first one goes
  // on receiving the samples.
  if (proc_) return {};
  if (!taps_ || !coreAudio_) return std::unexpected(TapError{TapError::Kind::noOutputDevice});
  ProcessTapDescription tap;
  tap.name = QString::fromUtf8(name);
  tap.uuid = QUuid::createUuid();
  tap.global = true;  // every process, none excluded
  tap.stereoMixdown = true;
  tap.isPrivate = true;
  // The procedure below ignores its output buffers, so muting the tapped apps would leave the user
  // with silence.
  tap.muteBehavior = TapMuteBehavior::unmuted;
  if (std::int32_t status = taps_->createProcessTap(tap, &tapID_); status != 0) {
    tapID_ = 0;
    return std::unexpected(TapError{TapError::Kind::tapCreation, status});
  }

  QByteArray bytes;
  // Stays 0 when the read fails or has another size, which skips the UID query and ends in the
  // same error as an empty UID.
  AudioObjectID output = 0;
  if (coreAudio_->getPropertyData(kAudioObjectSystemObject, {audio::defaultSystemOutputDevice}, &bytes) == 0 &&
      bytes.size() == sizeof(AudioObjectID))
    std::memcpy(&output, bytes.constData(), sizeof output);
  QByteArray uidBytes;
  const bool hasUID = output != 0 && coreAudio_->getPropertyData(output, {audio::deviceUID}, &uidBytes) == 0;
  const QString outputUID = QString::fromUtf8(uidBytes);
  if (!hasUID || outputUID.isEmpty()) {
    // The tap already exists at this point and has to be removed before the error is returned.
    stop();
    return std::unexpected(TapError{TapError::Kind::noOutputDevice});
  }

  const QVariantMap aggregate = TapChain::aggregateDescription(QString::fromUtf8(name), outputUID, tap.uuid);
  if (std::int32_t status = taps_->createAggregateDevice(aggregate, &aggregateID_); status != 0) {
    aggregateID_ = 0;
    stop();
    return std::unexpected(TapError{TapError::Kind::aggregateDevice, status});
  }

  SerialQueue* queue = queue_.get();
  AudioIOProcID proc = 0;
  const std::int32_t status = taps_->createIOProc(
      aggregateID_, [queue](std::function<void()> block) { queue->async(std::move(block)); },
      [onSamples = std::move(onSamples)](std::span<const AudioBuffer> input, std::span<AudioBuffer>) {
        // The vector is a fresh copy, so the receiver may keep it after the cycle's buffers are
        // reused. It is empty when the cycle brought no frames, and the callback still runs.
        onSamples(monoSamples(input));
      },
      &proc);
  if (status != 0 || proc == 0) {
    stop();
    return std::unexpected(TapError{TapError::Kind::ioProc, status});
  }
  // Set before the device starts, so that a failed start can still remove the procedure through
  // stop().
  proc_ = proc;
  if (std::int32_t s = taps_->startDevice(aggregateID_, proc); s != 0) {
    stop();
    return std::unexpected(TapError{TapError::Kind::start, s});
  }
  return {};
}

void SystemAudioTap::stop() {
  // The destructor also comes through here for an object created without taps.
  if (!taps_) return;
  TapChain::takeDown(*taps_, proc_, aggregateID_, tapID_);
}

// Uses only the first buffer and averages the channels of each frame: stereo samples 0.2, 0.6, -1,
// 1 become 0.4, 0. No buffer, no data or less than one whole frame gives an empty result.
std::vector<float> SystemAudioTap::monoSamples(std::span<const AudioBuffer> input) {
  if (input.empty()) return {};
  const AudioBuffer& buffer = input.front();
  const std::size_t channels = std::max<std::uint32_t>(buffer.numberChannels, 1);
  const std::size_t frames = buffer.dataByteSize / (sizeof(float) * channels);
  if (!buffer.data || frames < 1) return {};
  const float* samples = static_cast<const float*>(buffer.data);
  std::vector<float> out(frames);
  for (std::size_t f = 0; f < frames; ++f) {
    float sum = 0;
    for (std::size_t c = 0; c < channels; ++c) sum += samples[f * channels + c];
    // Dividing by the channel count keeps the level in range; two channels at 1.0 would otherwise
    // add up to 2.0.
    out[f] = sum / float(channels);
  }
  return out;
}

}  // namespace zazur
