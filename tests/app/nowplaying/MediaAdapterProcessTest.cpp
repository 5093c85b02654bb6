/*
 * Runs real child processes from a test script that is steered by files in the framework folder:
 * Bundle::write() sets what it streams and how it behaves, and lines() reads what it logged. The
 * tests cover the stream, its relaunches, leftover processes, line splitting, single commands and
 * the signature check. Processes live in real time while relaunch delays follow the manual clock.
 * A test therefore waits until a timer is pending and only then advances the clock; advancing
 * earlier would miss it.
 */
#include "Zazur/nowplaying/MediaAdapterProcess.h"

#include "platform/CodeSignature.h"
#include "support/LogCapture.h"
#include "support/TempHome.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace zazur {
// Hands bytes to receive() on the adapter's own queue and waits for the end, so the readings can
// be checked as soon as the call returns.
struct MediaAdapterProcessProbe {
  static void receive(MediaAdapterProcess& p, const QByteArray& chunk) {
    p.syncOnQueue([&] { p.receive(chunk); });
  }
};
}  // namespace zazur

using namespace zazur;

namespace {

// One complete message without its line end. A caller adds the newline, and until then the adapter
// only buffers it.
const QString kFull = QStringLiteral(
    R"({"type":"data","payload":{"title":"Song","bundleIdentifier":"org.example.player","playing":true}})");

// A bundle with our stand-in script and a framework folder holding its
// control files.
struct Bundle {
  QTemporaryDir dir;
  QString root = dir.path();
  QString script = root + QStringLiteral("/Resources/mediaremote-adapter.pl");
  QString framework = root + QStringLiteral("/PrivateFrameworks/MediaRemoteAdapter.framework");

  Bundle() {
    QDir().mkpath(root + QStringLiteral("/Resources"));
    QDir().mkpath(framework);
    QFile::copy(QStringLiteral(ZAZUR_TEST_DATA_DIR "/mediaadapter/mediaremote-adapter.pl"), script);
    // The modes are set outright, so they do not depend on the umask: a script writable by its
    // group would fail the signature check.
    for (const QString& d : {root, root + QStringLiteral("/Resources"), root + QStringLiteral("/PrivateFrameworks"), framework})
      QFile::setPermissions(d, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup |
                                   QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther);
    QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
  }
  MediaAdapterProcess::Paths paths() const { return {script, framework}; }
  void write(const QString& name, const QByteArray& content) const {
    QFile f(framework + QLatin1Char('/') + name);
    // ASSERT_TRUE leaves only this helper, which must return void for it; the calling test goes on
    // after a failure.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(content);
  }
  QStringList lines(const QString& name) const {
    QFile f(framework + QLatin1Char('/') + name);
    if (!f.open(QIODevice::ReadOnly)) return {};
    QStringList out = QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    return out;
  }
};

// Keeps what the two callbacks deliver. An empty reading marks the end of a stream that will be
// tried again, and absent() counts those.
struct Recorder {
  std::vector<std::optional<MediaAdapterReading>> readings;
  int giveUps = 0;
  int absent() const {
    return int(std::count_if(readings.begin(), readings.end(), [](const auto& r) { return !r.has_value(); }));
  }
};

}  // namespace

