// The delegate runs the level meter while the live waveform is on and
// something plays, and the notch's model carries its bars.

#include "Zazur/shell/AppDelegate.h"

#include "support/TempHome.h"

#include "support/DelegateOptions.h"

#include <gtest/gtest.h>

using namespace zazur;
using namespace zazur::platform;

// Drives a whole application delegate over simulated players, audio taps and a manual clock, and
// checks that the meter needs both the live waveform setting and a playing track. Player changes
// are followed by a clock advance of one poll interval, whereas the setting is flipped without
// one. Both are then awaited, since neither has to take effect within the call.
TEST(LevelMeterWiring, RunsWhileLiveWaveformIsOnAndMusicPlays) {
  ManualClock clock;
  System system = System::inMemory();
  auto apps = std::make_shared<SimulatedApplications>();
  auto players = std::make_shared<SimulatedScriptablePlayers>(apps, clock);
  auto taps = std::make_shared<SimulatedAudioTaps>();
  system.applications = apps;
  system.scriptHost = players;
  system.scriptablePlayers = players;
  system.audioTaps = taps;
  auto options = test::quietDelegateOptions(clock);
  auto delegate = std::make_unique<AppDelegate>(std::move(system), std::move(options));
  delegate->applicationDidFinishLaunching();
  AudioLevelMonitor& meter = delegate->audioLevels();
  NotchViewModel& model = *delegate->viewModel();
  // Comparing addresses proves that the model exposes the meter's own published values, not copies
  // that could drift.
  ASSERT_EQ(model.audioLevels(), &meter.levels);
  ASSERT_EQ(model.audioLevelsActive(), &meter.isActive);
  EXPECT_FALSE(meter.isActive());

  const QString music = QStringLiteral("com.apple.Music");
  players->launch(music);
  players->setTracks(music, {{QStringLiteral("Primeira"), QStringLiteral("Artista"), QStringLiteral("Álbum"), 180}});
  players->play(music);
  clock.advance(NowPlayingService::pollInterval);
  ASSERT_TRUE(test::waitUntil([&] { return meter.isActive(); }));
  EXPECT_EQ(taps->runningCount(), 1);

  std::vector<float> loud(960, 0.5f);
  taps->deliver(loud);
  ASSERT_TRUE(test::waitUntil([&] { return meter.levels()[0] > 0; }));

  delegate->settings().liveWaveform = false;
  ASSERT_TRUE(test::waitUntil([&] { return !meter.isActive(); }));
  // Stopping must zero all five bars, or the levels from the loud buffer above would stay frozen
  // on screen.
  EXPECT_EQ(meter.levels(), (std::array<float, 5>{}));
  EXPECT_EQ(taps->procCount(), 0);
  delegate->settings().liveWaveform = true;
  ASSERT_TRUE(test::waitUntil([&] { return meter.isActive(); }));

  players->pause(music);
  clock.advance(NowPlayingService::pollInterval);
  ASSERT_TRUE(test::waitUntil([&] { return !meter.isActive(); }));

  players->play(music);
  clock.advance(NowPlayingService::pollInterval);
  ASSERT_TRUE(test::waitUntil([&] { return meter.isActive(); }));
  delegate->applicationWillTerminate();
  // No wait here: termination has to stop the meter and release its taps before it returns.
  EXPECT_FALSE(meter.isActive());
  EXPECT_TRUE(taps->taps().empty());
}
