/*
 * Drives a phone session through encoded frames and checks its answers, the files it stages and
 * the portal events it reports. Test frames go through receive(), the session calls the handlers,
 * and its answers reach the fake peer, which decodes them again for comparison. The peer holds
 * back the completion of each write until flush(), which makes the state between answering and
 * closing visible. A test adjusts the handlers, calls make(), then sends hello() before anything
 * else it wants accepted.
 */
#include "core/phonelink/CatchSession.h"
#include "core/phonelink/CatchStaging.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <limits>

using namespace zazur;

namespace {

// Stands in for the connection: it records decoded answers, counts closes and keeps write
// completions until a test releases them.
struct FakePeer : CatchSessionPeer {
  std::vector<CatchFrame> written;
  std::vector<std::function<void()>> pendingWrites;
  int closes = 0;
  void write(const QByteArray& bytes, std::function<void()> done) override {
    // A new decoder for each write means that every write must hold complete frames; an answer
    // split over two writes would fail here.
    CatchDecoder d;
    auto events = d.append(bytes);
    ASSERT_TRUE(events);
    for (auto& e : *events) written.push_back(e.as<CatchEvent::FrameEvent>()->frame);
    if (done) pendingWrites.push_back(std::move(done));
  }
  void close() override { ++closes; }
  void flush() {
    // The list is moved out before the callbacks run. A callback that writes again then adds to
    // the emptied list instead of the one being walked, and its completion waits for the next
    // flush.
    auto fns = std::move(pendingWrites);
    pendingWrites.clear();
    for (auto& f : fns) f();
  }
};

class CatchSessionTest : public ::testing::Test {
 public:
  void SetUp() override {
    // Records each request before deciding, so refused devices appear in admitted as well.
    handlers.admit = [this](const QString& id, const QString& name) {
      admitted.push_back(id + QLatin1Char('/') + name);
      return !blocked.contains(id);
    };
    // On success the handler takes over the staged file and removes it, and the string it returns
    // is what the phone gets as the received name. On failure it leaves the file in place, so
    // cleaning up is then the session's job.
    handlers.store = [this](const QString& path, const CatchItemMeta& meta) -> std::expected<QString, QString> {
      QFile f(path);
      f.open(QIODevice::ReadOnly);
      storedBytes.push_back(f.readAll());
      if (failStore) return std::unexpected(QStringLiteral("disk full"));
      QFile::remove(path);
      return meta.name + QStringLiteral(" stored");
    };
    handlers.text = [this](const QString& t) { texts << t; };
    handlers.macName = [] { return QStringLiteral("Meu Mac"); };
    handlers.portal = [this](const CatchPortalEvent& e) { portal.push_back(e); };
    // Reads the member when called, so a test can change style after SetUp.
    handlers.portalStyle = [this] { return style; };
  }
  // Starts a new session on the same peer and folder. Handlers have to be set before this call,
  // and tests that loop reset the peer first.
  void make() {
    session = std::make_shared<CatchSession>(peer, folder.path() + QStringLiteral("/CatchIncoming"), handlers);
    session->onEnd = [this] { ++ends; };
  }
  void feed(const CatchFrame& f) { session->receive(*CatchWire::encode(f)); }
  void hello(const QString& id = QStringLiteral("phone-1")) {
    feed(CatchFrame::Hello{id, QStringLiteral("iPhone da Ana"), QStringLiteral("1.0")});
  }
  // A staging folder that does not exist yet counts as zero files.
  int stagedFiles() const {
    return int(QDir(folder.path() + QStringLiteral("/CatchIncoming")).entryList(QDir::Files).size());
  }

  QTemporaryDir folder;
  FakePeer peer;
  CatchServerHandlers handlers;
  std::shared_ptr<CatchSession> session;
  QStringList admitted, texts, blocked;
  std::vector<QByteArray> storedBytes;
  std::vector<CatchPortalEvent> portal;
  std::optional<QString> style = QStringLiteral("rocket");
  bool failStore = false;
  int ends = 0;
};

}  // namespace

// Before a hello any other frame ends the session at once. Nothing is written back, not even a
// refusal, and the connection is closed exactly once.
TEST_F(CatchSessionTest, FirstFrameMustBeHello) {
  for (const CatchFrame& first :
       {CatchFrame(CatchFrame::Text{"x"}), CatchFrame(CatchFrame::Item{{"a", 0, CatchItemKind::file}}),
        CatchFrame(CatchFrame::PortalBegin{{std::nullopt, 1, 1}}), CatchFrame(CatchFrame::Welcome{"m", {}})}) {
    peer = FakePeer{};
    ends = 0;
    make();
    feed(first);
    EXPECT_TRUE(session->hasEnded());
    EXPECT_TRUE(peer.written.empty());
    EXPECT_EQ(peer.closes, 1);
    EXPECT_EQ(ends, 1);
  }
}

