/*
 * Turns a media-key press into a read of the current level, a computed new value and a write to
 * the default output device. Both key actions look up the default device afresh, take one uptime
 * reading for the whole press and pass the device's reports through the recent-write records
 * before computing. A value is recorded only after its write succeeded. Devices without a settable
 * mute are toggled through the volume alone, with the earlier volume kept in softMute_.
 */
#include "Zazur/audio/VolumeControl.h"

namespace zazur {

VolumeControl::VolumeControl(std::shared_ptr<platform::CoreAudio> audio, Clock& clock)
    : output_(std::move(audio)), clock_(clock) {}

bool VolumeControl::canAdjust() const {
  const auto device = output_.defaultOutputDevice();
  return device && output_.isSettable(CoreAudioOutput::volumeAddress, *device);
}

bool VolumeControl::hasSettableMute(AudioObjectID device) const {
  return output_.isSettable(CoreAudioOutput::muteAddress, device);
}

std::optional<bool> VolumeControl::reportedMute(AudioObjectID device) const {
  const auto v = output_.read<std::uint32_t>(CoreAudioOutput::muteAddress, device);
  if (!v) return std::nullopt;
  return *v != 0;
}

std::optional<VolumeControl::Result> VolumeControl::adjust(float delta) {
  const double now = clock_.uptime();
  const auto device = output_.defaultOutputDevice();
  if (!device) return std::nullopt;
  const auto reported = output_.read<float>(CoreAudioOutput::volumeAddress, *device);
  if (!reported) return std::nullopt;
  // If 0.50 is still reported just after 0.56 was written, the step starts from 0.56, so the
  // earlier press is not lost.
  const float base = recentLevel_.current(*device, *reported, now);
  const float level = LevelAdjustment::adjusted(base, delta);
  if (!output_.write<float>(level, CoreAudioOutput::volumeAddress, *device)) return std::nullopt;
  recentLevel_.record(level, *device, now);
  // A volume key ends a soft mute: the next toggle starts from the level just written, not from
  // the remembered volume.
  softMute_.reset();
  if (LevelAdjustment::shouldUnmute(level) && hasSettableMute(*device)) {
    // A failed unmute does not fail the press, since the level has already changed; the result
    // then carries the mute state known so far.
    if (output_.write<std::uint32_t>(0, CoreAudioOutput::muteAddress, *device)) recentMute_.record(false, *device, now);
  }
  const bool isMuted = recentMute_.current(*device, reportedMute(*device).value_or(false), now);
  return Result{level, isMuted};
}

std::optional<VolumeControl::Result> VolumeControl::toggleMute() {
  const double now = clock_.uptime();
  const auto device = output_.defaultOutputDevice();
  if (!device) return std::nullopt;
  const auto reported = output_.read<float>(CoreAudioOutput::volumeAddress, *device);
  if (!reported) return std::nullopt;
  const float level = recentLevel_.current(*device, *reported, now);
  if (!hasSettableMute(*device)) return toggleSoftMute(*device, level, now);
  // A mute that is settable but cannot be read counts as off, so the toggle mutes.
  const bool muted = recentMute_.current(*device, reportedMute(*device).value_or(false), now);
  const bool next = !muted;
  if (!output_.write<std::uint32_t>(next ? 1 : 0, CoreAudioOutput::muteAddress, *device)) return std::nullopt;
  recentMute_.record(next, *device, now);
  return Result{level, next};
}

std::optional<VolumeControl::Result> VolumeControl::toggleSoftMute(AudioObjectID device, float volume, double now) {
  // Another device's soft mute counts as none.
  const std::optional<float> saved =
      softMute_ && softMute_->device == device ? std::optional(softMute_->volume) : std::nullopt;
  const auto rule = SoftMuteRule::toggle(volume, saved);
  if (!output_.write<float>(rule.volume, CoreAudioOutput::volumeAddress, device)) return std::nullopt;
  recentLevel_.record(rule.volume, device, now);
  // Changed only after the write, so a failed one keeps the remembered volume for the next try.
  if (rule.savedVolume)
    softMute_ = SoftMute{device, *rule.savedVolume};
  else
    softMute_.reset();
  return Result{rule.volume, rule.isMuted};
}

}  // namespace zazur