TEST(MediaAdapterProcess, StreamsReadingsWithTheExactCommandLineAndEnvironment) {
  test::LogCapture logs;
  Bundle b;
  // Three lines: a full message, one that is not JSON, and a difference that carries only the
  // playing state.
  b.write(QStringLiteral("stream.jsonl"),
          (kFull + QStringLiteral("\nnot json\n") +
           QStringLiteral(R"({"type":"data","diff":true,"payload":{"playing":false}})") + QStringLiteral("\n"))
              .toUtf8());
  ManualClock clock;
  Recorder rec;
  MediaAdapterProcess adapter(b.paths(), clock, false);
  adapter.start([&](std::optional<MediaAdapterReading> r) { rec.readings.push_back(std::move(r)); }, [&] { ++rec.giveUps; });
  ASSERT_TRUE(test::waitUntil([&] { return rec.readings.size() >= 2; }));
  // Exactly two, as the middle line gives no reading and does not end the stream.
  ASSERT_EQ(rec.readings.size(), 2u);
  EXPECT_TRUE(rec.readings[0]->isPlaying);
  EXPECT_FALSE(rec.readings[1]->isPlaying);
  // The difference has no title, so it must have been merged into the reading before it.
  EXPECT_EQ(rec.readings[1]->title, QStringLiteral("Song"));
  // Compares the whole line, so a changed option or a different logged environment value fails
  // here.
  EXPECT_EQ(b.lines(QStringLiteral("launches.log")),
            QStringList{QStringLiteral("--micros --debounce=50 | /usr/bin:/bin en_US.UTF-8 2")});
  ASSERT_TRUE(adapter.streamPid().has_value());
  EXPECT_TRUE(logs.messages(QStringLiteral("MediaAdapter")).contains(QStringLiteral("Adapter stream started")));

  adapter.stop();
  QCoreApplication::processEvents();
  // Leaves time for a late notice of the process's end. Taken for a failure, it would leave a
  // relaunch timer pending on the clock.
  test::waitUntil([] { return false; }, 30);
  EXPECT_EQ(clock.pendingCount(), 0u) << "a stop is neither counted nor relaunched";
  for (const QString& m : logs.messages(QStringLiteral("MediaAdapter")))
    EXPECT_FALSE(m.startsWith(QStringLiteral("Adapter stream ended"))) << m.toStdString();
}

TEST(MediaAdapterProcess, RestartsAfter1_3_10SecondsThenGivesUp) {
  test::LogCapture logs;
  Bundle b;
  b.write(QStringLiteral("stream.jsonl"), (kFull + QLatin1Char('\n')).toUtf8());
  // The script now ends by itself after streaming, and each such end counts as a failure.
  b.write(QStringLiteral("behaviour"), "exit");
  ManualClock clock;
  Recorder rec;
  MediaAdapterProcess adapter(b.paths(), clock, false);
  adapter.start([&](std::optional<MediaAdapterReading> r) { rec.readings.push_back(std::move(r)); }, [&] { ++rec.giveUps; });

  for (double delay : {1.0, 3.0, 10.0}) {
    ASSERT_TRUE(test::waitUntil([&] { return clock.pendingCount() == 1; }));
    // Stops just short of the delay; the last 0.01 s below then brings the relaunch.
    clock.advance(delay - 0.01);
    // After n ends there have been n launches and n empty readings, so one launch too early would
    // make the two differ.
    EXPECT_EQ(b.lines(QStringLiteral("launches.log")).size(), int(rec.absent())) << "not relaunched early";
    clock.advance(0.01);
  }
  ASSERT_TRUE(test::waitUntil([&] { return rec.giveUps == 1; }));
  // The first start and three relaunches.
  EXPECT_EQ(b.lines(QStringLiteral("launches.log")).size(), 4);
  // The fourth end calls the give-up callback instead of reporting an empty reading.
  EXPECT_EQ(rec.absent(), 3) << "no absent reading after the fourth end";
  EXPECT_EQ(clock.pendingCount(), 0u);
  EXPECT_EQ(logs.messages(QStringLiteral("MediaAdapter")).count(QStringLiteral("Adapter given up after 3 restarts")), 1);
  EXPECT_EQ(logs.messages(QStringLiteral("MediaAdapter")).count(QStringLiteral("Adapter stream ended with 3")), 4);
}

