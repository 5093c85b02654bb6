// The equalizer and the level meter on a real sound server: a private
// PulseAudio daemon with null sinks, a sine played by a music client, the
// filtered audio measured on the output's monitor.

#include "Zazur/audio/AudioLevelMonitor.h"
#include "Zazur/audio/PerAppEQEngine.h"
#include "platform/PulseAudio.h"

#include "support/PrivatePulseServer.h"
#include "support/TempHome.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QProcess>

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

using namespace zazur;
using namespace zazur::platform;

namespace {

// Runs the audio backend against a throwaway PulseAudio daemon with two null sinks, so that
// routing and loudness are measured on a real server. A pacat process plays a sine as the music
// stream, the backend finds it as an audio process, and parec records a sink's monitor to get its
// level. The tests use pactl as a second client to change or inspect the server, and wait where
// the backend learns of a change later. Several open a new connection after the first is gone, to
// see what was put back.
constexpr int kRate = 48000;
// The sine's peak. Its RMS is 0.25 / √2 ≈ 0.177, about −15 dBFS, and a boost of 6 dB only doubles
// the peak to 0.5, which still does not clip.
constexpr float kAmplitude = 0.25f;

struct SoundServerFixture : ::testing::Test {
  // Declared before the player, so it is destroyed after it. TearDown has ended the player by
  // then, so nothing still reads the file in the temporary directory.
  test::PrivatePulseServer server{{QStringLiteral("speakers"), QStringLiteral("other")}};
  QProcess player;
  QTemporaryDir dir;

  void SetUp() override {
    // Skipping in SetUp keeps the test body from running, but TearDown still runs and finds no
    // player to kill.
    if (!server.available()) GTEST_SKIP() << "No private PulseAudio server could be started: " << server.why().toStdString();
  }
  void TearDown() override {
    if (player.state() != QProcess::NotRunning) {
      player.kill();
      player.waitForFinished(5000);
    }
  }

