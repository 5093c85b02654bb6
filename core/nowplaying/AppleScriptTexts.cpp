/*
 * Builds the script texts that query and control the two players, and interprets the state word
 * they report. For a command, verb picks the player's wording and commandScript wraps it in the
 * running test; stateScript and the two Music scripts stand on their own. Nothing is executed
 * here: the functions only return text and keep no state beyond the two constant scripts.
 */
#include "core/nowplaying/AppleScriptTexts.h"

#include <QStringList>

#include <cmath>

namespace zazur {

namespace {
QString quoted(const QString& text) { return QLatin1Char('"') + text + QLatin1Char('"'); }
}  // namespace

// A stopped player answers with a one-item list, so the state must be checked before the other
// items are read. Artwork and favourite are each fetched in their own try block after being set to
// missing value; a failure in one leaves its place in the list filled and the rest of the answer
// intact.
QString AppleScriptTexts::stateScript(const QString& bundle, const std::optional<QString>& artworkExpression,
                                      const std::optional<QString>& favoriteExpression) {
  // Standing in for an absent expression, this keeps the assignment valid and the answer at eight
  // items.
  const QString missing = QStringLiteral("missing value");
  const QStringList lines{
      QStringLiteral("if application id ") + quoted(bundle) + QStringLiteral(" is not running then return {") +
          quoted(QStringLiteral("stopped")) + QLatin1Char('}'),
      QStringLiteral("tell application id ") + quoted(bundle),
      QStringLiteral("    set playerState to player state as string"),
      QStringLiteral("    if playerState is ") + quoted(QStringLiteral("stopped")) +
          QStringLiteral(" then return {playerState}"),
      QStringLiteral("    set t to current track"),
      QStringLiteral("    set artworkReference to missing value"),
      QStringLiteral("    try"),
      QStringLiteral("        set artworkReference to ") + artworkExpression.value_or(missing),
      QStringLiteral("    end try"),
      QStringLiteral("    set favorite to missing value"),
      QStringLiteral("    try"),
      QStringLiteral("        set favorite to ") + favoriteExpression.value_or(missing),
      QStringLiteral("    end try"),
      QStringLiteral("    return {playerState, name of t, artist of t, album of t, duration of t, player position, "
                     "artworkReference, favorite}"),
      QStringLiteral("end tell"),
  };
  return lines.join(QLatin1Char('\n'));
}

QString AppleScriptTexts::commandScript(const QString& bundle, const QString& verb) {
  const QStringList lines{
      QStringLiteral("if application id ") + quoted(bundle) + QStringLiteral(" is running then"),
      QStringLiteral("    tell application id ") + quoted(bundle),
      QStringLiteral("        try"),
      QStringLiteral("            ") + verb,
      QStringLiteral("        end try"),
      QStringLiteral("    end tell"),
      QStringLiteral("end if"),
  };
  return lines.join(QLatin1Char('\n'));
}

QString AppleScriptTexts::seekVerb(double seconds) {
  // NaN is caught first because it has no place in the ordering that max relies on. A position of
  // -3 becomes "0.000".
  const double t = std::isnan(seconds) ? 0.0 : std::max(seconds, 0.0);
  // asprintf formats in the C locale: always a point.
  return QString::asprintf("set player position to %.3f", t);
}

// Toggles are phrased as "not" the player's own current value, so the caller needs no knowledge of
// the present state. An empty result means that there is no script to send.
std::optional<QString> AppleScriptTexts::verb(const PlayerCommand& command, MediaPlayer player) {
  using K = PlayerCommand::Kind;
  // Any player other than Spotify gets the wording for Music.
  const bool spotify = player == MediaPlayer::spotify;
  switch (command.kind) {
    case K::togglePlayPause:
      return QStringLiteral("playpause");
    case K::next:
      return QStringLiteral("next track");
    case K::previous:
      return QStringLiteral("previous track");
    case K::toggleFavorite:
      if (spotify) return std::nullopt;
      return QStringLiteral("set favorited of current track to not (favorited of current track)");
    case K::toggleShuffle:
      // The two players name their shuffle property differently.
      return spotify ? QStringLiteral("set shuffling to not shuffling")
                     : QStringLiteral("set shuffle enabled to not shuffle enabled");
    case K::activate:
      return QStringLiteral("activate");
    case K::seek:
      // Seeking is the one command here that uses the position field.
      return seekVerb(command.position);
  }
  return std::nullopt;
}

PlaybackState AppleScriptTexts::playbackState(const std::optional<QString>& text) {
  if (!text) return PlaybackState::stopped;
  // Folding the case first lets the comparisons below use lower-case words only.
  const QString lower = text->toLower();
  if (lower == QLatin1String("playing")) return PlaybackState::playing;
  if (lower == QLatin1String("paused")) return PlaybackState::paused;
  return PlaybackState::stopped;
}

// Counts the artworks before asking for the first, because a track without any has no artwork 1 to
// return. The text is built on the first call and lives until the program ends, so the returned
// reference stays valid.
const QString& AppleScriptTexts::musicArtworkScript() {
  static const QString script = QStringList{
      QStringLiteral("if application id \"com.apple.Music\" is not running then return missing value"),
      QStringLiteral("tell application id \"com.apple.Music\""),
      QStringLiteral("    if (count of artworks of current track) is 0 then return missing value"),
      QStringLiteral("    return raw data of artwork 1 of current track"),
      QStringLiteral("end tell"),
  }.join(QLatin1Char('\n'));
  return script;
}

// Answers with text in both cases, so an empty result does not tell a player that is not running
// from a track without lyrics.
const QString& AppleScriptTexts::musicLyricsScript() {
  static const QString script = QStringList{
      QStringLiteral("if application id \"com.apple.Music\" is not running then return \"\""),
      QStringLiteral("tell application id \"com.apple.Music\" to return lyrics of current track"),
  }.join(QLatin1Char('\n'));
  return script;
}

}  // namespace zazur
