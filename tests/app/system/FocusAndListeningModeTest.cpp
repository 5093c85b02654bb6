/*
 * Tests two monitors that turn outside state into overlay events: one polls JSON files for the
 * active focus mode, the other reads headphone mode changes from a streaming child process. The
 * focus tests write real files in a temporary home and drive polls with a ManualClock. The
 * listening tests replace the log program with a shell script fed through a FIFO, and simulate
 * headsets connecting. In both, events land in a vector through sink(), so silence can be checked
 * as well as the events themselves.
 */
#include "Zazur/system/FocusMonitor.h"
#include "Zazur/system/ListeningModeMonitor.h"

#include "support/TempHome.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <QPointer>
#include <QProcess>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace zazur;
using namespace zazur::platform;

namespace {

// Writes the two database files and collects events. A test creates its own monitor as a local, so
// it is destroyed before the clock and the events vector it refers to.
class FocusFixture : public ::testing::Test {
 protected:
  void SetUp() override { QDir().mkpath(dir()); }
  QString dir() const { return home.home() + "/Library/DoNotDisturb/DB"; }
  void writeAssertions(const QByteArray& json) { write("Assertions.json", json); }
  void writeConfigurations(const QByteArray& json) { write("ModeConfigurations.json", json); }
  void write(const QString& name, const QByteArray& bytes) {
    // Truncating matters: a shorter document written over a longer one would otherwise leave a
    // tail of old JSON.
    QFile f(dir() + "/" + name);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
  }
  // Smallest assertions document that counts as an active focus; the identifier is the key looked
  // up in the mode configurations.
  static QByteArray focusOn(const QString& id) {
    return QStringLiteral(R"({"data":[{"storeAssertionRecords":[{"assertionDetails":{"assertionDetailsModeIdentifier":"%1"}}]}]})")
        .arg(id)
        .toUtf8();
  }
  // One poll, with its result delivered on the main thread.
  void poll(FocusMonitor& m, double seconds = FocusMonitor::pollInterval) {
    // The order is needed: advancing makes the poll due, waiting lets its file reading finish, and
    // processing events delivers the result to the monitor. Checking earlier would see the old
    // state.
    clock.advance(seconds);
    m.waitForPendingPolls();
    for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
  }
  test::TempHome home;
  ManualClock clock;
  std::vector<OverlayEvent> events;
  OverlayEventSource::Callback sink() {
    return [this](const OverlayEvent& e) { events.push_back(e); };
  }
};

}  // namespace

TEST_F(FocusFixture, FirstReadingIsSilentAndChangesRaiseOneEventEach) {
  // The mode "bare" has an identifier but no name, for the case where focus is on and nothing can
  // be shown as its title.
  writeConfigurations(R"({"data":[{"modeConfigurations":{
      "work":{"mode":{"name":"Trabalho"}}, "sleep":{"mode":{"name":"Dormir"}}, "bare":{}}}]})");
  writeAssertions(focusOn("work"));
  FocusMonitor monitor(clock);
  EXPECT_EQ(monitor.databaseDirectory(), dir());
  monitor.start(sink());
  // Zero seconds pass, so this collects the reading that start() itself asks for. It sets the
  // baseline and raises nothing, although a focus is on.
  poll(monitor, 0);
  EXPECT_TRUE(monitor.isFocusActive());
  EXPECT_EQ(monitor.activeModeName(), QStringLiteral("Trabalho"));
  EXPECT_TRUE(events.empty());

  poll(monitor);  // unchanged
  writeAssertions(focusOn("sleep"));
  poll(monitor);
  writeAssertions(focusOn("bare"));
  poll(monitor);
  writeAssertions(R"({"data":[]})");
  poll(monitor);
  // Four polls but three events, as the first found nothing changed. Going from one mode to
  // another gives a single "on" event, with no "off" between.
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[0], OverlayEvent(OverlayEvent::Focus{true, QStringLiteral("Dormir")}));
  EXPECT_EQ(events[1], OverlayEvent(OverlayEvent::Focus{true, std::nullopt}));
  EXPECT_EQ(events[2], OverlayEvent(OverlayEvent::Focus{false, std::nullopt}));
  EXPECT_FALSE(monitor.isFocusActive());

  // A renamed mode with the same identifier changes nothing.
  writeAssertions(focusOn("work"));
  poll(monitor);
  writeConfigurations(R"({"data":[{"modeConfigurations":{"work":{"mode":{"name":"Escritório"}}}}]})");
  poll(monitor);
  // The fourth event is "work" coming on again. Changes are detected by identifier, so the rename
  // adds no fifth and the name resolved earlier is kept.
  EXPECT_EQ(events.size(), 4u);
  EXPECT_EQ(monitor.activeModeName(), QStringLiteral("Trabalho"));
}