TEST(MediaAdapterProcess, AStreamThatRanLongSetsTheCounterBack) {
  Bundle b;
  b.write(QStringLiteral("behaviour"), "exit");
  ManualClock clock;
  Recorder rec;
  MediaAdapterProcess adapter(b.paths(), clock, false);
  adapter.start([&](std::optional<MediaAdapterReading> r) { rec.readings.push_back(std::move(r)); }, [&] { ++rec.giveUps; });
  ASSERT_TRUE(test::waitUntil([&] { return clock.pendingCount() == 1; }));
  clock.advance(1);
  // The relaunched stream has ended too, so the counter is at 2 and the 3 s delay is running.
  ASSERT_TRUE(test::waitUntil([&] { return adapter.failures() == 2 && clock.pendingCount() == 1; }));
  // Written before the timer fires, since the next launch is the one that has to stay alive.
  b.write(QStringLiteral("behaviour"), "stay");
  clock.advance(3);
  ASSERT_TRUE(test::waitUntil([&] { return adapter.streamPid().has_value(); }));
  // The adapter measures how long a stream ran by this clock, so to it the process has now lived
  // for 45 s.
  clock.advance(45);
  QProcess::execute(QStringLiteral("kill"), {QString::number(*adapter.streamPid())});
  ASSERT_TRUE(test::waitUntil([&] { return clock.pendingCount() == 1 && !adapter.streamPid(); }));
  // The long run set the counter to 0 and this end made it 1; without that it would stand at 3.
  EXPECT_EQ(adapter.failures(), 1);
  // The delay is back at its first step as well: 1 s is enough, where a third failure would wait
  // for 10.
  clock.advance(1);
  ASSERT_TRUE(test::waitUntil([&] { return adapter.streamPid().has_value(); }));
  adapter.stop();
}

TEST(MediaAdapterProcess, StartEndsOnlyExactLeftoverCopiesOfOurStream) {
  Bundle b;
  ManualClock clock;
  MediaAdapterProcess adapter(b.paths(), clock, false);
  // The same program and arguments the adapter uses for its own stream, which makes the process
  // started from them a true leftover.
  const QStringList line = adapter.streamCommandLine();

  QProcess orphan;
  orphan.start(line.front(), line.mid(1));
  ASSERT_TRUE(orphan.waitForStarted());
  QProcess decoy;  // its arguments mention the script, but it is not our stream
  decoy.start(QStringLiteral("/usr/bin/perl"), {QStringLiteral("-e"), QStringLiteral("sleep 30"), b.script, b.framework,
                                                QStringLiteral("stream")});
  ASSERT_TRUE(decoy.waitForStarted());
  // Only the orphan runs the script and logs a launch, as the decoy just sleeps. One line
  // therefore means the orphan is fully up.
  ASSERT_TRUE(test::waitUntil([&] { return b.lines(QStringLiteral("launches.log")).size() == 1; }));

  adapter.start([](auto) {}, [] {});
  ASSERT_TRUE(test::waitUntil([&] { return orphan.state() == QProcess::NotRunning; }));
  ASSERT_TRUE(test::waitUntil([&] { return adapter.streamPid().has_value(); }));
  test::waitUntil([] { return false; }, 50);
  // Mentioning the script's path is not enough to be ended; the whole command line has to match.
  EXPECT_EQ(decoy.state(), QProcess::Running);
  // The leftover was ended and replaced, not taken over.
  EXPECT_NE(*adapter.streamPid(), orphan.processId());
  decoy.kill();
  decoy.waitForFinished();
  adapter.stop();
}

