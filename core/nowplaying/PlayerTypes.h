#pragma once
// The two scriptable players and the user's player choices.

#include "core/shell/Enum.h"

namespace zazur {

// Keyed by the players' bundle identifiers; also the key of the per-player
// equalizer settings.
enum class MediaPlayer { music, spotify };

// Which player the notch may show.
enum class PlayerPreference { automatic, music, spotify };

// How long the notch keeps showing a paused player.
enum class PauseBehavior { instantly, afterDelay, never };

}  // namespace zazur

ZAZUR_RAW_ENUM_TABLE(zazur::MediaPlayer, {zazur::MediaPlayer::music, "com.apple.Music"},
                     {zazur::MediaPlayer::spotify, "com.spotify.client"});
ZAZUR_RAW_ENUM_NAMES(zazur::PlayerPreference, automatic, music, spotify);
ZAZUR_RAW_ENUM_NAMES(zazur::PauseBehavior, instantly, afterDelay, never);
