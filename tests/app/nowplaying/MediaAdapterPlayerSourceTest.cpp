/*
 * Exercises the source that turns adapter readings into now-playing values, sends commands through
 * a script and hands over to a fallback source after giving up. The tests push readings in with
 * update() instead of running a stream, then look at fetch(). Commands run apart from the caller,
 * so drainCommands() has to come before their log is read. Positions and the undo of a toggle both
 * follow the rig's manual clock.
 */
#include "Zazur/nowplaying/MediaAdapterPlayerSource.h"

#include "platform/SimulatedNowPlayingFramework.h"
#include "support/TempHome.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>

using namespace zazur;

namespace {

// Declaration order matters: the fallback is built from the framework, liked tracks, applications
// and clock above it, and the framework path from the directory. The source comes last, in the
// constructor's body, once the script has been copied into place.
struct Rig {
  QTemporaryDir dir;
  ManualClock clock;
  std::shared_ptr<platform::SimulatedNowPlayingFramework> framework =
      std::make_shared<platform::SimulatedNowPlayingFramework>();
  std::shared_ptr<platform::SimulatedApplications> apps = std::make_shared<platform::SimulatedApplications>();
  std::shared_ptr<LikedTracksStore> liked =
      std::make_shared<LikedTracksStore>(std::make_shared<platform::InMemoryUserDefaults>());
  std::shared_ptr<MediaRemotePlayerSource> fallback = std::make_shared<MediaRemotePlayerSource>(framework, liked, apps, clock);
  std::unique_ptr<MediaAdapterPlayerSource> source;
  std::atomic<int> changes{0};
  QString framework_dir = dir.path() + QStringLiteral("/MediaRemoteAdapter.framework");

  Rig() {
    QDir().mkpath(framework_dir);
    const QString script = dir.path() + QStringLiteral("/mediaremote-adapter.pl");
    QFile::copy(QStringLiteral(ZAZUR_TEST_DATA_DIR "/mediaadapter/mediaremote-adapter.pl"), script);
    fallback->setQueryTimeout(50);
    auto adapter = std::make_unique<MediaAdapterProcess>(MediaAdapterProcess::Paths{script, framework_dir}, clock, false);
    source = std::make_unique<MediaAdapterPlayerSource>(std::move(adapter), fallback, liked, apps, clock);
    QImage icon(32, 32, QImage::Format_ARGB32);
    icon.fill(Qt::red);
    apps->install({QStringLiteral("org.example.browser"), QStringLiteral("Navegador"), QStringLiteral("/apps/Navegador.app"), icon});
  }
  // Stamped with the clock's present time at 10 s elapsed, so a playing reading stands at 13 s
  // when the clock has moved on by 3.
  MediaAdapterReading reading(const QString& bundle, bool playing = true) {
    MediaAdapterReading r;
    r.title = QStringLiteral("Song");
    r.artist = QStringLiteral("Artist");
    r.duration = 200;
    r.elapsed = 10;
    r.timestamp = clock.now();
    r.isPlaying = playing;
    r.bundleIdentifier = bundle;
    return r;
  }
  QStringList commands() const {
    QFile f(framework_dir + QStringLiteral("/commands.log"));
    // No log yet reads as an empty list, the same as no command run.
    if (!f.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
  }
};

}  // namespace

TEST(MediaAdapterPlayerSource, PlayersNamesAndArtwork) {
  Rig rig;
  EXPECT_FALSE(rig.source->fetch(std::nullopt));
  rig.source->update(rig.reading(QStringLiteral("com.spotify.client")));
  auto r = rig.source->fetch(std::nullopt);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->player, MediaPlayer::spotify);
  // A player known by its identifier needs no name of its own; only other applications get a
  // sourceName.
  EXPECT_FALSE(r->sourceName);
  EXPECT_FALSE(r->artworkData) << "Spotify is not installed here: no icon";

