// The real client against the real server over 127.0.0.1.
#include "core/phonelink/CatchKeys.h"
#include "platform/phonelink/CatchClient.h"
#include "platform/phonelink/CatchServer.h"
#include "platform/phonelink/CatchTls.h"
#include "platform/JoinedThreads.h"
#include "platform/ProcessLimits.h"

#include <QSslPreSharedKeyAuthenticator>
#include <QSslServer>
#include <QSslSocket>

#include "support/TempHome.h"

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <sys/resource.h>
#include <thread>

using namespace zazur;
using namespace zazur::platform;

namespace {

const QString kCode = QStringLiteral("7K3M-Q9XD-2VBN-H4TR-8WZC");
// Has the same shape as kCode, so it passes the client's code check and fails only later, in the
// handshake.
const QString kOtherCode = QStringLiteral("AAAA-BBBB-CCCC-DDDD-EEEE");
const CatchHello kHello{QStringLiteral("phone-1"), QStringLiteral("iPhone da Ana"), QStringLiteral("1.0")};

// The server runs these handlers on its own thread, so mutex guards blocked, texts and portal. A
// test that changes a handler, blocked or serviceName does so before startServer, which hands the
// handlers and the name to the server.
class CatchLinkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    QDir().mkpath(saveFolder());
    handlers.admit = [this](const QString& id, const QString&) {
      std::lock_guard lock(mutex);
      return !blocked.contains(id);
    };
    handlers.store = [this](const QString& staged, const CatchItemMeta& meta) -> std::expected<QString, QString> {
      // A plain unique-name store, enough for the protocol.
      QString name = meta.name;
      // Each round builds the name from meta.name again, so a third a.jpg becomes "a (3).jpg" and
      // not "a (2) (3).jpg".
      for (int n = 2; QFile::exists(saveFolder() + QLatin1Char('/') + name); ++n) {
        const qsizetype dot = meta.name.lastIndexOf(QLatin1Char('.'));
        // The number goes before the last dot: "a.jpg" gives "a (2).jpg". A dot at position 0 does
        // not count as an extension, so ".x" gives ".x (2)".
        name = dot > 0 ? QStringLiteral("%1 (%2)%3").arg(meta.name.left(dot)).arg(n).arg(meta.name.mid(dot))
                       : QStringLiteral("%1 (%2)").arg(meta.name).arg(n);
      }
      // QFile::rename does not overwrite an existing file, and on success it takes the staged file
      // out of the incoming folder. The error text is arbitrary, as the phone gets the server's
      // own reason instead.
      if (!QFile::rename(staged, saveFolder() + QLatin1Char('/') + name)) return std::unexpected(QStringLiteral("x"));
      return name;
    };
    handlers.text = [this](const QString& t) {
      std::lock_guard lock(mutex);
      texts << t;
    };
    handlers.macName = [] { return QStringLiteral("Mac de teste"); };
    handlers.portal = [this](const CatchPortalEvent& e) {
      std::lock_guard lock(mutex);
      portal.push_back(e);
    };
    handlers.portalStyle = [] { return std::optional<QString>(QStringLiteral("confetti")); };
  }

  QString saveFolder() const { return dir.path() + QStringLiteral("/Downloads"); }
  QString incoming() const { return dir.path() + QStringLiteral("/CatchIncoming"); }

  // Starts a server on 127.0.0.1 and returns its port.
  quint16 startServer(const QString& code = kCode, CatchServerOptions options = {}) {
    // Forces loopback whatever options the test passes in.
    options.address = QHostAddress::LocalHost;
    auto created = CatchServer::create(code, serviceName, CatchRole::mac, incoming(), handlers, options);
    EXPECT_TRUE(created.has_value());
    if (!created) return 0;
    server = std::move(*created);
    // start reports through a callback, so the promise turns it into a blocking wait. The lambda
    // holds the promise by reference, which works because get() does not return before the result
    // is set.
    std::promise<std::expected<quint16, CatchServer::Failure>> started;
    server->start([&](std::expected<quint16, CatchServer::Failure> r) { started.set_value(r); });
    auto result = started.get_future().get();
    EXPECT_TRUE(result.has_value());
    // A failed start gives port 0 and a non-fatal test failure, so the calling test goes on.
    return result.value_or(0);
  }
  CatchEndpoint endpoint(quint16 port) const { return CatchEndpoint{QStringLiteral("127.0.0.1"), port, {}}; }

  QString writeFile(const QString& name, qint64 size) {
    const QString path = dir.path() + QStringLiteral("/out-") + name;
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    QByteArray block(size, 'x');
    // The letters repeat every 26 bytes, and a 262,144-byte chunk is 12 more than a multiple of
    // 26. A lost or repeated chunk therefore shifts the pattern and shows up when contents are
    // compared.
    for (qint64 i = 0; i < size; ++i) block[i] = char('a' + i % 26);
    f.write(block);
    return path;
  }
  // Returns a copy taken under the lock, so a test can look through it while the server's thread
  // adds more events.
  std::vector<CatchPortalEvent> portalEvents() {
    std::lock_guard lock(mutex);
    return portal;
  }

  QTemporaryDir dir;
  CatchServerHandlers handlers;
  std::optional<QString> serviceName;
  std::unique_ptr<CatchServer> server;
  std::mutex mutex;
  QStringList blocked, texts;
  std::vector<CatchPortalEvent> portal;
};

