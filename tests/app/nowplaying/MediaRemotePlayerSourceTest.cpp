/*
 * Drives a MediaRemotePlayerSource against a simulated now-playing framework, so the tests decide
 * what the system reports and see which commands reach it. Each test builds its own rig, usually
 * fills in an info table and a client, and checks what fetch returns. A fetch also leaves state
 * behind: the track and application it found are what later favorite and activate commands act on.
 * Time comes from a manual clock, which makes extrapolated positions exact.
 */
#include "Zazur/nowplaying/MediaRemotePlayerSource.h"

#include "core/shell/NotificationCenter.h"
#include "platform/SimulatedNowPlayingFramework.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <atomic>

using namespace zazur;
using platform::SimulatedNowPlayingFramework;
using Function = platform::NowPlayingFramework::Function;

namespace {

// Members are destroyed in reverse order, so the source goes first, while the clock, the framework
// and the other objects it was built from still exist.
struct Rig {
  ManualClock clock;
  std::shared_ptr<SimulatedNowPlayingFramework> framework;
  std::shared_ptr<platform::SimulatedApplications> apps = std::make_shared<platform::SimulatedApplications>();
  std::shared_ptr<LikedTracksStore> liked =
      std::make_shared<LikedTracksStore>(std::make_shared<platform::InMemoryUserDefaults>());
  std::unique_ptr<MediaRemotePlayerSource> source;

  explicit Rig(bool loaded = true) : framework(std::make_shared<SimulatedNowPlayingFramework>(loaded)) {
    source = std::make_unique<MediaRemotePlayerSource>(framework, liked, apps, clock);
    source->setQueryTimeout(50);
  }
  // The timestamp lies 5 seconds before the clock's now, so a playing track with elapsed 10 reads
  // as position 15. Without a rate the key is left out, and the state then rests on the
  // framework's isPlaying answer.
  QVariantMap info(const QString& title, double elapsed = 10, std::optional<double> rate = std::nullopt) {
    QVariantMap m{{QStringLiteral("kMRMediaRemoteNowPlayingInfoTitle"), title},
                  {QStringLiteral("kMRMediaRemoteNowPlayingInfoArtist"), QStringLiteral("Artist")},
                  {QStringLiteral("kMRMediaRemoteNowPlayingInfoDuration"), 200.0},
                  {QStringLiteral("kMRMediaRemoteNowPlayingInfoElapsedTime"), elapsed},
                  {QStringLiteral("kMRMediaRemoteNowPlayingInfoTimestamp"), clock.now().addSecs(-5)}};
    if (rate) m.insert(QStringLiteral("kMRMediaRemoteNowPlayingInfoPlaybackRate"), *rate);
    return m;
  }
  void client(const QString& bundle, const QString& name) {
    platform::NowPlayingClient c;
    c.handle = bundle;
    c.respondsToBundleIdentifier = true;
    c.bundleIdentifier = bundle;
    c.respondsToDisplayName = true;
    c.displayName = name;
    framework->setClient(c);
  }
};

}  // namespace

TEST(MediaRemotePlayerSource, FrameworkMissing) {
  Rig rig(false);
  EXPECT_FALSE(rig.source->fetch(std::nullopt));
  std::atomic<int> changes{0};
  rig.source->startObserving([&] { ++changes; });
  // Observing starts even though the framework did not load, since the notifications arrive
  // through the default center and not through the framework.
  EXPECT_TRUE(rig.source->isObserving());
  NotificationCenter::defaultCenter().post(QStringLiteral("kMRMediaRemoteNowPlayingInfoDidChangeNotification"));
  EXPECT_EQ(changes.load(), 1) << "observers under the plain constant names";
  rig.source->send(PlayerCommand::Kind::next);
  EXPECT_TRUE(rig.framework->sent().commands.empty());
  rig.source->stopObserving();
  NotificationCenter::defaultCenter().post(QStringLiteral("kMRMediaRemoteNowPlayingInfoDidChangeNotification"));
  EXPECT_EQ(changes.load(), 1);
}

