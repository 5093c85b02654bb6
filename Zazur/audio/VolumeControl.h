#pragma once
// Changes the volume and mute state of the default output device for the
// media keys. Devices without a settable mute get a soft mute (volume 0,
// the earlier volume remembered). A value written in the last second wins
// over the device's possibly stale report, so quick presses build on it.
// Called from the media-key thread only.

#include "Zazur/audio/CoreAudioOutput.h"
#include "core/overlay/MediaKey.h"
#include "core/shell/Clock.h"

#include <memory>
#include <optional>

namespace zazur {

class VolumeControl {
 public:
  struct Result {
    float level = 0;
    bool isMuted = false;
    bool operator==(const Result&) const = default;
  };
  struct SoftMute {
    AudioObjectID device = 0;
    float volume = 0;
  };

  explicit VolumeControl(std::shared_ptr<platform::CoreAudio> audio, Clock& clock = Clock::system());

  // The default output device's volume moved by `delta`; nothing when there
  // is no default device, its volume cannot be read or the write fails.
  std::optional<Result> adjust(float delta);
  // Toggles the mute (or the soft mute); nothing on the same failures.
  std::optional<Result> toggleMute();
  // Whether the media keys can change the volume now: a default device with
  // a settable main volume.
  bool canAdjust() const;

 private:
  std::optional<Result> toggleSoftMute(AudioObjectID device, float volume, double now);
  bool hasSettableMute(AudioObjectID device) const;
  std::optional<bool> reportedMute(AudioObjectID device) const;

  CoreAudioOutput output_;
  Clock& clock_;
  std::optional<SoftMute> softMute_;
  RecentWrite<float> recentLevel_;
  RecentWrite<bool> recentMute_;
};

}  // namespace zazur
