/*
 * Starts the application delegate on an in-memory system and follows a track from a simulated
 * Music player to the notch's view model, and commands back again. The clock is manual, so the
 * service polls when a test advances it, while the results arrive later and are waited for. Both
 * tests keep their own pointers to the simulated players, because the system is moved into the
 * delegate.
 */
#include "Zazur/shell/AppDelegate.h"

#include "support/TempHome.h"

#include "support/DelegateOptions.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

using namespace zazur;
using namespace zazur::platform;

// With the simulated Music playing, the notch's model shows its track and
// state within a poll, and its controls reach the player.
TEST(NowPlayingWiring, SimulatedMusicReachesTheNotchAndTheNotchDrivesIt) {
  ManualClock clock;
  System system = System::inMemory();
  auto apps = std::make_shared<SimulatedApplications>();
  auto players = std::make_shared<SimulatedScriptablePlayers>(apps, clock);
  system.applications = apps;
  // One object serves as both script host and player list, so the scripts the application runs act
  // on the same state the test sets up and inspects.
  system.scriptHost = players;
  system.scriptablePlayers = players;
  auto options = test::quietDelegateOptions(clock);
  auto delegate = std::make_unique<AppDelegate>(std::move(system), std::move(options));
  delegate->applicationDidFinishLaunching();
  NotchViewModel& model = *delegate->viewModel();
  EXPECT_FALSE(model.nowPlaying().has_value());

  const QString music = QStringLiteral("com.apple.Music");
  players->launch(music);
  players->setTracks(music, {{QStringLiteral("Primeira"), QStringLiteral("Artista"), QStringLiteral("Álbum"), 180},
                             {QStringLiteral("Segunda"), QStringLiteral("Artista"), QStringLiteral("Álbum"), 200}});
  players->play(music);
  clock.advance(NowPlayingService::pollInterval);
  ASSERT_TRUE(test::waitUntil([&] { return model.nowPlaying().has_value(); }));
  EXPECT_EQ(model.nowPlaying()->track.title, QStringLiteral("Primeira"));
  EXPECT_EQ(model.nowPlaying()->state, PlaybackState::playing);
  EXPECT_TRUE(model.showsMusic());

  // The clock stands still from here on, so each change below has to come from the pass that
  // follows a command and not from the poll. Waiting after each one matters: a second toggle sent
  // too early could hide the paused state.
  model.send(PlayerCommand::Kind::togglePlayPause);
  ASSERT_TRUE(test::waitUntil([&] { return model.nowPlaying()->state == PlaybackState::paused; }));
  model.send(PlayerCommand::Kind::togglePlayPause);
  ASSERT_TRUE(test::waitUntil([&] { return model.nowPlaying()->state == PlaybackState::playing; }));
  model.send(PlayerCommand::Kind::next);
  ASSERT_TRUE(test::waitUntil([&] { return model.nowPlaying()->track.title == QStringLiteral("Segunda"); }));
  model.send(PlayerCommand::seek(61.5));
  // Exact equality works because no clock time passes after the seek; the script carries the same
  // value with three decimals, 61.500.
  ASSERT_TRUE(test::waitUntil([&] { return model.nowPlaying()->position == 61.5; }));
  EXPECT_EQ(players->commands(music),
            (QStringList{"playpause", "playpause", "next track", "set player position to 61.500"}));

  // A later preference change takes effect at once: Spotify only hides Music.
  delegate->settings().playerPreference = PlayerPreference::spotify;
  ASSERT_TRUE(test::waitUntil([&] { return !model.nowPlaying().has_value(); }));

  delegate->applicationWillTerminate();
}

// The poll repeats the same reading every few seconds; the notch hears of it
// once, and again only when something changes.
TEST(NowPlayingWiring, TheNotchHearsOnlyOfChanges) {
  ManualClock clock;
  System system = System::inMemory();
  auto apps = std::make_shared<SimulatedApplications>();
  auto players = std::make_shared<SimulatedScriptablePlayers>(apps, clock);
  system.applications = apps;
  system.scriptHost = players;
  system.scriptablePlayers = players;
  auto delegate = std::make_unique<AppDelegate>(std::move(system), test::quietDelegateOptions(clock));
  delegate->applicationDidFinishLaunching();
  const QString music = QStringLiteral("com.apple.Music");
  players->launch(music);
  players->setTracks(music, {{QStringLiteral("Primeira"), QStringLiteral("Artista"), QStringLiteral("Álbum"), 180}});
  players->play(music);

  int polls = 0, notch = 0;
  // The first counter sees what the service publishes at each pass, the second what reaches the
  // view model. Both skip empty readings.
  auto a = delegate->nowPlayingService().nowPlaying.subscribe([&](const std::optional<NowPlaying>& r) {
    if (r) ++polls;
  });
  auto b = delegate->viewModel()->nowPlaying.subscribe([&](const std::optional<NowPlaying>& r) {
    if (r) ++notch;
  });
  for (int i = 1; i <= 4; ++i) {
    const int before = polls;
    clock.advance(NowPlayingService::pollInterval);
    ASSERT_TRUE(test::waitUntil([&] { return polls > before; }));
    // Gives a delivery still queued for the notch the chance to run, so a repeated one would show
    // up in the count.
    QCoreApplication::processEvents();
  }
  EXPECT_GE(polls, 4);
  EXPECT_EQ(notch, 1) << "the same track playing on, read " << polls << " times";

  // Paused at the player itself, not through the notch, so the poll is what has to find it.
  players->pause(music);
  clock.advance(NowPlayingService::pollInterval);
  ASSERT_TRUE(test::waitUntil([&] { return notch == 2; }));
  EXPECT_EQ(delegate->viewModel()->nowPlaying()->state, PlaybackState::paused);
  delegate->applicationWillTerminate();
}