TEST(MediaAdapterProcess, LinesAreSplitBufferedDecodedAndCapped) {
  Bundle b;
  ManualClock clock;
  MediaAdapterProcess adapter(b.paths(), clock, false);
  Recorder rec;
  // Start once for the callbacks, then feed output by hand.
  adapter.start([&](std::optional<MediaAdapterReading> r) { rec.readings.push_back(std::move(r)); }, [] {});
  ASSERT_TRUE(test::waitUntil([&] { return adapter.streamPid().has_value(); }));
  // Ends the real process so that its output cannot mix with the bytes fed by hand; the callbacks
  // stay in place.
  adapter.stop();

  const QByteArray full = kFull.toUtf8();
  // 20 bytes without a newline are only a beginning, so nothing is reported yet.
  MediaAdapterProcessProbe::receive(adapter, full.left(20));
  EXPECT_TRUE(rec.readings.empty());
  MediaAdapterProcessProbe::receive(adapter, QByteArray());
  // Completes the first message, then brings an empty line, a second message ending in CR LF, a
  // line that is not JSON and 5 bytes of another. That makes two readings, with the 5 bytes left
  // in the buffer.
  MediaAdapterProcessProbe::receive(adapter, full.mid(20) + "\n\n" + full + "\r\n" + "junk\n" + full.left(5));
  EXPECT_EQ(rec.readings.size(), 2u);

  // The leading newline closes the 5 bytes left over, which do not parse and give nothing. The two
  // bad bytes have a literal of their own, because a raw string would keep the backslashes as
  // text.
  QByteArray invalid = QByteArray("\n") + R"({"type":"data","payload":{"title":"A)" + QByteArray("\xff\xfe") +
                       R"(B","bundleIdentifier":"x"}})" + "\n";
  MediaAdapterProcessProbe::receive(adapter, invalid);
  ASSERT_EQ(rec.readings.size(), 3u);
  // Each byte that is not valid UTF-8 becomes one replacement character, and the message is still
  // read.
  EXPECT_EQ(rec.readings.back()->title, QStringLiteral("A\uFFFD\uFFFDB"));

  // An endless line is dropped as a whole; the next line is read again.
  test::LogCapture logs;
  MediaAdapterProcessProbe::receive(adapter, QByteArray(MediaAdapterProcess::maxLineBytes + 1, 'x'));
  // The y's still belong to the oversized line, so they are dropped up to the newline. Reading
  // starts again with the message after it.
  MediaAdapterProcessProbe::receive(adapter, QByteArray(1000, 'y') + "\n" + full + "\n");
  EXPECT_EQ(rec.readings.size(), 4u);
  // One message for the whole line, though it came in two chunks.
  EXPECT_EQ(logs.messages(QStringLiteral("MediaAdapter")).size(), 1);
}

TEST(MediaAdapterProcess, CommandsRunWaitedForLoggedAndTimedOut) {
  test::LogCapture logs;
  Bundle b;
  ManualClock clock;
  MediaAdapterProcess adapter(b.paths(), clock, false);
  // run() returns only when the command has ended, so its log can be read straight away.
  adapter.run({QStringLiteral("send"), QStringLiteral("2")});
  adapter.run({QStringLiteral("seek"), QStringLiteral("12345679")});
  EXPECT_EQ(b.lines(QStringLiteral("commands.log")), (QStringList{"send 2", "seek 12345679"}));
  EXPECT_TRUE(logs.messages(QStringLiteral("MediaAdapter")).isEmpty());

  b.write(QStringLiteral("command-status"), "1");
  adapter.run({QStringLiteral("send"), QStringLiteral("4")});
  // The log line names the command and its exit status but leaves out its argument.
  EXPECT_EQ(logs.messages(QStringLiteral("MediaAdapter")), QStringList{QStringLiteral("Adapter command send ended with 1")});

  b.write(QStringLiteral("command-status"), "0");
  b.write(QStringLiteral("command-sleep"), "5");
  adapter.setCommandTimeout(200);
  QElapsedTimer t;
  t.start();
  adapter.run({QStringLiteral("send"), QStringLiteral("5")});
  // The script would sleep for 5 s. The bound lies well above the 200 ms limit for slow machines,
  // yet below the full sleep.
  EXPECT_LT(t.elapsed(), 3000);
  EXPECT_TRUE(logs.messages(QStringLiteral("MediaAdapter")).contains(QStringLiteral("Adapter command send timed out")));
}

