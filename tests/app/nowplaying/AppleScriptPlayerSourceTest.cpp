/*
 * Drives the script-based player source against simulated Music and Spotify applications. A test
 * changes a player through the host and reads the effect with fetch(), or sends a command and
 * looks at the host's snapshot and recorded scripts. The reading handed to fetch() as previous
 * lets the source reuse what it already loaded for that track. The last test puts two sources
 * under the service, whose results arrive later and have to be waited for.
 */
#include "Zazur/nowplaying/AppleScriptPlayerSource.h"

#include "Zazur/nowplaying/NowPlayingService.h"
#include "platform/SimulatedScriptablePlayers.h"
#include "support/LogCapture.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

#include <atomic>

using namespace zazur;
using platform::SimulatedScriptablePlayers;

namespace {

const QString kMusic = QStringLiteral("com.apple.Music");
const QString kSpotify = QStringLiteral("com.spotify.client");

// Answers each request with the same bytes and records it, so a test can count the calls and see
// which reference the source passed on.
class CountingArtwork : public ArtworkProvider {
 public:
  std::optional<QByteArray> artwork(const std::optional<QString>& reference) override {
    ++calls;
    lastReference = reference;
    return QByteArray("art");
  }
  std::atomic<int> calls{0};
  std::optional<QString> lastReference;
};

// Members are built in the order they are declared, and later ones take earlier ones: the host
// needs the applications and the clock, the runner needs the host, the liked tracks need the
// defaults. Moving one up would hand over a member that is not built yet.
struct Players {
  ManualClock clock;
  std::shared_ptr<platform::SimulatedApplications> apps = std::make_shared<platform::SimulatedApplications>();
  std::shared_ptr<SimulatedScriptablePlayers> host = std::make_shared<SimulatedScriptablePlayers>(apps, clock);
  std::shared_ptr<AppleScriptRunner> runner = std::make_shared<AppleScriptRunner>(host);
  std::shared_ptr<platform::InMemoryUserDefaults> defaults = std::make_shared<platform::InMemoryUserDefaults>();
  std::shared_ptr<LikedTracksStore> liked = std::make_shared<LikedTracksStore>(defaults);

  std::shared_ptr<AppleScriptPlayerSource> music() {
    AppleScriptPlayerSource::Configuration c;
    c.player = MediaPlayer::music;
    // Music gives its durations in seconds, so 215.5 stays 215.5.
    c.secondsPerDurationUnit = 1.0;
    c.artworkProvider = std::make_shared<MusicArtworkProvider>(runner);
    c.lyricsProvider = std::make_shared<MusicLyricsProvider>(runner);
    // With this expression the favourite is read from the player itself. The Spotify configuration
    // below sets none, and its favourites live in the liked tracks store.
    c.favoriteExpression = QStringLiteral("favorited of t");
    return std::make_shared<AppleScriptPlayerSource>(c, runner, liked, apps, clock);
  }
  std::shared_ptr<AppleScriptPlayerSource> spotify(std::shared_ptr<ArtworkProvider> artwork) {
    AppleScriptPlayerSource::Configuration c;
    c.player = MediaPlayer::spotify;
    // Spotify gives milliseconds: 180250 times 0.001 is 180.25 seconds.
    c.secondsPerDurationUnit = 0.001;
    c.artworkReferenceExpression = QStringLiteral("artwork url of t");
    c.artworkProvider = std::move(artwork);
    return std::make_shared<AppleScriptPlayerSource>(c, runner, liked, apps, clock);
  }
};

// The duration is in seconds for both players. Accented text and two-line lyrics show that neither
// is damaged on the way through a script's answer.
platform::SimulatedTrack track(const QString& title, double duration) {
  platform::SimulatedTrack t;
  t.title = title;
  t.artist = QStringLiteral("Artista");
  t.album = QStringLiteral("Álbum");
  t.duration = duration;
  t.artwork = QByteArray("PNGBYTES");
  t.artworkUrl = QStringLiteral("https://i.scdn.co/image/abc");
  t.lyrics = QStringLiteral("linha um\nlinha dois");
  return t;
}

}  // namespace

