#include "Zazur/audio/AudioLevelMonitor.h"

#include "core/shell/Log.h"
#include "core/shell/MainThread.h"

#include <QPointer>

#include <algorithm>

namespace zazur {

namespace {
const Logger& log() {
  static const Logger logger("audio");
  return logger;
}
}  // namespace

SmoothingState::SmoothingState(Clock& clock) : clock_(clock) {}

std::optional<std::vector<float>> SmoothingState::consume(std::span<const float> samples, double interval) {
  std::unique_lock lock(lock_, std::try_to_lock);
  if (!lock.owns_lock()) return std::nullopt;
  const auto targets = AudioLevels::barLevels(samples, int(smoother_.levels.size()));
  const auto& levels = smoother_.update(targets);
  const double now = clock_.uptime();
  if (lastPublish_ && now - *lastPublish_ < interval) return std::nullopt;
  lastPublish_ = now;
  return levels;
}

void SmoothingState::reset() {
  std::lock_guard lock(lock_);
  smoother_.reset();
  lastPublish_.reset();
}

AudioLevelMonitor::AudioLevelMonitor(std::shared_ptr<platform::CoreAudio> coreAudio,
                                     std::shared_ptr<platform::AudioTaps> taps, Clock& clock, QObject* parent)
    : QObject(parent),
      coreAudio_(std::move(coreAudio)),
      taps_(std::move(taps)),
      state_(std::make_shared<SmoothingState>(clock)) {}

AudioLevelMonitor::~AudioLevelMonitor() { tap_.reset(); }

void AudioLevelMonitor::start() {
  if (isActive() || !taps_) return;
  auto tap = std::make_unique<SystemAudioTap>(coreAudio_, taps_);
  QPointer<AudioLevelMonitor> self(this);
  std::shared_ptr<SmoothingState> state = state_;
  auto started = tap->start([self, state](std::vector<float> samples) {
    auto published = state->consume(samples, publishInterval);
    if (!published) return;
    std::array<float, 5> bars{};
    std::copy_n(published->begin(), std::min(published->size(), bars.size()), bars.begin());
    postToMain([self, bars] {
      if (self && self->isActive()) self->levels = bars;
    });
  });
  if (!started) {
    log().error(QStringLiteral("Audio levels unavailable: %1").arg(Logger::priv(started.error().description())));
    tap.reset();
    tap_.reset();
    isActive = false;
    return;
  }
  tap_ = std::move(tap);
  isActive = true;
}

void AudioLevelMonitor::stop() {
  if (!isActive()) return;
  tap_.reset();  // stops the capture and finishes its queue
  isActive = false;
  state_->reset();
  levels = std::array<float, 5>{};
}

}  // namespace zazur
