#pragma once
// One player's equalizer setting: five band gains (dB, -12…12) and a volume
// (0…1), always normalised.

#include <QJsonObject>

#include <array>
#include <expected>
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

  QJsonObject toJson() const;
  // "gains" and "volume" are optional (missing gains read as [], a missing
  // volume as 1); fails only on a value of the wrong type.
  static std::expected<AppEQ, QString> fromJson(const QJsonObject& object);

  bool operator==(const AppEQ&) const = default;
};

}  // namespace zazur