// Telling a closed application something in AppleScript launches it, so the source has to look at
// the running applications first. The empty script list shows that neither fetch() nor send() got
// as far as a script.
TEST(AppleScriptPlayerSource, MusicNotRunningIsNeverStartedOrScripted) {
  Players p;
  auto music = p.music();
  EXPECT_FALSE(music->fetch(std::nullopt));
  music->send(PlayerCommand::Kind::togglePlayPause);
  EXPECT_TRUE(p.host->scripts().isEmpty());
  EXPECT_FALSE(p.apps->isRunning(kMusic));
}

TEST(AppleScriptPlayerSource, MusicReadingWithArtworkLyricsAndFavourite) {
  Players p;
  p.host->setTracks(kMusic, {track(QStringLiteral("Canção"), 215.5)});
  // Numbers now arrive written like 215,5, as under a comma locale; duration and position must
  // still come out as 215.5 and 12.25.
  p.host->setDecimalSeparator(kMusic, QLatin1Char(','));
  p.host->play(kMusic);
  // Playing started at the clock's earlier time, so this step is what makes the position 12.25.
  p.clock.advance(12.25);
  auto music = p.music();
  auto r = music->fetch(std::nullopt);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->player, MediaPlayer::music);
  EXPECT_EQ(r->state, PlaybackState::playing);
  EXPECT_EQ(r->track, (Track{QStringLiteral("Canção"), QStringLiteral("Artista"), QStringLiteral("Álbum"), 215.5}));
  EXPECT_DOUBLE_EQ(r->position, 12.25);
  EXPECT_EQ(r->artworkData, QByteArray("PNGBYTES"));
  EXPECT_EQ(r->lyrics, QStringLiteral("linha um\nlinha dois"));
  EXPECT_EQ(r->isFavorite, false);
  EXPECT_EQ(r->observedAt, p.clock.now());
  EXPECT_FALSE(r->sourceName);

  // The same track again with it as previous: no artwork or lyrics scripts.
  const int scripts = p.host->scripts().size();
  auto again = music->fetch(r);
  ASSERT_TRUE(again);
  // The one extra script is the reading of state and track itself.
  EXPECT_EQ(p.host->scripts().size(), scripts + 1);
  EXPECT_EQ(again->artworkData, r->artworkData);

  music->send(PlayerCommand::Kind::toggleFavorite);
  // The previous reading still says not favourite, so this true can only come from the player.
  EXPECT_EQ(music->fetch(r)->isFavorite, true);

  // Stopped players give nothing; an unknown state text counts as stopped.
  p.host->setStateText(kMusic, QStringLiteral("Paused"));
  EXPECT_EQ(music->fetch(r)->state, PlaybackState::paused);
  p.host->setStateText(kMusic, QStringLiteral("fast forwarding"));
  EXPECT_FALSE(music->fetch(r));
  // Takes the forced state text away, so that the missing reading below comes from stop() itself.
  p.host->setStateText(kMusic, std::nullopt);
  p.host->stop(kMusic);
  EXPECT_FALSE(music->fetch(r));
}

TEST(AppleScriptPlayerSource, SpotifyDurationsInMillisecondsAndLikedTracks) {
  Players p;
  auto artwork = std::make_shared<CountingArtwork>();
  auto spotify = p.spotify(artwork);
  p.host->launch(kSpotify);
  // Toggling before any reading does nothing.
  spotify->send(PlayerCommand::Kind::toggleFavorite);
  EXPECT_TRUE(p.liked->keys().isEmpty());

  p.host->setTracks(kSpotify, {track(QStringLiteral("Song"), 180.25)});
  p.host->play(kSpotify);
  auto r = spotify->fetch(std::nullopt);
  ASSERT_TRUE(r);
  EXPECT_DOUBLE_EQ(r->track.duration, 180.25);
  EXPECT_EQ(r->isFavorite, false);
  EXPECT_EQ(artwork->lastReference, QStringLiteral("https://i.scdn.co/image/abc"));
  EXPECT_FALSE(r->lyrics);

  spotify->send(PlayerCommand::Kind::toggleFavorite);
  // The key is the artist, then the title, both in lower case; the album plays no part.
  EXPECT_EQ(p.liked->keys(), QSet<QString>{QStringLiteral("artista|song")});
  EXPECT_EQ(spotify->fetch(r)->isFavorite, true);
  // Two fetches have run since the track was set, but the second got the first as its previous
  // reading and kept its artwork.
  EXPECT_EQ(artwork->calls.load(), 1);
  // Without a favourite expression in the configuration, no script may ask for that property.
  EXPECT_FALSE(p.host->scripts().join(QLatin1Char('\n')).contains(QStringLiteral("favorited")));
}

