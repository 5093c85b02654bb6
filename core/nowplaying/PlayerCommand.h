#pragma once

namespace zazur {

// A command every player control sends. Only `seek` carries a value: the
// position in seconds. Two seeks are equal when their positions compare equal
// (a seek to NaN equals nothing).
struct PlayerCommand {
  enum class Kind { seek, togglePlayPause, next, previous, toggleFavorite, toggleShuffle, activate };

  Kind kind = Kind::togglePlayPause;
  double position = 0;  // seek only

  PlayerCommand() = default;
  PlayerCommand(Kind k) : kind(k) {}  // NOLINT: a plain command reads as its kind
  static PlayerCommand seek(double to) {
    PlayerCommand c(Kind::seek);
    c.position = to;
    return c;
  }

  bool operator==(const PlayerCommand& other) const {
    return kind == other.kind && (kind != Kind::seek || position == other.position);
  }
};

}  // namespace zazur