// Closing straight after the refusal could cut it off, so the session ends only when the peer
// reports the write as done.
TEST_F(CatchSessionTest, RefusedHelloEndsAfterTheRefusalIsWritten) {
  blocked << QStringLiteral("phone-1");
  make();
  // The hello and a text in one receive: the text is dropped with the batch.
  session->receive(*CatchWire::encode(CatchFrame::Hello{"phone-1", "iPhone", "1"}) +
                   *CatchWire::encode(CatchFrame::Text{"x"}));
  ASSERT_EQ(peer.written.size(), 1u);
  EXPECT_EQ(peer.written[0], CatchFrame(CatchFrame::Refusal{CatchRefusals::removedReason()}));
  // The lengths are in UTF-8 bytes, which is what travels, so accented letters count double.
  EXPECT_EQ(CatchRefusals::removedReason().toUtf8().size(), 80);
  EXPECT_EQ(CatchRefusals::notSavedReason().toUtf8().size(), 81);
  EXPECT_TRUE(texts.isEmpty());
  EXPECT_FALSE(session->hasEnded());  // waits for the write
  EXPECT_EQ(peer.closes, 0);
  peer.flush();
  EXPECT_TRUE(session->hasEnded());
  EXPECT_EQ(peer.closes, 1);
}

TEST_F(CatchSessionTest, WelcomeAnnouncesAStyleOnlyWithPortalHandler) {
  make();
  hello();
  hello();
  // A repeated hello is not an error: the device is admitted and welcomed again.
  EXPECT_EQ(admitted.size(), 2);
  ASSERT_EQ(peer.written.size(), 2u);
  EXPECT_EQ(peer.written[0], CatchFrame(CatchFrame::Welcome{"Meu Mac", QStringLiteral("rocket")}));
  // Without a portal handler the style is withheld although one is set, so the phone is not
  // offered a gesture nobody would handle.
  handlers.portal = nullptr;
  peer = FakePeer{};
  make();
  hello();
  EXPECT_EQ(peer.written.at(0), CatchFrame(CatchFrame::Welcome{"Meu Mac", std::nullopt}));
  // Brings back the portal handler removed above, so the missing style is the only cause of the
  // last result.
  SetUp();
  style = std::nullopt;
  peer = FakePeer{};
  make();
  hello();
  EXPECT_EQ(peer.written.at(0), CatchFrame(CatchFrame::Welcome{"Meu Mac", std::nullopt}));
}

TEST_F(CatchSessionTest, ItemsAndTexts) {
  make();
  hello();
  // An item of 0 bytes is complete as soon as it is announced; no data follows that could trigger
  // the store.
  feed(CatchFrame::Item{{"vazio.txt", 0, CatchItemKind::file}});
  feed(CatchFrame::Item{{"a.jpg", 5, CatchItemKind::photo}});
  session->receive("ab");
  // After 2 of 5 bytes the item lives in a staging file and has not been stored or answered yet.
  EXPECT_EQ(stagedFiles(), 1);
  session->receive("cde");
  feed(CatchFrame::Text{"olá"});
  ASSERT_EQ(peer.written.size(), 4u);
  EXPECT_EQ(peer.written[1], CatchFrame(CatchFrame::Received{"vazio.txt stored"}));
  EXPECT_EQ(peer.written[2], CatchFrame(CatchFrame::Received{"a.jpg stored"}));
  // A text has no file name, so it is confirmed with a fixed word.
  EXPECT_EQ(peer.written[3], CatchFrame(CatchFrame::Received{"texto"}));
  EXPECT_EQ(storedBytes, (std::vector<QByteArray>{QByteArray(), QByteArray("abcde")}));
  EXPECT_EQ(texts, QStringList{"olá"});
  EXPECT_FALSE(session->hasEnded());
  EXPECT_EQ(stagedFiles(), 0);
}

// Welcome, received and refusal are answers that the session itself sends. Getting one from the
// phone ends the session without a reply.
TEST_F(CatchSessionTest, FrameRulesAfterAdmission) {
  for (const CatchFrame& bad : {CatchFrame(CatchFrame::Welcome{"m", {}}), CatchFrame(CatchFrame::Received{"n"}),
                                CatchFrame(CatchFrame::Refusal{"r"})}) {
    peer = FakePeer{};
    make();
    hello();
    feed(bad);
    EXPECT_TRUE(session->hasEnded());
    EXPECT_EQ(peer.written.size(), 1u);  // only the welcome
  }
}

