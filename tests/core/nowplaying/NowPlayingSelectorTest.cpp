/*
 * Checks which of several simultaneous readings the selector picks. The preference first removes
 * players it does not allow, then a playing reading wins, then the one matching the previous
 * choice, then the first in the list. Each reading carries a distinct title, so a title identifies
 * the winner.
 */
#include "core/nowplaying/NowPlayingSelector.h"

#include <gtest/gtest.h>

using namespace zazur;

namespace {
NowPlaying reading(MediaPlayer p, PlaybackState s, const char* title, std::optional<QString> source = std::nullopt) {
  NowPlaying n;
  n.player = p;
  n.state = s;
  n.track.title = QString::fromLatin1(title);
  n.sourceName = std::move(source);
  return n;
}
// The dash stands for an empty result, so a missing choice is compared like any other title.
QString titleOf(const std::optional<NowPlaying>& n) { return n ? n->track.title : QStringLiteral("-"); }
}  // namespace

TEST(NowPlayingSelector, PlayingFirstThenThePreviousPlayerAndSourceThenTheFirst) {
  const auto musicPaused = reading(MediaPlayer::music, PlaybackState::paused, "m");
  const auto spotifyPaused = reading(MediaPlayer::spotify, PlaybackState::paused, "s");
  const auto webPaused = reading(MediaPlayer::music, PlaybackState::paused, "w", QStringLiteral("Browser"));
  const auto webPlaying = reading(MediaPlayer::music, PlaybackState::playing, "W", QStringLiteral("Browser"));
  const auto A = PlayerPreference::automatic;

  // The playing reading comes last in the list and still wins, so list order only matters once
  // nothing is playing.
  EXPECT_EQ(titleOf(NowPlayingSelector::select({musicPaused, spotifyPaused, webPlaying}, A, std::nullopt)), "W");
  EXPECT_EQ(titleOf(NowPlayingSelector::select({musicPaused, spotifyPaused}, A, spotifyPaused)), "s");
  // Same player but another source name does not count as the previous one.
  EXPECT_EQ(titleOf(NowPlayingSelector::select({musicPaused, webPaused}, A, webPaused)), "w");
  EXPECT_EQ(titleOf(NowPlayingSelector::select({webPaused, musicPaused}, A, musicPaused)), "m");
  EXPECT_EQ(titleOf(NowPlayingSelector::select({musicPaused, spotifyPaused}, A, std::nullopt)), "m");
  // The preference filters the candidates.
  EXPECT_EQ(titleOf(NowPlayingSelector::select({musicPaused, spotifyPaused}, PlayerPreference::spotify, musicPaused)), "s");
  // The preference is strict: with Spotify filtered out, nothing is chosen.
  EXPECT_EQ(titleOf(NowPlayingSelector::select({spotifyPaused}, PlayerPreference::music, std::nullopt)), "-");
  // The previous reading only ranks candidates; it is not returned when the list is empty.
  EXPECT_EQ(titleOf(NowPlayingSelector::select({}, A, musicPaused)), "-");
}
