// The level meter over the simulated system audio tap.

#include "Zazur/audio/AudioLevelMonitor.h"

#include "support/LogCapture.h"
#include "support/TempHome.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

using namespace zazur;
using namespace zazur::platform;

namespace {

struct MeterFixture : ::testing::Test {
  std::shared_ptr<SimulatedCoreAudio> coreAudio = std::make_shared<SimulatedCoreAudio>();
  std::shared_ptr<SimulatedAudioTaps> taps = std::make_shared<SimulatedAudioTaps>();
  ManualClock clock;
  AudioLevelMonitor monitor{coreAudio, taps, clock};
  std::vector<std::array<float, 5>> published;
  Subscription sub = monitor.levels.subscribe([this](const std::array<float, 5>& l) { published.push_back(l); });

  // One device cycle, and its publication (if one is due) handed to the main
  // thread. A block that is not due never publishes, so the short wait there
  // only lets the queue finish.
  void cycle(const std::vector<float>& interleaved, int channels = 2, bool due = true) {
    const std::size_t before = published.size();
    ASSERT_EQ(taps->deliver(interleaved, channels), 1);
    test::waitUntil([&] { return published.size() > before; }, due ? 30000 : 30);
  }
};

std::vector<float> stereo(float left, float right, int frames = 480) {
  std::vector<float> out;
  for (int i = 0; i < frames; ++i) out.insert(out.end(), {left, right});
  return out;
}

TEST_F(MeterFixture, BuildsOneUnmutedGlobalTapOnTheSystemOutput) {
  monitor.start();
  monitor.start();
  EXPECT_TRUE(monitor.isActive());
  EXPECT_EQ(taps->tapsCreated(), 1);
  ASSERT_EQ(taps->taps().size(), 1u);
  const ProcessTapDescription tap = taps->taps().begin()->second;
  EXPECT_TRUE(tap.global);
  EXPECT_TRUE(tap.processes.empty());
  EXPECT_TRUE(tap.isPrivate);
  EXPECT_EQ(tap.muteBehavior, TapMuteBehavior::unmuted);
  EXPECT_EQ(tap.name, "Zazur audio levels");
  ASSERT_EQ(taps->aggregateDevices().size(), 1u);
  const QVariantMap agg = taps->aggregateDevices().begin()->second;
  const QString speakersUID = coreAudio->device(SimulatedCoreAudio::builtInSpeakers)->uid;
  EXPECT_EQ(agg.value("master").toString(), speakersUID);
  EXPECT_EQ(agg.value("private").toBool(), true);
  EXPECT_EQ(agg.value("tapautostart").toBool(), true);
  EXPECT_EQ(agg.value("taps").toList().value(0).toMap().value("uid").toString(),
            tap.uuid.toString(QUuid::WithoutBraces).toUpper());
  EXPECT_EQ(taps->runningCount(), 1);

  monitor.stop();
  EXPECT_FALSE(monitor.isActive());
  EXPECT_TRUE(taps->taps().empty());
  EXPECT_TRUE(taps->aggregateDevices().empty());
  EXPECT_EQ(taps->procCount(), 0);
}

TEST_F(MeterFixture, BarsSmoothAndPublishAtMostThirtyTimesASecond) {
  monitor.start();
  // A full-scale block (both channels at 1: mono 1) lifts every bar by the
  // attack share.
  cycle(stereo(1, 1));
  ASSERT_EQ(published.size(), 2u);  // the initial zeros, then the first block
  for (float b : published.back()) EXPECT_NEAR(b, 0.6f, 1e-5);

  // Within 1/30 s the next block still counts but is not published…
  clock.advance(0.01);
  cycle(stereo(1, 1), 2, false);
  EXPECT_EQ(published.size(), 2u);
  // …the one after the interval carries both updates: 0.6 → 0.84 → 0.936.
  clock.advance(0.03);
  cycle(stereo(1, 1));
  ASSERT_EQ(published.size(), 3u);
  for (float b : published.back()) EXPECT_NEAR(b, 0.936f, 1e-5);

  // Channels are averaged: +1 and -1 cancel, and silence falls by release.
  clock.advance(0.04);
  cycle(stereo(1, -1));
  ASSERT_EQ(published.size(), 4u);
  for (float b : published.back()) EXPECT_NEAR(b, 0.936f * 0.85f, 1e-5);
  // A cycle without usable input lets the bars fall too.
  clock.advance(0.04);
  cycle({}, 2);
  ASSERT_EQ(published.size(), 5u);
  EXPECT_NEAR(published.back()[0], 0.936f * 0.85f * 0.85f, 1e-5);

  // Bars follow where the energy is: only the last fifth is loud.
  monitor.stop();
  EXPECT_EQ(monitor.levels(), (std::array<float, 5>{}));
  monitor.start();
  std::vector<float> mono(1000, 0.0f);
  std::fill(mono.begin() + 800, mono.end(), 0.1f);
  cycle(mono, 1);
  const auto bars = monitor.levels();
  EXPECT_EQ(bars[0], 0);
  EXPECT_EQ(bars[3], 0);
  EXPECT_NEAR(bars[4], 0.6f * 0.6f, 1e-5);
}

TEST_F(MeterFixture, StopPublishesZerosAndDropsLateBlocks) {
  monitor.stop();  // inactive: nothing happens
  EXPECT_EQ(published.size(), 1u);
  monitor.start();
  cycle(stereo(0.5f, 0.5f));
  ASSERT_GT(monitor.levels()[0], 0);
  // A publication still on its way when the meter stops must not bring bars back.
  clock.advance(1);
  taps->deliver(stereo(1, 1));
  monitor.stop();
  for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
  EXPECT_EQ(monitor.levels(), (std::array<float, 5>{}));
  EXPECT_FALSE(monitor.isActive());
  // After a restart the smoother begins from zero again.
  monitor.start();
  cycle(stereo(1, 1));
  EXPECT_NEAR(monitor.levels()[0], 0.6f, 1e-5);
}

TEST_F(MeterFixture, FailuresLogOnceAndLeaveTheMeterInactive) {
  const struct {
    SimulatedAudioTaps::Step step;
    const char* expected;
  } cases[] = {{SimulatedAudioTaps::Step::tapCreation, "tap"},
               {SimulatedAudioTaps::Step::aggregateDevice, "agregado"},
               {SimulatedAudioTaps::Step::ioProc, "procedimento"},
               {SimulatedAudioTaps::Step::start, "iniciar"}};
  for (const auto& c : cases) {
    test::LogCapture logs;
    taps->setFailure(c.step, -50);
    monitor.start();
    EXPECT_FALSE(monitor.isActive()) << c.expected;
    const QStringList lines = logs.messages("audio");
    ASSERT_EQ(lines.size(), 1) << c.expected;
    EXPECT_TRUE(lines[0].startsWith("Audio levels unavailable: ")) << lines[0].toStdString();
    EXPECT_TRUE(taps->taps().empty());  // what earlier steps built is gone
    EXPECT_TRUE(taps->aggregateDevices().empty());
    EXPECT_EQ(taps->procCount(), 0);
    taps->setFailure(c.step, 0);
  }
  coreAudio->setDefaultOutput(0);
  test::LogCapture logs;
  monitor.start();
  EXPECT_FALSE(monitor.isActive());
  EXPECT_EQ(logs.messages("audio").size(), 1);
  EXPECT_TRUE(taps->taps().empty());
}

TEST(AudioLevelMonitor, WithoutProcessTapsStaysInactiveSilently) {
  test::LogCapture logs;
  AudioLevelMonitor monitor(std::make_shared<SimulatedCoreAudio>(), nullptr);
  monitor.start();
  EXPECT_FALSE(monitor.isActive());
  EXPECT_TRUE(logs.messages("audio").isEmpty());
}

TEST(SystemAudioTap, MonoSamples) {
  float frames[] = {1, 0, 0.5f, -0.5f, 0.25f};  // two whole stereo frames and a stray sample
  AudioBuffer stereoBuffer{2, sizeof frames, frames};
  EXPECT_EQ(SystemAudioTap::monoSamples(std::span(&stereoBuffer, 1)), (std::vector<float>{0.5f, 0}));
  AudioBuffer noChannels{0, sizeof(float) * 2, frames};  // counted as one channel
  EXPECT_EQ(SystemAudioTap::monoSamples(std::span(&noChannels, 1)), (std::vector<float>{1, 0}));
  AudioBuffer noData{2, 16, nullptr};
  EXPECT_TRUE(SystemAudioTap::monoSamples(std::span(&noData, 1)).empty());
  AudioBuffer partial{2, sizeof(float), frames};
  EXPECT_TRUE(SystemAudioTap::monoSamples(std::span(&partial, 1)).empty());
  EXPECT_TRUE(SystemAudioTap::monoSamples({}).empty());
}

}  // namespace
