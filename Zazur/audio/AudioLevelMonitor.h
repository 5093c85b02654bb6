#pragma once
// The live five-bar level meter of whatever the Mac plays: the system audio
// tap's blocks turned into smoothed bar levels (0…1), published on the main
// thread at most 30 times a second. Runs between start() and stop(); both are
// harmless to repeat. Without process taps (an older system) it stays
// inactive.

#include "Zazur/audio/SystemAudioTap.h"
#include "core/eq/AudioLevels.h"
#include "core/shell/Clock.h"
#include "core/shell/Published.h"

#include <QObject>

#include <array>
#include <memory>
#include <mutex>
#include <optional>

namespace zazur {

// The smoother shared by the tap's queue and the main thread. The tap's side
// only ever try-locks: a block that meets the main thread's reset is dropped.
class SmoothingState {
 public:
  explicit SmoothingState(Clock& clock);
  // Every block updates the bars; they are returned when at least `interval`
  // seconds have passed since the last time they were.
  std::optional<std::vector<float>> consume(std::span<const float> samples, double interval);
  void reset();

 private:
  Clock& clock_;
  std::mutex lock_;
  LevelSmoother smoother_{5, 0.6f, 0.15f};
  std::optional<double> lastPublish_;  // uptime; none = the distant past
};

class AudioLevelMonitor : public QObject {
  Q_OBJECT

 public:
  static constexpr double publishInterval = 1.0 / 30.0;

  // `taps` is null where the system has no process taps.
  AudioLevelMonitor(std::shared_ptr<platform::CoreAudio> coreAudio, std::shared_ptr<platform::AudioTaps> taps,
                    Clock& clock = Clock::system(), QObject* parent = nullptr);
  ~AudioLevelMonitor() override;

  Published<std::array<float, 5>> levels{std::array<float, 5>{}};
  Published<bool> isActive{false};

  void start();
  void stop();

 private:
  std::shared_ptr<platform::CoreAudio> coreAudio_;
  std::shared_ptr<platform::AudioTaps> taps_;
  std::shared_ptr<SmoothingState> state_;
  std::unique_ptr<SystemAudioTap> tap_;
};

}  // namespace zazur
