// The equalizer chain over the simulated process taps, and the engine that
// builds, watches and tears chains down on a manual clock.

#include "Zazur/audio/PerAppEQEngine.h"
#include "Zazur/audio/ProcessEQPipeline.h"
#include "Zazur/shell/AppDelegate.h"

#include "support/DelegateOptions.h"
#include "support/LogCapture.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

using namespace zazur;
using namespace zazur::platform;

namespace {

using Status = PerAppEQEngine::Status;

// Wraps the samples without copying: the buffer points into the vector, which must outlive it and
// not be resized meanwhile. The size is in bytes, so four floats give 16, and an empty vector
// gives a null pointer.
AudioBuffer buffer(std::vector<float>& samples, std::uint32_t channels) {
  return AudioBuffer{channels, std::uint32_t(samples.size() * sizeof(float)), samples.empty() ? nullptr : samples.data()};
}

// A half-level bypassed cascade makes the routing easy to read: out = in / 2.
void halfGain(EQIOState& io) { io.setPending({{}, 0.5f}); }

// Input and output channels are matched by number across all output buffers, and each sample is
// halved. Output that has no matching input channel or frame must be silent.
TEST(EQIOState, RoutesInputChannelsIntoEveryOutputLayout) {
  struct Case {
    const char* name;
    std::vector<float> input;  // interleaved
    std::uint32_t inputChannels;
    std::vector<std::uint32_t> outputChannels;  // one buffer per entry, 2 frames each
    std::vector<std::vector<float>> expected;
  };
  // In the third case the interleaved input holds left 0.2, 0.6 and right 0.4, 0.8, so the first
  // buffer gets 0.1, 0.3 and the second 0.2, 0.4. In the last case there is one input frame for
  // two output frames, and the second becomes zeros.
  const std::vector<Case> cases = {
      {"stereo into one interleaved stereo buffer", {0.2f, 0.4f, 0.6f, 0.8f}, 2, {2}, {{0.1f, 0.2f, 0.3f, 0.4f}}},
      {"mono into stereo: the second channel is silent", {0.2f, 0.4f}, 1, {2}, {{0.1f, 0, 0.2f, 0}}},
      {"two one-channel buffers read one interleaved input", {0.2f, 0.4f, 0.6f, 0.8f}, 2, {1, 1},
       {{0.1f, 0.3f}, {0.2f, 0.4f}}},
      {"fewer input frames than output frames", {0.2f, 0.4f}, 2, {2}, {{0.1f, 0.2f, 0, 0}}},
  };
  for (const Case& c : cases) {
    EQIOState io;
    halfGain(io);
    std::vector<float> in = c.input;
    AudioBuffer inBuffer = buffer(in, c.inputChannels);
    std::vector<std::vector<float>> outs;
    // Outputs start at 9, a value no case expects, so a sample that render leaves untouched fails
    // the comparison instead of passing as silence.
    for (auto ch : c.outputChannels) outs.emplace_back(2 * ch, 9.0f);
    std::vector<AudioBuffer> outBuffers;
    for (std::size_t i = 0; i < outs.size(); ++i) outBuffers.push_back(buffer(outs[i], c.outputChannels[i]));
    io.render(std::span<const AudioBuffer>(&inBuffer, 1), outBuffers);
    for (std::size_t i = 0; i < outs.size(); ++i)
      for (std::size_t k = 0; k < outs[i].size(); ++k) EXPECT_FLOAT_EQ(outs[i][k], c.expected[i][k]) << c.name;
    // The first counter is rendered cycles, the second is cycles whose input had sound; one
    // audible render gives 1 and 1.
    EXPECT_EQ(io.counters(), (EQIOState::Counters{1, 1})) << c.name;
  }
}

TEST(EQIOState, SilenceAndMissingInputAreCountedButNotAudible) {
  EQIOState io;
  std::vector<float> out(4, 9.0f);
  AudioBuffer outBuffer = buffer(out, 2);
  // With no input the output must be overwritten with zeros. Leaving it alone would play whatever
  // the buffer held before.
  io.render({}, std::span<AudioBuffer>(&outBuffer, 1));
  EXPECT_EQ(out, std::vector<float>(4, 0.0f));
  // These samples are not zero but lie below the level that counts as sound, so the cycle is
  // counted as silent.
  std::vector<float> quiet{0.00001f, -0.00001f, 0, 0};
  AudioBuffer quietBuffer = buffer(quiet, 2);
  io.render(std::span<const AudioBuffer>(&quietBuffer, 1), std::span<AudioBuffer>(&outBuffer, 1));
  AudioBuffer noData{2, 16, nullptr};
  io.render(std::span<const AudioBuffer>(&noData, 1), std::span<AudioBuffer>(&outBuffer, 1));
  // No input, near silence and a buffer without data make three cycles, none with sound. The
  // engine needs both numbers to tell a stalled chain from a silent one.
  EXPECT_EQ(io.counters(), (EQIOState::Counters{3, 0}));
}

// Builds single chains directly, without the engine, over simulated hardware whose state each test
// can read back.
struct ChainFixture : ::testing::Test {
  std::shared_ptr<SimulatedCoreAudio> coreAudio = std::make_shared<SimulatedCoreAudio>();
  std::shared_ptr<SimulatedAudioTaps> taps = std::make_shared<SimulatedAudioTaps>();
  CoreAudioQuery::OutputDevice speakers = *CoreAudioQuery(coreAudio).outputDevice(SimulatedCoreAudio::builtInSpeakers);

