/*
 * Pins the AppleScript source that AppleScriptTexts generates for reading and controlling the
 * music players. Several cases compare the whole script, so a changed space, line order or quote
 * fails them. The state script takes two optional expressions, one for artwork and one for the
 * favourite flag, and the cases show what is emitted when either is absent. The seek verb is a
 * fragment of the same language, so its number must be formatted without regard to the user's
 * locale.
 */
#include "core/nowplaying/AppleScriptTexts.h"

#include <QLocale>

#include <gtest/gtest.h>

#include <cmath>

using zazur::AppleScriptTexts;

namespace {
QString text(const char* raw) { return QString::fromUtf8(raw); }
}  // namespace

// With no artwork expression the try block still assigns missing value, so a running player's list
// keeps its eight items in the same order. The running check comes before the tell block because
// telling a closed application would launch it.
TEST(AppleScriptTexts, MusicStateScriptByteForByte) {
  const QString expected = text(R"(if application id "com.apple.Music" is not running then return {"stopped"}
tell application id "com.apple.Music"
    set playerState to player state as string
    if playerState is "stopped" then return {playerState}
    set t to current track
    set artworkReference to missing value
    try
        set artworkReference to missing value
    end try
    set favorite to missing value
    try
        set favorite to favorited of t
    end try
    return {playerState, name of t, artist of t, album of t, duration of t, player position, artworkReference, favorite}
end tell)");
  EXPECT_EQ(AppleScriptTexts::stateScript(QStringLiteral("com.apple.Music"), std::nullopt,
                                          QStringLiteral("favorited of t")),
            expected);
}

TEST(AppleScriptTexts, SpotifyStateScriptAsksForTheArtworkAddressAndNoFavourite) {
  const QString script =
      AppleScriptTexts::stateScript(QStringLiteral("com.spotify.client"), QStringLiteral("artwork url of t"), std::nullopt);
  // Matching both line breaks and the indentation pins the assignment as a whole line inside its
  // try block.
  EXPECT_TRUE(script.contains(QStringLiteral("\n        set artworkReference to artwork url of t\n")));
  EXPECT_TRUE(script.contains(QStringLiteral("\n        set favorite to missing value\n")));
  EXPECT_FALSE(script.contains(QStringLiteral("favorited")));
  EXPECT_TRUE(script.startsWith(
      QStringLiteral("if application id \"com.spotify.client\" is not running then return {\"stopped\"}\n")));
  EXPECT_FALSE(script.endsWith(QLatin1Char('\n')));
}

TEST(AppleScriptTexts, CommandScriptByteForByte) {
  const QString expected = text(R"(if application id "com.spotify.client" is running then
    tell application id "com.spotify.client"
        try
            next track
        end try
    end tell
end if)");
  EXPECT_EQ(AppleScriptTexts::commandScript(QStringLiteral("com.spotify.client"), QStringLiteral("next track")), expected);
}

TEST(AppleScriptTexts, SeekVerbHasThreeDecimalsWithAPointAndNeverGoesNegative) {
  EXPECT_EQ(AppleScriptTexts::seekVerb(-3), QStringLiteral("set player position to 0.000"));
  // The fourth decimal is rounded, not cut: 12.3456 becomes 12.346.
  EXPECT_EQ(AppleScriptTexts::seekVerb(12.3456), QStringLiteral("set player position to 12.346"));
  EXPECT_EQ(AppleScriptTexts::seekVerb(std::nan("")), QStringLiteral("set player position to 0.000"));
  // Brazilian Portuguese writes the decimal separator as a comma, which AppleScript source would
  // not read as this number.
  QLocale::setDefault(QLocale(QLocale::Portuguese, QLocale::Brazil));
  EXPECT_EQ(AppleScriptTexts::seekVerb(1.5), QStringLiteral("set player position to 1.500"));
  // The default locale is shared by the whole process, so it is put back for the tests that run
  // later.
  QLocale::setDefault(QLocale::c());
}

TEST(AppleScriptTexts, MusicArtworkAndLyricsScriptsByteForByte) {
  EXPECT_EQ(AppleScriptTexts::musicArtworkScript(),
            text(R"(if application id "com.apple.Music" is not running then return missing value
tell application id "com.apple.Music"
    if (count of artworks of current track) is 0 then return missing value
    return raw data of artwork 1 of current track
end tell)"));
  // A closed player yields an empty string here, whereas the artwork script yields missing value.
  EXPECT_EQ(AppleScriptTexts::musicLyricsScript(),
            text("if application id \"com.apple.Music\" is not running then return \"\"\n"
                 "tell application id \"com.apple.Music\" to return lyrics of current track"));
}
