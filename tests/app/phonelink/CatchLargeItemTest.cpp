// A 2 GiB item from the phone: its bytes stage on the save folder's file
// system and the final move is a rename, so the GUI thread never stalls
// (measured by a timer on the GUI thread) and nothing large sits in RAM.
#include "Zazur/phonelink/CatchReceiver.h"
#include "core/phonelink/CatchStaging.h"
#include "platform/phonelink/CatchClient.h"

#include "support/TempHome.h"

#include <QElapsedTimer>
#include <QStorageInfo>
#include <QTemporaryDir>
#include <QTimer>

#include <future>

#include <gtest/gtest.h>

using namespace zazur;
using namespace zazur::platform;

namespace {

// How long this thread has waited, runnable, for a processor (ns), from the
// scheduler's own account; 0 where the kernel keeps none.
qint64 runQueueWaitNs() {
  QFile stat(QStringLiteral("/proc/thread-self/schedstat"));
  if (!stat.open(QIODevice::ReadOnly)) return 0;
  const QList<QByteArray> fields = stat.readAll().simplified().split(' ');
  return fields.size() >= 2 ? fields[1].toLongLong() : 0;
}

}  // namespace

TEST(CatchLargeItem, TwoGiBArriveWithoutStallingTheGUIThread) {
  constexpr qint64 kSize = 2LL << 30;
  // On the build's disk, not in a temporary folder that may be memory backed.
  QTemporaryDir disk(QDir::currentPath() + QStringLiteral("/large-item-XXXXXX"));
  ASSERT_TRUE(disk.isValid());
  if (QStorageInfo(disk.path()).bytesAvailable() < kSize + (1LL << 30))
    GTEST_SKIP() << "less than 3 GiB free on " << disk.path().toStdString();

  test::TempHome home;
  CatchPairingCode pairing(std::make_shared<InMemoryKeychain>());
  pairing.ensureCode();
  CatchReceiver::Dependencies deps;
  deps.defaults = std::make_shared<InMemoryUserDefaults>();
  deps.directory = std::make_shared<InProcessServiceDirectory>();
  deps.serverOptions.address = QHostAddress::LocalHost;
  CatchReceiver receiver(pairing, PlatformDeviceIdentity{QStringLiteral("Mac"), QStringLiteral("1")}, deps);
  const QString saveFolder = disk.filePath(QStringLiteral("Recebidos"));
  receiver.setSaveFolder(saveFolder);
  receiver.setEnabled(true);
  std::vector<OverlayEvent> events;
  receiver.start([&](const OverlayEvent& e) { events.push_back(e); });
  ASSERT_TRUE(test::waitUntil([&] { return receiver.isListening.value(); }));
  EXPECT_TRUE(CatchStaging::onSameFileSystem(receiver.stagingFolder(), saveFolder))
      << receiver.stagingFolder().toStdString();

  // The phone's file: sparse, so it takes no disk space of its own.
  const QString source = disk.filePath(QStringLiteral("phone-movie.mov"));
  {
    QFile f(source);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    ASSERT_TRUE(f.write("head", 4) == 4);
    ASSERT_TRUE(f.resize(kSize));
  }

  // A gap between two ticks is a stall only for the part the GUI thread
  // spent working or blocked: time it stood runnable while a busy machine
  // ran other work is not this program's doing, and is taken out.
  QElapsedTimer sinceTick;
  qint64 waitedAtTick = 0;
  qint64 longestGap = 0;
  qint64 longestWallGap = 0;
  QTimer tick;
  tick.setInterval(5);
  QObject::connect(&tick, &QTimer::timeout, [&] {
    const qint64 wall = sinceTick.restart();
    const qint64 waited = runQueueWaitNs();
    longestWallGap = std::max(longestWallGap, wall);
    longestGap = std::max(longestGap, wall - (waited - waitedAtTick) / 1'000'000);
    waitedAtTick = waited;
  });
  const QString code = *pairing.code.value();
  const CatchEndpoint to{QStringLiteral("127.0.0.1"), *receiver.listeningPort(), {}};
  sinceTick.start();
  waitedAtTick = runQueueWaitNs();
  tick.start();
  auto sent = std::async(std::launch::async, [=] {
    return CatchClient::send({CatchOutgoingItem::File{QStringLiteral("movie.mov"), CatchItemKind::video, source}}, to,
                             code, CatchHello{QStringLiteral("phone-1"), QStringLiteral("iPhone"), QStringLiteral("1")});
  });
  ASSERT_TRUE(test::waitUntil(
      [&] { return sent.wait_for(std::chrono::milliseconds(0)) == std::future_status::ready; }, 600'000));
  tick.stop();
  const auto names = sent.get();
  ASSERT_TRUE(names.has_value()) << names.error().description().toStdString();
  EXPECT_EQ(*names, QStringList{QStringLiteral("movie.mov")});
  const QString received = QDir(saveFolder).filePath(QStringLiteral("movie.mov"));
  EXPECT_EQ(QFileInfo(received).size(), kSize);
  {
    QFile f(received);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.read(4), QByteArray("head"));
  }
  RecordProperty("longestGUIGapMs", int(longestGap));
  RecordProperty("longestGUIWallGapMs", int(longestWallGap));
  EXPECT_LT(longestGap, 250) << "the GUI thread stalled for " << longestGap << " ms";
  ASSERT_TRUE(test::waitUntil([&] { return events.size() == 1; }));
  EXPECT_TRUE(QDir(receiver.stagingFolder()).entryList(QDir::Files).isEmpty());
  receiver.stop();
  QFile::remove(received);
  QFile::remove(source);
}
