#pragma once
// One player's equalizer setting: five band gains (dB, -12…12) and a volume
// (0…1), always normalised.

#include "core/eq/EQPreset.h"

#include <QJsonObject>

#include <array>
#include <expected>
#include <optional>
#include <vector>

namespace zazur {

struct AppEQ {
  std::array<float, 5> gains{};
  float volume = 1.0f;

  AppEQ() = default;
  // Keeps exactly five gains (missing ones are 0, extra ones dropped), clamps
  // each gain to -12…12 and the volume to 0…1.
  AppEQ(const std::vector<float>& gains, float volume);

  static AppEQ flat() { return AppEQ({}, 1.0f); }

  // The gain at `index` replaced (and clamped); unchanged when the index lies
  // outside the five bands.
  AppEQ withGain(float gain, int index) const;
  AppEQ withVolume(float volume) const;
  // The preset's gains; the volume stays.
  AppEQ withPreset(EQPreset preset) const;

  // The first preset (in declaration order) whose gains equal these exactly;
  // the volume plays no part.
  std::optional<EQPreset> preset() const;
  // The linear gain that keeps boosts from clipping: half of the largest
  // boost taken off (10^(-0.5 m / 20)), 1 when nothing is boosted.
  float preampGain() const;

  QJsonObject toJson() const;
  // "gains" and "volume" are optional (missing gains read as [], a missing
  // volume as 1); fails only on a value of the wrong type.
  static std::expected<AppEQ, QString> fromJson(const QJsonObject& object);

  bool operator==(const AppEQ&) const = default;
};

}  // namespace zazur
