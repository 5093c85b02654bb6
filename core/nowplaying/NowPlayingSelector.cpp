/*
 * Filters the readings by preference, then returns a copy of the first match in three passes of
 * falling priority.
 */
#include "core/nowplaying/NowPlayingSelector.h"

namespace zazur {

std::optional<NowPlaying> NowPlayingSelector::select(const std::vector<NowPlaying>& readings,
                                                     PlayerPreference preference,
                                                     const std::optional<NowPlaying>& previous) {
  // These pointers refer into `readings` and keep its order, which decides ties.
  std::vector<const NowPlaying*> candidates;
  for (const auto& r : readings)
    if (allows(preference, r.player)) candidates.push_back(&r);
  for (const auto* c : candidates)
    if (c->state == PlaybackState::playing) return *c;
  // The source name is compared too, since different apps can share a player value.
  if (previous)
    for (const auto* c : candidates)
      if (c->player == previous->player && c->sourceName == previous->sourceName) return *c;
  if (!candidates.empty()) return *candidates.front();
  return std::nullopt;
}

}  // namespace zazur