  // A helper process of the browser: the parent application names it.
  auto helper = rig.reading(QStringLiteral("org.example.browser.helper"));
  helper.parentBundleIdentifier = QStringLiteral("org.example.browser");
  rig.source->update(helper);
  r = rig.source->fetch(std::nullopt);
  // Other applications are also reported as music, so the player value alone does not tell who is
  // playing: sourceName does.
  EXPECT_EQ(r->player, MediaPlayer::music);
  EXPECT_EQ(r->sourceName, QStringLiteral("Navegador"));
  ASSERT_TRUE(r->artworkData);
  const QImage icon = QImage::fromData(*r->artworkData, "PNG");
  // The installed icon is 32 pixels wide and is scaled up to 256. The middle pixel shows that the
  // picture fills the canvas.
  EXPECT_EQ(icon.size(), QSize(256, 256));
  EXPECT_EQ(icon.pixelColor(128, 128), QColor(Qt::red));

  // Same track as previous: the previous artwork is kept.
  NowPlaying previous = *r;
  previous.artworkData = QByteArray("OLD");
  EXPECT_EQ(rig.source->fetch(previous)->artworkData, QByteArray("OLD"));
  // Unknown application: its identifier is its name, and no artwork.
  rig.source->update(rig.reading(QStringLiteral("org.example.unknown")));
  r = rig.source->fetch(std::nullopt);
  EXPECT_EQ(r->sourceName, QStringLiteral("org.example.unknown"));
  EXPECT_FALSE(r->artworkData);
  EXPECT_DOUBLE_EQ(r->position, 10);
  rig.clock.advance(3);
  EXPECT_DOUBLE_EQ(rig.source->fetch(std::nullopt)->position, 13);
}

TEST(MediaAdapterPlayerSource, OptimisticToggleAndItsUndo) {
  Rig rig;
  rig.source->startObserving([&] { ++rig.changes; });
  rig.source->update(rig.reading(QStringLiteral("org.example.browser")));
  rig.clock.advance(2);
  const int before = rig.changes;
  rig.source->send(PlayerCommand::Kind::togglePlayPause);
  // The change is announced within send() itself, before any new reading comes in.
  EXPECT_EQ(rig.changes, before + 1);
  auto r = rig.source->fetch(std::nullopt);
  EXPECT_EQ(r->state, PlaybackState::paused);
  // 10 s elapsed plus the 2 s played before the toggle; the pause freezes it there.
  EXPECT_DOUBLE_EQ(r->position, 12);
  rig.clock.advance(1.0);
  rig.source->send(PlayerCommand::Kind::togglePlayPause);  // a second toggle 1 s later
  EXPECT_EQ(rig.source->fetch(std::nullopt)->state, PlaybackState::playing);
  rig.clock.advance(0.5);  // 1.5 s after the first: the state before it returns
  r = rig.source->fetch(std::nullopt);
  EXPECT_EQ(r->state, PlaybackState::playing);
  // The position, not the state, proves the undo ran. The first reading is back, giving 10 + 3.5 =
  // 13.5, whereas going on from the second toggle would give 12 + 0.5 = 12.5.
  EXPECT_DOUBLE_EQ(r->position, 13.5);
  const int afterUndo = rig.changes;
  // The second toggle came at 3 s, so its own undo falls due at 4.5 s, exactly here.
  rig.clock.advance(1.0);  // the second undo finds nothing to do
  EXPECT_EQ(rig.changes, afterUndo);

  // A reading within 1.5 s confirms the toggle.
  rig.source->send(PlayerCommand::Kind::togglePlayPause);
  rig.clock.advance(0.4);
  rig.source->update(rig.reading(QStringLiteral("org.example.browser"), false));
  // Goes well past the 1.5 s, so an undo still waiting would have set the state back to playing.
  rig.clock.advance(2);
  EXPECT_EQ(rig.source->fetch(std::nullopt)->state, PlaybackState::paused);

  rig.source->drainCommands();
  // Three toggles, three commands: an undo changes only what is shown and sends nothing.
  EXPECT_EQ(rig.commands(), (QStringList{"send 2", "send 2", "send 2"}));
  rig.source->stopObserving();
}