TEST(MediaRemotePlayerSource, ReadingFromTheTable) {
  Rig rig;
  rig.framework->setInfo(rig.info(QStringLiteral("  Video \n"), 10, 1.0));
  rig.framework->setIsPlaying(false);  // a rate above 0 still means playing
  rig.client(QStringLiteral("org.example.browser"), QStringLiteral("Navegador"));
  auto r = rig.source->fetch(std::nullopt);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->track.title, QStringLiteral("Video"));
  EXPECT_EQ(r->state, PlaybackState::playing);
  // Elapsed 10 plus the 5 seconds since the timestamp, at rate 1.
  EXPECT_DOUBLE_EQ(r->position, 15);
  EXPECT_EQ(r->player, MediaPlayer::music);
  EXPECT_EQ(r->sourceName, QStringLiteral("Navegador"));
  EXPECT_EQ(r->isFavorite, false);

  // Music itself: no source name. Spotify: the spotify player.
  rig.client(QStringLiteral("com.apple.Music"), QStringLiteral("Music"));
  EXPECT_FALSE(rig.source->fetch(std::nullopt)->sourceName);
  rig.client(QStringLiteral("com.spotify.client"), QStringLiteral("Spotify"));
  EXPECT_EQ(rig.source->fetch(std::nullopt)->player, MediaPlayer::spotify);

  // Playing without a timestamp: not extrapolated.
  auto info = rig.info(QStringLiteral("x"), 12);
  info.remove(QStringLiteral("kMRMediaRemoteNowPlayingInfoTimestamp"));
  rig.framework->setInfo(info);
  // With no rate in this table the flag alone makes the track playing. The timestamp would have
  // given 12 + 5 = 17; without it the elapsed time stands as it is.
  rig.framework->setIsPlaying(true);
  EXPECT_DOUBLE_EQ(rig.source->fetch(std::nullopt)->position, 12);
}

TEST(MediaRemotePlayerSource, NamesFromClientProcessOrFallbacks) {
  Rig rig;
  rig.framework->setInfo(rig.info(QStringLiteral("x")));
  // No client identifier, but the process identifier of a running app.
  rig.apps->install({QStringLiteral("org.example.player"), QStringLiteral("Tocador"), QStringLiteral("/apps/Tocador"), {}});
  const qint64 pid = rig.apps->launch(QStringLiteral("org.example.player"));
  // With no client set, the name has to be found by looking this identifier up among the running
  // applications, which is why the app is launched first.
  rig.framework->setPID(qint32(pid));
  EXPECT_EQ(rig.source->fetch(std::nullopt)->sourceName, QStringLiteral("Tocador"));

  // A blank display name and no running copy with a name: the identifier.
  rig.framework->setPID(0);
  platform::NowPlayingClient c;
  c.handle = QStringLiteral("h");
  c.respondsToBundleIdentifier = true;
  c.bundleIdentifier = QStringLiteral(" org.example.other ");
  c.respondsToDisplayName = true;
  c.displayName = QStringLiteral("   ");
  rig.framework->setClient(c);
  EXPECT_EQ(rig.source->fetch(std::nullopt)->sourceName, QStringLiteral("org.example.other"));
  // The framework's own client functions come first, untrimmed.
  rig.framework->setClientFunctions(QStringLiteral("h"), QStringLiteral("org.example.fn"), std::nullopt);
  EXPECT_EQ(rig.source->fetch(std::nullopt)->sourceName, QStringLiteral("org.example.fn"));

  // With neither client nor process left, the fixed fallback name is used.
  rig.framework->setClient(std::nullopt);
  EXPECT_EQ(rig.source->fetch(std::nullopt)->sourceName, QStringLiteral("Sistema"));
}