  // A 1 kHz stereo sine for half a minute, played as music on `sink`.
  void playSine(const QString& sink) {
    // Raw audio has no header, so the format, rate and channel count given here must agree with
    // kRate and the interleaved float pairs written below.
    server.prepare(player, QStringLiteral("pacat"),
                   {QStringLiteral("--playback"), QStringLiteral("--device=") + sink, QStringLiteral("--format=float32le"),
                    QStringLiteral("--rate=48000"), QStringLiteral("--channels=2"), QStringLiteral("--raw"),
                    QStringLiteral("--latency-msec=40"), QStringLiteral("--client-name=Player"),
                    QStringLiteral("--stream-name=Sine"), QStringLiteral("--property=media.role=music")});
    std::vector<float> samples;
    samples.reserve(std::size_t(kRate) * 30 * 2);
    for (int n = 0; n < kRate * 30; ++n) {
      const float x = kAmplitude * float(std::sin(2 * std::numbers::pi * 1000.0 * n / kRate));
      // The same value goes to left and right. At 48 kHz one cycle of 1 kHz is exactly 48 frames.
      samples.insert(samples.end(), {x, x});
    }
    // From a file, so the player never starves while the test is not
    // running the event loop.
    QFile file(dir.filePath(QStringLiteral("sine.raw")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(reinterpret_cast<const char*>(samples.data()), qint64(samples.size() * sizeof(float)));
    // Closing flushes the buffered samples before the player opens the file by name.
    file.close();
    player.setStandardInputFile(file.fileName());
    player.start();
    ASSERT_TRUE(player.waitForStarted(10000));
  }

  // The RMS level (dBFS) recorded from a monitor for `seconds`.
  double monitorLevelDB(const QString& source, double seconds = 1.2) {
    QProcess rec;
    server.prepare(rec, QStringLiteral("parec"),
                   {QStringLiteral("--device=") + source, QStringLiteral("--format=float32le"), QStringLiteral("--rate=48000"),
                    QStringLiteral("--channels=2"), QStringLiteral("--raw"), QStringLiteral("--latency-msec=20")});
    rec.start();
    // A value far below the −120 dB that silence gives, so a recorder that never started cannot
    // pass for a quiet output.
    if (!rec.waitForStarted(10000)) return -999;
    // For 1.2 s this is 57,600 frames × 2 channels × 4 bytes = 460,800 bytes.
    const qint64 wanted = qint64(seconds * kRate) * 2 * qint64(sizeof(float));
    QByteArray bytes;
    QElapsedTimer t;
    t.start();
    // After 20 s the loop gives up, and the level is computed from whatever has arrived.
    while (bytes.size() < wanted && t.elapsed() < 20000) {
      rec.waitForReadyRead(200);
      bytes += rec.readAllStandardOutput();
    }
    rec.kill();
    rec.waitForFinished(5000);
    const auto* s = reinterpret_cast<const float*>(bytes.constData());
    const qsizetype n = bytes.size() / qsizetype(sizeof(float));
    // The loudest 100 ms chunk of the last half: a dropout on a busy machine
    // lowers some chunks, never raises one.
    constexpr qsizetype chunk = kRate / 10 * 2;
    // A floor for the mean square, −120 dB. It keeps the logarithm finite when the recording is
    // silent or shorter than one chunk.
    double best = 1e-12;
    // Skipping the first half leaves out the start of the recording. With 115,200 floats the loop
    // starts at 57,600 and takes six chunks of 9,600. Each spans 100 whole cycles of the sine, so
    // its level does not depend on where it begins.
    for (qsizetype c = n / 2; c + chunk <= n; c += chunk) {
      double sum = 0;
      for (qsizetype i = c; i < c + chunk; ++i) sum += double(s[i]) * s[i];
      best = std::max(best, sum / double(chunk));
    }
    // The factor is 10, not 20, because best is a mean square and was never put through a square
    // root.
    return 10 * std::log10(best);
  }

  static std::optional<AudioObjectID> musicProcess(PulseAudioSystem& pulse) {
    // The query takes shared ownership while the caller only lends a reference, so the deleter
    // does nothing. The pointer must not outlive this call.
    for (const auto& p : CoreAudioQuery(std::shared_ptr<CoreAudio>(&pulse, [](CoreAudio*) {})).audioProcesses())
      if (p.bundleID == QLatin1String("com.apple.Music")) return p.id;
    return std::nullopt;
  }
  bool hasPrivateSink() const {
    const auto sinks = server.pactl({QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("sinks")});
    // A failed pactl call counts as a sink being present, so the tests that expect none cannot
    // pass on a missing answer.
    return !sinks || sinks->contains(PulseAudioSystem::privateSinkPrefix);
  }
};

// The stream starts on the sink that is not the default, which keeps three places apart: where it
// began, the private sink it is moved to, and the default output where the filtered sound appears.
TEST_F(SoundServerFixture, TheMusicStreamIsEqualisedOnTheOutputAndPutBackAfterwards) {
  auto pulse = PulseAudioSystem::connect(server.address());
  ASSERT_TRUE(pulse);
  playSine(QStringLiteral("other"));
  std::optional<AudioObjectID> stream;
  // The predicate also stores the id it finds, and the rest of the test follows the stream by it.
  ASSERT_TRUE(test::waitUntil([&] { return (stream = musicProcess(*pulse)).has_value(); }, 15000));
  EXPECT_EQ(pulse->sinkOfProcess(*stream), QStringLiteral("other"));
  const double before = monitorLevelDB(QStringLiteral("other.monitor"));
  // About −15 dBFS. Checking the untouched sine first shows that the measuring itself is right
  // before a difference is judged.
  EXPECT_NEAR(before, 20 * std::log10(kAmplitude / std::sqrt(2.0)), 0.5);

  ManualClock clock;
  PerAppEQEngine engine(pulse, pulse, clock);
  const AppEQ eq({0, 0, 6, 0, 0}, 1);
  engine.update(true, {{MediaPlayer::music, eq}});
  ASSERT_EQ(engine.status().at(MediaPlayer::music), PerAppEQEngine::Status::active());
  ASSERT_TRUE(test::waitUntil(
      [&] { return pulse->sinkOfProcess(*stream).value_or("").startsWith(PulseAudioSystem::privateSinkPrefix); },
      10000));

  // The default output carries the filtered stream: +6 dB at 1 kHz, less
  // the preamp's half of the boost.
  ASSERT_TRUE(test::waitUntil([&] { return engine.pipeline(MediaPlayer::music)->counters().audible > 10; }, 10000));
  const double after = monitorLevelDB(QStringLiteral("speakers.monitor"), 1.5);
  // Only the difference is compared. With half of the 6 dB taken back by the preamp, about 3 dB
  // remain, so roughly −15 becomes −12 dBFS.
  EXPECT_NEAR(after - before, 6.0 + 20 * std::log10(eq.preampGain()), 0.6);

  // The level meter hears what the output plays.
  AudioLevelMonitor meter(pulse, pulse);
  // The equalizer is still running here, so the meter has to work beside it.
  meter.start();
  ASSERT_TRUE(meter.isActive());
  EXPECT_TRUE(test::waitUntil([&] { return meter.levels()[0] > 0.5f; }, 10000));
  meter.stop();

  engine.update(false, {{MediaPlayer::music, eq}});
  EXPECT_EQ(engine.status().at(MediaPlayer::music), PerAppEQEngine::Status::off());
  EXPECT_TRUE(test::waitUntil([&] { return pulse->sinkOfProcess(*stream) == QStringLiteral("other"); }, 10000));
  // Checked without a wait, so the private sink must already be gone once the stream is seen back
  // on its own.
  EXPECT_FALSE(hasPrivateSink());
}

// A stream taken from the default output, while the user picks another
// default during the equalizer: quitting gives it to the default of now.
TEST_F(SoundServerFixture, QuittingReturnsTheStreamToTheCurrentDefaultOutput) {
  playSine(QStringLiteral("speakers"));
  std::optional<AudioObjectID> stream;
  {
    // The end of this scope stands for quitting. Locals go in reverse order: the engine first,
    // while its clock and the backend still exist, then those two.
    auto pulse = PulseAudioSystem::connect(server.address());
    ASSERT_TRUE(pulse);
    ASSERT_TRUE(test::waitUntil([&] { return (stream = musicProcess(*pulse)).has_value(); }, 15000));
    ManualClock clock;
    PerAppEQEngine engine(pulse, pulse, clock);
    engine.update(true, {{MediaPlayer::music, AppEQ({0, 0, 6, 0, 0}, 1)}});
    ASSERT_TRUE(test::waitUntil(
        [&] { return pulse->sinkOfProcess(*stream).value_or("").startsWith(PulseAudioSystem::privateSinkPrefix); },
        10000));
    ASSERT_TRUE(server.pactl({QStringLiteral("set-default-sink"), QStringLiteral("other")}));
    pulse->sync();
  }  // quit
  auto next = PulseAudioSystem::connect(server.address());
  ASSERT_TRUE(next);
  // The id came from the earlier connection, so it must name the same stream on a new one.
  EXPECT_EQ(next->sinkOfProcess(*stream), QStringLiteral("other"));
  EXPECT_FALSE(hasPrivateSink());
}

// No engine is created here, and the checks after the second connect do not wait, so connecting
// alone has to find the leftover sink, move its stream home and remove it.
TEST_F(SoundServerFixture, StreamsLeftReroutedByACrashAreRestoredAtTheNextStart) {
  playSine(QStringLiteral("other"));
  std::optional<AudioObjectID> stream;
  {
    auto first = PulseAudioSystem::connect(server.address());
    ASSERT_TRUE(first);
    ASSERT_TRUE(test::waitUntil([&] { return (stream = musicProcess(*first)).has_value(); }, 15000));
    // What a run that crashed leaves: its null sink, the stream moved there.
    ASSERT_TRUE(server.pactl({QStringLiteral("load-module"), QStringLiteral("module-null-sink"),
                              QStringLiteral("sink_name=zazur_eq_leftover"),
                              QStringLiteral("sink_properties=zazur.restore_sink=other")}));
    // pactl wants the server's own index of the stream, which is the low 16 bits of the object id.
    ASSERT_TRUE(server.pactl({QStringLiteral("move-sink-input"), QString::number(*stream & 0xFFFF),
                              QStringLiteral("zazur_eq_leftover")}));
    // The first connection has to see the move before it closes, otherwise the next start might
    // find nothing to repair.
    ASSERT_TRUE(test::waitUntil([&] { return first->sinkOfProcess(*stream) == QStringLiteral("zazur_eq_leftover"); }, 10000));
  }
  auto next = PulseAudioSystem::connect(server.address());
  ASSERT_TRUE(next);
  // The default is the other sink, speakers, so merely falling back to the default would fail. The
  // target is the one named in the leftover sink's property.
  EXPECT_EQ(next->sinkOfProcess(*stream), QStringLiteral("other"));
  EXPECT_FALSE(hasPrivateSink());
}

TEST_F(SoundServerFixture, OutputDevicesAndVolumeAreTheServersSinks) {
  auto pulse = PulseAudioSystem::connect(server.address());
  ASSERT_TRUE(pulse);
  CoreAudioOutput output(pulse);
  const auto devices = output.outputDevices();
  ASSERT_EQ(devices.size(), 2u);
  EXPECT_EQ(devices[0].name, "speakers");
  EXPECT_TRUE(devices[0].isDefault);
  EXPECT_FALSE(devices[1].isDefault);
  const auto speakers = CoreAudioQuery(pulse).outputDevice(devices[0].id);
  ASSERT_TRUE(speakers);
  EXPECT_EQ(speakers->uid, "speakers");
  EXPECT_EQ(speakers->sampleRate, 48000);
  EXPECT_FALSE(speakers->isAggregate);

  int heard = 0;
  // The counter is declared before the subscription and so outlives it, as the callback writes to
  // it by reference.
  Subscription listener = pulse->addPropertyListener(devices[0].id, CoreAudioOutput::volumeAddress, {}, [&] { ++heard; });
  ASSERT_TRUE(output.write(0.25f, CoreAudioOutput::volumeAddress, devices[0].id));
  // Done means the server has it: another client reads it at once.
  const auto volume = server.pactl({QStringLiteral("get-sink-volume"), QStringLiteral("speakers")});
  ASSERT_TRUE(volume);
  EXPECT_TRUE(volume->contains("25%")) << volume->toStdString();
  EXPECT_TRUE(test::waitUntil([&] {
    return std::fabs(output.read<float>(CoreAudioOutput::volumeAddress, devices[0].id).value_or(0) - 0.25f) < 0.01f;
  }));
  EXPECT_TRUE(test::waitUntil([&] { return heard > 0; }));
  ASSERT_TRUE(output.write(std::uint32_t(1), CoreAudioOutput::muteAddress, devices[0].id));
  EXPECT_TRUE(test::waitUntil(
      [&] { return output.read<std::uint32_t>(CoreAudioOutput::muteAddress, devices[0].id) == std::uint32_t(1); }));

  // Choosing another default output is seen by the system object's readers.
  ASSERT_TRUE(server.pactl({QStringLiteral("set-default-sink"), QStringLiteral("other")}));
  EXPECT_TRUE(test::waitUntil([&] { return output.defaultOutputDevice() == devices[1].id; }));
}

// The server restarts under the application: the outputs vanish, come back
// once it answers again, and reading and writing work as before.
TEST_F(SoundServerFixture, TheBackendReconnectsWhenTheServerRestarts) {
  auto pulse = PulseAudioSystem::connect(server.address());
  ASSERT_TRUE(pulse);
  CoreAudioOutput output(pulse);
  ASSERT_EQ(output.outputDevices().size(), 2u);
  ASSERT_TRUE(server.restart()) << server.why().toStdString();
  // The list can be empty while the server is away, so its size is tested before the first entry
  // is read.
  ASSERT_TRUE(test::waitUntil([&] {
    const auto devices = output.outputDevices();
    return devices.size() == 2 && devices[0].isDefault && devices[0].name == "speakers";
  }, 20000));
  // Looked up again after the restart instead of reusing an id from before it.
  const auto speakers = output.outputDevices()[0].id;
  // The volume is first changed from outside and read through the backend, then written through
  // the backend and read from outside, so both directions are proven after the reconnect.
  ASSERT_TRUE(server.pactl({QStringLiteral("set-sink-volume"), QStringLiteral("speakers"), QStringLiteral("40%")}));
  EXPECT_TRUE(test::waitUntil([&] {
    return std::fabs(output.read<float>(CoreAudioOutput::volumeAddress, speakers).value_or(0) - 0.4f) < 0.01f;
  }));
  ASSERT_TRUE(output.write(0.3f, CoreAudioOutput::volumeAddress, speakers));
  const auto volume = server.pactl({QStringLiteral("get-sink-volume"), QStringLiteral("speakers")});
  ASSERT_TRUE(volume);
  EXPECT_TRUE(volume->contains("30%")) << volume->toStdString();
}

}  // namespace