TEST_F(CatchSessionTest, StoreFailureRefusesAndFailsTheGesture) {
  failStore = true;
  make();
  hello();
  feed(CatchFrame::PortalBegin{{std::nullopt, 1, 1}});
  feed(CatchFrame::PortalRelease{});
  feed(CatchFrame::Item{{"a.jpg", 2, CatchItemKind::photo}});
  session->receive("xy");
  ASSERT_EQ(peer.written.size(), 2u);
  EXPECT_EQ(peer.written[1], CatchFrame(CatchFrame::Refusal{CatchRefusals::notSavedReason()}));
  // The failing handler did not remove the file, so this shows that the session did.
  EXPECT_EQ(stagedFiles(), 0);
  peer.flush();
  EXPECT_TRUE(session->hasEnded());
  // The gesture was released properly, but its only item was not saved, so it ends as failed.
  ASSERT_EQ(portal.size(), 3u);
  EXPECT_TRUE(portal[1].is<CatchPortalEvent::Release>());
  EXPECT_TRUE(portal[2].is<CatchPortalEvent::Failed>());
}

// An item that would leave its disk without a safe margin free is refused as
// a failed save as soon as it is announced: none of its bytes is written,
// and nothing that follows it is stored.
TEST_F(CatchSessionTest, AnItemWithoutRoomOnDiskIsRefusedBeforeItsBytes) {
  std::vector<qint64> asked;
  // The handler is given the staging folder and the announced size, and is asked once before a
  // file is created.
  handlers.hasRoomFor = [&](const QString& folder, const CatchItemMeta& meta) {
    EXPECT_TRUE(folder.endsWith(QStringLiteral("CatchIncoming")));
    asked.push_back(meta.byteCount);
    return meta.byteCount < 1000;
  };
  make();
  hello();
  feed(CatchFrame::Item{{"big.mov", 4000, CatchItemKind::video}});
  EXPECT_EQ(asked, std::vector<qint64>{4000});
  ASSERT_EQ(peer.written.size(), 2u);
  EXPECT_EQ(peer.written[1], CatchFrame(CatchFrame::Refusal{CatchRefusals::notSavedReason()}));
  EXPECT_EQ(stagedFiles(), 0);
  // The announced bytes may already be on their way when the refusal is sent. They have to be
  // dropped without creating a file.
  session->receive(QByteArray(4000, 'x'));
  EXPECT_EQ(stagedFiles(), 0);
  EXPECT_TRUE(storedBytes.empty());
  peer.flush();
  EXPECT_TRUE(session->hasEnded());

  // Without a handler the staging folder's own disk is asked.
  struct Case {
    qint64 available, size, bytes;
    bool room;
  };
  constexpr qint64 MiB = 1024 * 1024, GiB = 1024 * MiB;
  // What counts is the space left afterwards. On a 10 GiB disk 300 - 40 = 260 MiB is enough and
  // 300 - 50 = 250 MiB is not. On a 1000 GiB disk even 1 GiB left is too little, so the margin
  // grows with the disk. A negative size is refused however much is free.
  for (const Case& c : {Case{10 * GiB, 100 * GiB, 4 * GiB, true}, Case{4 * GiB, 100 * GiB, 4 * GiB, false},
                        Case{300 * MiB, 10 * GiB, 40 * MiB, true}, Case{300 * MiB, 10 * GiB, 50 * MiB, false},
                        Case{100 * GiB, 1000 * GiB, 99 * GiB, false}, Case{1 * GiB, 2 * GiB, -1, false}})
    EXPECT_EQ(CatchStaging::leavesMargin(c.available, c.size, c.bytes), c.room) << c.available << " " << c.bytes;
  // The folder may not exist yet when the first item arrives, so the question must still get an
  // answer.
  EXPECT_TRUE(CatchStaging::hasRoomFor(folder.path() + QStringLiteral("/not/yet"), 0));
  EXPECT_FALSE(CatchStaging::hasRoomFor(folder.path(), std::numeric_limits<qint64>::max() / 2));
}