TEST(MediaRemotePlayerSource, SlowAnswersAndArtworkOfThePreviousReading) {
  test::LogCapture logs;
  Rig rig;
  auto info = rig.info(QStringLiteral("x"));
  info.insert(QStringLiteral("kMRMediaRemoteNowPlayingInfoArtworkData"), QByteArray("ART"));
  rig.framework->setInfo(info);
  rig.framework->setIsPlaying(true);
  // The framework holds true for isPlaying but gives no answer, and the table has no rate. The
  // fetch gives up on that one answer, still returns the track and takes it as paused.
  rig.framework->setSilent(Function::getIsPlaying);
  auto first = rig.source->fetch(std::nullopt);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->state, PlaybackState::paused);
  EXPECT_TRUE(logs.messages(QStringLiteral("MediaRemote")).contains(QStringLiteral("MediaRemote fetch timed out")));
  rig.framework->setSilent(Function::getIsPlaying, false);

  info.remove(QStringLiteral("kMRMediaRemoteNowPlayingInfoArtworkData"));
  rig.framework->setInfo(info);
  // The title is unchanged, so the artwork missing from this table is taken over from the reading
  // passed in.
  EXPECT_EQ(rig.source->fetch(first)->artworkData, QByteArray("ART"));
  info.insert(QStringLiteral("kMRMediaRemoteNowPlayingInfoTitle"), QStringLiteral("y"));
  rig.framework->setInfo(info);
  EXPECT_FALSE(rig.source->fetch(first)->artworkData);
}

TEST(MediaRemotePlayerSource, Commands) {
  Rig rig;
  // A seek goes out as an elapsed time and not as a command number, and a negative target is
  // raised to 0.
  rig.source->send(PlayerCommand::seek(-5));
  rig.source->send(PlayerCommand::Kind::togglePlayPause);
  rig.source->send(PlayerCommand::Kind::next);
  rig.source->send(PlayerCommand::Kind::previous);
  rig.source->send(PlayerCommand::Kind::toggleShuffle);
  // In the order sent: play/pause is 2, next 4, previous 5, shuffle 6. The seek adds nothing here.
  EXPECT_EQ(rig.framework->sent().commands, (std::vector<quint32>{2, 4, 5, 6}));
  EXPECT_EQ(rig.framework->sent().elapsedTimes, std::vector<double>{0.0});

  rig.framework->setInfo(rig.info(QStringLiteral("Song")));
  rig.apps->install({QStringLiteral("org.example.player"), QStringLiteral("Tocador"), QStringLiteral("/apps/Tocador"), {}});
  rig.client(QStringLiteral("org.example.player"), QStringLiteral("Tocador"));
  // This fetch makes the source remember the track and its application; the favorite and activate
  // commands below depend on it.
  ASSERT_TRUE(rig.source->fetch(std::nullopt));
  rig.source->send(PlayerCommand::Kind::toggleFavorite);
  EXPECT_EQ(rig.source->fetch(std::nullopt)->isFavorite, true);
  // The application has quit: activation does nothing and starts nothing.
  rig.source->send(PlayerCommand::Kind::activate);
  EXPECT_FALSE(rig.apps->frontmost());
  EXPECT_FALSE(rig.apps->isRunning(QStringLiteral("org.example.player")));
  rig.apps->launch(QStringLiteral("org.example.player"));
  rig.source->send(PlayerCommand::Kind::activate);
  EXPECT_EQ(rig.apps->frontmost(), QStringLiteral("org.example.player"));

  // A fetch without a title forgets the track and the application.
  rig.framework->setInfo(std::nullopt);
  EXPECT_FALSE(rig.source->fetch(std::nullopt));
  rig.source->send(PlayerCommand::Kind::toggleFavorite);
  // The one key is the earlier like. Had the toggle still reached that song, it would have removed
  // the like and left 0 keys.
  EXPECT_EQ(rig.liked->keys().size(), 1);
}
