/*
 * Turns blocks of samples into bar heights between 0 and 1 and eases displayed bars toward such
 * targets. The smoother keeps its bars between updates, so its result depends on earlier calls
 * until it is reset.
 */
#include "core/eq/AudioLevels.h"

#include <algorithm>
#include <cmath>

namespace zazur {

float AudioLevels::level(float rms) {
  if (!(rms > 0) || !std::isfinite(rms)) return 0;
  // An RMS of 0.1 is -20 dB, and (-20 + 50) / 50 gives 0.6.
  return std::clamp((20 * std::log10(rms) - floorDecibels) / -floorDecibels, 0.0f, 1.0f);
}

std::vector<float> AudioLevels::barLevels(std::span<const float> samples, int bars) {
  if (bars < 1) return {};
  std::vector<float> out(std::size_t(bars), 0.0f);
  const std::size_t n = samples.size();
  if (n == 0) return out;
  const std::size_t count = std::size_t(bars);
  const std::size_t chunk = n < count ? 1 : n / count;
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t start = chunk * i;
    // Ten samples in four bars make chunks of two, and the last bar covers samples 6 to 9.
    const std::size_t end = i + 1 == count ? n : std::min(start + chunk, n);
    // With three samples and five bars the last two bars have nothing to cover and stay 0.
    if (start >= end) continue;
    double sum = 0;
    for (std::size_t k = start; k < end; ++k) sum += double(samples[k]) * samples[k];
    out[i] = level(float(std::sqrt(sum / double(end - start))));
  }
  return out;
}

LevelSmoother::LevelSmoother(int bars, float a, float r)
    : attack(a), release(r), levels(std::size_t(std::max(bars, 0)), 0.0f) {}

const std::vector<float>& LevelSmoother::update(std::span<const float> targets) {
  for (std::size_t i = 0; i < levels.size(); ++i) {
    const float target = i < targets.size() ? targets[i] : 0.0f;
    // With an attack of 0.5, a bar at 0.2 and a target of 0.8 moves to 0.5.
    const float factor = target > levels[i] ? attack : release;
    levels[i] += (target - levels[i]) * factor;
  }
  return levels;
}

void LevelSmoother::reset() { std::fill(levels.begin(), levels.end(), 0.0f); }

}  // namespace zazur