TEST_F(FocusFixture, HalfWrittenFileRaisesNoFalseOffAndOn) {
  writeAssertions(focusOn("work"));
  FocusMonitor monitor(clock);
  monitor.start(sink());
  poll(monitor, 0);
  ASSERT_TRUE(monitor.isFocusActive());
  // Truncated JSON and an empty file both count as no reading, so the last known state stands.
  // That differs from a valid document with an empty data list, which means focus is off.
  writeAssertions(focusOn("work").left(40));  // caught while being rewritten
  poll(monitor);
  writeAssertions("");
  poll(monitor);
  writeAssertions(focusOn("work"));
  poll(monitor);
  EXPECT_TRUE(events.empty());
  EXPECT_TRUE(monitor.isFocusActive());
}

// Only regular files are read: a FIFO neither blocks the poll nor the
// shutdown, and a link to an endless device is not read at all.
TEST_F(FocusFixture, OnlyRegularFilesAreRead) {
  writeAssertions(focusOn("work"));
  FocusMonitor monitor(clock);
  monitor.start(sink());
  poll(monitor, 0);
  ASSERT_TRUE(monitor.isFocusActive());
  const QString path = dir() + "/Assertions.json";
  ASSERT_TRUE(QFile::remove(path));
  // Opening a FIFO for reading normally blocks until a writer appears. None does here, so a
  // monitor that opened it that way would hang the wait inside poll().
  ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
  poll(monitor);
  ASSERT_TRUE(QFile::remove(path));
  // Reading /dev/zero never reaches an end, so the type of the link's target has to be checked,
  // not just the name.
  ASSERT_TRUE(QFile::link("/dev/zero", path));
  poll(monitor);
  EXPECT_TRUE(events.empty());
  EXPECT_TRUE(monitor.isFocusActive());
}

TEST_F(FocusFixture, UnreadableFolderStaysSilent) {
  FocusMonitor monitor(clock, home.home() + "/elsewhere");
  monitor.start(sink());
  // The first round takes the initial reading and the later ones advance 2 s each, so a missing
  // folder is tried repeatedly, not just at the start.
  for (int i = 0; i < 3; ++i) poll(monitor, i ? 2 : 0);
  EXPECT_TRUE(events.empty());
  EXPECT_FALSE(monitor.isFocusActive());
}

TEST_F(FocusFixture, RestartAnnouncesAChangeMadeWhileStopped) {
  writeAssertions(R"({"data":[]})");
  FocusMonitor monitor(clock);
  monitor.start(sink());
  poll(monitor, 0);
  monitor.stop();
  writeAssertions(focusOn("work"));
  // While stopped, even a full interval on the clock reads nothing.
  poll(monitor);
  EXPECT_TRUE(events.empty());
  // The state from before stop() is kept as the baseline, so this first reading is compared with
  // it and is not silent like the first one of a new monitor.
  monitor.start(sink());
  poll(monitor, 0);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_TRUE(events[0].as<OverlayEvent::Focus>()->isActive);
}

