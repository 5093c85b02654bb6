#pragma once
// The desktop's sound server (PulseAudio, or PipeWire through its PulseAudio
// service) behind the Core Audio and process-tap interfaces.
//
// - Output devices are the server's sinks: UID = sink name, name = its
//   description, volume and mute read and written through the server.
// - Audio processes are the playback streams of other clients. A stream's
//   bundle identifier comes from its properties: Spotify's streams are
//   "com.spotify.client", streams marked as music (media.role "music") are
//   the music player "com.apple.Music", others use their application id,
//   binary or name.
// - A global tap reads the default output's monitor (nothing is muted).
// - A tap of some processes with an aggregate device over an output: the
//   streams are moved to a private null sink while the device runs ("muted
//   when tapped"), the I/O block reads that sink's monitor and what it writes
//   plays on the output. Stopping puts each stream back where it was. Null
//   sinks left behind by a crash are found at the next connection: their
//   streams go back to the output recorded on the sink, and the sink is
//   removed.
//
// Property reads come from a cache kept current by the server's change
// events (never blocking); listeners fire when a cached value changes. Tap
// and device calls wait for the server and belong to one control thread.

#include "platform/AudioTaps.h"
#include "platform/CoreAudio.h"

#include <QString>

#include <memory>
#include <optional>

namespace zazur::platform {

class PulseAudioSystem final : public CoreAudio, public AudioTaps {
 public:
  // Null when no server answers (`server` empty: the session's own server).
  static std::shared_ptr<PulseAudioSystem> connect(const QString& server = {}, const QString& clientName = {});
  ~PulseAudioSystem() override;

  // The sink names of this application's private null sinks start with it.
  static constexpr const char* privateSinkPrefix = "zazur_eq_";

  // CoreAudio
  std::int32_t getPropertyData(AudioObjectID object, const AudioPropertyAddress& address, QByteArray* data) override;
  std::int32_t setPropertyData(AudioObjectID object, const AudioPropertyAddress& address,
                               const QByteArray& data) override;
  bool hasProperty(AudioObjectID object, const AudioPropertyAddress& address) override;
  std::int32_t isPropertySettable(AudioObjectID object, const AudioPropertyAddress& address, bool* settable) override;
  Subscription addPropertyListener(AudioObjectID object, const AudioPropertyAddress& address, AudioDispatch dispatch,
                                   std::function<void()> block) override;

  // AudioTaps
  std::int32_t createProcessTap(const ProcessTapDescription& description, AudioObjectID* tap) override;
  std::int32_t destroyProcessTap(AudioObjectID tap) override;
  std::int32_t createAggregateDevice(const QVariantMap& description, AudioObjectID* device) override;
  std::int32_t destroyAggregateDevice(AudioObjectID device) override;
  std::int32_t createIOProc(AudioObjectID device, AudioDispatch dispatch, AudioIOBlock block,
                            AudioIOProcID* proc) override;
  std::int32_t destroyIOProc(AudioObjectID device, AudioIOProcID proc) override;
  std::int32_t startDevice(AudioObjectID device, AudioIOProcID proc) override;
  std::int32_t stopDevice(AudioObjectID device, AudioIOProcID proc) override;

  // The sink a process's stream plays on right now (diagnostics and tests).
  std::optional<QString> sinkOfProcess(AudioObjectID process) const;
  // Waits until the cache has seen every change the server reported so far.
  void sync();

  struct Impl;

 private:
  explicit PulseAudioSystem(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> d_;
};

}  // namespace zazur::platform