  // The process ids are deliberately not in ascending order; the tap has to receive them as given.
  auto make(const AppEQ& eq) { return ProcessEQPipeline::make("Music", {71, 70}, speakers, eq, coreAudio, taps); }
};

// phase is carried from call to call, so consecutive blocks form one unbroken sine: after 480
// frames the next block starts at 480. Starting again from zero could put a jump between blocks
// and disturb the measured level.
std::vector<float> stereoSine(double frequency, double rate, int frames, int& phase, float amplitude = 0.25f) {
  std::vector<float> out;
  out.reserve(std::size_t(frames) * 2);
  for (int i = 0; i < frames; ++i, ++phase) {
    const float x = float(amplitude * std::sin(2 * std::numbers::pi * frequency * phase / rate));
    out.insert(out.end(), {x, x});
  }
  return out;
}

// from counts samples, not frames, and must be less than the size, since the mean divides by what
// is left.
double rms(const std::vector<float>& v, std::size_t from) {
  double sum = 0;
  for (std::size_t i = from; i < v.size(); ++i) sum += double(v[i]) * v[i];
  return std::sqrt(sum / double(v.size() - from));
}

// The chain plays the processed sound itself, so the tap has to mute the player's own output;
// otherwise both would be heard together.
TEST_F(ChainFixture, BuildsAMutingTapOnAPrivateAggregateOverTheOutput) {
  auto chain = make(AppEQ({0, 0, 6, 0, 0}, 1));
  ASSERT_TRUE(chain) << chain.error().description().toStdString();
  ASSERT_EQ(taps->taps().size(), 1u);
  const ProcessTapDescription tap = taps->taps().begin()->second;
  EXPECT_EQ(tap.name, "Zazur EQ Music");
  EXPECT_FALSE(tap.global);
  EXPECT_EQ(tap.processes, (std::vector<AudioObjectID>{71, 70}));
  EXPECT_EQ(tap.muteBehavior, TapMuteBehavior::mutedWhenTapped);
  const QVariantMap agg = taps->aggregateDevices().begin()->second;
  EXPECT_EQ(agg.value("name").toString(), "Zazur EQ Music");
  EXPECT_EQ(agg.value("master").toString(), speakers.uid);
  EXPECT_EQ(agg.value("subdevices").toList().value(0).toMap().value("uid").toString(), speakers.uid);
  EXPECT_EQ(agg.value("taps").toList().value(0).toMap().value("drift").toBool(), true);
  EXPECT_EQ(taps->runningCount(), 1);
  (*chain)->stop();
  (*chain)->stop();
  // stop was called twice above: the second call must find nothing left to do, and no tap, device
  // or procedure may remain.
  EXPECT_TRUE(taps->taps().empty());
  EXPECT_TRUE(taps->aggregateDevices().empty());
  EXPECT_EQ(taps->procCount(), 0);
}

TEST_F(ChainFixture, EveryFailingStepLeavesNothingBehind) {
  using Step = SimulatedAudioTaps::Step;
  using Kind = ProcessEQPipeline::PipelineError::Kind;
  // Each step fails in turn. A later step fails when earlier ones have already built something,
  // and that has to be taken down again before make returns its error.
  for (auto [step, kind] : {std::pair{Step::tapCreation, Kind::tapCreation}, std::pair{Step::aggregateDevice, Kind::aggregateDevice},
                            std::pair{Step::ioProc, Kind::ioProc}, std::pair{Step::start, Kind::start}}) {
    taps->setFailure(step, -50);
    auto chain = make(AppEQ({3}, 1));
    ASSERT_FALSE(chain);
    // The error names the step and carries the system's code unchanged.
    EXPECT_EQ(chain.error(), (ProcessEQPipeline::PipelineError{kind, -50}));
    EXPECT_TRUE(taps->taps().empty());
    EXPECT_TRUE(taps->aggregateDevices().empty());
    EXPECT_EQ(taps->procCount(), 0);
    // The failure is cleared so that the next round gets past this step; otherwise every round
    // would stop at the first one.
    taps->setFailure(step, 0);
  }
}

TEST_F(ChainFixture, ASineAtTheBoostedBandComesOutBoostedLessThePreamp) {
  std::vector<float> output;
  // The observer can run on the audio side's thread while the test reads output, so both take this
  // lock.
  std::mutex outputLock;
  taps->setOutputObserver([&](const std::vector<float>& out) {
    std::lock_guard lock(outputLock);
    output.insert(output.end(), out.begin(), out.end());
  });
  const AppEQ eq({0, 0, 6, 0, 0}, 1);
  auto chain = make(eq);
  ASSERT_TRUE(chain);
  std::vector<float> input;
  int phase = 0;
  // 40 blocks of 480 frames make 19200 frames, which is 0.4 s at 48 kHz.
  for (int block = 0; block < 40; ++block) {
    auto samples = stereoSine(1000, 48000, 480, phase);
    input.insert(input.end(), samples.begin(), samples.end());
    taps->deliver(samples, 2);
  }
  // Rendering finishes after deliver returns, so the comparison waits until all 40 cycles have
  // been counted.
  ASSERT_TRUE(test::waitUntil([&] { return (*chain)->counters().cycles == 40; }));
  std::lock_guard lock(outputLock);
  ASSERT_EQ(output.size(), input.size());
  // The filter needs time to settle, so the first half is left out of both levels: 38400 samples /
  // 2 = 19200, or 0.2 s. The index is even, so it falls on a left sample and the next one is the
  // right sample of the same frame.
  const std::size_t settled = input.size() / 2;
  // Twenty times the logarithm of the ratio of the two levels. A 6 dB boost with 3 dB taken off in
  // advance should come out near +3 dB.
  const double gainDB = 20 * std::log10(rms(output, settled) / rms(input, settled));
  // +6 dB in the 1 kHz band; the preamp takes half of the largest boost off.
  EXPECT_NEAR(gainDB, 6.0 + 20 * std::log10(eq.preampGain()), 0.2);
  // Both channels are filtered alike.
  EXPECT_FLOAT_EQ(output[settled], output[settled + 1]);
}

// No cycle runs between the two applies, so the second replaces the first while it is still
// waiting, and the processor sees just the latest setting.
TEST_F(ChainFixture, TwoQuickAppliesReachTheProcessorAsOne) {
  auto chain = make(AppEQ({3}, 1));
  ASSERT_TRUE(chain);
  (*chain)->apply(AppEQ({12}, 0.5f));
  (*chain)->apply(AppEQ({0, 0, 0, 0, -6}, 0.8f));
  // A waiting setting is taken over by a render cycle, so one block has to pass before the
  // processor can be inspected.
  taps->deliver(std::vector<float>(64, 0.1f));
  ASSERT_TRUE(test::waitUntil([&] { return (*chain)->counters().cycles == 1; }));
  const EQProcessor& p = (*chain)->io().processor();
  EXPECT_FLOAT_EQ(p.gain(), 0.8f);  // no boost: preamp 1
  // The first apply boosted this band by 12 dB and the chain started with 3 dB; identity shows
  // that neither is left.
  EXPECT_EQ(p.coefficients(0), BiquadCoefficients::identity());
  EXPECT_EQ(p.coefficients(4), BiquadCoefficients::forBand(Equalizer::bands[4], -6, 48000));
}

// The engine over a manual clock: each tick is one health check and one
// reconciliation.
struct EngineFixture : ::testing::Test {
  std::shared_ptr<SimulatedCoreAudio> coreAudio = std::make_shared<SimulatedCoreAudio>();
  std::shared_ptr<SimulatedAudioTaps> taps = std::make_shared<SimulatedAudioTaps>();
  ManualClock clock;
  // Declared before the engine, so anything the engine logs from its construction on is captured.
  test::LogCapture logs;
  PerAppEQEngine engine{coreAudio, taps, clock};
  const EQSettings boosted{{MediaPlayer::music, AppEQ({6, 3}, 1)}};

