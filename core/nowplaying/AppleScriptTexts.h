#pragma once
// The AppleScript texts sent to Music and Spotify. Every script first tests
// that its player is already running, so that no script ever launches one.

#include "core/nowplaying/PlayerCommand.h"
#include "core/nowplaying/PlayerTypes.h"

#include <QString>

#include <optional>

namespace zazur {

struct AppleScriptTexts {
  // The state script of a player: answers {state, title, artist, album,
  // duration, position, artwork reference, favourite}, or {"stopped"}.
  // An absent expression reads "missing value".
  static QString stateScript(const QString& bundleIdentifier, const std::optional<QString>& artworkExpression,
                             const std::optional<QString>& favoriteExpression);
  // A command wrapped so that a stopped player stays stopped and an error
  // inside the player is swallowed.
  static QString commandScript(const QString& bundleIdentifier, const QString& verb);
  // "set player position to 12.346": never negative (NaN counts as 0), three
  // decimals, a point as separator whatever the locale.
  static QString seekVerb(double seconds);
  // The verb of a command for a player; nothing for Spotify's favourite,
  // which lives in the liked-tracks store instead.
  static std::optional<QString> verb(const PlayerCommand& command, MediaPlayer player);
  // The reported "player state" text: "playing" and "paused" in any letter
  // case; anything else, or nothing, is stopped.
  static PlaybackState playbackState(const std::optional<QString>& text);
  // Music's artwork of the current track as raw data, or missing value.
  static const QString& musicArtworkScript();
  // Music's plain lyrics of the current track, "" when Music is not running.
  static const QString& musicLyricsScript();
};

}  // namespace zazur
