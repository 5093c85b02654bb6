#pragma once
// Level-meter maths: bar levels of one block of mono samples over a -50 dB
// floor, and attack/release smoothing of the bars.

#include <span>
#include <vector>

namespace zazur {

namespace AudioLevels {

inline constexpr float floorDecibels = -50.0f;

// 0 unless the RMS is positive and finite; otherwise its dBFS mapped from
// the floor (0) to full scale (1), clamped.
float level(float rms);

// The block cut into `bars` equal chunks (the last takes the remainder; one
// sample per bar when there are fewer samples than bars), each chunk's RMS
// level. No bars: empty; no samples: all zeros.
std::vector<float> barLevels(std::span<const float> samples, int bars);

}  // namespace AudioLevels

struct LevelSmoother {
  float attack = 0;   // share of the distance covered per update while rising
  float release = 0;  // while falling or staying
  std::vector<float> levels;

  LevelSmoother(int bars, float attack, float release);

  // Every bar moves toward its target (0 when there are fewer targets).
  const std::vector<float>& update(std::span<const float> targets);
  void reset();
};

}  // namespace zazur
