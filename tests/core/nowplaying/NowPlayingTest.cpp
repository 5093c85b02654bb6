/*
 * Covers the player model: identifier lookup, whether paused music stays visible, command
 * equality, and the values derived from a NowPlaying reading. A reading stores a position and the
 * time it was observed, and later positions are estimated from those two. The test for
 * continuation compares a new reading with such an estimate, and the current lyric line is found
 * from the estimated position too. Time is passed in as an argument, so the results do not depend
 * on the clock.
 */
#include "core/nowplaying/NowPlaying.h"
#include "core/nowplaying/PlayerCommand.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace zazur;

namespace {

const QDateTime t0 = QDateTime::fromSecsSinceEpoch(1'767'225'600, Qt::UTC);

// Each reading is observed at t0, so a test moves time by passing t0 plus some seconds.
NowPlaying reading(PlaybackState state, double position, double duration) {
  NowPlaying np;
  np.player = MediaPlayer::music;
  np.track = {QStringLiteral("Song"), QStringLiteral("Artist"), QStringLiteral("Album"), duration};
  np.state = state;
  np.position = position;
  np.observedAt = t0;
  return np;
}

SyncedLyrics lyricsAt(std::initializer_list<std::pair<double, const char*>> lines) {
  SyncedLyrics s;
  for (auto [time, text] : lines) s.lines.push_back({time, QString::fromUtf8(text), std::nullopt, std::nullopt});
  return s;
}

}  // namespace

TEST(MediaPlayer, BundleIdentifiersMatchExactly) {
  EXPECT_EQ(mediaPlayer(QStringLiteral("com.apple.Music")), MediaPlayer::music);
  EXPECT_EQ(mediaPlayer(QStringLiteral("com.spotify.client")), MediaPlayer::spotify);
  // The lookup is case-sensitive: a lower-case "music" finds no player.
  EXPECT_EQ(mediaPlayer(QStringLiteral("com.apple.music")), std::nullopt);
  EXPECT_EQ(bundleIdentifier(MediaPlayer::spotify), QStringLiteral("com.spotify.client"));
  EXPECT_EQ(fromRaw<PlayerPreference>(QStringLiteral("Automatic")), std::nullopt);
  EXPECT_TRUE(allows(PlayerPreference::automatic, MediaPlayer::spotify));
  EXPECT_TRUE(allows(PlayerPreference::music, MediaPlayer::music));
  EXPECT_FALSE(allows(PlayerPreference::music, MediaPlayer::spotify));
  EXPECT_FALSE(allows(PlayerPreference::spotify, MediaPlayer::music));
}

TEST(PauseBehavior, ShowsMusicTable) {
  const QDateTime now = t0.addSecs(100);
  struct Row {
    PauseBehavior behavior;
    std::optional<PlaybackState> state;
    std::optional<double> pausedAgo;
    bool shows;
  };
  // Playing shows under each behaviour, while stopped or no state hides even under never. The
  // delay ends at exactly 10 s: 9.9 still shows and 10.0 does not. A paused player whose pause
  // time is unknown counts as past the delay.
  const Row rows[] = {
      {PauseBehavior::instantly, PlaybackState::playing, {}, true},
      {PauseBehavior::afterDelay, PlaybackState::playing, {}, true},
      {PauseBehavior::never, PlaybackState::playing, {}, true},
      {PauseBehavior::instantly, PlaybackState::paused, 1.0, false},
      {PauseBehavior::never, PlaybackState::paused, {}, true},
      {PauseBehavior::afterDelay, PlaybackState::paused, 9.9, true},
      {PauseBehavior::afterDelay, PlaybackState::paused, 10.0, false},
      {PauseBehavior::afterDelay, PlaybackState::paused, {}, false},
      {PauseBehavior::never, PlaybackState::stopped, 1.0, false},
      {PauseBehavior::never, std::nullopt, {}, false},
  };
  for (const auto& r : rows) {
    std::optional<QDateTime> since;
    // The pause age becomes whole milliseconds, so 9.9 s is 9900 ms and stays just below the
    // limit.
    if (r.pausedAgo) since = now.addMSecs(-qint64(*r.pausedAgo * 1000));
    EXPECT_EQ(showsMusic(r.behavior, r.state, since, now), r.shows)
        << rawValue(r.behavior).toStdString() << " paused " << r.pausedAgo.value_or(-1);
  }
}

TEST(PlayerCommand, EqualityBySeekPosition) {
  EXPECT_EQ(PlayerCommand(PlayerCommand::Kind::next), PlayerCommand(PlayerCommand::Kind::next));
  EXPECT_NE(PlayerCommand(PlayerCommand::Kind::next), PlayerCommand(PlayerCommand::Kind::previous));
  EXPECT_EQ(PlayerCommand::seek(12.5), PlayerCommand::seek(12.5));
  EXPECT_NE(PlayerCommand::seek(12.5), PlayerCommand::seek(13));
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Positions are compared as plain doubles, so a NaN seek is unequal even to itself.
  EXPECT_NE(PlayerCommand::seek(nan), PlayerCommand::seek(nan));
}

TEST(NowPlaying, EstimatedPosition) {
  // A paused position is returned as stored, even when it lies past the 200 s duration.
  EXPECT_EQ(reading(PlaybackState::paused, 250, 200).estimatedPosition(t0.addSecs(60)), 250);
  // 195 + 10 would be 205, so the estimate stops at the duration; in the next case the duration is
  // 0 and 1000 + 5000 runs on to 6000.
  EXPECT_EQ(reading(PlaybackState::playing, 195, 200).estimatedPosition(t0.addSecs(10)), 200);
  EXPECT_EQ(reading(PlaybackState::playing, 1000, 0).estimatedPosition(t0.addSecs(5000)), 6000);
  // A time before the observation does not move the position backwards.
  EXPECT_EQ(reading(PlaybackState::playing, 42, 200).estimatedPosition(t0.addSecs(-30)), 42);
}

// A reading continues an earlier one when its state and content match and its position is close to
// what the earlier one predicts for that moment.
TEST(NowPlaying, ContinuesAnEarlierReadingOnlyWhenNothingNewIsSaid) {
  const NowPlaying earlier = reading(PlaybackState::playing, 40, 200);
  auto later = [&](double position, int after) {
    NowPlaying r = earlier;
    r.position = position;
    r.observedAt = t0.addSecs(after);
    return r;
  };
  EXPECT_TRUE(later(42, 2).continues(earlier)) << "ran on as expected";
  // The earlier reading predicts 40 + 2 = 42. Being 0.6 s off is accepted, while the unmoved 40
  // below is 2 s off and is refused.
  EXPECT_TRUE(later(42.6, 2).continues(earlier)) << "within the tolerance";
  EXPECT_FALSE(later(90, 2).continues(earlier)) << "a scrub";
  EXPECT_FALSE(later(40, 2).continues(earlier)) << "stood still while playing";
  NowPlaying paused = later(42, 2);
  paused.state = PlaybackState::paused;
  EXPECT_FALSE(paused.continues(earlier));
  NowPlaying stillPaused = paused;
  stillPaused.observedAt = t0.addSecs(30);
  // For a paused reading the prediction does not advance, so 42 still matches 28 s later.
  EXPECT_TRUE(stillPaused.continues(paused)) << "paused where it was";
  NowPlaying newArt = later(42, 2);
  newArt.artworkData = QByteArray("capa");
  EXPECT_FALSE(newArt.continues(earlier));
}

TEST(NowPlaying, LyricLines) {
  auto np = reading(PlaybackState::playing, 0, 200);
  np.lyrics = QStringLiteral("a\n\n  b \t\n");
  // Plain lyrics are split at line feeds, trimmed, and stripped of blank lines.
  EXPECT_EQ(np.lyricLines(), (QStringList{"a", "b"}));
  np.syncedLyrics = lyricsAt({{1, "one"}, {2, ""}, {3, "three"}});
  // Synced lyrics win over plain ones and keep their blank entry, so list positions still match
  // the timed lines.
  EXPECT_EQ(np.lyricLines(), (QStringList{"one", "", "three"}));
  // Synced lyrics that are present but empty still hide the plain text, which leaves no lines and
  // no current line.
  np.syncedLyrics = SyncedLyrics{};
  EXPECT_TRUE(np.lyricLines().isEmpty());
  EXPECT_EQ(np.estimatedLyricLine(t0, 0), std::nullopt);
}

TEST(NowPlaying, EstimatedLyricLine) {
  auto synced = reading(PlaybackState::paused, 3, 200);
  synced.syncedLyrics = lyricsAt({{12, "first"}, {20, "second"}});
  // At 3 s no line has started yet, and the first line is reported instead of nothing.
  EXPECT_EQ(synced.estimatedLyricLine(t0, 0), 0u);
  // The second argument is added to the position: 3 + 17 reaches 20, exactly where the second line
  // starts.
  EXPECT_EQ(synced.estimatedLyricLine(t0, 17), 1u);

  auto plain = reading(PlaybackState::paused, 200, 200);
  plain.lyrics = QStringLiteral("1\n2\n3\n4\n5\n6\n7\n8\n9\n10");
  // Untimed lines are spread evenly over the duration. 200 of 200 s would give index 10, which is
  // held at the last line, 9; 100 s gives 5.
  EXPECT_EQ(plain.estimatedLyricLine(t0, 0), 9u);
  plain.position = 0;
  EXPECT_EQ(plain.estimatedLyricLine(t0, -5), 0u);
  plain.position = 100;
  EXPECT_EQ(plain.estimatedLyricLine(t0, 0), 5u);
  plain.track.duration = 0;
  // Without a duration there is nothing to spread the lines over, so no line can be estimated.
  EXPECT_EQ(plain.estimatedLyricLine(t0, 0), std::nullopt);
  EXPECT_EQ(reading(PlaybackState::playing, 10, 200).estimatedLyricLine(t0, 0), std::nullopt);
}

TEST(NowPlaying, EqualityAndNames) {
  auto a = reading(PlaybackState::playing, 10, 200);
  auto b = a;
  b.observedAt = t0.addSecs(1);
  // The observation time takes part in equality, so identical content seen a second later is a
  // different reading.
  EXPECT_NE(a, b);
  EXPECT_EQ(a.track, b.track);
  auto nanTrack = a.track;
  nanTrack.duration = std::nan("");
  EXPECT_NE(nanTrack, nanTrack);

  a.player = MediaPlayer::spotify;
  a.sourceName = QString();
  // A source name that is set but empty falls back to the player's name for display, yet the
  // reading is still not treated as coming from the native app.
  EXPECT_EQ(a.sourceDisplayName(), QStringLiteral("Spotify"));
  EXPECT_FALSE(a.usesNativePlayerApp());
  a.sourceName = QStringLiteral("Safari");
  a.track.artist.clear();
  // With no artist, the subtitle falls back to the source name.
  EXPECT_EQ(a.subtitle(), QStringLiteral("Safari"));

  const auto withLyrics = a.with(lyricsAt({{1, "x"}}));
  EXPECT_EQ(withLyrics.observedAt, a.observedAt);
  EXPECT_TRUE(withLyrics.syncedLyrics.has_value());
  // Passing nothing removes the synced lyrics and leaves all else alone, so the copy equals the
  // original again.
  EXPECT_EQ(withLyrics.with(std::nullopt), a);
}