namespace {

// A stand-in for the log program: streams whatever is written to the feed
// FIFO, and ends when the feed is closed or the process is killed.
class ListeningFixture : public ::testing::Test {
 protected:
  // Everything the child needs has to exist before the monitor can start it: the script, its
  // execute permission, the FIFO and the environment variable it inherits.
  void SetUp() override {
    ASSERT_TRUE(temp.isValid());
    script = temp.filePath("log");
    QFile f(script);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // exec replaces the shell with cat, so the process id the monitor reports is the one holding
    // the feed, and killing it leaves no orphan. A first argument other than "stream" exits with
    // 2.
    f.write("#!/bin/sh\n[ \"$1\" = stream ] || exit 2\nexec cat \"$ZAZUR_TEST_LOG_FEED\"\n");
    // Closing flushes the script and gives up the write handle; a file still open for writing may
    // be refused for execution.
    f.close();
    f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    feed = temp.filePath("feed");
    ASSERT_EQ(::mkfifo(QFile::encodeName(feed).constData(), 0600), 0);
    qputenv("ZAZUR_TEST_LOG_FEED", QFile::encodeName(feed));
    bt = std::make_shared<SimulatedBluetooth>();
    monitor = std::make_unique<ListeningModeMonitor>(bt, clock, script);
  }
  // The monitor goes first, so closing the writer cannot look to it like a stream that ended by
  // itself. The writer is still -1 in tests that never opened the feed.
  void TearDown() override {
    monitor.reset();
    if (writer >= 0) ::close(writer);
  }
  void openFeed() {
    // This open blocks until the other end is opened for reading, so call it only once the stream
    // is running.
    writer = ::open(QFile::encodeName(feed).constData(), O_WRONLY);
    ASSERT_GE(writer, 0);
  }
  void send(const QByteArray& bytes) { ASSERT_EQ(::write(writer, bytes.constData(), bytes.size()), bytes.size()); }
  bool waitForEvents(std::size_t n) {
    return test::waitUntil([&] { return events.size() >= n; });
  }
  // Returns only after the monitor has noticed the death, so the restart delay is already counting
  // when the test advances the clock.
  void killStream() {
    const auto pid = monitor->streamProcessId();
    ASSERT_GT(pid, 0);
    ::kill(pid_t(pid), SIGKILL);
    ASSERT_TRUE(test::waitUntil([&] { return !monitor->isStreamRunning(); }));
  }
  std::shared_ptr<SimulatedBluetoothDevice> headset(const QString& address) {
    return bt->addDevice(QStringLiteral("AirPods Pro de Ana"), address);
  }

  QTemporaryDir temp;
  QString script, feed;
  int writer = -1;
  ManualClock clock;
  std::shared_ptr<SimulatedBluetooth> bt;
  std::unique_ptr<ListeningModeMonitor> monitor;
  std::vector<OverlayEvent> events;
  OverlayEventSource::Callback sink() {
    return [this](const OverlayEvent& e) { events.push_back(e); };
  }
};

}  // namespace

TEST_F(ListeningFixture, StreamFollowsTheSwitchAndTheHeadsets) {
  // The stream needs three things at once: a started monitor, the switch on, and at least one
  // connected headset. The steps below take them away in turn.
  monitor->start(sink());
  auto a = headset("a");
  bt->connect(a);
  EXPECT_FALSE(monitor->isStreamRunning());  // switched off
  monitor->setEnabled(true);
  EXPECT_TRUE(monitor->isStreamRunning());
  monitor->setEnabled(false);
  EXPECT_FALSE(monitor->isStreamRunning());
  monitor->setEnabled(true);
  auto b = headset("b");
  bt->connect(b);
  bt->disconnect(a);
  EXPECT_TRUE(monitor->isStreamRunning());  // one of two left
  bt->disconnect(b);
  EXPECT_FALSE(monitor->isStreamRunning());
  monitor->stop();
  // After stop() the switch is still on, but a new connection no longer starts anything.
  bt->connect(a);
  EXPECT_FALSE(monitor->isStreamRunning());
}

// A stopped stream still ending when the monitor goes is deleted with it,
// without help from the event loop.
TEST_F(ListeningFixture, StoppedStreamGoesWithTheMonitor) {
  monitor->setEnabled(true);
  monitor->start(sink());
  bt->connect(headset("a"));
  ASSERT_TRUE(monitor->isStreamRunning());
  const auto processes = monitor->findChildren<QProcess*>();
  ASSERT_EQ(processes.size(), 1);
  // QPointer turns null when the process object is deleted. No events are processed after the
  // reset, so a deferred deletion would not pass.
  QPointer<QProcess> task = processes.front();
  monitor->setEnabled(false);
  ASSERT_FALSE(monitor->isStreamRunning());
  monitor.reset();
  EXPECT_TRUE(task.isNull());
}

