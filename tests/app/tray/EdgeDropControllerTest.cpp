// The edge drop's state table over simulated monitors, screens and a manual
// clock, with a real phone-side server for the sends.

#include "Zazur/tray/EdgeDropController.h"
#include "Zazur/tray/EdgeDropView.h"
#include "core/phonelink/CatchKeys.h"
#include "platform/phonelink/CatchServer.h"

#include "support/LogCapture.h"
#include "support/TempHome.h"

#include <QDir>
#include <QFile>
#include <QMimeData>
#include <QUrl>

#include <gtest/gtest.h>

#include <future>

using namespace zazur;
using namespace zazur::platform;

namespace {

using State = EdgeDropModel::State;
const QString kServiceType = QString::fromLatin1(CatchKeys::serviceType);

// Holds the controller under test with simulated surroundings. The order of the members matters:
// the sender is built on the pairing code and the directory, and the controller on the sender,
// windowing and clock. Members are destroyed in reverse, so the controller goes before the sender,
// and both before what they were given.
struct EdgeDropFixture : ::testing::Test {
  test::TempHome home;
  ManualClock clock;
  std::shared_ptr<SimulatedEventMonitors> monitors = std::make_shared<SimulatedEventMonitors>();
  std::shared_ptr<SimulatedScreens> screens = std::make_shared<SimulatedScreens>();
  SimulatedNotchWindowing windowing{[] { return QPointF(); }};
  std::shared_ptr<InProcessServiceDirectory> directory = std::make_shared<InProcessServiceDirectory>();
  CatchPairingCode pairing{std::make_shared<InMemoryKeychain>()};
  std::unique_ptr<PhoneSender> sender;
  std::unique_ptr<EdgeDropController> drop;
  std::vector<int> sent;
  std::unique_ptr<CatchServer> phoneServer;
  Subscription phoneRecord;
  // Atomic, so the store handler may count on a different thread from the one that runs the test.
  std::atomic<int> received{0};

