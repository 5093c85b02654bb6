// Headless end to end: the receiver's real server, our client as the phone.
#include "Zazur/phonelink/CatchReceiver.h"
#include "Zazur/phonelink/PhoneSender.h"
#include "core/phonelink/CatchKeys.h"
#include "platform/phonelink/CatchClient.h"

#include "support/LogCapture.h"
#include "support/TempHome.h"

#include <QDir>
#include <QFile>
#include <QTcpServer>
#include <QTcpSocket>

#include <gtest/gtest.h>

#include <future>

using namespace zazur;
using namespace zazur::platform;

namespace {

// The phone's identity in every send that passes no other hello; the receiver lists and blocks
// devices by its first field.
const CatchHello kPhone{QStringLiteral("phone-1"), QStringLiteral("iPhone da Ana"), QStringLiteral("3.0")};
const QString kServiceType = QString::fromLatin1(CatchKeys::serviceType);

// Runs a blocking client call off the main thread while the main thread
// serves the receiver's handlers.
template <class F>
auto offMain(F fn) {
  // Polling with a zero wait lets the main thread go on handling events. After 15 s a failure is
  // recorded, but get() still waits for the call to end.
  auto future = std::async(std::launch::async, std::move(fn));
  EXPECT_TRUE(test::waitUntil(
      [&] { return future.wait_for(std::chrono::milliseconds(0)) == std::future_status::ready; }, 15'000));
  return future.get();
}

// Builds a receiver that is neither enabled nor started and has no pairing code. A test calls
// pairing.ensureCode() and then startListening(), and reads the results from the shared fakes,
// `events` and the save folder.
class CatchReceiverTest : public ::testing::Test {
 protected:
  // The fakes are shared with the receiver, so a test can look at the same defaults, actions and
  // directory the receiver writes to.
  CatchReceiverTest() {
    CatchReceiver::Dependencies deps;
    deps.defaults = defaults;
    deps.actions = actions;
    deps.directory = directory;
    deps.serverOptions.address = QHostAddress::LocalHost;
    deps.clock = &clock;
    receiver = std::make_unique<CatchReceiver>(pairing, PlatformDeviceIdentity{"MacBook da Ana", "1.0.0"}, deps);
    receiver->setSaveFolder(home.home() + QStringLiteral("/Recebidos"));
  }

  // Needs a pairing code first: without one the server does not run and the wait fails. The ASSERT
  // leaves this helper only, so the calling test would carry on.
  void startListening() {
    receiver->setEnabled(true);
    receiver->start([this](const OverlayEvent& e) { events.push_back(e); });
    ASSERT_TRUE(test::waitUntil([&] { return receiver->isListening.value(); }));
  }
  // Reads the port at the moment of the call. An endpoint taken before the code changes points at
  // the replaced server; while nothing listens the port is 0.
  CatchEndpoint endpoint() const {
    return CatchEndpoint{QStringLiteral("127.0.0.1"), receiver->listeningPort().value_or(0), {}};
  }
  // "A phone": a server with the role iphone for `code` on 127.0.0.1 that
  // stores items as "IMG_<name>"; returns its port.
  quint16 startPhone(const QString& code, CatchServerHandlers side, const QString& incoming,
                     std::unique_ptr<CatchServer>& server) {
    // `side` is a copy, so the caller's handlers stay as they were and can serve a second phone.
    // The returned name is what the sender gets back, and the "IMG_" prefix shows that it came
    // from the phone's side.
    side.store = [](const QString& path, const CatchItemMeta& meta) -> std::expected<QString, QString> {
      QFile::remove(path);
      return QStringLiteral("IMG_") + meta.name;
    };
    side.text = [](const QString&) {};
    side.macName = [] { return QStringLiteral("iPhone"); };
    CatchServerOptions options;
    options.address = QHostAddress::LocalHost;
    auto created = CatchServer::create(code, std::nullopt, CatchRole::iphone, home.file(incoming), side, options);
    EXPECT_TRUE(created.has_value());
    if (!created) return 0;
    server = std::move(*created);
    // The wait below runs no events, so it relies on the server calling back from its own thread.
    // The promise may be captured by reference because get() does not return before it is set. A
    // failed start gives port 0.
    std::promise<quint16> port;
    server->start([&](std::expected<quint16, CatchServer::Failure> r) { port.set_value(r.value_or(0)); });
    return port.get_future().get();
  }
  // The code and endpoint are read here on the main thread and copied into the call. An empty item
  // list still connects and says hello, which is enough for the receiver to record the device.
  std::expected<QStringList, CatchClientFailure> phoneSends(QList<CatchOutgoingItem> items,
                                                           CatchHello hello = kPhone) {
    const QString code = pairing.code.value().value_or(QString());
    const CatchEndpoint to = endpoint();
    return offMain([=] { return CatchClient::send(items, to, code, hello); });
  }
  // The "phone-" prefix keeps the source's name apart from the name it is sent under. A second
  // call with the same name overwrites the file, and leaving the function closes it, so the
  // content is on disk before a send reads it.
  QString file(const QString& name, const QByteArray& content) {
    const QString path = home.file(QStringLiteral("phone-") + name);
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(content);
    return path;
  }

  test::TempHome home;
  ManualClock clock;
  std::shared_ptr<InMemoryUserDefaults> defaults = std::make_shared<InMemoryUserDefaults>();
  std::shared_ptr<SimulatedReceivedItemActions> actions = std::make_shared<SimulatedReceivedItemActions>();
  std::shared_ptr<InProcessServiceDirectory> directory = std::make_shared<InProcessServiceDirectory>();
  CatchPairingCode pairing{std::make_shared<InMemoryKeychain>()};
  // Declared after the members it is built from, so it is destroyed before them; it holds a plain
  // pointer to `clock`.
  std::unique_ptr<CatchReceiver> receiver;
  std::vector<OverlayEvent> events;
};

}  // namespace

// Takes the three conditions one at a time: enabled and paired but not started, then started, then
// disabled, enabled again and stopped.
TEST_F(CatchReceiverTest, ServerRunsOnlyWhenStartedEnabledAndPaired) {
  receiver->setEnabled(true);
  pairing.ensureCode();
  // Lets a queued update run, so that the check below would notice a server started too early.
  QCoreApplication::processEvents();
  EXPECT_FALSE(receiver->isListening.value());  // not started
  receiver->start([](const OverlayEvent&) {});
  EXPECT_FALSE(receiver->isListening.value());  // only once the start succeeded
  ASSERT_TRUE(test::waitUntil([&] { return receiver->isListening.value(); }));
  const auto port = receiver->listeningPort();
  // The same code again, or enabling again, leaves the server alone.
  pairing.setCode(*pairing.code.value());
  receiver->setEnabled(true);
  QCoreApplication::processEvents();
  // The port stands for the server instance: a rebuilt server would normally listen on another
  // one.
  EXPECT_EQ(receiver->listeningPort(), port);
  receiver->setEnabled(false);
  // Stopping takes effect within the call, while a start is reported later through the event loop,
  // hence the wait after enabling.
  EXPECT_FALSE(receiver->isListening.value());
  receiver->setEnabled(true);
  ASSERT_TRUE(test::waitUntil([&] { return receiver->isListening.value(); }));
  receiver->stop();
  EXPECT_FALSE(receiver->isListening.value());
  EXPECT_FALSE(receiver->listeningPort());
}

TEST_F(CatchReceiverTest, FilesLandUnderUniqueNamesWithTransferEvents) {
  pairing.ensureCode();
  startListening();
  // Begins with JPEG's start bytes FF D8. The escape ends at "j" because that is no hex digit;
  // text starting with a to f would be read into it.
  const QString photo = file(QStringLiteral("a.jpg"), QByteArray("\xff\xd8jpeg bytes"));
  auto names = phoneSends({CatchOutgoingItem::File{"a.jpg", CatchItemKind::photo, photo}});
  ASSERT_TRUE(names.has_value()) << names.error().description().toStdString();
  names = phoneSends({CatchOutgoingItem::File{"a.jpg", CatchItemKind::photo, photo}});
  ASSERT_TRUE(names.has_value());
  // The name was taken by the first send, so the number goes before the extension and the phone is
  // told the final name.
  EXPECT_EQ(*names, QStringList{"a (2).jpg"});
  const QDir folder(receiver->saveFolder());
  // Sorted by name, "a (2).jpg" comes first because a space (0x20) sorts before a dot (0x2E).
  EXPECT_EQ(folder.entryList(QDir::Files, QDir::Name), (QStringList{"a (2).jpg", "a.jpg"}));
  // The phone's answer can arrive before the main thread has handled the overlay event, so the
  // count is waited for.
  ASSERT_TRUE(test::waitUntil([&] { return events.size() == 2; }));
  EXPECT_EQ(events[0], OverlayEvent(OverlayEvent::CatchReceived{"a.jpg"}));
  EXPECT_EQ(events[1], OverlayEvent(OverlayEvent::CatchReceived{"a (2).jpg"}));
  // Never an execute bit, and the staging folder is left empty.
  EXPECT_EQ(test::fileMode(folder.filePath("a.jpg")) & 0111, 0);
  EXPECT_TRUE(QDir(receiver->stagingFolder()).entryList(QDir::Files).isEmpty());
  // The phone is known now, stored under "catchDevices".
  ASSERT_EQ(receiver->devices.value().size(), 1);
  EXPECT_EQ(receiver->devices.value()[0].name, QStringLiteral("iPhone da Ana"));
  // The stored bytes have to decode to the published list, since a later receiver starts from
  // them.
  EXPECT_EQ(CatchDevices::decode(*defaults->dataForKey("catchDevices")), receiver->devices.value());
}

// A name longer than the folder's file system holds (in bytes) is saved
// under a shortened name, not refused as if the folder were at fault.
TEST_F(CatchReceiverTest, NamesOverTheFileSystemsLimitAreSavedShortened) {
  pairing.ensureCode();
  startListening();
  const QString photo = file(QStringLiteral("long.jpg"), QByteArray("\xff\xd8jpeg"));
  // Only 204 characters, so a limit of 255 counted in characters would let it through.
  const QString cedillas = QString(200, QChar(0x00E7)) + QStringLiteral(".jpg");  // 404 bytes
  const QString letters = QString(10'000, QLatin1Char('x')) + QStringLiteral(".jpg");
  // The same long name goes twice, so the shortened name collides too and needs a number within
  // the limit.
  auto names = phoneSends({CatchOutgoingItem::File{cedillas, CatchItemKind::photo, photo},
                           CatchOutgoingItem::File{cedillas, CatchItemKind::photo, photo},
                           CatchOutgoingItem::File{letters, CatchItemKind::photo, photo}});
  ASSERT_TRUE(names.has_value()) << names.error().description().toStdString();
  ASSERT_EQ(names->size(), 3);
  for (const QString& name : *names) {
    // 255 bytes is the usual limit for one name on Linux file systems. It is measured in UTF-8, as
    // the file system does.
    EXPECT_LE(name.toUtf8().size(), 255) << name.toStdString();
    EXPECT_TRUE(name.endsWith(QStringLiteral(".jpg")));
    EXPECT_TRUE(QFile::exists(QDir(receiver->saveFolder()).filePath(name))) << name.toStdString();
  }
  // The number and extension take 8 bytes, which leaves 247 for the rest: at most 123 of the
  // two-byte letters. Cutting after the number was added would lose the ending.
  EXPECT_TRUE((*names)[1].endsWith(QStringLiteral(" (2).jpg")));
}

TEST_F(CatchReceiverTest, AfterReceivingActionsNeverOpenPrograms) {
  pairing.ensureCode();
  startListening();
  receiver->setAfterReceiving(CatchAfterReceiving::open);
  const QString doc = file(QStringLiteral("nota.txt"), "texto simples\n");
  const QString script = file(QStringLiteral("instalar.sh"), "#!/bin/sh\nrm -rf ~\n");
  // The name says photo and the content is a shell script, so judging by the extension alone would
  // open it.
  const QString disguised = file(QStringLiteral("foto.jpg"), "#!/bin/sh\necho\n");
  // One harmless file and three that must stay closed: a script by name and content, a desktop
  // entry whose content is plain text, and a script named as a photo. All four are still received.
  auto names = phoneSends({CatchOutgoingItem::File{"nota.txt", CatchItemKind::file, doc},
                           CatchOutgoingItem::File{"instalar.sh", CatchItemKind::file, script},
                           CatchOutgoingItem::File{"x.desktop", CatchItemKind::file, doc},
                           CatchOutgoingItem::File{"foto.jpg", CatchItemKind::photo, disguised}});
  ASSERT_TRUE(names.has_value());
  // The whole list is compared, so a single extra opened file fails the test.
  EXPECT_EQ(actions->openedFiles, QStringList{receiver->saveFolder() + QStringLiteral("/nota.txt")});
  receiver->setAfterReceiving(CatchAfterReceiving::revealInFinder);
  ASSERT_TRUE(phoneSends({CatchOutgoingItem::File{"nota.txt", CatchItemKind::file, doc}}).has_value());
  // "nota.txt" is in the folder from the first round, so the action has to get the path the file
  // was really saved under, not the name the phone sent.
  EXPECT_EQ(actions->revealed, QStringList{receiver->saveFolder() + QStringLiteral("/nota (2).txt")});
}

TEST_F(CatchReceiverTest, TextGoesToThePasteboardAndLonelyLinksOpen) {
  pairing.ensureCode();
  startListening();
  // Surrounding blanks and the line break do not keep the first text from being a link. The second
  // holds a link among other words, so it is copied and not opened.
  auto names = phoneSends({CatchOutgoingItem::Text{"  https://exemplo.com.br/caminho?x=1\n"},
                           CatchOutgoingItem::Text{"veja isto https://exemplo.com"}});
  ASSERT_TRUE(names.has_value());
  // Text has no file name, so the phone gets the fixed word "texto" for each one.
  EXPECT_EQ(*names, (QStringList{"texto", "texto"}));
  EXPECT_EQ(actions->pasteboard, QStringLiteral("veja isto https://exemplo.com"));
  ASSERT_EQ(actions->openedLinks.size(), 1u);
  EXPECT_EQ(actions->openedLinks[0], QUrl("https://exemplo.com.br/caminho?x=1"));
  ASSERT_TRUE(test::waitUntil([&] { return events.size() == 2; }));
  EXPECT_EQ(events[1], OverlayEvent(OverlayEvent::CatchReceived{"Texto copiado"}));

  // Two schemes other than http and https, a scheme without a host, and a host without a scheme:
  // none of them counts as a link.
  for (const char* text : {"mailto:a@b.c", "ftp://exemplo.com", "https://", "exemplo.com"})
    EXPECT_FALSE(CatchReceiver::linkIn(QString::fromUtf8(text))) << text;
  EXPECT_TRUE(CatchReceiver::linkIn(QStringLiteral("HTTP://EXEMPLO.COM")));
  receiver->setOpenLinks(false);
  ASSERT_TRUE(phoneSends({CatchOutgoingItem::Text{"https://exemplo.com"}}).has_value());
  // Still one, the link opened before the setting was turned off.
  EXPECT_EQ(actions->openedLinks.size(), 1u);
}

TEST_F(CatchReceiverTest, BlockedDeviceGetsTheRefusalAndIsStillRecorded) {
  pairing.ensureCode();
  startListening();
  // An empty send introduces the phone, so that there is a recorded device to block.
  ASSERT_TRUE(phoneSends({}).has_value());
  receiver->setBlocked(kPhone.deviceID, true);
  // Blocking an id that was never seen must not add an entry; the size check below would show it.
  receiver->setBlocked(QStringLiteral("unknown"), true);
  clock.advance(60);
  auto refused = phoneSends({CatchOutgoingItem::Text{"x"}}, CatchHello{kPhone.deviceID, "Novo nome", "3.0"});
  // The phone still holds the right code, so the handshake succeeds and it gets a refusal with a
  // text for the user instead of a bare connection failure.
  EXPECT_EQ(refused.error(),
            CatchClientFailure::refused(
                QStringLiteral("Este iPhone foi removido no Mac. Ative-o de novo em Ajustes > Receber do iPhone.")));
  ASSERT_EQ(receiver->devices.value().size(), 1);
  // The name from the refused hello replaces the old one: a blocked device stays in the list, with
  // its current name, so the user can allow it again.
  EXPECT_EQ(receiver->devices.value()[0].name, QStringLiteral("Novo nome"));
  EXPECT_TRUE(receiver->devices.value()[0].isBlocked);
  receiver->setBlocked(kPhone.deviceID, false);
  EXPECT_TRUE(phoneSends({}).has_value());
}

TEST_F(CatchReceiverTest, ANewCodeReplacesTheServer) {
  pairing.ensureCode();
  startListening();
  // The old code and port are kept from before the change, as both are replaced by regenerate().
  const QString oldCode = *pairing.code.value();
  const auto oldPort = receiver->listeningPort();
  auto advertised = directory->services(kServiceType);
  ASSERT_EQ(advertised.size(), 1);
  EXPECT_EQ(advertised[0].name, QStringLiteral("MacBook da Ana"));
  // The advertised record is derived from the code and the role, so it has to change together with
  // the code.
  EXPECT_EQ(advertised[0].txt, *CatchKeys::txt(oldCode, CatchRole::mac));

  pairing.regenerate();
  // isListening alone could still be the old server's; the changed port shows that the new one has
  // taken over.
  ASSERT_TRUE(test::waitUntil([&] { return receiver->isListening.value() && receiver->listeningPort() != oldPort; }));
  // Exactly one record: the old server's has to be withdrawn, or phones with the old code would go
  // on finding this Mac.
  ASSERT_TRUE(test::waitUntil([&] { return directory->services(kServiceType).size() == 1; }));
  EXPECT_EQ(directory->services(kServiceType)[0].txt, *CatchKeys::txt(*pairing.code.value(), CatchRole::mac));
  // The old code no longer gets in; the new one does.
  const CatchEndpoint to = endpoint();
  // Another code means another key, so the connection fails in the handshake, before the receiver
  // could send a refusal.
  EXPECT_EQ(offMain([=] { return CatchClient::send({}, to, oldCode, kPhone); }).error(),
            CatchClientFailure::connectionFailed());
  EXPECT_TRUE(phoneSends({}).has_value());
  pairing.clear();
  ASSERT_TRUE(test::waitUntil([&] { return !receiver->isListening.value(); }));
}

TEST_F(CatchReceiverTest, WelcomeAnnouncesTheStyleAndPortalEventsReachTheMainThread) {
  pairing.ensureCode();
  std::vector<CatchPortalEvent> portal;
  bool onMain = true;
  receiver->onPortal = [&](const CatchPortalEvent& e) {
    // Once false it stays false, so a single event delivered on another thread is enough to fail
    // the check at the end.
    onMain = onMain && isMainThread();
    portal.push_back(e);
  };
  receiver->setPortalStyle(QStringLiteral("volcano"));
  startListening();
  const QString code = *pairing.code.value();
  const CatchEndpoint to = endpoint();
  // The portal calls run off the main thread, which has to stay free to serve the receiver.
  // Failures, a wrong style included, are returned as errors and checked on the main thread.
  auto names = offMain([=]() -> std::expected<QStringList, CatchClientFailure> {
    auto link = CatchPortalLink::open(to, code, kPhone);
    if (!link) return std::unexpected(link.error());
    if ((*link)->portalStyle() != QStringLiteral("volcano")) return std::unexpected(CatchClientFailure::unexpectedReply());
    (*link)->begin(CatchPortalCard{std::nullopt, 1.0, 1});
    for (int i = 0; i <= 10; ++i) (*link)->move(i / 10.0, 0.5);
    return (*link)->release({CatchOutgoingItem::Text{"oi"}});
  });
  ASSERT_TRUE(names.has_value()) << names.error().description().toStdString();
  // One begin, eleven moves (0 to 10 inclusive), one release and one ended make 14.
  ASSERT_TRUE(test::waitUntil([&] { return portal.size() == 14; }));
  EXPECT_TRUE(onMain);
  EXPECT_TRUE(portal.front().is<CatchPortalEvent::Begin>());
  // Begin has index 0, so move i is at 1 + i. Both sides compute i / 10.0, so the comparison is
  // exact and also shows that no move was lost, merged or reordered.
  for (int i = 0; i <= 10; ++i) EXPECT_EQ(portal[1 + i], CatchPortalEvent(CatchPortalEvent::Move{i / 10.0, 0.5}));
  EXPECT_TRUE(portal[12].is<CatchPortalEvent::Release>());
  EXPECT_TRUE(portal[13].is<CatchPortalEvent::Ended>());
}

TEST_F(CatchReceiverTest, AFileThatCannotBeSavedIsRefused) {
  pairing.ensureCode();
  startListening();
  // An ordinary file stands where the parent folder would be, so creating the save folder fails
  // whatever rights the test runs with.
  const QString blocker = file(QStringLiteral("not-a-folder"), "x");
  // Changed while the server is running: the new folder applies to the next item without a
  // restart.
  receiver->setSaveFolder(blocker + QStringLiteral("/inside"));
  auto result = phoneSends({CatchOutgoingItem::File{"a.jpg", CatchItemKind::photo, file("a.jpg", "jpeg")}});
  EXPECT_EQ(result.error(),
            CatchClientFailure::refused(
                QStringLiteral("Não foi possível salvar no Mac. Confira a pasta em Ajustes > Receber do iPhone.")));
  EXPECT_TRUE(events.empty());
  // The received bytes must not stay behind in the staging folder when the final move fails.
  EXPECT_TRUE(QDir(receiver->stagingFolder()).entryList(QDir::Files).isEmpty());
}

TEST_F(CatchReceiverTest, AFailedServerIsNotRetriedUntilTheNextUpdate) {
  // Another listener holds the port the receiver is told to use.
  QTcpServer holder;
  // The system picks a free port and the holder keeps it, so the receiver below is sure to find it
  // taken.
  ASSERT_TRUE(holder.listen(QHostAddress::LocalHost));
  CatchReceiver::Dependencies deps;
  deps.defaults = defaults;
  deps.actions = actions;
  deps.serverOptions.address = QHostAddress::LocalHost;
  deps.serverOptions.port = holder.serverPort();
  // A second receiver on the fixture's pairing. The fixture's own is never enabled or started
  // here, so it does not take part.
  CatchReceiver busy(pairing, PlatformDeviceIdentity{"Mac", "1"}, deps);
  pairing.ensureCode();
  // Set up before the start, so the failure message cannot be missed.
  test::LogCapture log;
  busy.setEnabled(true);
  busy.start([](const OverlayEvent&) {});
  // The server starts on its own thread: wait until its failure reached the receiver.
  ASSERT_TRUE(test::waitUntil([&] { return !log.messages(QStringLiteral("Catch")).filter("Server failed").isEmpty(); }));
  EXPECT_FALSE(busy.isListening.value());
  holder.close();
  // The port is free by now, so a retry would succeed and show. The loop gives it up to 20 rounds
  // of at most 5 ms.
  for (int i = 0; i < 20; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  EXPECT_FALSE(busy.isListening.value());  // no retry on its own
  // The value does not change, yet the call counts as an update and builds a server because none
  // is running. With a healthy server the same call does nothing.
  busy.setEnabled(true);                   // the next update builds a new server
  EXPECT_TRUE(test::waitUntil([&] { return busy.isListening.value(); }));
  busy.stop();
}

TEST_F(CatchReceiverTest, UndecodableDeviceListStartsEmpty) {
  // Stored before the receiver is built, since the list is read during construction.
  defaults->set("catchDevices", QVariant(QByteArray("not json")));
  CatchReceiver::Dependencies deps;
  deps.defaults = defaults;
  deps.actions = actions;
  CatchReceiver fresh(pairing, PlatformDeviceIdentity{"Mac", "1"}, deps);
  EXPECT_TRUE(fresh.devices.value().isEmpty());
  // Starting with an empty list does not overwrite the stored value.
  EXPECT_EQ(defaults->dataForKey("catchDevices"), QByteArray("not json"));
}

// The phone sender: finds only the phone of the same pairing code and sends to it.
TEST_F(CatchReceiverTest, SenderPublishesOnlyTheMatchingPhoneAndSendsToIt) {
  pairing.ensureCode();
  const QString code = *pairing.code.value();
  PhoneSender sender(pairing, PlatformDeviceIdentity{"MacBook da Ana", "1.0.0"}, directory);
  EXPECT_FALSE(sender.phone.value());

  // "The phone": a server with the role iphone, advertised with its record.
  std::vector<CatchFrame::Hello> hellos;
  // The phone's admit handler runs on its server's thread while the test reads `hellos` on the
  // main one, so both take the lock.
  std::mutex mutex;
  CatchServerHandlers phoneSide;
  phoneSide.admit = [&](const QString& id, const QString& name) {
    std::lock_guard lock(mutex);
    hellos.push_back({id, name, {}});
    return true;
  };
  // Declared after `hellos` and `mutex`, so the server is destroyed first and its handler cannot
  // reach them after their end.
  std::unique_ptr<CatchServer> phoneServer;
  const quint16 phonePort = startPhone(code, phoneSide, "phone-incoming", phoneServer);

  const QString tag = *CatchKeys::discoveryTag(code);
  // Three records that must be passed over: the right tag with the role mac, the right tag with no
  // role, and the role iphone with another code's tag. A match needs both tag and role.
  Subscription macRecord = directory->advertise({"Outro Mac", kServiceType, {{"k", tag}, {"r", "mac"}}, "127.0.0.1", 1});
  Subscription noRole = directory->advertise({"Sem papel", kServiceType, {{"k", tag}}, "127.0.0.1", 2});
  Subscription otherCode = directory->advertise(
      {"Outro iPhone", kServiceType, *CatchKeys::txt(CatchKeys::generateCode(), CatchRole::iphone), "127.0.0.1", 3});

  sender.setEnabled(true);
  QCoreApplication::processEvents();
  // Several rounds give the browser's results time to arrive, so an empty phone means that the
  // records were rejected and not merely unseen.
  for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
  EXPECT_FALSE(sender.phone.value());
  Subscription phoneRecord =
      directory->advertise({"iPhone da Ana", kServiceType, *CatchKeys::txt(code, CatchRole::iphone), "127.0.0.1", phonePort});
  ASSERT_TRUE(test::waitUntil([&] { return sender.phone.value().has_value(); }));
  EXPECT_EQ(sender.phone.value()->name, QStringLiteral("iPhone da Ana"));
  EXPECT_EQ(sender.phone.value()->endpoint.port, phonePort);

  std::optional<PhoneSender::Result> result;
  sender.send({CatchOutgoingItem::File{"a.jpg", CatchItemKind::photo, file("s.jpg", "bytes")}},
              [&](PhoneSender::Result r) { result = r; });
  ASSERT_TRUE(test::waitUntil([&] { return result.has_value(); }));
  ASSERT_TRUE(result->has_value()) << result->error().description().toStdString();
  // The outer value is the optional that the callback fills, the inner one the send's result. The
  // "IMG_" name proves that the answer came from the phone's store handler.
  EXPECT_EQ(**result, QStringList{"IMG_a.jpg"});
  {
    std::lock_guard lock(mutex);
    // A single hello: with one matching service the send makes one connection.
    ASSERT_EQ(hellos.size(), 1u);
    EXPECT_EQ(hellos[0].deviceID, QStringLiteral("mac"));
    EXPECT_EQ(hellos[0].deviceName, QStringLiteral("MacBook da Ana"));
  }

  // The phone leaves the network.
  phoneRecord.cancel();
  ASSERT_TRUE(test::waitUntil([&] { return !sender.phone.value(); }));
  // Without the reset the wait below would return at once with the earlier result.
  result.reset();
  sender.send({CatchOutgoingItem::Text{"x"}}, [&](PhoneSender::Result r) { result = r; });
  ASSERT_TRUE(test::waitUntil([&] { return result.has_value(); }));
  // With no phone known, a send still calls back, with a connection failure, so the caller is not
  // left waiting.
  EXPECT_EQ(result->error(), CatchClientFailure::connectionFailed());

  // A failed browser keeps the last phone it published, takes no further
  // results and does not restart for the same code.
  phoneRecord = directory->advertise({"iPhone da Ana", kServiceType, *CatchKeys::txt(code, CatchRole::iphone), "127.0.0.1", phonePort});
  ASSERT_TRUE(test::waitUntil([&] { return sender.phone.value().has_value(); }));
  const auto lastPhone = sender.phone.value();
  // From here the record and the published phone drift apart: the record is withdrawn below and
  // the phone must stay as it was.
  directory->failBrowsers(kServiceType, QStringLiteral("network down"));
  for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
  EXPECT_EQ(sender.phone.value(), lastPhone);
  phoneRecord.cancel();
  // Already enabled with the same code, so this must not start another browser.
  sender.setEnabled(true);
  for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
  EXPECT_EQ(sender.phone.value(), lastPhone) << "no browser runs, so nothing updates it";
  // Advertised again so that the browser started by switching off and on has a phone to find.
  phoneRecord = directory->advertise({"iPhone da Ana", kServiceType, *CatchKeys::txt(code, CatchRole::iphone), "127.0.0.1", phonePort});
  sender.setEnabled(false);
  EXPECT_FALSE(sender.phone.value());
  sender.setEnabled(true);
  ASSERT_TRUE(test::waitUntil([&] { return sender.phone.value().has_value(); }));
  // A browser that failed with its directory (Avahi restarted) browses again
  // once the directory is back, and sees what changed meanwhile.
  directory->failBrowsers(kServiceType, QStringLiteral("Avahi stopped"));
  for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
  // Withdrawn while no browser runs, so the recovered one has to notice the absence and clear the
  // phone that was kept.
  phoneRecord.cancel();
  directory->recover();
  ASSERT_TRUE(test::waitUntil([&] { return !sender.phone.value(); }));
  phoneRecord = directory->advertise({"iPhone da Ana", kServiceType, *CatchKeys::txt(code, CatchRole::iphone), "127.0.0.1", phonePort});
  ASSERT_TRUE(test::waitUntil([&] { return sender.phone.value().has_value(); }));
  // A new code clears the phone at once.
  pairing.regenerate();
  ASSERT_TRUE(test::waitUntil([&] { return !sender.phone.value(); }));
}

// Any peer can copy the phone's tag and role. A send tries each service with
// them until one completes the handshake (only the phone holds the code), and
// that one is the phone from then on.
TEST_F(CatchReceiverTest, ACopiedTagDoesNotHideThePhone) {
  pairing.ensureCode();
  const QString code = *pairing.code.value();
  PhoneSender sender(pairing, PlatformDeviceIdentity{"MacBook da Ana", "1.0.0"}, directory);
  sender.setTimeouts(CatchLinkTimeouts{10'000, 10'000, 10'000});

  CatchServerHandlers phoneSide;
  phoneSide.admit = [](const QString&, const QString&) { return true; };
  std::unique_ptr<CatchServer> phoneServer;
  const quint16 phonePort = startPhone(code, phoneSide, "phone-incoming", phoneServer);

  // The copycats, first in the browser's order: one closes every connection,
  // one speaks TLS with another code.
  QTcpServer closer;
  ASSERT_TRUE(closer.listen(QHostAddress::LocalHost));
  // Accepts the TCP connection and closes it at once, before any TLS. The handler runs in the main
  // thread's events, which the waits below keep going.
  QObject::connect(&closer, &QTcpServer::newConnection, [&] {
    while (auto* s = closer.nextPendingConnection()) s->close();
  });
  std::unique_ptr<CatchServer> otherServer;
  // It admits every device just as the phone does, so the different key is the one thing that
  // keeps the send from ending here.
  const quint16 otherPort = startPhone(CatchKeys::generateCode(), phoneSide, "other-incoming", otherServer);
  // All three records carry this same text, so nothing in the directory's tag and role tells the
  // real phone from the copies.
  const auto txt = *CatchKeys::txt(code, CatchRole::iphone);
  Subscription a = directory->advertise({"iPhone (cópia)", kServiceType, txt, "127.0.0.1", closer.serverPort()});
  Subscription b = directory->advertise({"iPhone (outro)", kServiceType, txt, "127.0.0.1", otherPort});
  Subscription real = directory->advertise({"iPhone da Ana", kServiceType, txt, "127.0.0.1", phonePort});

  sender.setEnabled(true);
  ASSERT_TRUE(test::waitUntil([&] { return sender.phone.value().has_value(); }));
  std::optional<PhoneSender::Result> result;
  sender.send({CatchOutgoingItem::File{"a.jpg", CatchItemKind::photo, file("c.jpg", "bytes")}},
              [&](PhoneSender::Result r) { result = r; });
  ASSERT_TRUE(test::waitUntil([&] { return result.has_value(); }));
  ASSERT_TRUE(result->has_value()) << result->error().description().toStdString();
  // The server with the other code would answer with the same "IMG_" name, so this alone does not
  // show who got the file; the name and port below do.
  EXPECT_EQ(**result, QStringList{"IMG_a.jpg"});
  EXPECT_EQ(sender.phone.value()->name, QStringLiteral("iPhone da Ana"));
  EXPECT_EQ(sender.phone.value()->endpoint.port, phonePort);
}
