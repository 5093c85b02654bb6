#pragma once
// The rule that picks the one reading the notch shows.

#include "core/nowplaying/NowPlaying.h"

#include <optional>
#include <vector>

namespace zazur {

struct NowPlayingSelector {
  // Among the readings the preference allows, in order: the first playing
  // one; else the one of the previously shown player and source name (a
  // paused player stays on screen); else the first.
  static std::optional<NowPlaying> select(const std::vector<NowPlaying>& readings, PlayerPreference preference,
                                          const std::optional<NowPlaying>& previous);
};

}  // namespace zazur