  EdgeDropFixture() {
    // The code has to exist before the sender can browse and before phoneAppears() dereferences
    // it.
    pairing.ensureCode();
    sender = std::make_unique<PhoneSender>(pairing, PlatformDeviceIdentity{"MacBook da Ana", "1.0.0"}, directory);
    drop = std::make_unique<EdgeDropController>(*sender, monitors, screens, &windowing, clock);
    drop->onSent = [this](int n) { sent.push_back(n); };
  }
  // Sets both switches before update(), so that the controller judges the new state of the sender
  // and of itself together.
  void enable(bool on = true) {
    sender->setEnabled(on);
    drop->isEnabled = on;
    drop->update();
  }
  // A phone of the same pairing code on the network.
  void phoneAppears() {
    sender->setEnabled(true);
    const QString code = *pairing.code.value();
    CatchServerHandlers handlers;
    handlers.admit = [](const QString&, const QString&) { return true; };
    // The received file is deleted at once; what the tests check is the count. Text goes to the
    // handler below and is not counted.
    handlers.store = [this](const QString& path, const CatchItemMeta& meta) -> std::expected<QString, QString> {
      QFile::remove(path);
      ++received;
      return meta.name;
    };
    handlers.text = [](const QString&) {};
    handlers.macName = [] { return QStringLiteral("iPhone"); };
    CatchServerOptions options;
    options.address = QHostAddress::LocalHost;
    auto server = CatchServer::create(code, std::nullopt, CatchRole::iphone, home.file("phone-in"), handlers, options);
    // A failed ASSERT in a helper leaves the helper, not the test that called it.
    ASSERT_TRUE(server.has_value());
    phoneServer = std::move(*server);
    // Carries the port out of the start callback. get() blocks this thread without running its
    // event loop, and a server that failed to start yields port 0.
    std::promise<quint16> port;
    phoneServer->start([&](std::expected<quint16, CatchServer::Failure> r) { port.set_value(r.value_or(0)); });
    const quint16 p = port.get_future().get();
    // The record can be published only now that the port is known. It is kept in the fixture so
    // that it outlasts this call, and the wait below ends once the sender has found the phone.
    phoneRecord = directory->advertise({"iPhone da Ana", kServiceType, *CatchKeys::txt(code, CatchRole::iphone),
                                        "127.0.0.1", p});
    ASSERT_TRUE(test::waitUntil([&] { return sender->phone().has_value(); }));
  }
  // A drag session starting in another application.
  void startDrag() {
    // The order matters: the pasteboard is written between the press and the movement, which is
    // what tells a drag session from a mouse that merely moves with its button down.
    monitors->mouseDown({100, 500});
    monitors->writeDragPasteboard({EventMonitors::fileURLType});
    monitors->drag({900, 500});
  }
  State state() const { return drop->model().state(); }
  // The panel pointer may still be null when nothing has armed yet.
  bool panelShown() const { return drop->panel() && drop->panel()->isVisible(); }
  QString file(const QString& name) {
    const QString path = home.file(name);
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write("bytes");
    return path;
  }
};

TEST_F(EdgeDropFixture, ArmsOnlyForANewDragWhileEnabledAndBrowsing) {
  // With the controller disabled no monitor is installed, so these events reach nobody.
  startDrag();  // disabled: nothing
  EXPECT_FALSE(drop->isArmed());
  EXPECT_EQ(monitors->monitorCount(), 0);

  enable();
  EXPECT_EQ(monitors->monitorCount(), 3);
  // Moving a window: the mouse drags, but no drag session writes the pasteboard.
  monitors->mouseDown({100, 500});
  monitors->drag({300, 500});
  EXPECT_FALSE(drop->isArmed());
  monitors->mouseUp();

  startDrag();
  EXPECT_TRUE(drop->isArmed());
  EXPECT_EQ(state(), State::armed());
  ASSERT_TRUE(panelShown());
  EXPECT_EQ(drop->targetWidth(), EdgeDropController::stripWidth);
  EXPECT_EQ(windowing.level(drop->panel()), 25);
  EXPECT_EQ(windowing.collectionBehavior(drop->panel()), 337u);
  // Flush against the right edge, between the Dock and the menu bar.
  const Screen builtIn = screens->screens().front();
  // Two rectangles are combined: the right edge comes from the whole screen frame, while the
  // vertical position and height come from the visible part.
  const QRectF f = drop->frame(4);
  EXPECT_EQ(f.right(), builtIn.frame.right());
  EXPECT_EQ(f.y(), builtIn.visibleFrame.y());
  EXPECT_EQ(f.height(), builtIn.visibleFrame.height());

  // Switching sending off hides it at once and removes the monitors.
  enable(false);
  EXPECT_FALSE(panelShown());
  EXPECT_EQ(state(), State::idle());
  EXPECT_EQ(monitors->monitorCount(), 0);
  monitors->mouseUp();

  // Without a pairing code the sender does not browse: nothing shows.
  CatchPairingCode noCode{std::make_shared<InMemoryKeychain>()};
  PhoneSender idleSender(noCode, PlatformDeviceIdentity{"Mac", "1"}, directory);
  idleSender.setEnabled(true);
  // Shares the monitors and screens with the fixture's controller. That one was disabled above, so
  // the next drag could arm nothing but this one.
  EdgeDropController quiet(idleSender, monitors, screens, &windowing, clock);
  quiet.isEnabled = true;
  quiet.update();
  startDrag();
  EXPECT_FALSE(quiet.isArmed());
}

TEST_F(EdgeDropFixture, ReleasingTheButtonDisarmsAfterTheMouseUpOrAtTheWatch) {
  enable();
  startDrag();
  // The button is released at 0.2 s and the panel is still there directly afterwards. By 0.5 s on
  // the manual clock it has gone.
  clock.advance(0.2);
  monitors->mouseUp();
  EXPECT_TRUE(drop->isArmed());
  clock.advance(0.3);
  EXPECT_FALSE(drop->isArmed());
  EXPECT_FALSE(panelShown());

  // A release the monitors did not see: the 0.25 s watch notices it.
  startDrag();
  ASSERT_TRUE(drop->isArmed());
  clock.advance(0.25);
  EXPECT_TRUE(drop->isArmed());  // still pressed
  // The false argument releases the button without telling the monitors. The first 0.25 s check
  // found it pressed and kept the panel; the next one finds it up and disarms.
  monitors->mouseUp(false);
  clock.advance(0.25);
  EXPECT_FALSE(drop->isArmed());
}

TEST_F(EdgeDropFixture, EnteringShowsTheCardForThePhoneOrTheHint) {
  enable();
  startDrag();
  // Without a phone the drag is refused, yet the state still changes, so that the wide card can
  // explain why.
  EXPECT_EQ(drop->entered(), Qt::IgnoreAction);
  EXPECT_EQ(state(), State::noPhone());
  EXPECT_EQ(drop->targetWidth(), EdgeDropController::cardWidth);
  EXPECT_EQ(windowing.hapticCount(), 1);
  const auto hint = EdgeDropModel::card(state(), drop->model().phoneName());
  EXPECT_EQ(hint.title, "Abra o Zazur no iPhone");
  EXPECT_EQ(hint.symbol, "iphone.slash");
  EXPECT_TRUE(hint.isProblem);
  QMimeData data;
  data.setText("olá");
  // A false result means the drop was not taken at all, so the hint stays. A drop that is taken
  // but then fails returns true and reports through the state instead.
  EXPECT_FALSE(drop->perform(data));  // refused, nothing read
  EXPECT_EQ(state(), State::noPhone());

  drop->exited();
  EXPECT_EQ(state(), State::armed());
  EXPECT_EQ(drop->targetWidth(), EdgeDropController::stripWidth);

  // The phone turns up while the drag is still armed. The next entry finds it and needs no new
  // drag.
  phoneAppears();
  drop->haptics = false;
  EXPECT_EQ(drop->entered(), Qt::CopyAction);
  EXPECT_EQ(state(), State::ready());
  EXPECT_EQ(drop->updated(), Qt::CopyAction);
  // Still one from the first entry: with haptics off, entering again adds nothing.
  EXPECT_EQ(windowing.hapticCount(), 1);
  const auto ready = EdgeDropModel::card(state(), drop->model().phoneName());
  EXPECT_EQ(ready.title, "Solte para enviar ao iPhone");
  EXPECT_EQ(ready.subtitle, "iPhone da Ana");
}

TEST_F(EdgeDropFixture, ADropOfTwoFilesIsSentAndReported) {
  phoneAppears();
  enable();
  startDrag();
  drop->entered();
  QMimeData data;
  // Two URLs in one drop make one send of two items, so onSent is called once with 2 and not twice
  // with 1.
  data.setUrls({QUrl::fromLocalFile(file("a.txt")), QUrl::fromLocalFile(file("b.txt"))});
  ASSERT_TRUE(drop->perform(data));
  EXPECT_EQ(state(), State::sending());
  EXPECT_TRUE(drop->isBusy());
  // While busy nothing arms, enters or disarms.
  monitors->mouseUp();
  EXPECT_EQ(drop->entered(), Qt::IgnoreAction);
  drop->exited();
  // Without the send, the release above would have disarmed the panel well within this second.
  // Being busy holds it open.
  clock.advance(1.0);
  EXPECT_TRUE(drop->isArmed());
  // The transfer runs in real time against the local server, so this waits up to 15 seconds. The
  // manual clock stands still meanwhile, and the time for which the result is shown starts from a
  // known point.
  ASSERT_TRUE(test::waitUntil([&] { return state() == State::sent(2); }, 15000));
  EXPECT_EQ(received.load(), 2);
  EXPECT_EQ(sent, std::vector<int>{2});
  EXPECT_EQ(EdgeDropModel::card(state(), drop->model().phoneName()).subtitle, "iPhone da Ana");
  // The result stays for 1.2 s: at 1.19 the controller is still busy, at 1.21 the panel is gone
  // and the width is back to the strip.
  clock.advance(1.19);
  EXPECT_TRUE(drop->isBusy());
  clock.advance(0.02);
  EXPECT_FALSE(drop->isBusy());
  EXPECT_FALSE(panelShown());
  EXPECT_EQ(drop->targetWidth(), EdgeDropController::stripWidth);
}

// The drop stages text and pictures in a private folder of its own inside the
// runtime (or temporary) folder, and never changes that shared folder's mode.
TEST_F(EdgeDropFixture, StagingLeavesTheSharedFolderAlone) {
  const QString shared = home.file("runtime");
  ASSERT_TRUE(QDir().mkpath(shared));
  // Mode 0755. If staging narrowed the folder to its owner, the group and other bits would be
  // missing from the comparison below.
  const QFile::Permissions open = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup |
                                  QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther;
  QFile::setPermissions(shared, open);
  // The variable belongs to the whole process, so its old value is kept. A null array means it was
  // not set, which differs from set but empty and is restored by unsetting it.
  const QByteArray before = qgetenv("XDG_RUNTIME_DIR");
  qputenv("XDG_RUNTIME_DIR", shared.toLocal8Bit());
  phoneAppears();
  enable();
  startDrag();
  drop->entered();
  QMimeData data;
  data.setText(QStringLiteral("Olá, iPhone"));
  const bool performed = drop->perform(data);
  if (before.isNull())
    qunsetenv("XDG_RUNTIME_DIR");
  else
    qputenv("XDG_RUNTIME_DIR", before);
  // Asserted only after the environment is restored; a failure before that would leave later tests
  // pointing at a deleted folder.
  ASSERT_TRUE(performed);
  EXPECT_EQ(QFileInfo(shared).permissions() & open, open);
  ASSERT_TRUE(test::waitUntil([&] { return state() == State::sent(1); }, 15000));
}

TEST_F(EdgeDropFixture, FailedDropsShowTheirMessageForLonger) {
  test::LogCapture logs;
  phoneAppears();
  enable();
  const QString folder = home.file("Pasta");
  QDir().mkpath(folder);
  struct Case {
    std::function<void(QMimeData&)> fill;
    QString title;
  };
  // One drop holds nothing but a folder, the other a format that is neither file, link, text nor
  // image. Both are accepted as drops and fail afterwards, each with its own message.
  const std::vector<Case> cases = {
      {[&](QMimeData& d) { d.setUrls({QUrl::fromLocalFile(folder)}); }, "Pastas ainda não podem ser enviadas"},
      {[](QMimeData& d) { d.setData("application/x-other", "x"); }, "Nada para enviar"},
  };
  for (const Case& c : cases) {
    startDrag();
    drop->entered();
    QMimeData data;
    c.fill(data);
    ASSERT_TRUE(drop->perform(data));
    ASSERT_TRUE(test::waitUntil([&] { return state().kind == State::Kind::failed; }));
    EXPECT_EQ(state().message, c.title);
    const auto card = EdgeDropModel::card(state(), drop->model().phoneName());
    EXPECT_EQ(card.symbol, "exclamationmark.triangle.fill");
    EXPECT_TRUE(card.isProblem);
    // A failure stays for 2.5 s, against 1.2 s for a success: still busy at 2.49, gone at 2.51.
    clock.advance(2.49);
    EXPECT_TRUE(drop->isBusy());
    clock.advance(0.02);
    EXPECT_FALSE(drop->isArmed());
    // The button was held all this time. It has to come up before the next case can begin a new
    // press and drag.
    monitors->mouseUp();
  }
  EXPECT_EQ(received.load(), 0);
  EXPECT_TRUE(sent.empty());
  EXPECT_EQ(logs.messages("EdgeDrop").size(), 2);
  // value(0) gives an empty string when nothing was logged, so the check fails without reading
  // past the end of the list.
  EXPECT_TRUE(logs.messages("EdgeDrop").value(0).startsWith("Send failed: "));
}

TEST_F(EdgeDropFixture, TheViewDrawsTheBarWhileNarrowAndTheCardWhenWide) {
  enable();
  startDrag();
  QWidget* panel = drop->panel();
  auto* view = panel->findChild<EdgeDropView*>();
  ASSERT_NE(view, nullptr);
  // The same view is used at both widths; its size alone decides whether the bar or the card is
  // laid out. At 4 points there is no room for a card, so its rectangle is empty.
  view->resize(4, 900);
  EXPECT_TRUE(view->cardRect().isEmpty());
  EXPECT_EQ(view->barRect().height(), 220);
  EXPECT_EQ(view->barOpacity(), 0.7);
  view->resize(260, 900);
  const QRectF card = view->cardRect();
  EXPECT_EQ(card.width(), 220);
  // The card keeps 14 points from the right edge: in a width of 260 it runs from 26 to 246.
  EXPECT_EQ(card.right(), 260 - 14);
  EXPECT_NEAR(card.center().y(), 450, 0.5);
}

}  // namespace