TEST_F(ListeningFixture, ModesAfterTheConnectionWindowAreAnnouncedOnce) {
  monitor->setEnabled(true);
  monitor->start(sink());
  bt->connect(headset("a"));
  ASSERT_TRUE(monitor->isStreamRunning());
  openFeed();
  // A mode reported just after connecting is remembered but not announced. Waiting on the tracker
  // proves the line was read before the clock moves past the window.
  send("12:00:01 bluetoothd ListeningMode value 2\n");  // inside the window
  ASSERT_TRUE(test::waitUntil([&] { return monitor->tracker().last == ListeningMode::noiseCancellation; }));
  clock.advance(10);
  send("12:00:10 bluetoothd ListeningMode value 2\n");  // same mode
  send("12:00:11 bluetoothd Listening");
  // The condition never holds; the wait only gives the monitor time to read the first half of the
  // line by itself.
  test::waitUntil([] { return false; }, 20);
  // The halves must be joined in a buffer to give value 3, transparency. The trailing "noise" line
  // matches no mode and is ignored.
  send("Mode value 3 for AirPods\nnoise\n");  // split over two reads
  ASSERT_TRUE(waitForEvents(1));
  // The repeated 3 is dropped and only 4, adaptive, is announced, which brings the total to two.
  send("ListeningMode value 3\nListeningMode value 4\n");
  ASSERT_TRUE(waitForEvents(2));
  EXPECT_EQ(events[0], OverlayEvent(OverlayEvent::ListeningMode{ListeningMode::transparency, "AirPods Pro de Ana"}));
  EXPECT_EQ(events[1], OverlayEvent(OverlayEvent::ListeningMode{ListeningMode::adaptive, "AirPods Pro de Ana"}));
}

TEST_F(ListeningFixture, RestartsAtMostThreeTimesPerConnection) {
  monitor->setEnabled(true);
  monitor->start(sink());
  auto a = headset("a");
  bt->connect(a);
  for (int round = 1; round <= 3; ++round) {
    killStream();
    // The restart comes 2 s after the loss: at 1.9 s nothing runs yet, and 0.1 s later it does.
    clock.advance(1.9);
    EXPECT_FALSE(monitor->isStreamRunning());
    clock.advance(0.1);
    EXPECT_TRUE(monitor->isStreamRunning()) << round;
    EXPECT_EQ(monitor->restarts(), round);
  }
  // The fourth loss exceeds the limit of three, so even 10 s, five times the delay, brings nothing
  // back.
  killStream();
  clock.advance(10);
  EXPECT_FALSE(monitor->isStreamRunning());
  // Reconnecting starts it again with a fresh count.
  bt->disconnect(a);
  bt->connect(a);
  EXPECT_TRUE(monitor->isStreamRunning());
  EXPECT_EQ(monitor->restarts(), 0);
}

TEST_F(ListeningFixture, MissingProgramIsNotRetriedUntilTheNextDecision) {
  // A second monitor on the same Bluetooth source; the fixture's own is never started here, so it
  // stays out of the way.
  auto broken = std::make_unique<ListeningModeMonitor>(bt, clock, temp.filePath("missing"));
  broken->setEnabled(true);
  broken->start(sink());
  auto a = headset("a");
  bt->connect(a);
  EXPECT_FALSE(broken->isStreamRunning());
  // A failed launch is treated differently from a lost stream: 10 s would cover several restart
  // delays, yet no attempt succeeds or is left running.
  clock.advance(10);
  EXPECT_FALSE(broken->isStreamRunning());
  EXPECT_EQ(ListeningModeMonitor::arguments(),
            (QStringList{"stream", "--style", "compact", "--predicate", ListeningModeLog::predicate}));
}
