#pragma once

#include "core/shell/Enum.h"

#include <optional>

namespace zazur {

enum class LockScreenLayout { player, island };
enum class LockScreenPreset { aurora, musicVideo, clear };
enum class LockClockFormat { system, twelveHour, twentyFourHour };
enum class LockClockTypeface { standard, rounded, serif, monospaced };

struct LockScreenPresetMigration {
  LockScreenPreset preset = LockScreenPreset::aurora;
  std::optional<bool> glassCard;  // set when an older stored value carried the card
  bool operator==(const LockScreenPresetMigration&) const = default;
};

// Reads the stored preset, migrating the older values "glassCard" (aurora with
// the card) and "minimal" (clear without it).
LockScreenPresetMigration migratingLockScreenPreset(const std::optional<QString>& stored);

}  // namespace zazur

ZAZUR_RAW_ENUM_NAMES(zazur::LockScreenLayout, player, island);
ZAZUR_RAW_ENUM_NAMES(zazur::LockScreenPreset, aurora, musicVideo, clear);
ZAZUR_RAW_ENUM_NAMES(zazur::LockClockFormat, system, twelveHour, twentyFourHour);
ZAZUR_RAW_ENUM_NAMES(zazur::LockClockTypeface, standard, rounded, serif, monospaced);