TEST_F(CatchSessionTest, EndInTheMiddleOfAnItemLeavesNoStagingFile) {
  make();
  hello();
  feed(CatchFrame::PortalBegin{{std::nullopt, 1, 1}});
  feed(CatchFrame::Item{{"a.jpg", 10, CatchItemKind::photo}});
  session->receive("abc");
  EXPECT_EQ(stagedFiles(), 1);
  session->end();
  // Ending twice must notify the owner once only.
  session->end();
  EXPECT_EQ(stagedFiles(), 0);
  EXPECT_EQ(ends, 1);
  // A gesture still open when the session ends is reported as failed, so its display is not left
  // waiting.
  EXPECT_TRUE(portal.back().is<CatchPortalEvent::Failed>());
}

TEST_F(CatchSessionTest, PortalGestureSequences) {
  using E = CatchPortalEvent;
  struct Case {
    const char* name;
    // The session is passed in through the fixture because the rows capture nothing. The loop ends
    // the session after each run, so a closing Ended or Failed comes from end() and not from the
    // frames in the row.
    std::function<void(CatchSessionTest&)> run;
    std::vector<E> expected;
  };
  // Moves are clamped to 0 to 1, so 1.7 and -0.2 arrive as 1 and 0, while the values in begin pass
  // unchanged. At the end of the session a gesture counts as Ended if anything was delivered,
  // including a text sent before it began, and as Failed otherwise. A cancel closes the gesture:
  // the second cancel, the release and the end of the session then report nothing.
  const std::vector<Case> cases = {
      {"move before begin is ignored, moves are clamped",
       [](CatchSessionTest& t) {
         t.feed(CatchFrame::PortalMove{0.5, 0.5});
         t.feed(CatchFrame::PortalBegin{{std::nullopt, 1.5, 2}});
         t.feed(CatchFrame::PortalMove{1.7, -0.2});
         t.feed(CatchFrame::PortalMove{0.4, 0.3});
       },
       {E::Begin{{std::nullopt, 1.5, 2}, "iPhone da Ana"}, E::Move{1, 0}, E::Move{0.4, 0.3}, E::Failed{}}},
      {"release, one item stored, phone closes",
       [](CatchSessionTest& t) {
         t.feed(CatchFrame::PortalBegin{{std::nullopt, 1, 1}});
         t.feed(CatchFrame::PortalRelease{});
         t.feed(CatchFrame::Item{{"a", 1, CatchItemKind::file}});
         t.session->receive("z");
       },
       {E::Begin{{std::nullopt, 1, 1}, "iPhone da Ana"}, E::Release{}, E::Ended{}}},
      {"release with nothing delivered",
       [](CatchSessionTest& t) {
         t.feed(CatchFrame::PortalBegin{{std::nullopt, 1, 1}});
         t.feed(CatchFrame::PortalRelease{});
       },
       {E::Begin{{std::nullopt, 1, 1}, "iPhone da Ana"}, E::Release{}, E::Failed{}}},
      {"cancel reports nothing at the end; a second cancel is ignored",
       [](CatchSessionTest& t) {
         t.feed(CatchFrame::PortalBegin{{std::nullopt, 1, 1}});
         t.feed(CatchFrame::PortalCancel{});
         t.feed(CatchFrame::PortalCancel{});
         t.feed(CatchFrame::PortalRelease{});
       },
       {E::Begin{{std::nullopt, 1, 1}, "iPhone da Ana"}, E::Cancel{}}},
      {"a text before begin counts as delivered",
       [](CatchSessionTest& t) {
         t.feed(CatchFrame::Text{"oi"});
         t.feed(CatchFrame::PortalBegin{{std::nullopt, 1, 1}});
       },
       {E::Begin{{std::nullopt, 1, 1}, "iPhone da Ana"}, E::Ended{}}},
  };
  for (const auto& c : cases) {
    // The fixture is shared by all rows, so events and answers of the previous row have to go
    // first.
    portal.clear();
    peer = FakePeer{};
    make();
    hello();
    c.run(*this);
    session->end();
    // Stops on a different count, because the loop below indexes both lists.
    ASSERT_EQ(portal.size(), c.expected.size()) << c.name;
    for (std::size_t i = 0; i < portal.size(); ++i) {
      // Compares the type of event first, so a failure tells a wrong event from a right one with
      // wrong values.
      EXPECT_EQ(portal[i].payload.index(), c.expected[i].payload.index()) << c.name << " #" << i;
      EXPECT_TRUE(portal[i] == c.expected[i]) << c.name << " #" << i;
    }
  }
}

// Bytes that cannot be decoded end the session without a refusal; the welcome remains the only
// answer.
TEST_F(CatchSessionTest, DecoderFailureDropsWithoutAnswer) {
  make();
  hello();
  session->receive(QByteArray::fromHex("00010001"));
  EXPECT_TRUE(session->hasEnded());
  EXPECT_EQ(peer.written.size(), 1u);
}