  // at() throws for a player without an entry, so the engine must have been updated before this is
  // read.
  Status music() const { return engine.status().at(MediaPlayer::music); }
  Status spotify() const { return engine.status().at(MediaPlayer::spotify); }
  // Process 80 belongs to another app and is there to show that the engine leaves it out of the
  // chain.
  void runMusic() { coreAudio->setProcesses({{70, QStringLiteral("com.apple.Music")}, {80, QStringLiteral("org.other")}}); }
  // Advances by exactly one interval, so each call fires a single check.
  void tick() { clock.advance(PerAppEQEngine::healthInterval); }
  // One rendered cycle of the music chain, waited for.
  void cycle(float level) {
    ProcessEQPipeline* chain = engine.pipeline(MediaPlayer::music);
    ASSERT_NE(chain, nullptr);
    const auto before = chain->counters().cycles;
    taps->deliver(std::vector<float>(64, level));
    ASSERT_TRUE(test::waitUntil([&] { return chain->counters().cycles > before; }));
  }
  QStringList eqLog() const { return logs.messages("eq"); }
};

TEST_F(EngineFixture, FollowsSwitchSettingsAndProcesses) {
  engine.update(false, boosted);
  EXPECT_EQ(music(), Status::off());
  EXPECT_EQ(spotify(), Status::off());

  // Switched on without any setting, a player is neutral and gets no chain: an equalizer that
  // changes nothing is not worth a tap.
  engine.update(true, {});
  EXPECT_EQ(music(), Status::neutral());  // no setting counts as flat
  engine.update(true, boosted);
  EXPECT_EQ(music(), Status::waiting());
  EXPECT_EQ(spotify(), Status::neutral());
  EXPECT_EQ(engine.statusTexts().at(MediaPlayer::music), "Esperando o Music tocar");
  EXPECT_EQ(engine.statusTexts().at(MediaPlayer::spotify), "Sem ajustes");

  // A new process is noticed at the next check, not at once, hence the tick.
  runMusic();
  tick();
  EXPECT_EQ(music(), Status::active());
  EXPECT_EQ(engine.statusTexts().at(MediaPlayer::music), "Ativo");
  ProcessEQPipeline* chain = engine.pipeline(MediaPlayer::music);
  ASSERT_NE(chain, nullptr);
  EXPECT_EQ(chain->processes(), std::vector<AudioObjectID>{70});
  EXPECT_EQ(eqLog(), QStringList{"EQ started for Music"});

  // A new setting goes to the same chain.
  engine.update(true, {{MediaPlayer::music, AppEQ({0, 0, 0, 0, 0}, 0.5f)}});
  // The same pointer and a tap count still at 1 show that a changed setting does not rebuild the
  // chain, which would interrupt the sound.
  EXPECT_EQ(engine.pipeline(MediaPlayer::music), chain);
  EXPECT_EQ(taps->tapsCreated(), 1);
  cycle(0.1f);
  // Five flat bands need no filtering, so the filters are bypassed, but the volume of 0.5 still
  // applies.
  EXPECT_TRUE(chain->io().processor().isBypassed());
  EXPECT_FLOAT_EQ(chain->io().processor().gain(), 0.5f);

  // A new process rebuilds; the player's processes gone: waiting.
  coreAudio->setProcesses({{70, QStringLiteral("com.apple.Music")}, {72, QStringLiteral("com.apple.Music.helper")}});
  // This cycle keeps the chain healthy, so the rebuild below is due to the new process and not to
  // a stall. The helper's identifier extends the player's own and counts as part of it.
  cycle(0.1f);
  tick();
  EXPECT_EQ(engine.pipeline(MediaPlayer::music)->processes(), (std::vector<AudioObjectID>{70, 72}));
  EXPECT_EQ(taps->tapsCreated(), 2);
  coreAudio->setProcesses({});
  tick();
  EXPECT_EQ(music(), Status::waiting());
  EXPECT_TRUE(taps->taps().empty());

  engine.update(false, boosted);
  EXPECT_EQ(music(), Status::off());
  // Switching off must also cancel the periodic check; a timer left behind would go on waking the
  // app for nothing.
  EXPECT_EQ(clock.pendingCount(), 0u);
}

TEST_F(EngineFixture, OutputsItCannotUse) {
  runMusic();
  engine.update(true, boosted);
  ASSERT_EQ(music(), Status::active());
  // A device with the aggregate transport stands for several outputs combined, which the engine
  // refuses to build on.
  SimulatedCoreAudio::Device multi;
  multi.id = 60;
  multi.name = "Multi-Output";
  multi.uid = "multi-1";
  multi.transport = audio::transportAggregate;
  coreAudio->addDevice(multi);
  coreAudio->setDefaultOutput(60);
  tick();
  const Status aggregate = Status::unavailable("Não funciona com uma saída combinada (o mesmo som em várias saídas).");
  EXPECT_EQ(music(), aggregate);
  // Spotify has no setting and would otherwise be neutral. Trouble with the output concerns every
  // player, so it comes before that.
  EXPECT_EQ(spotify(), aggregate);
  EXPECT_TRUE(taps->taps().empty());

  // Device 0 means that there is no default output.
  coreAudio->setDefaultOutput(0);
  tick();
  EXPECT_EQ(music(), Status::unavailable("Nenhuma saída de áudio."));

  // Null taps are allowed: the engine reports why it cannot work instead of trying to build a
  // chain.
  PerAppEQEngine noTaps(coreAudio, nullptr, clock);
  noTaps.update(true, boosted);
  EXPECT_EQ(noTaps.status().at(MediaPlayer::spotify), Status::unavailable("Precisa do servidor de som da sessão (PulseAudio ou PipeWire)."));
}

TEST_F(EngineFixture, ASampleRateChangeRebuildsTheChain) {
  runMusic();
  engine.update(true, boosted);
  // Without this cycle the tick below could rebuild because of a stall, and the test would pass
  // without the rate being noticed.
  cycle(0.1f);
  auto speakers = *coreAudio->device(SimulatedCoreAudio::builtInSpeakers);
  speakers.sampleRate = 44100;
  // The device returns with the same id and uid and is made the default again, so the rate is all
  // that differs. The filters depend on it, so the old chain cannot be kept.
  coreAudio->removeDevice(speakers.id);
  coreAudio->addDevice(speakers);
  coreAudio->setDefaultOutput(speakers.id);
  tick();
  EXPECT_EQ(taps->tapsCreated(), 2);
  EXPECT_EQ(engine.pipeline(MediaPlayer::music)->sampleRate(), 44100);
}

TEST_F(EngineFixture, AStalledChainIsRebuiltOnceThenBlockedForThirtySeconds) {
  runMusic();
  engine.update(true, boosted);
  tick();  // never rendered: rebuilt
  EXPECT_EQ(eqLog(), (QStringList{"EQ started for Music", "EQ stalled for Music, rebuilding", "EQ started for Music"}));
  EXPECT_EQ(music(), Status::active());
  // One rebuild is tried for a stall. When the new chain renders nothing either, the engine gives
  // up for a while instead of rebuilding at every check.
  tick();  // the new chain did not render either
  const Status stalled = Status::unavailable("O áudio travou; o EQ foi desligado por um tempo.");
  EXPECT_EQ(music(), stalled);
  EXPECT_EQ(taps->procCount(), 0);
  // 14 checks cover 28 s, so one check lasts 2 s, and the fifteenth reaches the 30 s at which the
  // block ends.
  for (int i = 0; i < 14; ++i) tick();  // 28 s of the block
  EXPECT_EQ(music(), stalled);
  tick();
  EXPECT_EQ(music(), Status::active());
  // Three taps in all: the first chain, the one rebuild, and the chain built after the block.
  EXPECT_EQ(taps->tapsCreated(), 3);
}

TEST_F(EngineFixture, SilenceBlocksOnlyWhileThePlayerPlays) {
  runMusic();
  engine.update(true, boosted);
  // Another player (or none) plays: silent cycles never block.
  for (int i = 0; i < 5; ++i) {
    // The chain renders, so it is not stalled; it just carries no sound, as expected while the
    // player is paused.
    cycle(0);
    tick();
  }
  EXPECT_EQ(music(), Status::active());
  // From here on silence is suspicious, since the player is said to be playing.
  engine.setPlaying(MediaPlayer::music);
  cycle(0);
  tick();
  cycle(0.5f);  // a cycle with sound resets the count
  tick();
  // Three silent checks in a row block the player, and these two must not. Had the cycle with
  // sound not reset the count, the earlier silent one would make the second of these the third.
  for (int i = 0; i < 2; ++i) {
    cycle(0);
    tick();
    EXPECT_EQ(music(), Status::active()) << i;
  }
  cycle(0);
  tick();
  EXPECT_EQ(music(), Status::unavailable("Nenhum som chegou do app. Confira no controle de volume do desktop se "
                                         "ele está tocando e sem mudo."));
}

// A build that fails is not retried by the periodic check, which would otherwise repeat the
// attempt and its log line every interval. Flipping the switch is how the user asks for another
// try.
TEST_F(EngineFixture, AFailedBuildBlocksUntilTheSwitchIsFlipped) {
  runMusic();
  taps->setFailure(SimulatedAudioTaps::Step::aggregateDevice, -66);
  engine.update(true, boosted);
  const Status failed = Status::unavailable("Não foi possível capturar o áudio do app.");
  EXPECT_EQ(music(), failed);
  ASSERT_EQ(eqLog().size(), 1);
  EXPECT_TRUE(eqLog()[0].startsWith("EQ failed for Music: ")) << eqLog()[0].toStdString();
  taps->setFailure(SimulatedAudioTaps::Step::aggregateDevice, 0);
  // The cause is already gone at this point, so the unchanged status shows that the block does not
  // lift by itself.
  tick();
  EXPECT_EQ(music(), failed);
  engine.update(false, boosted);
  engine.update(true, boosted);
  EXPECT_EQ(music(), Status::active());
}

// Follows the equalizer through the whole delegate: settings and the playing player go in,
// statuses come out to the settings window, and quitting ends it.
TEST(EqualizerWiring, TheDelegateFeedsSettingsAndThePlayingPlayerAndSwitchesOffAtQuit) {
  ManualClock clock;
  System system = System::inMemory();
  auto apps = std::make_shared<SimulatedApplications>();
  auto players = std::make_shared<SimulatedScriptablePlayers>(apps, clock);
  auto coreAudio = std::make_shared<SimulatedCoreAudio>();
  auto taps = std::make_shared<SimulatedAudioTaps>();
  system.applications = apps;
  // One object takes both roles, so the script host and the player list describe the same
  // simulated apps.
  system.scriptHost = players;
  system.scriptablePlayers = players;
  system.coreAudio = coreAudio;
  system.audioTaps = taps;
  auto delegate = std::make_unique<AppDelegate>(std::move(system), test::quietDelegateOptions(clock));
  delegate->applicationDidFinishLaunching();
  PerAppEQEngine& engine = delegate->equalizer();
  // The first status may arrive after launch has returned, and at() would throw before it does.
  ASSERT_TRUE(test::waitUntil([&] { return engine.status().count(MediaPlayer::music) > 0; }));
  EXPECT_EQ(engine.status().at(MediaPlayer::music), Status::off());
  // The settings window's equalizer pane reads the same state.
  const SettingsServices services = delegate->settingsServices();
  ASSERT_TRUE(services.equalizerStatus.status && services.equalizerStatus.observe);
  int changes = 0;
  Subscription watching = services.equalizerStatus.observe([&] { ++changes; });
  // Subscribing does not call the observer at once, so a later count above zero comes from a real
  // change.
  EXPECT_EQ(changes, 0);
  EXPECT_EQ(services.equalizerStatus.status(MediaPlayer::music)->kind, EqualizerStatus::Kind::off);

  // The process is there before the switch goes on, so the first reconciliation can build the
  // chain without a tick of the clock.
  coreAudio->setProcesses({{70, QStringLiteral("com.apple.Music")}});
  delegate->settings().eqSettings = EQSettings{{MediaPlayer::music, AppEQ({4}, 1)}};
  delegate->settings().eqEnabled = true;
  ASSERT_TRUE(test::waitUntil([&] { return engine.status().at(MediaPlayer::music) == Status::active(); }));
  EXPECT_EQ(services.equalizerStatus.status(MediaPlayer::music)->kind, EqualizerStatus::Kind::active);
  EXPECT_GT(changes, 0);

  const QString music = QStringLiteral("com.apple.Music");
  players->launch(music);
  players->setTracks(music, {{QStringLiteral("Primeira"), QStringLiteral("Artista"), QStringLiteral("Álbum"), 180}});
  players->play(music);
  // The player is noticed by polling, so the clock moves one poll interval before the engine can
  // be told who is playing.
  clock.advance(NowPlayingService::pollInterval);
  ASSERT_TRUE(test::waitUntil([&] { return engine.playing() == MediaPlayer::music; }));

  delegate->applicationWillTerminate();
  EXPECT_EQ(engine.status().at(MediaPlayer::music), Status::off());
  // The tap mutes the player while it exists, so quitting has to remove it or the player could
  // stay silent.
  EXPECT_TRUE(taps->taps().empty());
}

}  // namespace