// A thread-local object of the server's thread whose destructor takes a while
// and then says so.
struct Witness {
  // Stays null on a thread that has not armed the object, and the destructor then does nothing.
  std::atomic<bool>* gone = nullptr;
  ~Witness() {
    if (!gone) return;
    // The delay widens the window: a join that returned before the thread's locals were destroyed
    // would find the flag still false.
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    *gone = true;
  }
};
thread_local Witness serverThreadWitness;

}  // namespace

TEST_F(CatchLinkTest, SendsFilesAndTextsAndGetsTheStoredNamesInOrder) {
  const quint16 port = startServer();
  const QString big = writeFile(QStringLiteral("a.jpg"), 600'000);
  const QString empty = writeFile(QStringLiteral("vazio.txt"), 0);
  std::vector<std::pair<qint64, qint64>> progress;
  // The two files share the name a.jpg to force a collision in the store, and the text between
  // files checks that replies keep the order of the items.
  auto names = CatchClient::send(
      {CatchOutgoingItem::File{"a.jpg", CatchItemKind::photo, big}, CatchOutgoingItem::File{"a.jpg", CatchItemKind::photo, big},
       CatchOutgoingItem::Text{"olá, mundo"}, CatchOutgoingItem::File{"vazio.txt", CatchItemKind::file, empty}},
      endpoint(port), kCode, kHello, [&](qint64 sent, qint64 total) { progress.emplace_back(sent, total); });
  ASSERT_TRUE(names.has_value()) << names.error().description().toStdString();
  // The second a.jpg comes back under the name the store handler chose. A text is answered with
  // "texto" whatever it says.
  EXPECT_EQ(*names, (QStringList{"a.jpg", "a (2).jpg", "texto", "vazio.txt"}));
  QFile stored(saveFolder() + QStringLiteral("/a (2).jpg"));
  ASSERT_TRUE(stored.open(QIODevice::ReadOnly));
  QFile original(big);
  original.open(QIODevice::ReadOnly);
  EXPECT_EQ(stored.readAll(), original.readAll());
  EXPECT_EQ(texts, QStringList{"olá, mundo"});
  // One progress call per chunk (262,144 + 262,144 + 75,712 per file), one per
  // text, none for the empty file.
  const qint64 total = 1'200'000 + QByteArray("olá, mundo").size();
  // The sent count runs across the whole batch and does not restart per file: the second file's
  // first chunk gives 600,000 + 262,144 = 862,144. The text adds 11 bytes, since "á" takes two in
  // UTF-8, so total is 1,200,011.
  const std::vector<std::pair<qint64, qint64>> expected = {
      {262'144, total}, {524'288, total}, {600'000, total}, {862'144, total}, {1'124'288, total},
      {1'200'000, total}, {total, total}};
  EXPECT_EQ(progress, expected);
}

// Many idle connections from anyone do not hold up a phone's handshake; one
// that does not finish its handshake in time is dropped.
TEST_F(CatchLinkTest, IdleConnectionsNeitherBlockAPhoneNorStay) {
  CatchServerOptions patient;
  patient.handshakeTimeoutMs = 120'000;  // the idle ones stay for the whole test
  quint16 port = startServer(kCode, patient);
  std::vector<std::unique_ptr<QTcpSocket>> idle;
  for (int i = 0; i < 100; ++i) {
    idle.push_back(std::make_unique<QTcpSocket>());
    // From several peers, each within its share; the phone has its own address.
    ASSERT_TRUE(idle.back()->bind(QHostAddress(QStringLiteral("127.0.0.%1").arg(2 + i % 4))));
    idle.back()->connectToHost(QHostAddress::LocalHost, port);
    // These are plain TCP sockets that send nothing, so on the server each one stays in an
    // unfinished TLS handshake.
    ASSERT_TRUE(idle.back()->waitForConnected(10'000));
  }
  {
    // The phone gives up after 20 s, well before the 120 s at which idle connections are dropped,
    // so it cannot get through merely because they went away.
    CatchLink link(endpoint(port), *CatchConnection::parameters(kCode), CatchLinkTimeouts{20'000, 20'000, 20'000});
    ASSERT_TRUE(link.open());
    EXPECT_TRUE(CatchClient::handshake(link, kHello));
  }
  idle.clear();
  server.reset();

  CatchServerOptions hasty;
  hasty.handshakeTimeoutMs = 300;
  port = startServer(kCode, hasty);
  QTcpSocket silent;
  silent.connectToHost(QHostAddress::LocalHost, port);
  ASSERT_TRUE(silent.waitForConnected(10'000));
  // The socket notices the close only when its thread handles events, so this relies on waitUntil
  // running the event loop.
  EXPECT_TRUE(test::waitUntil([&] { return silent.state() == QAbstractSocket::UnconnectedState; }));
}

// One peer address cannot hold every connection: past its share its
// connections are closed at once, and a phone at another address still
// completes its handshake while that peer's idle ones stay.
TEST_F(CatchLinkTest, OnePeerIsHeldToItsShareOfTheConnections) {
  CatchServerOptions patient;
  patient.handshakeTimeoutMs = 120'000;
  const int share = patient.maxConnectionsPerPeer;
  // Keeps the total cap out of the picture: the loop opens only share + 12 connections, so
  // closures must come from the per-peer share. With caps of 768 and 48, for example, 48 is below
  // 192 and 60 connections are opened.
  ASSERT_LT(share, patient.maxConnections / 4);
  const quint16 port = startServer(kCode, patient);
  constexpr int extra = 12;
  std::vector<std::unique_ptr<QTcpSocket>> idle;
  for (int i = 0; i < share + extra; ++i) {
    idle.push_back(std::make_unique<QTcpSocket>());
    ASSERT_TRUE(idle.back()->bind(QHostAddress(QStringLiteral("127.0.0.2"))));
    idle.back()->connectToHost(QHostAddress::LocalHost, port);
    // Connecting succeeds even past the share, because the system completes the TCP connection
    // before the server accepts it and can close it.
    ASSERT_TRUE(idle.back()->waitForConnected(10'000));
  }
  auto closed = [&] {
    return int(std::count_if(idle.begin(), idle.end(),
                             [](const auto& s) { return s->state() == QAbstractSocket::UnconnectedState; }));
  };
  // The closes reach the sockets one by one through the event loop, so this waits until at least
  // the 12 surplus ones have arrived.
  EXPECT_TRUE(test::waitUntil([&] { return closed() >= extra; })) << closed() << " closed";
  {
    CatchLink link(endpoint(port), *CatchConnection::parameters(kCode), CatchLinkTimeouts{20'000, 20'000, 20'000});
    ASSERT_TRUE(link.open());
    EXPECT_TRUE(CatchClient::handshake(link, kHello));
  }
  // An exact count after the phone's handshake: a higher one would mean that connections within
  // the share were dropped to let the phone in.
  EXPECT_EQ(closed(), extra) << "the peer keeps its share";
}

// The caps follow the descriptor limit (raised at start), always leaving room
// for the rest of the program.
TEST(CatchConnectionLimits, LeaveRoomForTheRestOfTheProgram) {
  struct Case {
    long long descriptors;
    CatchConnectionLimits limits;
  };
  // The rows cover different regions: 768 and 12288 are three quarters of their descriptors, 300
  // sets 256 aside and keeps 44, and 64 still gets 16 connections. The per-peer value ranges from
  // 4 to 64 over these rows.
  for (const Case& c : {Case{1024, {768, 48}}, Case{16384, {12288, 64}}, Case{300, {44, 4}}, Case{64, {16, 4}}})
    EXPECT_EQ(catchConnectionLimits(c.descriptors), c.limits) << c.descriptors;
  // Changes the limit of the whole process, so it also holds for tests that run later in the same
  // process.
  const long long raised = raiseOpenFileLimit();
  rlimit now{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &now), 0);
  EXPECT_EQ((long long)now.rlim_cur, raised);
  // The soft limit may stop short of 16384 only when the hard limit leaves no more room.
  EXPECT_TRUE(now.rlim_cur == now.rlim_max || now.rlim_cur >= 16384) << now.rlim_cur << " of " << now.rlim_max;
  EXPECT_EQ(currentCatchConnectionLimits(), catchConnectionLimits(raised));
}

TEST_F(CatchLinkTest, EmptyItemListAndChecksBeforeConnecting) {
  const quint16 port = startServer();
  // An empty list still opens a connection; ASilentPeerEndsAsConnectionFailure shows the same call
  // failing when nobody listens.
  auto none = CatchClient::send({}, endpoint(port), kCode, kHello);
  ASSERT_TRUE(none.has_value());
  EXPECT_TRUE(none->isEmpty());
  const CatchOutgoingItem tooLong = CatchOutgoingItem::Text{QString(60'001, QLatin1Char('a'))};
  // Both the code and the text are invalid here, so getting invalidCode shows that the code is
  // checked first.
  EXPECT_EQ(CatchClient::send({tooLong}, endpoint(port), QStringLiteral("curto"), kHello).error(),
            CatchClientFailure::invalidCode());
  EXPECT_EQ(CatchClient::send({tooLong}, endpoint(port), kCode, kHello).error(), CatchClientFailure::textTooLong());
  // The limit is inclusive: 60,000 characters pass and 60,001 do not.
  auto exact = CatchClient::send({CatchOutgoingItem::Text{QString(60'000, QLatin1Char('a'))}}, endpoint(port), kCode,
                                 kHello);
  EXPECT_TRUE(exact.has_value());
}

TEST_F(CatchLinkTest, AWrongPairingCodeFailsTheHandshake) {
  const quint16 port = startServer();
  auto result = CatchClient::send({CatchOutgoingItem::Text{"x"}}, endpoint(port), kOtherCode, kHello);
  // With different keys the TLS handshake cannot complete, so the client gets no reason from the
  // server, just a failed connection.
  EXPECT_EQ(result.error(), CatchClientFailure::connectionFailed());
  EXPECT_TRUE(texts.isEmpty());
}

TEST_F(CatchLinkTest, BlockedDeviceGetsTheRefusalText) {
  blocked << kHello.deviceID;
  const quint16 port = startServer();
  auto result = CatchClient::send({CatchOutgoingItem::Text{"x"}}, endpoint(port), kCode, kHello);
  // The code is right, so the TLS session stands and the refusal can travel over it. It comes from
  // admit returning false for this id.
  EXPECT_EQ(result.error(), CatchClientFailure::refused(CatchServer::removedReason()));
}

TEST_F(CatchLinkTest, StoreFailureRefusesTheItemAfterItsBytes) {
  handlers.store = [](const QString&, const CatchItemMeta&) -> std::expected<QString, QString> {
    return std::unexpected(QStringLiteral("no room"));
  };
  const quint16 port = startServer();
  // Larger than one chunk (262,144 + 37,856), so the refusal follows an item sent in several
  // pieces.
  const QString file = writeFile(QStringLiteral("b.bin"), 300'000);
  auto result = CatchClient::send({CatchOutgoingItem::Text{"primeiro"}, CatchOutgoingItem::File{"b.bin", CatchItemKind::file, file},
                                   CatchOutgoingItem::Text{"nunca"}},
                                  endpoint(port), kCode, kHello);
  // The handler's "no room" does not reach the phone, which gets the server's fixed text. The
  // error also replaces the whole result, so the name of the text already accepted is not
  // returned.
  EXPECT_EQ(result.error(), CatchClientFailure::refused(CatchServer::notSavedReason()));
  // The failing handler leaves the staged file where it was, so removing it is up to the server,
  // on its own thread and perhaps after the reply.
  EXPECT_TRUE(test::waitUntil([&] { return QDir(incoming()).entryList(QDir::Files).isEmpty(); }));
}

TEST_F(CatchLinkTest, AbortLimitAndFileThatEndsEarly) {
  const quint16 port = startServer();
  const QString file = writeFile(QStringLiteral("c.bin"), 600'000);
  // The final argument is the abort limit, which makes this otherwise valid send end early as a
  // failed connection.
  auto aborted = CatchClient::send({CatchOutgoingItem::File{"c.bin", CatchItemKind::file, file}}, endpoint(port), kCode,
                                   kHello, {}, 1);
  EXPECT_EQ(aborted.error(), CatchClientFailure::connectionFailed());
  // The file shrinks after the first chunk: the client must not send fewer
  // bytes than announced and then wait; it fails at once.
  int calls = 0;
  auto shrunk = CatchClient::send({CatchOutgoingItem::File{"c.bin", CatchItemKind::file, file}}, endpoint(port), kCode,
                                  kHello, [&](qint64, qint64) {
                                    // The first progress call comes at 262,144 of 600,000 bytes.
                                    // Cutting the file to 1,000 bytes puts the next read past its
                                    // end, with 337,856 announced bytes still owed.
                                    if (++calls == 1) QFile::resize(file, 1000);
                                  });
  ASSERT_FALSE(shrunk.has_value());
  EXPECT_EQ(shrunk.error().code, CatchClientFailure::Code::file);
  // The server drops the unfinished items' staging files.
  EXPECT_TRUE(test::waitUntil([&] { return server->sessionCount() == 0; }));
  EXPECT_TRUE(QDir(incoming()).entryList(QDir::Files).isEmpty());
  EXPECT_FALSE(QFile::exists(saveFolder() + QStringLiteral("/c.bin")));
}

TEST_F(CatchLinkTest, ASilentPeerEndsAsConnectionFailure) {
  QTcpServer silent;
  // The system accepts TCP connections for a listening socket, so the client connects but no TLS
  // answer ever comes.
  ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
  CatchLinkTimeouts timeouts{300, 300, 300};
  // Runs the blocking client on another thread, so the main thread can keep a time limit on it
  // through waitUntil.
  std::future<std::expected<QStringList, CatchClientFailure>> result = std::async(std::launch::async, [&] {
    return CatchClient::send({CatchOutgoingItem::Text{"x"}}, endpoint(silent.serverPort()), kCode, kHello, {},
                             std::nullopt, timeouts);
  });
  ASSERT_TRUE(test::waitUntil([&] { return result.wait_for(std::chrono::milliseconds(0)) == std::future_status::ready; }));
  EXPECT_EQ(result.get().error(), CatchClientFailure::connectionFailed());
  // Nobody listening at all.
  const quint16 closedPort = silent.serverPort();
  silent.close();
  EXPECT_EQ(CatchClient::send({}, endpoint(closedPort), kCode, kHello).error(), CatchClientFailure::connectionFailed());
}

TEST_F(CatchLinkTest, PortalGestureFromThePhone) {
  const quint16 port = startServer();
  auto link = CatchPortalLink::open(endpoint(port), kCode, kHello);
  ASSERT_TRUE(link.has_value());
  // The style comes from the server's portalStyle handler and is known as soon as the link is
  // open.
  EXPECT_EQ((*link)->portalStyle(), QStringLiteral("confetti"));
  (*link)->begin(CatchPortalCard{QByteArray("jpeg"), 0.5, 1});
  (*link)->move(0.5, 1.4);
  auto names = (*link)->release({CatchOutgoingItem::Text{"foto"}});
  ASSERT_TRUE(names.has_value());
  EXPECT_EQ(*names, QStringList{"texto"});
  // Begin, Move, Release and Ended make four. They are recorded on the server's thread, so the
  // names may return before the last one is in.
  ASSERT_TRUE(test::waitUntil([&] { return portalEvents().size() == 4; }));
  const auto events = portalEvents();
  const auto* begin = events[0].as<CatchPortalEvent::Begin>();
  ASSERT_TRUE(begin);
  EXPECT_EQ(begin->card.thumb, QByteArray("jpeg"));
  EXPECT_EQ(begin->card.count, 1);
  EXPECT_EQ(begin->deviceName, QStringLiteral("iPhone da Ana"));
  // The 1.4 sent by move arrives as 1, while 0.5 is unchanged.
  EXPECT_EQ(events[1], CatchPortalEvent(CatchPortalEvent::Move{0.5, 1}));
  EXPECT_TRUE(events[2].is<CatchPortalEvent::Release>());
  EXPECT_TRUE(events[3].is<CatchPortalEvent::Ended>());

  auto second = CatchPortalLink::open(endpoint(port), kCode, kHello);
  ASSERT_TRUE(second.has_value());
  (*second)->begin(CatchPortalCard{std::nullopt, 1, 2});
  (*second)->cancel();
  // The recorder still holds the first gesture's four events, so Begin and Cancel bring it to six
  // and Cancel sits at index 5.
  ASSERT_TRUE(test::waitUntil([&] { return portalEvents().size() == 6; }));
  EXPECT_TRUE(portalEvents()[5].is<CatchPortalEvent::Cancel>());
}

TEST_F(CatchLinkTest, AdvertisesOnlyWithAServiceName) {
  auto directory = std::make_shared<InProcessServiceDirectory>();
  CatchServerOptions options;
  // An in-process directory takes the place of network advertising, so the test can read exactly
  // what the server registered.
  options.directory = directory;
  serviceName = QStringLiteral("Mac de teste");
  const quint16 port = startServer(kCode, options);
  const auto services = directory->services(QStringLiteral("_dizazuvede._tcp"));
  ASSERT_EQ(services.size(), 1);
  EXPECT_EQ(services[0].name, QStringLiteral("Mac de teste"));
  EXPECT_EQ(services[0].port, port);
  // The record must match the one derived from the same code and role.
  EXPECT_EQ(services[0].txt, *CatchKeys::txt(kCode, CatchRole::mac));
  server->cancel();
  // The service is withdrawn some time after cancel, hence the wait.
  EXPECT_TRUE(test::waitUntil([&] { return directory->services(QStringLiteral("_dizazuvede._tcp")).isEmpty(); }));

  // Cleared before the next startServer, which hands the name over. That server still starts and
  // takes connections but registers nothing.
  serviceName.reset();
  server.reset();
  startServer(kCode, options);
  EXPECT_TRUE(directory->services(QStringLiteral("_dizazuvede._tcp")).isEmpty());
}

TEST_F(CatchLinkTest, ServerLifecycle) {
  // A malformed code is refused by create itself, before anything is started.
  EXPECT_EQ(CatchServer::create(QStringLiteral("1234"), std::nullopt, CatchRole::mac, incoming(), handlers).error().code,
            CatchServer::Failure::Code::invalidCode);
  // Cancelled before the listener is ready.
  auto created = CatchServer::create(kCode, std::nullopt, CatchRole::mac, incoming(), handlers);
  ASSERT_TRUE(created.has_value());
  (*created)->cancel();
  std::promise<std::expected<quint16, CatchServer::Failure>> started;
  (*created)->start([&](std::expected<quint16, CatchServer::Failure> r) { started.set_value(r); });
  // start must call back even on a cancelled server; otherwise this get() would block forever.
  auto result = started.get_future().get();
  EXPECT_EQ(result.error(), (CatchServer::Failure{CatchServer::Failure::Code::notStarted, "cancelled"}));
  // Cancelling ends every session: an open item's staging file is removed.
  const quint16 port = startServer();
  CatchLink link(endpoint(port), *CatchConnection::parameters(kCode));
  ASSERT_TRUE(link.open());
  ASSERT_TRUE(CatchClient::handshake(link, kHello));
  // Announces 100 bytes but sends 10, which leaves the item open with a partly filled staging
  // file.
  ASSERT_TRUE(link.send(*CatchWire::encode(CatchFrame::Item{{"x.bin", 100, CatchItemKind::file}}) + QByteArray(10, 'x')));
  // Seeing the staging file proves that the server has taken the item in, so the cancel below
  // really meets an open item.
  ASSERT_TRUE(test::waitUntil([&] { return QDir(incoming()).entryList(QDir::Files).size() == 1; }));
  server->cancel();
  EXPECT_TRUE(test::waitUntil([&] { return server->sessionCount() == 0; }));
  EXPECT_TRUE(QDir(incoming()).entryList(QDir::Files).isEmpty());
  EXPECT_EQ(link.nextFrame().error(), CatchClientFailure::connectionFailed());
}

// The end of the application returns only once the server's thread has ended
// for good (its thread-local state freed, as OpenSSL's is), even with a peer
// that keeps its connection open past the server's cancel.
TEST_F(CatchLinkTest, TheEndOfTheApplicationWaitsForTheServersThreadToEnd) {
  auto gone = std::make_shared<std::atomic<bool>>(false);
  // Copied before the handler is replaced, so the wrapper calls the original and not itself.
  auto admit = handlers.admit;
  handlers.admit = [admit, gone](const QString& id, const QString& name) {
    // Runs on the server's thread and so arms that thread's own witness. The raw pointer stays
    // valid until the thread ends because the test holds gone too.
    serverThreadWitness.gone = gone.get();
    return admit(id, name);
  };
  const quint16 port = startServer();
  CatchLink link(endpoint(port), *CatchConnection::parameters(kCode));
  ASSERT_TRUE(link.open());
  // The handshake is what makes the server call admit; without it the witness would stay unarmed
  // and the flag false.
  ASSERT_TRUE(CatchClient::handshake(link, kHello));
  server.reset();
  EXPECT_EQ(JoinedThreads::joinAll(), 0);
  // Checked with no waiting: joinAll must already have sat through the witness's 150 ms
  // destructor. The link is still open on the client's side at this point.
  EXPECT_TRUE(*gone);
  EXPECT_EQ(link.nextFrame().error(), CatchClientFailure::connectionFailed());
}

// An independent TLS peer: OpenSSL's own client with the derived key and the
// protocol's identity completes a TLS 1.2 PSK handshake with the listener.
TEST_F(CatchLinkTest, OpenSslClientCompletesTheHandshake) {
  const QString openssl = QStandardPaths::findExecutable(QStringLiteral("openssl"));
  // The openssl tool is one of the packages the scripts install: a missing
  // one fails here rather than skipping the only independent peer.
  ASSERT_FALSE(openssl.isEmpty()) << "openssl not installed";
  const quint16 port = startServer();
  auto run = [&](const QString& code, const QString& identity = QStringLiteral("nbdtm-qjcis-e0")) {
    QProcess p;
    p.start(openssl, {QStringLiteral("s_client"), QStringLiteral("-tls1_2"), QStringLiteral("-cipher"),
                      QStringLiteral("PSK-AES128-GCM-SHA256"), QStringLiteral("-psk_identity"),
                      identity, QStringLiteral("-psk"),
                      QString::fromLatin1(CatchKeys::psk(code)->toHex()), QStringLiteral("-connect"),
                      QStringLiteral("127.0.0.1:%1").arg(port)});
    EXPECT_TRUE(p.waitForStarted());
    // A hello over the TLS session; wait for the answer (or the end), then
    // end the input.
    p.write(*CatchWire::encode(CatchFrame::Hello{"openssl", "s_client", "1"}));
    QByteArray out;
    QElapsedTimer timer;
    timer.start();
    // Stops at the answer, at the tool's exit or after 10 seconds, so a refused handshake does not
    // use up the whole wait.
    while (!out.contains("welcome") && p.state() != QProcess::NotRunning && timer.elapsed() < 10'000) {
      p.waitForReadyRead(50);
      // Collects both channels, since the session details, the reply and the error messages may
      // come on either.
      out += p.readAllStandardOutput() + p.readAllStandardError();
    }
    // s_client quits at the end of its input, so closing it before the answer arrived could end
    // the session too soon.
    p.closeWriteChannel();
    if (p.state() != QProcess::NotRunning) {
      EXPECT_TRUE(p.waitForFinished(10'000));
    }
    out += p.readAllStandardOutput() + p.readAllStandardError();
    return QString::fromUtf8(out);
  };
  const QString good = run(kCode);
  EXPECT_TRUE(good.contains(QStringLiteral("Protocol  : TLSv1.2"))) << good.toStdString();
  EXPECT_TRUE(good.contains(QStringLiteral("Cipher    : PSK-AES128-GCM-SHA256"))) << good.toStdString();
  EXPECT_TRUE(good.contains(QStringLiteral("welcome"))) << good.toStdString();
  const QString bad = run(kOtherCode);
  EXPECT_FALSE(bad.contains(QStringLiteral("welcome")));
  // The alert shows that the server was reached and turned the key down, which a missing "welcome"
  // alone would not.
  EXPECT_TRUE(bad.contains(QStringLiteral("alert"))) << bad.toStdString();
  // The right key under another identity is not given a key either.
  const QString stranger = run(kCode, QStringLiteral("someone-else"));
  EXPECT_FALSE(stranger.contains(QStringLiteral("welcome")));
  EXPECT_TRUE(stranger.contains(QStringLiteral("alert"))) << stranger.toStdString();
}

namespace {

// A raw TLS peer on the main thread that answers the first bytes it reads
// with a fixed byte string, then closes (or not).
class RawPeer {
 public:
  // The peer works through signals on the thread that creates it, so that thread must keep its
  // event loop running while a client talks to it from another one.
  RawPeer(QByteArray answer, bool closeAfter) : answer_(std::move(answer)), closeAfter_(closeAfter) {
    params_ = *CatchConnection::parameters(kCode);
    server_.setSslConfiguration(platform::catchtls::configuration());
    // The server side has no certificate exchange to fall back on here: the key is supplied in
    // this signal, during the handshake.
    QObject::connect(&server_, &QSslServer::preSharedKeyAuthenticationRequired, &server_,
                     [this](QSslSocket*, QSslPreSharedKeyAuthenticator* a) { catchtls::answerServer(*a, params_); });
    QObject::connect(&server_, &QTcpServer::pendingConnectionAvailable, &server_, [this] {
      // QSslServer creates QSslSocket objects, which makes the cast valid, and hands them out once
      // they are encrypted.
      auto* socket = static_cast<QSslSocket*>(server_.nextPendingConnection());
      QObject::connect(socket, &QSslSocket::readyRead, socket, [this, socket] {
        socket->readAll();
        // The hello may arrive in several reads; later ones are read and dropped so that the
        // answer goes out once per peer.
        if (answered_) return;
        answered_ = true;
        socket->write(answer_);
        // disconnectFromHost first sends what is still waiting to be written, so the client gets
        // the whole answer before the close.
        if (closeAfter_) socket->disconnectFromHost();
      });
    });
    server_.listen(QHostAddress::LocalHost);
  }
  quint16 port() const { return server_.serverPort(); }

 private:
  QSslServer server_;
  CatchTlsParameters params_;
  QByteArray answer_;
  bool closeAfter_;
  bool answered_ = false;
};

QByteArray frameBytes(const CatchFrame& f) { return *CatchWire::encode(f); }

// Opens a link, sends a hello and reads up to `count` frames; the outcome of
// each read in order.
std::vector<std::expected<CatchFrame, CatchClientFailure>> readFrames(quint16 port, int count) {
  // The blocking client needs its own thread: RawPeer answers from the main thread's event loop,
  // which waitUntil keeps going below.
  auto future = std::async(std::launch::async, [port, count] {
    std::vector<std::expected<CatchFrame, CatchClientFailure>> out;
    CatchLink link(CatchEndpoint{QStringLiteral("127.0.0.1"), port, {}}, *CatchConnection::parameters(kCode),
                   CatchLinkTimeouts{2000, 2000, 2000});
    // A failed open gives an empty list, which is why the tests check the size before they index.
    if (!link.open()) return out;
    link.send(frameBytes(CatchFrame::Hello{"a", "b", "c"}));
    for (int i = 0; i < count; ++i) {
      out.push_back(link.nextFrame());
      // Nothing is read after a failure, so only the last entry can hold an error.
      if (!out.back()) break;
    }
    return out;
  });
  EXPECT_TRUE(test::waitUntil([&] { return future.wait_for(std::chrono::milliseconds(0)) == std::future_status::ready; }));
  return future.get();
}

}  // namespace

TEST(CatchLinkFrames, FramesOfOneReceiveComeOutInOrderAndItemBytesAreDropped) {
  // All four parts go out in one write. The item announces 3 bytes, so the client must skip
  // exactly "abc" to find the start of the next frame.
  RawPeer peer(frameBytes(CatchFrame::Welcome{"Mac", {}}) + frameBytes(CatchFrame::Item{{"x", 3, CatchItemKind::file}}) +
                   "abc" + frameBytes(CatchFrame::Received{"texto"}),
               true);
  auto frames = readFrames(peer.port(), 3);
  ASSERT_EQ(frames.size(), 3u);
  EXPECT_EQ(frames[0], CatchFrame(CatchFrame::Welcome{"Mac", {}}));
  EXPECT_EQ(frames[1], CatchFrame(CatchFrame::Item{{"x", 3, CatchItemKind::file}}));
  EXPECT_EQ(frames[2], CatchFrame(CatchFrame::Received{"texto"}));
}

TEST(CatchLinkFrames, LastFrameBeforeCloseThenConnectionFailed) {
  RawPeer peer(frameBytes(CatchFrame::Welcome{"Mac", {}}), true);
  // Asks for one frame more than the peer sends, so the second read meets the close.
  auto frames = readFrames(peer.port(), 2);
  ASSERT_EQ(frames.size(), 2u);
  EXPECT_TRUE(frames[0].has_value());
  EXPECT_EQ(frames[1].error(), CatchClientFailure::connectionFailed());
}

TEST(CatchLinkFrames, OversizedHeaderIsTheWireFailure) {
  // The peer sends these bytes and stays open, so the failure must come from them and not from a
  // close.
  RawPeer peer(QByteArray::fromHex("00011171"), false);
  auto frames = readFrames(peer.port(), 1);
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0].error(), CatchClientFailure::wireFailure(CatchWire::Failure::headerTooLarge));
}

TEST(CatchLinkFrames, CancelEndsAWaitingRead) {
  RawPeer peer(QByteArray(), false);  // never answers
  CatchLink* shared = nullptr;
  std::atomic<bool> ready{false};
  auto future = std::async(std::launch::async, [&] {
    CatchLink link(CatchEndpoint{QStringLiteral("127.0.0.1"), peer.port(), {}}, *CatchConnection::parameters(kCode));
    // A failed open returns a different error from the one expected below, so the two cannot be
    // confused.
    if (!link.open()) return std::expected<CatchFrame, CatchClientFailure>(std::unexpected(CatchClientFailure::unexpectedReply()));
    // Set before ready, so once the main thread sees ready it can use the pointer. The link lives
    // on the other thread's stack and stays alive while nextFrame waits.
    shared = &link;
    ready = true;
    return link.nextFrame();
  });
  ASSERT_TRUE(test::waitUntil([&] { return ready.load(); }));
  shared->cancel();
  ASSERT_TRUE(test::waitUntil([&] { return future.wait_for(std::chrono::milliseconds(0)) == std::future_status::ready; }));
  EXPECT_EQ(future.get().error(), CatchClientFailure::connectionFailed());
}

TEST(CatchLinkFrames, ASecondWelcomeWhereReceivedIsExpectedIsAnUnexpectedReply) {
  // The first Welcome answers the hello; the second arrives where the client waits for the text's
  // Received.
  RawPeer peer(frameBytes(CatchFrame::Welcome{"Mac", {}}) + frameBytes(CatchFrame::Welcome{"Mac", {}}), false);
  const quint16 port = peer.port();
  auto future = std::async(std::launch::async, [port] {
    return CatchClient::send({CatchOutgoingItem::Text{"oi"}}, CatchEndpoint{QStringLiteral("127.0.0.1"), port, {}},
                             kCode, kHello, {}, std::nullopt, CatchLinkTimeouts{2000, 2000, 2000});
  });
  ASSERT_TRUE(test::waitUntil([&] { return future.wait_for(std::chrono::milliseconds(0)) == std::future_status::ready; }));
  EXPECT_EQ(future.get().error(), CatchClientFailure::unexpectedReply());
}
