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

// aurora and musicVideo draw the animated artwork backdrop; clear leaves the
// desktop picture visible.
constexpr bool showsAnimatedBackdrop(LockScreenPreset preset) { return preset != LockScreenPreset::clear; }
// Only musicVideo looks up and plays the track's preview video.
constexpr bool showsMusicVideo(LockScreenPreset preset) { return preset == LockScreenPreset::musicVideo; }

// What the lock screen shows: the full widgets, the compact island, or neither.
struct LockScreenPlan {
  bool showsWidgets = false;
  bool showsIsland = false;

  static constexpr LockScreenPlan nothing() { return {}; }
  bool operator==(const LockScreenPlan&) const = default;
};

// The lock-screen plan of a layout. Nothing shows unless the widgets are
// enabled and the session is locked; the player layout then shows the widgets.
// The island layout shows only while there is a reading: the island, or the
// full widgets while the island's artwork is opened.
constexpr LockScreenPlan plan(LockScreenLayout layout, bool isEnabled, bool isLocked, bool hasMedia,
                              bool isArtworkOpen) {
  const bool active = isEnabled && isLocked;
  if (active && layout == LockScreenLayout::island)
    return {.showsWidgets = hasMedia && isArtworkOpen, .showsIsland = hasMedia && !isArtworkOpen};
  return {.showsWidgets = active, .showsIsland = false};
}

// Reads the stored preset, migrating the older values "glassCard" (aurora with
// the card) and "minimal" (clear without it).
LockScreenPresetMigration migratingLockScreenPreset(const std::optional<QString>& stored);

}  // namespace zazur

ZAZUR_RAW_ENUM_NAMES(zazur::LockScreenLayout, player, island);
ZAZUR_RAW_ENUM_NAMES(zazur::LockScreenPreset, aurora, musicVideo, clear);
ZAZUR_RAW_ENUM_NAMES(zazur::LockClockFormat, system, twelveHour, twentyFourHour);
ZAZUR_RAW_ENUM_NAMES(zazur::LockClockTypeface, standard, rounded, serif, monospaced);
