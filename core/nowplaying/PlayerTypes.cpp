/*
 * Holds the two visibility rules: which player a preference admits, and whether a playback state
 * keeps the music on screen.
 */
#include "core/nowplaying/PlayerTypes.h"

namespace zazur {

bool allows(PlayerPreference preference, MediaPlayer player) {
  switch (preference) {
    case PlayerPreference::automatic: return true;
    case PlayerPreference::music: return player == MediaPlayer::music;
    case PlayerPreference::spotify: return player == MediaPlayer::spotify;
  }
  return false;
}

bool showsMusic(PauseBehavior behavior, std::optional<PlaybackState> state,
                const std::optional<QDateTime>& pausedSince, const QDateTime& now) {
  if (!state || *state == PlaybackState::stopped) return false;
  if (*state == PlaybackState::playing) return true;
  switch (behavior) {
    case PauseBehavior::instantly: return false;
    case PauseBehavior::never: return true;
    case PauseBehavior::afterDelay:
      // With an unknown pause moment the delay cannot be measured, so the music is hidden.
      if (!pausedSince) return false;
      // The bound is exclusive: 9.9 s after the pause still shows, 10.0 s does not.
      return double(pausedSince->msecsTo(now)) / 1000.0 < pauseBehaviorDelay;
  }
  return false;
}

}  // namespace zazur