TEST(MediaAdapterProcess, BundledPathsNeedAValidSignature) {
  test::LogCapture logs;
  Bundle b;
  EXPECT_FALSE(MediaAdapterProcess::Paths::bundled(b.root + QStringLiteral("/missing")));
  // Unsigned: refused, with the log line.
  EXPECT_FALSE(MediaAdapterProcess::Paths::bundled(b.root));
  // A single message, so the missing folder above was refused without one.
  EXPECT_EQ(logs.messages(QStringLiteral("MediaAdapter")),
            QStringList{QStringLiteral("App signature check failed (-67062); not running the adapter")});

  ASSERT_TRUE(platform::CodeSignature::writeManifest(b.root));
  // Sets the modes of the manifest and its folder outright too, so the check does not hang on the
  // umask.
  QFile::setPermissions(platform::CodeSignature::manifestPath(b.root), QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup);
  QFile::setPermissions(b.root + QStringLiteral("/_CodeSignature"),
                        QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup | QFile::ExeGroup);
  auto paths = MediaAdapterProcess::Paths::bundled(b.root);
  ASSERT_TRUE(paths);
  EXPECT_EQ(paths->script, QFileInfo(b.script).absoluteFilePath());
  EXPECT_EQ(paths->framework, QFileInfo(b.framework).absoluteFilePath());

  // A file added to the framework, a changed script, a writable script.
  b.write(QStringLiteral("extra"), "x");
  EXPECT_EQ(platform::CodeSignature::checkValidity(b.root), platform::CodeSignature::resourceAdded);
  QFile::remove(b.framework + QStringLiteral("/extra"));
  // Valid again once the extra file is gone, so each result below has a single cause.
  EXPECT_EQ(platform::CodeSignature::checkValidity(b.root), platform::CodeSignature::valid);
  // The content is unchanged; the group's write permission alone is enough to refuse it.
  QFile::setPermissions(b.script, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::WriteGroup);
  EXPECT_EQ(platform::CodeSignature::checkValidity(b.root), platform::CodeSignature::writableResource);
  // Takes that permission back, so that the next result comes from the changed content.
  QFile::setPermissions(b.script, QFile::ReadOwner | QFile::WriteOwner);
  {
    // The block closes the file, which writes the added line to disk before the check reads it.
    QFile f(b.script);
    ASSERT_TRUE(f.open(QIODevice::Append));
    f.write("# changed\n");
  }
  EXPECT_EQ(platform::CodeSignature::checkValidity(b.root), platform::CodeSignature::resourceModified);
  EXPECT_FALSE(MediaAdapterProcess::Paths::bundled(b.root));
}

TEST(MediaAdapterProcess, AStopDuringTheWaitCancelsTheRelaunchAndAStartKeepsTheCounter) {
  Bundle b;
  b.write(QStringLiteral("behaviour"), "exit");
  ManualClock clock;
  Recorder rec;
  MediaAdapterProcess adapter(b.paths(), clock, false);
  adapter.start([&](std::optional<MediaAdapterReading> r) { rec.readings.push_back(std::move(r)); }, [&] { ++rec.giveUps; });
  // The first stream has ended and its relaunch is due after 1 s.
  ASSERT_TRUE(test::waitUntil([&] { return adapter.failures() == 1; }));
  adapter.stop();
  // Well past that second, so a timer still alive would have launched the script again.
  clock.advance(5);
  test::waitUntil([] { return false; }, 50);
  EXPECT_EQ(b.lines(QStringLiteral("launches.log")).size(), 1);

  adapter.start([&](std::optional<MediaAdapterReading> r) { rec.readings.push_back(std::move(r)); }, [&] { ++rec.giveUps; });
  // Counts on from 1 to 2: neither stop() nor start() sets the counter back, as only a long run
  // does.
  ASSERT_TRUE(test::waitUntil([&] { return adapter.failures() == 2; }));
  EXPECT_EQ(b.lines(QStringLiteral("launches.log")).size(), 2);
  adapter.stop();
}
