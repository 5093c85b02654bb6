/*
 * Checks the two steps that connect the lyrics service to the player: which track to look lyrics
 * up for, and when a found entry joins the reading.
 */
#include "Zazur/shell/AppDelegate.h"

#include <gtest/gtest.h>

using namespace zazur;

TEST(LyricsWiring, MergesOnlyTheEntryOfThePlayingTrack) {
  NowPlaying reading;
  reading.track = {QStringLiteral("Song"), QStringLiteral("Artist"), QStringLiteral("Album"), 200};
  const SyncedLyrics lyrics({{1, QStringLiteral("um"), std::nullopt, std::nullopt}});
  const SyncedLyricsService::Entry entry{reading.track, lyrics};

  EXPECT_EQ(AppDelegate::mergedReading(std::nullopt, entry), std::nullopt);
  EXPECT_EQ(AppDelegate::mergedReading(reading, entry)->syncedLyrics, lyrics);
  EXPECT_EQ(AppDelegate::mergedReading(reading, std::nullopt), reading);
  SyncedLyricsService::Entry other = entry;
  other.track.duration = 201;
  // The whole track value must match; one second of duration is enough to leave the reading
  // unchanged, so late lyrics never land on another track.
  EXPECT_EQ(AppDelegate::mergedReading(reading, other), reading);

  EXPECT_EQ(AppDelegate::lyricsTrack(reading), reading.track);
  EXPECT_EQ(AppDelegate::lyricsTrack(std::nullopt), std::nullopt);
  reading.sourceName = QStringLiteral("Navegador");
  // A reading with a source name gets no lookup, unless it is marked as a desktop player.
  EXPECT_EQ(AppDelegate::lyricsTrack(reading), std::nullopt);
  reading.sourceName = QStringLiteral("Tocador de Teste");
  reading.desktopPlayer = true;
  EXPECT_EQ(AppDelegate::lyricsTrack(reading), reading.track);
}