#include "Zazur/shell/AppDelegate.h"
#include "support/DelegateOptions.h"

namespace {

// Sending is on by default, so turning receiving on is enough to enable the drop; turning either
// off is meant to disable it. The settings are changed on a running delegate, and the controller
// has to follow without a restart.
TEST(EdgeDropWiring, FollowsTheSendingSettingsAndHapticsAndReportsSentItemsToTheNotch) {
  ManualClock clock;
  auto delegate = std::make_unique<AppDelegate>(System::inMemory(), test::quietDelegateOptions(clock));
  delegate->applicationDidFinishLaunching();
  EdgeDropController* drop = delegate->edgeDrop();
  ASSERT_NE(drop, nullptr);
  EXPECT_FALSE(drop->isEnabled);  // receiving is off by default
  delegate->settings().catchEnabled = true;
  EXPECT_TRUE(drop->isEnabled);
  delegate->settings().portalSendEnabled = false;
  EXPECT_FALSE(drop->isEnabled);
  EXPECT_TRUE(drop->haptics);
  delegate->settings().portalHaptics = false;
  EXPECT_FALSE(drop->haptics);

  // An unset std::function would throw when called, so its presence is asserted first. The
  // callback is then called by hand, with no phone involved, to follow the count of 2 into the
  // notch overlay.
  ASSERT_TRUE(drop->onSent);
  drop->onSent(2);
  ASSERT_TRUE(test::waitUntil([&] { return delegate->viewModel()->activeOverlay().has_value(); }));
  EXPECT_EQ(*delegate->viewModel()->activeOverlay(), OverlayEvent(OverlayEvent::CatchSent{2}));
}

}  // namespace