TEST(MediaAdapterPlayerSource, CommandsFavouritesAndActivation) {
  Rig rig;
  // No reading: nothing flips, but the command still runs.
  rig.source->send(PlayerCommand::Kind::togglePlayPause);
  EXPECT_FALSE(rig.source->fetch(std::nullopt));
  rig.source->send(PlayerCommand::Kind::activate);
  rig.source->send(PlayerCommand::Kind::toggleShuffle);
  rig.source->send(PlayerCommand::Kind::next);
  rig.source->send(PlayerCommand::Kind::previous);
  rig.source->send(PlayerCommand::seek(12.3456789));
  rig.source->drainCommands();
  // Six commands and a seek were sent, but activate has no application to open without a reading,
  // and shuffle is not passed on. The seek is in whole microseconds: 12.3456789 s is 12345678.9,
  // rounded to 12345679.
  EXPECT_EQ(rig.commands(), (QStringList{"send 2", "send 4", "send 5", "seek 12345679"}));

  rig.source->update(rig.reading(QStringLiteral("org.example.browser")));
  rig.source->send(PlayerCommand::Kind::toggleFavorite);
  EXPECT_EQ(rig.source->fetch(std::nullopt)->isFavorite, true);
  rig.source->send(PlayerCommand::Kind::activate);
  // The application is opened a little after send() returns, so the test waits for it to come to
  // the front.
  ASSERT_TRUE(test::waitUntil([&] { return rig.apps->frontmost().has_value(); }));
  EXPECT_EQ(rig.apps->openRequests(), std::vector<QString>{QStringLiteral("org.example.browser")});

  // A malformed identifier is never opened.
  rig.source->update(rig.reading(QStringLiteral("evil; rm -rf ~")));
  rig.source->send(PlayerCommand::Kind::activate);
  // A condition that never holds makes this a plain pause, long enough for a wrongly queued
  // request to show up.
  test::waitUntil([] { return false; }, 20);
  EXPECT_EQ(rig.apps->openRequests().size(), 1u);
}

TEST(MediaAdapterPlayerSource, AfterTheGiveUpEverythingGoesToTheFallback) {
  Rig rig;
  rig.source->startObserving([&] { ++rig.changes; });
  rig.source->update(rig.reading(QStringLiteral("org.example.browser")));
  const int before = rig.changes;
  rig.source->giveUp();
  // Giving up counts as one change, so that a listener fetches again and sees the fallback's
  // answer.
  EXPECT_EQ(rig.changes, before + 1);
  EXPECT_TRUE(rig.fallback->isObserving());
  // The adapter's last reading is dropped at once, and the framework has nothing to show yet.
  EXPECT_FALSE(rig.source->fetch(std::nullopt));

  QVariantMap info{{QStringLiteral("kMRMediaRemoteNowPlayingInfoTitle"), QStringLiteral("From the framework")}};
  rig.framework->setInfo(info);
  EXPECT_EQ(rig.source->fetch(std::nullopt)->track.title, QStringLiteral("From the framework"));
  rig.source->send(PlayerCommand::Kind::next);
  // The same number 4 that the adapter script gets for "next", now sent to the framework directly.
  EXPECT_EQ(rig.framework->sent().commands, std::vector<quint32>{4});
  rig.framework->post(QStringLiteral("kMRMediaRemoteNowPlayingApplicationDidChangeNotification"));
  // The framework's notification comes through the fallback to the callback given to the source.
  // Setting the info and sending the command raised no change of their own, or the count would be
  // higher.
  EXPECT_EQ(rig.changes, before + 2);
  rig.source->stopObserving();
  EXPECT_FALSE(rig.fallback->isObserving());
}