TEST(AppleScriptPlayerSource, CommandsReachThePlayer) {
  Players p;
  // Two tracks, so that "next" has somewhere to go: index 0 becomes 1.
  p.host->setTracks(kMusic, {track(QStringLiteral("A"), 100), track(QStringLiteral("B"), 100)});
  p.host->play(kMusic);
  auto music = p.music();
  music->send(PlayerCommand::Kind::togglePlayPause);
  EXPECT_EQ(p.host->snapshot(kMusic).state, QStringLiteral("paused"));
  music->send(PlayerCommand::Kind::next);
  EXPECT_EQ(p.host->snapshot(kMusic).trackIndex, 1);
  music->send(PlayerCommand::seek(12.3456));
  // Seeks are rounded to three decimals, 12.3456 to 12.346, and the script text below carries the
  // same number.
  EXPECT_DOUBLE_EQ(p.host->snapshot(kMusic).position, 12.346);
  music->send(PlayerCommand::Kind::toggleShuffle);
  EXPECT_TRUE(p.host->snapshot(kMusic).shuffle);
  music->send(PlayerCommand::Kind::activate);
  EXPECT_EQ(p.apps->frontmost(), kMusic);
  // One entry for each command, in the order sent. Shuffle is inverted inside the script, so the
  // source needs no reading of it beforehand.
  EXPECT_EQ(p.host->commands(kMusic),
            (QStringList{"playpause", "next track", "set player position to 12.346",
                         "set shuffle enabled to not shuffle enabled", "activate"}));
}

TEST(AppleScriptPlayerSource, ScriptFailuresAreLoggedByNumber) {
  test::LogCapture logs;
  Players p;
  AppleScriptRunner runner(p.host);
  EXPECT_FALSE(runner.run(QStringLiteral("tell application \"Finder\" to beep")));
  // Comparing the whole list pins a single message that holds the number and nothing of the
  // script's text.
  EXPECT_EQ(logs.messages(QStringLiteral("AppleScript")), QStringList{QStringLiteral("AppleScript failed with code -2741")});
}

// With the simulated Music playing, the service shows its track and state
// within one poll, and commands reach the player.
TEST(AppleScriptPlayerSource, ServiceShowsSimulatedMusicAndDrivesIt) {
  Players p;
  auto music = p.music();
  // Spotify is listed but never launched, so the automatic preference has only Music to show.
  auto spotify = p.spotify(std::make_shared<CountingArtwork>());
  NowPlayingService service({music, spotify}, nullptr, p.clock);
  service.start(PlayerPreference::automatic);
  ASSERT_TRUE(test::waitUntil([&] { return service.nowPlaying.value().has_value() == false; }));

  p.host->setTracks(kMusic, {track(QStringLiteral("A"), 100), track(QStringLiteral("B"), 100)});
  p.host->play(kMusic);  // the player's change notification triggers a pass
  ASSERT_TRUE(test::waitUntil([&] { return service.nowPlaying.value().has_value(); }));
  EXPECT_EQ(service.nowPlaying.value()->track.title, QStringLiteral("A"));
  EXPECT_EQ(service.nowPlaying.value()->state, PlaybackState::playing);

  service.send(PlayerCommand::Kind::togglePlayPause);
  // Waiting for the published state before the next command keeps the steps apart: a toggle acts
  // on whatever state the player is in when it arrives.
  ASSERT_TRUE(test::waitUntil([&] { return service.nowPlaying.value()->state == PlaybackState::paused; }));
  service.send(PlayerCommand::Kind::next);
  ASSERT_TRUE(test::waitUntil([&] { return service.nowPlaying.value()->track.title == QStringLiteral("B"); }));
  service.send(PlayerCommand::seek(30));
  // The exact comparison holds because the player is paused and the manual clock stands still.
  ASSERT_TRUE(test::waitUntil([&] { return service.nowPlaying.value()->position == 30.0; }));
  service.send(PlayerCommand::Kind::togglePlayPause);
  ASSERT_TRUE(test::waitUntil([&] { return service.nowPlaying.value()->state == PlaybackState::playing; }));
}
