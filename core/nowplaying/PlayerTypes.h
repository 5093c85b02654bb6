#pragma once
// The two scriptable players and the user's player choices.

#include "core/shell/Enum.h"

#include <QDateTime>

#include <optional>

namespace zazur {

// Keyed by the players' bundle identifiers; also the key of the per-player
// equalizer settings.
enum class MediaPlayer { music, spotify };

// Which player the notch may show.
enum class PlayerPreference { automatic, music, spotify };

// How long the notch keeps showing a paused player.
enum class PauseBehavior { instantly, afterDelay, never };

// Playing, paused or stopped at the moment of a reading.
enum class PlaybackState { playing, paused, stopped };

}  // namespace zazur

ZAZUR_RAW_ENUM_TABLE(zazur::MediaPlayer, {zazur::MediaPlayer::music, "com.apple.Music"},
                     {zazur::MediaPlayer::spotify, "com.spotify.client"});
ZAZUR_RAW_ENUM_NAMES(zazur::PlayerPreference, automatic, music, spotify);
ZAZUR_RAW_ENUM_NAMES(zazur::PauseBehavior, instantly, afterDelay, never);

namespace zazur {

// The player's bundle identifier (its raw value).
inline QString bundleIdentifier(MediaPlayer player) { return rawValue(player); }

// The player whose bundle identifier this is, exactly (case-sensitive).
inline std::optional<MediaPlayer> mediaPlayer(const QString& nativeBundleIdentifier) {
  return fromRaw<MediaPlayer>(nativeBundleIdentifier);
}

// automatic allows both players, music and spotify only their own.
bool allows(PlayerPreference preference, MediaPlayer player);

// Seconds the notch keeps a paused player with `afterDelay`.
inline constexpr double pauseBehaviorDelay = 10.0;

// Whether the notch shows music for a playback state (none: nothing shown),
// the moment playback paused (none: unknown) and the current time.
bool showsMusic(PauseBehavior behavior, std::optional<PlaybackState> state,
                const std::optional<QDateTime>& pausedSince, const QDateTime& now);

}  // namespace zazur
