// The simulated lock screen, the island and the widgets controllers, driven
// over the simulated window servers and a manual clock.

#include "Zazur/lockscreen/LockBackdrop.h"
#include "Zazur/lockscreen/LockClockView.h"
#include "Zazur/lockscreen/LockIslandController.h"
#include "Zazur/lockscreen/LockIslandView.h"
#include "Zazur/lockscreen/LockScreenLayouts.h"
#include "Zazur/lockscreen/SystemLockScreenWidgetsController.h"
#include "Zazur/lockscreen/SystemLockScreenWidgetsView.h"
#include "Zazur/lyrics/LockLyricsView.h"
#include "Zazur/notch/NotchViewModel.h"
#include "Zazur/shell/SettingsStore.h"
#include "Zazur/system/SessionLockObserver.h"
#include "platform/SimulatedLockScreen.h"
#include "platform/SimulatedWindowServer.h"
#include "platform/UserDefaults.h"

#include "support/ImageDifference.h"
#include "support/LogCapture.h"
#include "support/TempHome.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QGraphicsOpacityEffect>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <span>

using namespace zazur;
using namespace zazur::platform;

namespace {

NowPlaying playing(const QString& title = QStringLiteral("Garota de Ipanema"), bool withLyrics = false) {
  NowPlaying np;
  np.track = {title, QStringLiteral("Tom Jobim"), QStringLiteral("Getz/Gilberto"), 200};
  np.state = PlaybackState::playing;
  np.position = 12;
  np.observedAt = QDateTime::fromSecsSinceEpoch(1'767'225'600, Qt::UTC);
  if (withLyrics) np.syncedLyrics = SyncedLyrics::fromLRC(QStringLiteral("[00:10.00]Olha que coisa mais linda\n[00:14.00]Mais cheia de graça\n"));
  return np;
}

void flush() {
  for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
}

class LockScreenFixture : public ::testing::Test {
 protected:
  InMemoryUserDefaults defaults;
  SettingsStore settings{defaults};
  ManualClock clock;
  std::shared_ptr<SimulatedScreens> screens = std::make_shared<SimulatedScreens>();
  std::shared_ptr<SimulatedPowerManagement> power = std::make_shared<SimulatedPowerManagement>();
  std::shared_ptr<SimulatedDesktopPictures> pictures = std::make_shared<SimulatedDesktopPictures>();
  SimulatedNotchWindowing windowing{[] { return QPointF(); }};
  std::shared_ptr<SimulatedSession> session = std::make_shared<SimulatedSession>();
  std::vector<PlayerCommand> sent;
  std::unique_ptr<NotchViewModel> vm;
  std::shared_ptr<SimulatedLockScreen> lockScreen;

  void SetUp() override {
    vm = std::make_unique<NotchViewModel>(NotchViewModel::Dependencies{
        .settings = settings, .clock = clock, .commandHandler = [this](const PlayerCommand& c) { sent.push_back(c); }});
    lockScreen = std::make_shared<SimulatedLockScreen>(SimulatedLockScreen::Dependencies{
        session, screens, pictures, [](const QString& p) { return p == QLatin1String("segredo"); }, false});
  }
  std::shared_ptr<SkyLightBridge> bridge() {
    return std::make_shared<SkyLightBridge>(lockScreen->entryPoints(), lockScreen->windowReader());
  }
};

}  // namespace

// ---- The simulated lock screen ------------------------------------------------

TEST_F(LockScreenFixture, LockScreenUnlocksOnlyOnThePasswordTheCheckAccepts) {
  QStringList states;
  QObject::connect(lockScreen.get(), &SimulatedLockScreen::lockedChanged,
                   [&](bool locked) { states << (locked ? "locked" : "unlocked"); });
  lockScreen->lock();
  EXPECT_TRUE(lockScreen->isLocked());
  EXPECT_TRUE(SessionState::isScreenLocked(*session));
  // A wrong password and an empty field keep it locked.
  lockScreen->typeText(QStringLiteral("errado"));
  EXPECT_EQ(lockScreen->enteredLength(), 6);
  lockScreen->pressReturn();
  EXPECT_TRUE(lockScreen->isLocked());
  EXPECT_EQ(lockScreen->message(), "Senha incorreta");
  EXPECT_EQ(lockScreen->enteredLength(), 0);
  lockScreen->pressReturn();
  EXPECT_TRUE(lockScreen->isLocked());
  // Typed the way face unlock types: text, a correction, Return.
  lockScreen->typeText(QStringLiteral("segredox"));
  lockScreen->pressDelete();
  lockScreen->pressReturn();
  EXPECT_FALSE(lockScreen->isLocked());
  EXPECT_FALSE(SessionState::isScreenLocked(*session));
  EXPECT_EQ(states, QStringList({"locked", "unlocked"}));
  // Keystrokes while unlocked go nowhere.
  EXPECT_FALSE(lockScreen->acceptsKeystrokes());
  lockScreen->typeText(QStringLiteral("x"));
  EXPECT_EQ(lockScreen->enteredLength(), 0);
}

TEST_F(LockScreenFixture, LockScreenWithoutACheckFailsClosedAndFollowsTheSession) {
  lockScreen->setPasswordCheck(SimulatedLockScreen::PasswordCheck{});
  EXPECT_FALSE(lockScreen->lock());  // it could never be unlocked again
  EXPECT_FALSE(lockScreen->isLocked());
  session->lock();  // locked elsewhere: the screen follows
  ASSERT_TRUE(lockScreen->isLocked());
  lockScreen->typeText(QStringLiteral("segredo"));
  lockScreen->pressReturn();
  EXPECT_TRUE(lockScreen->isLocked());
  session->unlock();
  EXPECT_FALSE(lockScreen->isLocked());
}

// The system's password check answers later: the field takes nothing while
// it runs, and its answer unlocks, refuses, or says it could not check (which
// keeps the screen locked without calling the password wrong).
TEST_F(LockScreenFixture, ASlowPasswordCheckAnswersLater) {
  std::function<void(PasswordCheckResult)> answer;
  QString asked;
  int refusals = 0;
  QObject::connect(lockScreen.get(), &SimulatedLockScreen::passwordRefused, [&] { ++refusals; });
  lockScreen->setPasswordCheck(SimulatedLockScreen::PasswordCheck{});
  lockScreen->setPasswordCheck(SimulatedLockScreen::AsyncPasswordCheck(
      [&](const QString& password, std::function<void(PasswordCheckResult)> done) {
        asked = password;
        answer = std::move(done);
      }));
  ASSERT_TRUE(lockScreen->canLock());
  ASSERT_TRUE(lockScreen->lock());
  lockScreen->typeText(QStringLiteral("errada"));
  lockScreen->pressReturn();
  EXPECT_EQ(asked, QStringLiteral("errada"));
  EXPECT_TRUE(lockScreen->isChecking());
  EXPECT_FALSE(lockScreen->acceptsKeystrokes());
  answer(PasswordCheckResult::refused);
  EXPECT_TRUE(lockScreen->isLocked());
  EXPECT_EQ(lockScreen->message(), SimulatedLockScreen::refusedMessage);
  EXPECT_EQ(refusals, 1);

  lockScreen->typeText(QStringLiteral("segredo"));
  lockScreen->pressReturn();
  answer(PasswordCheckResult::unavailable);
  EXPECT_TRUE(lockScreen->isLocked());
  EXPECT_FALSE(lockScreen->isChecking());
  EXPECT_TRUE(lockScreen->acceptsKeystrokes());
  EXPECT_EQ(lockScreen->message(), SimulatedLockScreen::notCheckedMessage);
  EXPECT_EQ(refusals, 1);
  EXPECT_EQ(lockScreen->enteredLength(), 0);

  lockScreen->typeText(QStringLiteral("segredo"));
  EXPECT_TRUE(lockScreen->message().isEmpty());  // typing clears the message
  lockScreen->pressReturn();
  answer(PasswordCheckResult::accepted);
  EXPECT_FALSE(lockScreen->isLocked());
}

namespace {

// A desktop's own session: only followed, never locked by the lock screen.
class DesktopLikeSession final : public Session {
 public:
  std::optional<QVariantMap> currentSessionDictionary() const override {
    return QVariantMap{{SimulatedSession::lockedKey, locked}};
  }
  NotificationCenter& distributedCenter() override { return center; }
  void set(bool l) {
    locked = l;
    center.post(l ? SimulatedSession::lockedNotification : SimulatedSession::unlockedNotification);
  }
  bool locked = false;
  NotificationCenter center;
};

}  // namespace

TEST_F(LockScreenFixture, OverTheDesktopSessionItsOwnSessionCarriesTheLock) {
  auto desktop = std::make_shared<DesktopLikeSession>();
  SimulatedLockScreen screen({desktop, screens, pictures, [](const QString& p) { return p == "segredo"; }, false});
  auto own = screen.session();
  ASSERT_NE(own.get(), desktop.get());
  // The desktop locks: the screen follows, and so does its session.
  desktop->set(true);
  EXPECT_TRUE(screen.isLocked());
  EXPECT_TRUE(SessionState::isScreenLocked(*own));
  desktop->set(false);
  EXPECT_FALSE(screen.isLocked());
  EXPECT_FALSE(SessionState::isScreenLocked(*own));
  // Locked from the menu: the desktop is left alone, the password unlocks.
  ASSERT_TRUE(screen.lock());
  EXPECT_TRUE(SessionState::isScreenLocked(*own));
  EXPECT_FALSE(desktop->locked);
  screen.typeText(QStringLiteral("segredo"));
  screen.pressReturn();
  EXPECT_FALSE(SessionState::isScreenLocked(*own));
}

TEST_F(LockScreenFixture, SpacesStackWindowsAroundTheLoginInterface) {
  auto space = bridge();
  QWidget above, below;
  above.setGeometry(100, 100, 50, 50);
  ASSERT_TRUE(space->isAvailable());
  ASSERT_TRUE(space->prepare(&below, LockScreenLayer::belowLoginInterface));
  ASSERT_TRUE(space->prepare(&above, LockScreenLayer::aboveLoginInterface));
  EXPECT_EQ(lockScreen->windowsBelow(), std::vector<QWidget*>{&below});
  EXPECT_EQ(lockScreen->windowsAbove(), std::vector<QWidget*>{&above});
  // Hosted by the lock screen's window, at the same place, above its login
  // interface in stacking order.
  ASSERT_EQ(above.parentWidget(), lockScreen->window());
  EXPECT_EQ(above.pos(), QPoint(100, 100) - lockScreen->window()->pos());
  const auto children = lockScreen->window()->children();
  EXPECT_LT(children.indexOf(&below), children.indexOf(lockScreen->window()->findChild<QWidget*>("loginInterface")));
  EXPECT_GT(children.indexOf(&above), children.indexOf(lockScreen->window()->findChild<QWidget*>("loginInterface")));
  above.setParent(nullptr);
  below.setParent(nullptr);
}

// ---- The island ------------------------------------------------------------

namespace {

class IslandTest : public LockScreenFixture {
 protected:
  SimulatedWindowServer server;
  std::shared_ptr<SkyLightBridge> space;
  std::unique_ptr<LockIslandController> island;
  void SetUp() override {
    LockScreenFixture::SetUp();
    space = std::make_shared<SkyLightBridge>(server.entryPoints());
    island = std::make_unique<LockIslandController>(
        space, *vm, LockIslandController::Services{screens, power, &windowing, &clock});
  }
  // The island's view in a 1100 × 442 band, on (an off-screen) display.
  LockIslandView* shownView() {
    island->prepare();
    auto* view = island->view();
    if (!view) return nullptr;
    view->resize(1100, 442);
    view->window()->setAttribute(Qt::WA_DontShowOnScreen);
    view->window()->show();
    view->show();
    return view;
  }
};

}  // namespace

TEST_F(IslandTest, PreparesOnceAboveTheLoginInterfaceInTheBand) {
  island->prepare();
  ASSERT_NE(island->window(), nullptr);
  const auto* first = island->window();
  island->prepare();
  EXPECT_EQ(island->window(), first);
  ASSERT_EQ(space->preparedSpaces().size(), 1u);
  EXPECT_EQ(space->preparedSpaces()[0].layer, LockScreenLayer::aboveLoginInterface);
  EXPECT_EQ(island->window()->alpha(), 0);
  EXPECT_TRUE(island->window()->ignoresMouseEvents());
  EXPECT_EQ(island->window()->frame(), QRectF(206, 274.96, 1100, 441.9));
  EXPECT_EQ(windowing.level(island->window()), LockPanel::shieldingWindowLevel);
  EXPECT_EQ(windowing.collectionBehavior(island->window()), 0x150u);
}

TEST_F(IslandTest, MissingWindowServerFunctionsLeaveNoWindow) {
  server.skyLightPresent = false;
  auto off = std::make_shared<SkyLightBridge>(server.entryPoints());
  LockIslandController without(off, *vm, {screens, power, &windowing, &clock});
  test::LogCapture log;
  without.prepare();
  EXPECT_EQ(without.window(), nullptr);
  EXPECT_TRUE(log.messages("LockScreen").contains("SkyLight symbols missing; Lock island disabled"));
  without.setVisible(true);  // a no-op without a window
  EXPECT_FALSE(without.model().isVisible);
}

TEST_F(IslandTest, ShowingAgainReassertsButStartsTheLockOnce) {
  settings.lyricsOnLockScreen = false;
  island->prepare();
  island->setVisible(true);
  EXPECT_TRUE(island->model().isVisible);
  EXPECT_FALSE(island->model().showsLyrics());
  EXPECT_EQ(island->window()->targetAlpha(), 1);
  EXPECT_FALSE(island->window()->ignoresMouseEvents());
  const int reasserts = server.calls("SLSShowSpaces");
  island->model().showsLyrics = true;  // the user turns lyrics on
  island->setVisible(true);
  EXPECT_EQ(server.calls("SLSShowSpaces"), reasserts + 1);
  EXPECT_TRUE(island->model().showsLyrics());
  // Hidden and shown within the same lock: the choice stays.
  island->model().isPanelOpen = true;
  island->setVisible(false);
  EXPECT_FALSE(island->model().isPanelOpen());
  EXPECT_EQ(island->window()->targetAlpha(), 0);
  EXPECT_TRUE(island->window()->isOrderedIn());
  island->setVisible(true);
  EXPECT_TRUE(island->model().showsLyrics());
  // A new lock starts from the setting again.
  island->setVisible(false);
  island->beginNewLock();
  island->setVisible(true);
  EXPECT_FALSE(island->model().showsLyrics());
}

TEST_F(IslandTest, HidingWhileHiddenAndWakeWhileHiddenChangeNothing) {
  island->prepare();
  island->model().isPanelOpen = true;
  island->setVisible(false);
  EXPECT_TRUE(island->model().isPanelOpen());
  const int calls = server.totalCalls();
  power->wake();
  EXPECT_EQ(server.totalCalls(), calls);
  island->setVisible(true);
  const int shown = server.calls("SLSShowSpaces");
  screens->setScreens({Screen::externalDisplay(7, {0, 0, 1280, 800})});
  EXPECT_EQ(server.calls("SLSShowSpaces"), shown + 1);
  EXPECT_EQ(island->window()->frame(), QRectF(90, 230, 1100, 354));
}

TEST_F(IslandTest, PillPanelAndArtworkHandOver) {
  island->prepare();
  auto* view = island->view();
  ASSERT_NE(view, nullptr);
  view->resize(1100, 442);
  flush();
  EXPECT_TRUE(view->pillAccessibilityLabel().isEmpty());  // nothing plays: nothing drawn
  vm->nowPlaying = playing(QStringLiteral("Garota de Ipanema"), true);
  flush();
  EXPECT_EQ(view->pillAccessibilityLabel(), "Garota de Ipanema, Tom Jobim");
  EXPECT_FALSE(view->isWaveMoving());  // faded out: nothing moves
  EXPECT_EQ(view->pillAccessibilityHint(), "Abre o player");
  EXPECT_EQ(view->artworkAccessibilityLabel(), "Capa de Garota de Ipanema");
  EXPECT_EQ(LockIslandView::artworkAccessibilityHint(), "Abre a capa com o clipe");
  // A tap on the pill opens the panel with the controls and the lyrics.
  const QPointF pill = view->pillRect().center() + QPointF(60, 0);
  QMouseEvent press(QEvent::MouseButtonRelease, pill, pill, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
  QCoreApplication::sendEvent(view, &press);
  flush();
  ASSERT_TRUE(island->model().isPanelOpen());
  EXPECT_EQ(view->pillAccessibilityHint(), "Fecha o player");
  ASSERT_NE(view->controls(), nullptr);
  EXPECT_NE(view->lyrics(), nullptr);
  EXPECT_EQ(view->lyricsRoom(), 132);
  // The artwork closes the panel before the delegate hears of it.
  bool openWhenCalled = true;
  island->model().onOpenArtwork = [&] { openWhenCalled = island->model().isPanelOpen(); };
  view->openArtwork();
  EXPECT_FALSE(openWhenCalled);
  // A low band leaves no room for lyrics; a track without lyrics has no button.
  island->model().isPanelOpen = true;
  view->resize(1100, 320);
  flush();
  EXPECT_EQ(view->lyrics(), nullptr);
  vm->nowPlaying = playing(QStringLiteral("Sem letra"));
  flush();
  ASSERT_NE(view->controls(), nullptr);
  EXPECT_FALSE(view->controls()->inputs().lyrics.has_value());
}

// The panel opens on a spring (0.38 s, damping 0.82) from 0.92 of its size,
// anchored at its top, fading in; closing runs it back and keeps the
// controls until it is done; no frames once settled; with reduce motion
// the content fade, without overshoot.
TEST_F(IslandTest, ThePanelOpensAndClosesOnItsSpring) {
  auto* view = shownView();
  ASSERT_NE(view, nullptr);
  ASSERT_TRUE(view->isVisible());
  vm->nowPlaying = playing(QStringLiteral("Garota de Ipanema"), true);
  flush();
  island->model().isPanelOpen = true;
  flush();
  ASSERT_TRUE(view->panelRect());
  struct Instant {
    double t;            // seconds after the tap
    double scaleFrom, scaleTo;  // the panel's size, of its full size
    double opacityFrom, opacityTo;
  };
  const Instant instants[] = {
      {0.0, 0.92, 0.92, 0.0, 0.0},  // it starts small and clear
      {0.1, 0.93, 0.99, 0.2, 0.95},
      {0.3, 0.99, 1.01, 0.95, 1.0},  // near the top, past it at most a little
      {1.5, 1.0, 1.0, 1.0, 1.0},     // settled
  };
  const double full = LockScreenLayouts::islandPanelWidth * view->contentScale();
  double elapsed = 0;
  for (const auto& at : instants) {
    clock.advance(at.t - elapsed);
    elapsed = at.t;
    const auto panel = view->panelRect();
    ASSERT_TRUE(panel) << at.t;
    EXPECT_GE(panel->width() / full, at.scaleFrom - 1e-6) << at.t;
    EXPECT_LE(panel->width() / full, at.scaleTo + 1e-6) << at.t;
    EXPECT_GE(view->panelOpacity(), at.opacityFrom - 1e-6) << at.t;
    EXPECT_LE(view->panelOpacity(), at.opacityTo + 1e-6) << at.t;
  }
  // Anchored at its top, just below the pill.
  EXPECT_NEAR(view->panelRect()->top(), view->pillRect().bottom() + 10 * view->contentScale(), 1e-6);
  ASSERT_TRUE(test::waitUntil([&] { return !view->isOpening(); }, 5000));
  // Closing: the controls stay until the spring has run back.
  island->model().isPanelOpen = false;
  flush();
  EXPECT_NE(view->controls(), nullptr);
  clock.advance(0.1);
  EXPECT_LT(view->panelOpacity(), 1);
  clock.advance(2);
  ASSERT_TRUE(test::waitUntil([&] { return view->controls() == nullptr; }, 5000));
  EXPECT_FALSE(view->panelRect());
  EXPECT_FALSE(view->isOpening());
  // Reduce motion: the content fade, never past open.
  view->setReduceMotion(true);
  island->model().isPanelOpen = true;
  flush();
  double highest = 0;
  for (int i = 0; i < 40; ++i) {
    clock.advance(0.025);
    highest = std::max(highest, view->openness());
  }
  EXPECT_DOUBLE_EQ(highest, 1.0);
}

// With the panel open, turning the lyrics off and on shrinks and grows the
// panel on the island's spring while the lyrics fade (staying until they
// are out); on a low band the stack's scale goes with the opening. The
// compact controls' bar thickens with the content fade under reduce motion.
TEST_F(IslandTest, TheLyricsAreaComesAndGoesOnThePanelsMotion) {
  auto* view = shownView();
  ASSERT_NE(view, nullptr);
  vm->nowPlaying = playing(QStringLiteral("Garota de Ipanema"), true);
  flush();
  island->model().isPanelOpen = true;
  flush();
  clock.advance(5);
  ASSERT_TRUE(test::waitUntil([&] { return !view->isOpening(); }, 5000));
  ASSERT_NE(view->lyrics(), nullptr);
  const double s = view->contentScale();
  const double full = view->panelRect()->height() / s;
  const double withoutLyrics = full - 12 - view->lyricsRoom();
  struct Instant {
    double t;
    double from, to;  // of the lyrics area shown
  };
  // The island's spring (0.38 s, damping 0.82), shown → hidden.
  const Instant hiding[] = {{0.0, 1, 1}, {0.1, 0.43, 0.47}, {0.2, 0.05, 0.09}, {0.6, -0.01, 0}};
  island->model().showsLyrics = false;
  flush();
  double elapsed = 0;
  for (const auto& at : hiding) {
    clock.advance(at.t - elapsed);
    elapsed = at.t;
    const double h = view->panelRect()->height() / s;
    EXPECT_GE(h, withoutLyrics + at.from * (full - withoutLyrics) - 1e-6) << at.t;
    EXPECT_LE(h, withoutLyrics + at.to * (full - withoutLyrics) + 1e-6) << at.t;
    if (at.t < 0.6) {
      EXPECT_NE(view->lyrics(), nullptr) << at.t;
    }
  }
  ASSERT_TRUE(test::waitUntil([&] { return view->lyrics() == nullptr && !view->isOpening(); }, 5000));
  EXPECT_NEAR(view->panelRect()->height() / s, withoutLyrics, 1e-6);

  // A band lower than the open island: the scale goes from the pill's to the
  // panel's with the opening.
  island->model().isPanelOpen = false;
  flush();
  clock.advance(5);
  ASSERT_TRUE(test::waitUntil([&] { return !view->panelRect() && !view->isOpening(); }, 5000));
  view->resize(1100, 200);
  flush();
  EXPECT_DOUBLE_EQ(view->contentScale(), 1);
  island->model().isPanelOpen = true;
  flush();
  clock.advance(0.1);
  const double open = std::clamp(view->openness(), 0.0, 1.0);
  EXPECT_NEAR(view->contentScale(), 1 + (200.0 / 266 - 1) * open, 1e-9);
  clock.advance(5);
  ASSERT_TRUE(test::waitUntil([&] { return !view->isOpening(); }, 5000));
  EXPECT_NEAR(view->contentScale(), 200.0 / 266, 1e-9);

  // Reduce motion: the compact controls' bar takes the fade.
  view->setReduceMotion(true);
  view->resize(1100, 442);
  flush();
  auto* bar = view->controls()->findChild<LockScrubber*>();
  ASSERT_NE(bar, nullptr);
  const QPointF at(bar->width() / 2.0, 8);
  QMouseEvent press(QEvent::MouseButtonPress, at, bar->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                    Qt::NoModifier);
  QCoreApplication::sendEvent(bar, &press);
  clock.advance(0.1);
  EXPECT_NEAR(bar->thickness(), 0.5, 0.05);
  clock.advance(0.1);
  EXPECT_DOUBLE_EQ(bar->thickness(), 1);
}

// ---- The widgets -------------------------------------------------------------

namespace {

class WidgetsTest : public LockScreenFixture {
 protected:
  Published<std::optional<Track>> missing;
  Published<std::optional<MusicVideoService::Clip>> clip;
  int statusReads = 0;
  std::shared_ptr<SkyLightBridge> space;
  std::unique_ptr<SystemLockScreenWidgetsController> widgets;
  test::TempHome home;
  QTemporaryDir dir;

  void SetUp() override {
    LockScreenFixture::SetUp();
    space = bridge();
    widgets = std::make_unique<SystemLockScreenWidgetsController>(
        *vm, space, &missing, &clip,
        [this] {
          ++statusReads;
          LockScreenStatus s;
          s.power = PowerStatus{80, false, false};
          return s;
        },
        SystemLockScreenWidgetsController::Services{screens, power, pictures, &windowing, &clock});
  }
  // A desktop picture for the built-in display, drawn to fill.
  void giveWallpaper() {
    QImage image(600, 400, QImage::Format_RGB32);
    image.fill(QColor(30, 60, 90));
    const QString path = dir.filePath("wallpaper.png");
    ASSERT_TRUE(image.save(path));
    pictures->pictures[1] = QUrl::fromLocalFile(path);
  }
};

}  // namespace

TEST_F(WidgetsTest, ShowAndHideAroundALock) {
  widgets->show();  // before prepare: nothing
  EXPECT_FALSE(widgets->state().isVisible());
  widgets->hide();
  EXPECT_FALSE(widgets->isStatusTimerRunning());

  widgets->prepare();
  ASSERT_TRUE(widgets->isPrepared());
  EXPECT_TRUE(widgets->state().hasBackdrop());
  EXPECT_EQ(lockScreen->windowsBelow(), std::vector<QWidget*>{widgets->backdropWindow()});
  EXPECT_EQ(lockScreen->windowsAbove().size(), 2u);
  EXPECT_EQ(widgets->widgetsWindow()->frame(), QRectF(206, 274.96, 1100, 441.9));

  test::LogCapture log;
  widgets->state().lyricsOverride = true;
  widgets->show();
  widgets->show();
  EXPECT_TRUE(widgets->state().isVisible());
  EXPECT_FALSE(widgets->state().lyricsOverride().has_value());
  EXPECT_EQ(log.messages("LockWidgets").count("Lock screen widgets shown"), 1);
  EXPECT_EQ(statusReads, 1);
  EXPECT_EQ(widgets->widgetsWindow()->alpha(), 1);
  EXPECT_FALSE(widgets->widgetsWindow()->ignoresMouseEvents());
  ASSERT_TRUE(widgets->state().status().power.has_value());
  clock.advance(30);
  EXPECT_EQ(statusReads, 2);
  clock.advance(30);
  EXPECT_EQ(statusReads, 3);

  widgets->state().isArtExpanded = true;
  widgets->hide();
  EXPECT_FALSE(widgets->state().isVisible());
  EXPECT_FALSE(widgets->state().isArtExpanded());
  EXPECT_TRUE(widgets->state().hasBackdrop());
  EXPECT_EQ(widgets->widgetsWindow()->alpha(), 0);
  EXPECT_TRUE(widgets->widgetsWindow()->ignoresMouseEvents());
  clock.advance(60);
  EXPECT_EQ(statusReads, 3);
}

TEST_F(WidgetsTest, ArtworkFromTheIslandAndItsClosing) {
  widgets->prepare();
  int closed = 0;
  widgets->onArtworkClosed = [&] { ++closed; };
  widgets->openArtwork();  // hidden: nothing
  EXPECT_FALSE(widgets->state().isArtExpanded());
  vm->nowPlaying = playing();
  flush();
  widgets->show();
  widgets->openArtwork();
  EXPECT_TRUE(widgets->state().isArtExpanded());
  EXPECT_TRUE(widgets->state().isArtFromIsland());
  EXPECT_EQ(widgets->state().lyricsOverride(), std::optional<bool>(false));
  // The reading going away closes it, and the delegate hears of it.
  vm->nowPlaying = std::nullopt;
  flush();
  EXPECT_FALSE(widgets->state().isArtExpanded());
  EXPECT_EQ(closed, 1);
}

TEST_F(WidgetsTest, MusicVideoOnlyForTheCurrentTrack) {
  widgets->prepare();
  vm->nowPlaying = playing();
  const QUrl url(QStringLiteral("https://video.example/clip.m4v"));
  Track other = playing().track;
  other.duration = 201;
  clip = MusicVideoService::Clip{other, url};
  flush();
  EXPECT_FALSE(widgets->state().musicVideoURL().has_value());
  clip = MusicVideoService::Clip{playing().track, url};
  flush();
  EXPECT_EQ(widgets->state().musicVideoURL(), std::optional<QUrl>(url));
  missing = playing().track;
  flush();
  EXPECT_EQ(widgets->state().lyricsMissingTrack(), std::optional<Track>(playing().track));
}

TEST_F(WidgetsTest, ClockShowsOnlyOverTheWallpaperItCopies) {
  giveWallpaper();
  settings.lockClockEnabled = true;
  settings.lockScreenPreset = LockScreenPreset::clear;
  widgets->prepare();
  widgets->show();
  ASSERT_TRUE(test::waitUntil([&] { return widgets->clockState().picture() != nullptr; }));
  EXPECT_EQ(widgets->clockWindow()->alpha(), 1);
  EXPECT_TRUE(widgets->isClockTimerRunning());
  EXPECT_EQ(widgets->clockState().screenHeight(), 982);
  const QDateTime before = widgets->clockState().now();
  clock.advance(2);
  EXPECT_EQ(widgets->clockState().now(), before.addSecs(2));
  EXPECT_TRUE(widgets->clockView()->drawsClock());

  // The animated backdrop with artwork covers the wallpaper: no clock.
  settings.lockScreenPreset = LockScreenPreset::aurora;
  NowPlaying np = playing();
  np.artworkData = QByteArray("art");
  vm->nowPlaying = np;
  flush();
  EXPECT_EQ(widgets->clockWindow()->alpha(), 0);
  EXPECT_FALSE(widgets->isClockTimerRunning());
  // The music video of the current track covers it too, until it goes.
  settings.lockScreenPreset = LockScreenPreset::musicVideo;
  vm->nowPlaying = playing();
  flush();
  EXPECT_EQ(widgets->clockWindow()->alpha(), 1);
  clip = MusicVideoService::Clip{playing().track, QUrl(QStringLiteral("https://video.example/a.m4v"))};
  flush();
  EXPECT_EQ(widgets->clockWindow()->alpha(), 0);
  clip = std::nullopt;
  flush();
  EXPECT_EQ(widgets->clockWindow()->alpha(), 1);
  // The island layout never shows the clock.
  settings.lockScreenLayout = LockScreenLayout::island;
  widgets->hide();
  widgets->show();
  EXPECT_EQ(widgets->clockWindow()->alpha(), 0);
  widgets->hide();
  EXPECT_FALSE(widgets->isClockTimerRunning());
  EXPECT_FALSE(widgets->clockView()->drawsClock());
}

TEST_F(WidgetsTest, OnlyTheLatestClockPictureIsApplied) {
  giveWallpaper();
  settings.lockClockEnabled = true;
  settings.lockScreenPreset = LockScreenPreset::clear;
  widgets->prepare();
  test::LogCapture log;
  widgets->show();
  // A second refresh (a display change) starts a second load with another
  // key before the first has finished.
  settings.lockClockDepth = true;
  screens->setScreens(screens->screens());
  EXPECT_EQ(widgets->clockGeneration(), 2);
  ASSERT_TRUE(test::waitUntil([&] { return widgets->clockState().picture() != nullptr; }));
  flush();
  EXPECT_TRUE(widgets->clockState().picture()->key.wantsDepth);
  // Without a picture the clock is off, with the reason logged.
  pictures->pictures.clear();
  screens->setScreens(screens->screens());
  EXPECT_EQ(widgets->clockState().picture(), nullptr);
  EXPECT_TRUE(log.messages("LockWidgets").contains("Lock clock off: wallpaper no picture file"));
}

TEST_F(WidgetsTest, ViewShowsThePlanOfItsState) {
  using C = LockScreenLayouts::WidgetsContent;
  widgets->prepare();
  auto* view = widgets->widgetsView();
  view->resize(1100, 442);
  widgets->show();
  view->refresh();
  EXPECT_EQ(view->content(), C::statusRowOnly);
  EXPECT_TRUE(view->statusRow()->isVisibleTo(view));
  settings.lockWidgetsEnabled = false;
  view->refresh();
  EXPECT_EQ(view->content(), C::nothing);
  settings.lockWidgetsEnabled = true;

  // Synced lyrics on and none yet: a lyrics column is expected.
  settings.syncedLyricsEnabled = true;
  vm->nowPlaying = playing();
  view->refresh();
  EXPECT_EQ(view->content(), C::player);
  EXPECT_TRUE(view->hasLyrics(*vm->nowPlaying()));
  EXPECT_EQ(view->columns().spacing, 72);
  missing = playing().track;
  flush();
  view->refresh();
  EXPECT_FALSE(view->hasLyrics(*vm->nowPlaying()));
  EXPECT_EQ(view->columns().spacing, 0);
  settings.syncedLyricsEnabled = false;
  vm->nowPlaying = playing(QStringLiteral("Com letra"), true);
  view->refresh();
  EXPECT_NE(view->lyricsColumn(), nullptr);
  // The lyrics toggle stores the opposite of the choice in effect.
  view->player()->lyricsButton()->click();
  EXPECT_EQ(widgets->state().lyricsOverride(), std::optional<bool>(false));
  view->refresh();
  clock.advance(2);  // the column slides out first
  ASSERT_TRUE(test::waitUntil([&] { return view->lyricsColumn() == nullptr; }, 5000));

  // The player's artwork enlarges without the card; from the island with it.
  widgets->state().isArtExpanded = true;
  view->refresh();
  ASSERT_NE(view->expanded(), nullptr);
  EXPECT_EQ(view->expanded()->card(), nullptr);
  EXPECT_EQ(view->expanded()->accessibleName(), "Fechar a capa");
  EXPECT_EQ(view->expanded()->coverAccessibilityLabel(), "Capa de Com letra");
  widgets->state().isArtExpanded = false;
  widgets->openArtwork();
  view->refresh();
  ASSERT_NE(view->expanded(), nullptr);
  ASSERT_NE(view->expanded()->card(), nullptr);
  EXPECT_EQ(view->expanded()->card()->controls()->playButton()->accessibleName(), "Pausar");
  view->expanded()->card()->controls()->playButton()->click();
  EXPECT_EQ(sent.back(), PlayerCommand(PlayerCommand::Kind::togglePlayPause));
  // Nothing playing: no enlarged artwork, whatever the flag says.
  vm->nowPlaying = std::nullopt;
  widgets->state().isArtExpanded = true;
  view->refresh();
  EXPECT_EQ(view->expanded(), nullptr);
}

// The enlarged artwork opens on the notch's spring (0.3 s, damping 0.86),
// scaling from 0.9 about the centre and fading in while the player fades
// out; closing runs it back and keeps it until it is done; no frames once
// settled; with reduce motion the content fade at full size.
TEST_F(WidgetsTest, TheEnlargedArtworkOpensAndClosesOnItsSpring) {
  widgets->prepare();
  auto* view = widgets->widgetsView();
  view->resize(1100, 442);
  widgets->show();
  vm->nowPlaying = playing(QStringLiteral("Com letra"), true);
  flush();
  view->refresh();
  ASSERT_NE(view->player(), nullptr);
  struct Instant {
    double t;               // seconds after the change
    double openFrom, openTo;  // of the way open: scale 0.9 + 0.1 × it, opacity it
  };
  const auto sample = [&](std::span<const Instant> instants, bool opening, bool reduce) {
    double elapsed = 0;
    for (const auto& at : instants) {
      clock.advance(at.t - elapsed);
      elapsed = at.t;
      view->refresh();
      auto* art = view->expanded();
      ASSERT_NE(art, nullptr) << at.t;
      const double open = view->artworkOpenness();
      EXPECT_GE(open, at.openFrom - 1e-6) << at.t << (opening ? " opening" : " closing");
      EXPECT_LE(open, at.openTo + 1e-6) << at.t << (opening ? " opening" : " closing");
      const double scale = reduce ? 1 : 0.9 + 0.1 * open;
      EXPECT_NEAR(art->presentedCoverRect().width() / art->coverRect().width(), scale, 1e-6) << at.t;
      EXPECT_NEAR(art->presentedCoverRect().center().x(), art->width() / 2.0 +
                  (art->coverRect().center().x() - art->width() / 2.0) * scale, 1e-6) << at.t;
      EXPECT_NEAR(art->presentationOpacity(), std::clamp(open, 0.0, 1.0), 1e-6) << at.t;
      EXPECT_NEAR(view->stageOpacity(), 1 - std::clamp(open, 0.0, 1.0), 1e-6) << at.t;
    }
  };
  const Instant opening[] = {
      {0.0, 0, 0}, {0.05, 0.25, 0.35}, {0.1, 0.62, 0.72}, {0.2, 0.95, 1.0}, {0.3, 0.99, 1.01},
  };
  widgets->state().isArtExpanded = true;
  view->refresh();
  EXPECT_TRUE(view->isAnimating());
  EXPECT_TRUE(view->player()->isVisibleTo(view));  // the player fades, still there
  sample(opening, true, false);
  clock.advance(5);
  ASSERT_TRUE(test::waitUntil([&] { return !view->isAnimating(); }, 5000));
  EXPECT_FALSE(view->player()->isVisibleTo(view));
  EXPECT_DOUBLE_EQ(view->expanded()->presentationScale(), 1);

  // Closing: the spring back; the artwork stays, without taking clicks, until it is done.
  const Instant closing[] = {{0.0, 1, 1}, {0.1, 0.28, 0.38}, {0.2, 0, 0.05}};
  widgets->state().isArtExpanded = false;
  view->refresh();
  EXPECT_TRUE(view->expanded()->testAttribute(Qt::WA_TransparentForMouseEvents));
  EXPECT_TRUE(view->player()->isVisibleTo(view));
  sample(closing, false, false);
  clock.advance(5);
  ASSERT_TRUE(test::waitUntil([&] { return !view->isAnimating(); }, 5000));
  EXPECT_EQ(view->expanded(), nullptr);
  EXPECT_DOUBLE_EQ(view->stageOpacity(), 1);

  // Reduce motion: the content fade (ease in and out over 0.2 s), at full size.
  view->setReduceMotion(true);
  const Instant fading[] = {{0.0, 0, 0}, {0.05, 0.05, 0.2}, {0.1, 0.45, 0.55}, {0.2, 1, 1}};
  widgets->state().isArtExpanded = true;
  view->refresh();
  sample(fading, true, true);
}

// Pausing, the player's artwork springs (0.5 s, damping 0.72) down to 0.88
// of its size, a little past it, and back up when playback resumes; no
// frames once settled; with reduce motion it stays at full size.
TEST_F(WidgetsTest, TheArtworkSpringsWithPlayback) {
  widgets->prepare();
  auto* view = widgets->widgetsView();
  view->resize(1100, 442);
  widgets->show();
  auto np = playing();
  vm->nowPlaying = np;
  flush();
  view->refresh();
  auto* player = view->player();
  ASSERT_NE(player, nullptr);
  EXPECT_DOUBLE_EQ(player->artworkScale(), 1);
  EXPECT_FALSE(player->isAnimating());
  struct Instant {
    double t;
    double scaleFrom, scaleTo;
  };
  const auto sample = [&](std::span<const Instant> instants) {
    double elapsed = 0;
    for (const auto& at : instants) {
      clock.advance(at.t - elapsed);
      elapsed = at.t;
      EXPECT_GE(player->artworkScale(), at.scaleFrom - 1e-6) << at.t;
      EXPECT_LE(player->artworkScale(), at.scaleTo + 1e-6) << at.t;
    }
    clock.advance(5);
    ASSERT_TRUE(test::waitUntil([&] { return !player->isAnimating(); }, 5000));
  };
  const Instant pausing[] = {
      {0.0, 1, 1}, {0.1, 0.942, 0.957}, {0.2, 0.891, 0.903}, {0.35, 0.872, 0.879}, {1.5, 0.879, 0.881}};
  np.state = PlaybackState::paused;
  vm->nowPlaying = np;
  view->refresh();
  EXPECT_TRUE(player->isAnimating());
  sample(pausing);
  EXPECT_DOUBLE_EQ(player->artworkScale(), 0.88);
  const Instant resuming[] = {{0.0, 0.88, 0.88}, {0.1, 0.923, 0.938}, {0.35, 1.001, 1.008}};
  np.state = PlaybackState::playing;
  vm->nowPlaying = np;
  view->refresh();
  sample(resuming);
  EXPECT_DOUBLE_EQ(player->artworkScale(), 1);

  view->setReduceMotion(true);
  np.state = PlaybackState::paused;
  vm->nowPlaying = np;
  view->refresh();
  for (double t : {0.0, 0.1, 0.3}) {
    clock.advance(t);
    EXPECT_DOUBLE_EQ(player->artworkScale(), 1) << t;
  }
}

// A drag thickens the bar from 6 to 10 points on its spring (0.3 s,
// damping 0.8) and lets it go back when it ends; the content fade with
// reduce motion, never past 10.
TEST_F(WidgetsTest, TheBarThickensOnItsSpringWhileDragged) {
  widgets->prepare();
  auto* view = widgets->widgetsView();
  view->resize(1100, 442);
  widgets->show();
  vm->nowPlaying = playing();
  flush();
  view->refresh();
  ASSERT_NE(view->player(), nullptr);
  auto* bar = view->player()->scrubber();
  const double s = view->player()->inputs().scale;
  struct Instant {
    double t;
    double from, to;  // the bar's height, in points at scale 1
  };
  const auto mouse = [&](QEvent::Type type) {
    QMouseEvent e(type, QPointF(bar->width() / 2.0, 8), bar->mapToGlobal(QPointF(bar->width() / 2.0, 8)),
                  Qt::LeftButton, type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(bar, &e);
  };
  const auto sample = [&](std::span<const Instant> instants) {
    double elapsed = 0;
    for (const auto& at : instants) {
      clock.advance(at.t - elapsed);
      elapsed = at.t;
      EXPECT_GE(bar->barHeight() / s, at.from - 1e-6) << at.t;
      EXPECT_LE(bar->barHeight() / s, at.to + 1e-6) << at.t;
    }
    clock.advance(5);
    ASSERT_TRUE(test::waitUntil([&] { return !bar->isThickening(); }, 5000));
  };
  mouse(QEvent::MouseButtonPress);
  const Instant pressing[] = {{0.0, 6, 6}, {0.05, 7.0, 8.0}, {0.1, 8.6, 9.4}, {0.25, 9.9, 10.2}};
  sample(pressing);
  EXPECT_DOUBLE_EQ(bar->barHeight() / s, 10);
  mouse(QEvent::MouseButtonRelease);
  const Instant releasing[] = {{0.0, 10, 10}, {0.1, 6.6, 7.4}};
  sample(releasing);
  EXPECT_DOUBLE_EQ(bar->barHeight() / s, 6);

  view->setReduceMotion(true);
  mouse(QEvent::MouseButtonPress);
  const Instant fading[] = {{0.0, 6, 6}, {0.1, 7.8, 8.2}, {0.2, 10, 10}};
  sample(fading);
  mouse(QEvent::MouseButtonRelease);
}

namespace {

// One instant of a 0 → 1 motion and the range its progress lies in there.
struct Instant {
  double t;
  double from, to;
};

// Steps `clock` through `instants` (seconds after the change) and checks
// `check(instant, progress range)` at each.
template <class Check>
void sampleInstants(ManualClock& clock, std::span<const Instant> instants, Check check) {
  double elapsed = 0;
  for (const auto& at : instants) {
    clock.advance(at.t - elapsed);
    elapsed = at.t;
    check(at);
  }
}

// The notch's spring (0.3 s, damping 0.86) and the content fade (ease in
// and out, 0.2 s), running 0 → 1.
const Instant expandSpring[] = {{0.0, 0, 0}, {0.05, 0.28, 0.33}, {0.1, 0.65, 0.70}, {0.2, 0.96, 0.99}, {0.3, 1.0, 1.01}};
const Instant contentFade[] = {{0.0, 0, 0}, {0.05, 0.05, 0.2}, {0.1, 0.45, 0.55}, {0.2, 1, 1}};
// The lyrics spring (0.55 s, damping 0.86).
const Instant lyricsSpring[] = {{0.0, 0, 0}, {0.1, 0.32, 0.36}, {0.2, 0.71, 0.75}, {0.3, 0.91, 0.94}, {0.5, 1.0, 1.01}};

void expectBetween(double value, double low, double high, const std::string& what) {
  EXPECT_GE(value, std::min(low, high) - 1e-6) << what;
  EXPECT_LE(value, std::max(low, high) + 1e-6) << what;
}

}  // namespace

// Showing, the player stack scales in from 0.96 about the panel's centre on
// the notch's spring while it fades in; when playback ends it goes the same
// way out, drawn from its last picture, as the status row alone comes in
// from 0.94. At rest no child draws through an effect. A setting's change
// swaps at once; with reduce motion the fade alone, at full size.
TEST_F(WidgetsTest, TheContentComesInAndGoesOutOnTheSpring) {
  widgets->prepare();
  auto* view = widgets->widgetsView();
  view->resize(1100, 442);
  vm->nowPlaying = playing();
  flush();
  const auto sample = [&](std::span<const Instant> instants, double from, bool reduce, bool leaves) {
    sampleInstants(clock, instants, [&](const Instant& at) {
      const std::string when = std::to_string(at.t) + " s";
      view->refresh();  // a refresh on the way changes nothing
      if (at.t == 0.1 && view->player()) {
        EXPECT_NE(view->player()->graphicsEffect(), nullptr);
      }
      const auto in = view->entering();
      expectBetween(in.scale, reduce ? 1 : from + (1 - from) * at.from, reduce ? 1 : from + (1 - from) * at.to,
                    "entering scale at " + when);
      expectBetween(in.opacity, std::min(at.from, 1.0), std::min(at.to, 1.0), "entering opacity at " + when);
      const auto out = view->leaving();
      // What left stays drawn until the motion has settled.
      if (leaves && at.t < 0.2) {
        ASSERT_TRUE(out) << when;
      }
      if (!leaves) {
        ASSERT_FALSE(out) << when;
      }
      if (!out) return;
      const double leaveFrom = from == 0.96 ? 0.94 : 0.96;
      expectBetween(out->scale, reduce ? 1 : leaveFrom + (1 - leaveFrom) * (1 - at.from),
                    reduce ? 1 : leaveFrom + (1 - leaveFrom) * (1 - at.to), "leaving scale at " + when);
      expectBetween(out->opacity, 1 - std::min(at.from, 1.0), 1 - std::min(at.to, 1.0), "leaving opacity at " + when);
    });
  };
  const auto settle = [&] {
    clock.advance(5);
    ASSERT_TRUE(test::waitUntil([&] { return !view->isAnimating(); }, 5000));
    EXPECT_EQ(view->statusRow()->graphicsEffect(), nullptr);
    if (view->player()) {
      EXPECT_EQ(view->player()->graphicsEffect(), nullptr);
    }
    EXPECT_FALSE(view->leaving());
  };
  widgets->show();
  view->refresh();
  ASSERT_NE(view->player(), nullptr);
  EXPECT_TRUE(view->isAnimating());
  sample(expandSpring, 0.96, false, false);
  settle();

  // Playback ends: the player leaves, the status row alone comes in.
  vm->nowPlaying = std::nullopt;
  view->refresh();
  EXPECT_EQ(view->content(), LockScreenLayouts::WidgetsContent::statusRowOnly);
  sample(expandSpring, 0.94, false, true);
  settle();

  // A setting swaps at once.
  settings.lockWidgetsEnabled = false;
  view->refresh();
  EXPECT_DOUBLE_EQ(view->entering().opacity, 1);
  EXPECT_FALSE(view->leaving());
  EXPECT_FALSE(view->isAnimating());
  settings.lockWidgetsEnabled = true;
  view->refresh();

  // Reduce motion: the fade at full size, both ways.
  view->setReduceMotion(true);
  vm->nowPlaying = playing();
  view->refresh();
  sample(contentFade, 0.96, true, true);
  settle();
  // Hidden, the panel is clear already: nothing goes out.
  widgets->hide();
  view->refresh();
  EXPECT_FALSE(view->leaving());
}

// Turning the lyrics on, the player column moves aside on the lyrics spring
// (0.55 s, damping 0.86) while the lyrics column comes in from the trailing
// edge and fades in; off, the other way, the column staying until it is out.
// With reduce motion the column fades where it stands.
TEST_F(WidgetsTest, TheLyricsColumnSlidesInAndOutOnItsSpring) {
  settings.lyricsOnLockScreen = false;
  widgets->prepare();
  auto* view = widgets->widgetsView();
  view->resize(1100, 442);
  vm->nowPlaying = playing(QStringLiteral("Com letra"), true);
  flush();
  widgets->show();
  view->refresh();
  clock.advance(5);
  ASSERT_TRUE(test::waitUntil([&] { return !view->isAnimating(); }, 5000));
  ASSERT_EQ(view->lyricsColumn(), nullptr);
  const QRectF area = view->playerArea();
  const double closedX = view->playerColumnRect().x();
  EXPECT_NEAR(closedX, area.center().x() - view->columns().columnWidth / 2, 1e-6);
  const auto open = LockScreenLayouts::playerColumns(area.size(), true);
  const double openX = area.x() + (area.width() - (open.columnWidth + open.spacing + open.lyricsWidth)) / 2;
  const double lyricsX = openX + open.columnWidth + open.spacing;
  const auto sample = [&](std::span<const Instant> instants, bool opening, bool reduce) {
    sampleInstants(clock, instants, [&](const Instant& at) {
      const std::string when = std::to_string(at.t) + " s";
      const double from = opening ? at.from : 1 - at.from, to = opening ? at.to : 1 - at.to;
      view->refresh();  // lays the frame out now (the frames' timer does so on screen)
      expectBetween(view->lyricsPanel(), from, to, "open at " + when);
      expectBetween(view->playerColumnRect().x(), closedX + (openX - closedX) * from,
                    closedX + (openX - closedX) * to, "player at " + when);
      // The player widget stands where the column is (wider by its shadow).
      EXPECT_NEAR(view->player()->geometry().center().x(), view->playerColumnRect().center().x(), 1.5) << when;
      ASSERT_NE(view->lyricsColumn(), nullptr) << when;
      const double away = reduce ? 0 : 1;
      expectBetween(view->lyricsColumn()->x(), lyricsX + away * (1 - from) * (area.right() - lyricsX) - 1,
                    lyricsX + away * (1 - to) * (area.right() - lyricsX) + 1, "lyrics at " + when);
    });
  };
  view->player()->lyricsButton()->click();
  view->refresh();
  EXPECT_TRUE(view->isAnimating());
  sample(lyricsSpring, true, false);
  clock.advance(5);
  ASSERT_TRUE(test::waitUntil([&] { return !view->isAnimating(); }, 5000));
  EXPECT_EQ(view->lyricsColumn()->graphicsEffect(), nullptr);
  EXPECT_NEAR(view->lyricsColumn()->x(), lyricsX, 1);

  view->player()->lyricsButton()->click();
  view->refresh();
  const Instant closing[] = {{0.0, 0, 0}, {0.1, 0.32, 0.36}, {0.3, 0.91, 0.94}};
  sample(closing, false, false);
  clock.advance(5);
  ASSERT_TRUE(test::waitUntil([&] { return view->lyricsColumn() == nullptr && !view->isAnimating(); }, 5000));
  EXPECT_NEAR(view->playerColumnRect().x(), closedX, 1e-6);

  view->setReduceMotion(true);
  view->player()->lyricsButton()->click();
  view->refresh();
  sample(contentFade, true, true);
}

// From the island, the controls card's lyrics button turns the enlarged
// artwork's lyrics on and off: the cover resizes and moves on the lyrics
// spring while the lyrics fade in beside it (and out, staying until then).
TEST_F(WidgetsTest, TheEnlargedCoverResizesWithItsLyrics) {
  widgets->prepare();
  auto* view = widgets->widgetsView();
  view->resize(500, 700);
  vm->nowPlaying = playing(QStringLiteral("Com letra"), true);
  flush();
  widgets->show();
  widgets->openArtwork();  // the lyrics start off
  view->refresh();
  clock.advance(5);
  ASSERT_TRUE(test::waitUntil([&] { return !view->isAnimating(); }, 5000));
  auto* art = view->expanded();
  ASSERT_NE(art, nullptr);
  ASSERT_NE(art->card(), nullptr);
  ASSERT_EQ(art->lyrics(), nullptr);
  const double without = LockScreenLayouts::expandedLayout(art->size(), true, false).coverSide;
  const double with = LockScreenLayouts::expandedLayout(art->size(), true, true).coverSide;
  ASSERT_EQ(without, 380);
  ASSERT_EQ(with, 200);
  const double cardWithout = 380 * 0.86;
  const auto sample = [&](std::span<const Instant> instants, bool opening) {
    sampleInstants(clock, instants, [&](const Instant& at) {
      const std::string when = std::to_string(at.t) + " s";
      const double from = opening ? at.from : 1 - at.from, to = opening ? at.to : 1 - at.to;
      view->refresh();
      expectBetween(art->coverRect().width(), without + (with - without) * from, without + (with - without) * to,
                    "cover at " + when);
      ASSERT_NE(art->lyrics(), nullptr) << when;
      // The card's width goes along with the cover's.
      const double p = (art->coverRect().width() - without) / (with - without);
      EXPECT_NEAR(art->card()->width(), cardWithout + (224 - cardWithout) * p, 1) << when;
    });
  };
  art->card()->controls()->lyricsButton()->click();
  view->refresh();
  sample(lyricsSpring, true);
  clock.advance(5);
  ASSERT_TRUE(test::waitUntil([&] { return !view->isAnimating(); }, 5000));
  EXPECT_DOUBLE_EQ(art->coverRect().width(), with);
  art->card()->controls()->lyricsButton()->click();
  view->refresh();
  const Instant closing[] = {{0.0, 0, 0}, {0.2, 0.71, 0.75}};
  sample(closing, false);
  clock.advance(5);
  ASSERT_TRUE(test::waitUntil([&] { return art->lyrics() == nullptr && !view->isAnimating(); }, 5000));
  EXPECT_DOUBLE_EQ(art->coverRect().width(), without);
}

TEST_F(WidgetsTest, InkAndGlassCard) {
  widgets->prepare();
  auto* view = widgets->widgetsView();
  view->resize(1100, 700);
  widgets->show();
  settings.lockScreenPreset = LockScreenPreset::clear;
  vm->nowPlaying = playing();
  widgets->state().wallpaperLuminance = 0.8;
  EXPECT_EQ(view->ink(), LockInk::dark);
  settings.lockGlassCardEnabled = true;
  settings.lockGlassTransparency = 1;  // the card's tint darkens it enough
  EXPECT_EQ(view->ink(), LockInk::light);
  settings.lockCardOffset = 1;
  view->refresh();
  ASSERT_TRUE(view->glassCardRect().has_value());
  EXPECT_NEAR(view->glassCardRect()->top(), 52, 1e-9);  // moved up to the top of its area
  // The animated backdrop behind the text always takes light ink.
  settings.lockScreenPreset = LockScreenPreset::aurora;
  NowPlaying np = playing();
  np.artworkData = QByteArray("art");
  vm->nowPlaying = np;
  settings.lockGlassCardEnabled = false;
  EXPECT_EQ(view->ink(), LockInk::light);
}

TEST_F(WidgetsTest, BackdropPicksItsLayers) {
  widgets->prepare();
  auto* backdrop = widgets->backdropView();
  widgets->show();
  settings.lockScreenPreset = LockScreenPreset::clear;
  vm->nowPlaying = playing();
  backdrop->refresh();
  EXPECT_TRUE(backdrop->showsGradient());
  EXPECT_EQ(backdrop->motion(), nullptr);
  // A track with artwork under the animated preset; bytes that are no image
  // leave the cover and the glows empty.
  settings.lockScreenPreset = LockScreenPreset::aurora;
  NowPlaying np = playing();
  np.artworkData = QByteArray("not an image");
  vm->nowPlaying = np;
  backdrop->refresh();
  ASSERT_NE(backdrop->motion(), nullptr);
  EXPECT_FALSE(backdrop->showsGradient());
  EXPECT_FALSE(backdrop->motion()->hasCover());
  // The music video: only with its preset and an address.
  EXPECT_EQ(backdrop->video(), nullptr);
  settings.lockScreenPreset = LockScreenPreset::musicVideo;
  clip = MusicVideoService::Clip{np.track, QUrl::fromLocalFile(QStringLiteral("/nonexistent/clip.mp4"))};
  flush();
  backdrop->refresh();
  ASSERT_NE(backdrop->video(), nullptr);
  EXPECT_FALSE(backdrop->video()->isReady());
  EXPECT_TRUE(backdrop->video()->isPlaying());
  // The first frame makes it ready, told one loop turn later.
  backdrop->video()->showFrame(QImage(16, 9, QImage::Format_RGB32));
  EXPECT_FALSE(widgets->state().isMusicVideoReady());
  EXPECT_TRUE(test::waitUntil([&] { return widgets->state().isMusicVideoReady(); }));
  widgets->state().isArtExpanded = true;
  backdrop->refresh();
  EXPECT_EQ(backdrop->video()->dimming(), 0.5);
  // Hiding the widgets removes it and the readiness.
  widgets->hide();
  backdrop->refresh();
  EXPECT_EQ(backdrop->video(), nullptr);
  EXPECT_FALSE(widgets->state().isMusicVideoReady());
}

TEST(LockMotionBackdrop, GlowsFollowTheirClosedRoutes) {
  // At the start of a loop each glow is at its route's first point, and a
  // full loop later back there.
  EXPECT_NEAR(LockMotionBackdrop::glowPosition(0, 0).x(), 0.2, 1e-9);
  EXPECT_NEAR(LockMotionBackdrop::glowPosition(0, 21).y(), 0.75, 1e-9);
  EXPECT_NEAR(LockMotionBackdrop::glowPosition(2, 33).x(), 0.5, 1e-9);
  EXPECT_EQ(LockMotionBackdrop::coverProgress(0), 0);
  EXPECT_NEAR(LockMotionBackdrop::coverProgress(26), 1, 1e-9);
  EXPECT_NEAR(LockMotionBackdrop::coverProgress(52), 0, 1e-9);
}

// The picture is stretched straight into the pixels of the image painted
// on: it looks as a smooth scaled blit of the composed picture does, at any
// instant, and writes nothing outside the area asked for.
namespace {

// A cover of three colours across, as a player hands it over.
QByteArray gradientArtwork() {
  QImage art(300, 300, QImage::Format_RGB32);
  {
    QPainter p(&art);
    QLinearGradient g(0, 0, 300, 300);
    g.setColorAt(0, QColor(250, 120, 30));
    g.setColorAt(0.5, QColor(30, 200, 120));
    g.setColorAt(1, QColor(40, 20, 120));
    p.fillRect(art.rect(), g);
  }
  QByteArray png;
  QBuffer buffer(&png);
  buffer.open(QIODevice::WriteOnly);
  art.save(&buffer, "PNG");
  return png;
}

}  // namespace

TEST(LockMotionBackdrop, StretchedPictureMatchesAScaledBlitWithinItsArea) {
  ManualClock clock;
  const QByteArray png = gradientArtwork();
  LockMotionBackdrop view(clock);
  view.setAttribute(Qt::WA_DontShowOnScreen);
  view.resize(1512, 982);
  view.show();
  view.update(png, false);
  const auto render = [&](const QRegion& region, QImage& into, QPoint at) {
    QPainter p(&into);
    view.render(&p, at, region, QWidget::DrawChildren);
  };
  const auto channelDiff = [](QRgb a, QRgb b) {
    return std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)), std::abs(qBlue(a) - qBlue(b))});
  };
  double elapsed = 0;
  // Some frames a few points in: rows that start off the 16-byte grid.
  for (const auto& [t, shift] : {std::pair{0.0, 0}, {6.5, 3}, {19.25, 0}, {40.0, 1}}) {
    clock.advance(t - elapsed);
    elapsed = t;
    QImage frame(3024 + 2 * shift, 1964, QImage::Format_ARGB32_Premultiplied);
    frame.setDevicePixelRatio(2);
    frame.fill(Qt::transparent);
    render(QRegion(), frame, QPoint(shift, 0));
    QImage blit(frame.size(), QImage::Format_ARGB32_Premultiplied);
    blit.setDevicePixelRatio(2);
    {
      QPainter p(&blit);
      p.setRenderHint(QPainter::SmoothPixmapTransform);
      p.drawImage(QRectF(shift, 0, 1512, 982), view.frame());
    }
    int worst = 0;
    double total = 0;
    for (int y = 0; y < frame.height(); y += 3) {
      for (int x = 2 * shift; x < frame.width(); x += 3) {
        const int d = channelDiff(frame.pixel(x, y), blit.pixel(x, y));
        worst = std::max(worst, d);
        total += d;
        ASSERT_EQ(qAlpha(frame.pixel(x, y)), 255);
      }
    }
    EXPECT_LE(worst, 3) << "at " << t << " s";
    EXPECT_LT(total / (double(frame.width() / 3) * (frame.height() / 3)), 1.5) << "at " << t << " s";
  }
  // A caret's worth repainted: only there.
  QImage frame(3024, 1964, QImage::Format_ARGB32_Premultiplied);
  frame.setDevicePixelRatio(2);
  frame.fill(Qt::magenta);
  const QRect caret(401, 300, 3, 40);
  render(QRegion(caret), frame, caret.topLeft());
  const QRect painted(caret.topLeft() * 2, caret.size() * 2);
  for (int y = painted.top() - 2; y <= painted.bottom() + 2; ++y) {
    for (int x = painted.left() - 2; x <= painted.right() + 2; ++x)
      EXPECT_EQ(frame.pixel(x, y) == QColor(Qt::magenta).rgba(), !painted.contains(x, y)) << x << "," << y;
  }
}

// The backdrop's panel fading over the wallpaper draws the picture straight
// onto it at the panel's alpha; it looks as the backdrop drawn into a layer
// blended at that opacity (but for a few levels: the fade composes its
// picture at half the side).
TEST(LockPanel, FadingBackdropMatchesItsLayerBlendedAtTheAlpha) {
  ManualClock clock;
  const QByteArray png = gradientArtwork();
  const QRect screenRect(0, 0, 1512, 982);
  QWidget screen;
  screen.setAttribute(Qt::WA_DontShowOnScreen);
  screen.resize(screenRect.size());
  auto* backdrop = new LockMotionBackdrop(clock);
  auto* panel = new LockPanel(backdrop, nullptr);
  panel->setParent(&screen);
  panel->setGeometry(screenRect);
  panel->orderFrontRegardless();
  QWidget layered;
  layered.setAttribute(Qt::WA_DontShowOnScreen);
  layered.resize(screenRect.size());
  auto* holder = new QWidget(&layered);
  holder->setGeometry(screenRect);
  auto* reference = new LockMotionBackdrop(clock, holder);
  reference->setGeometry(screenRect);
  auto* layer = new QGraphicsOpacityEffect(holder);
  holder->setGraphicsEffect(layer);
  screen.show();
  layered.show();
  backdrop->update(png, false);
  reference->update(png, false);
  QImage wallpaper(screenRect.size() * 2, QImage::Format_RGB32);
  {
    QPainter p(&wallpaper);
    QLinearGradient g(0, 0, 0, wallpaper.height());
    g.setColorAt(0, QColor(28, 36, 84));
    g.setColorAt(1, QColor(236, 140, 104));
    p.fillRect(wallpaper.rect(), g);
  }
  // The region lands where it lies.
  const auto render = [&](QWidget& window, const QRegion& region = {}) {
    QImage frame = wallpaper.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    frame.setDevicePixelRatio(2);
    QPainter p(&frame);
    window.render(&p, region.boundingRect().topLeft(), region, QWidget::DrawChildren);
    return frame;
  };
  double elapsed = 0;
  for (const double t : {0.0, 6.5, 19.25}) {
    clock.advance(t - elapsed);
    elapsed = t;
    for (const double alpha : {0.1, 0.5, 0.9}) {
      panel->setAlpha(alpha);
      layer->setOpacity(alpha);
      const auto d = test::apart(render(layered), render(screen), 2);
      EXPECT_LE(d.largest, 5) << "at " << t << " s, alpha " << alpha;
      EXPECT_LT(d.share, 0.01) << "at " << t << " s, alpha " << alpha;
    }
  }
  // A caret's worth repainted mid-fade: only there.
  panel->setAlpha(0.5);
  const QRect caret(401, 300, 3, 40);
  const QImage frame = render(screen, QRegion(caret));
  const QRect painted(caret.topLeft() * 2, caret.size() * 2);
  for (int y = painted.top() - 2; y <= painted.bottom() + 2; ++y) {
    for (int x = painted.left() - 2; x <= painted.right() + 2; ++x)
      EXPECT_EQ(frame.pixel(x, y) == wallpaper.pixel(x, y), !painted.contains(x, y)) << x << "," << y;
  }
}

namespace {

// Fills itself with one colour, and says so: the window under it need not
// paint there.
class OpaqueFill final : public QWidget {
 public:
  explicit OpaqueFill(QColor colour, QWidget* parent = nullptr) : QWidget(parent), colour_(colour) {
    setAttribute(Qt::WA_OpaquePaintEvent);
  }

 protected:
  void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), colour_); }

 private:
  QColor colour_;
};

}  // namespace

// A panel hosted in the lock screen's window fades over the wallpaper, not
// over what the frame held before: the window paints nothing under opaque
// content, so the backdrop blends over the window's picture in its one pass,
// and content faded through a layer gets the picture under its layer.
TEST(LockPanel, HostedInTheLockScreenAFadeFallsOnTheWallpaperWhateverTheFrameHeld) {
  ManualClock clock;
  const QByteArray png = gradientArtwork();
  auto screens = std::make_shared<SimulatedScreens>();
  SimulatedLockScreen lockScreen({std::make_shared<SimulatedSession>(), screens,
                                  std::make_shared<SimulatedDesktopPictures>(),
                                  [](const QString&) { return false; }});
  SkyLightBridge space(lockScreen.entryPoints(), lockScreen.windowReader());
  ASSERT_TRUE(lockScreen.lock());
  QWidget& window = *lockScreen.window();
  // Only the hosted window and the wallpaper under it.
  window.findChild<QWidget*>(QStringLiteral("loginInterface"))->hide();
  const QRect screenRect(QPoint(), window.size());
  const auto render = [&](QWidget& widget, QImage frame) {
    frame.setDevicePixelRatio(2);
    QPainter p(&frame);
    widget.render(&p, QPoint(), QRegion(), QWidget::DrawChildren);
    p.end();
    return frame;
  };
  QImage garbage(screenRect.size() * 2, QImage::Format_ARGB32_Premultiplied);
  garbage.fill(Qt::magenta);
  const QImage wallpaper = render(window, garbage);
  ASSERT_NE(wallpaper.pixel(1512, 982), QColor(Qt::magenta).rgba());

  struct Content {
    const char* name;
    std::function<QWidget*(QWidget* parent)> make;
  };
  const auto backdrop = [&](QWidget* parent) {
    auto* view = new LockMotionBackdrop(clock, parent);
    view->update(png, false);
    return view;
  };
  const std::vector<Content> contents{
      {"the aurora, faded in place", backdrop},
      {"opaque content, faded as a layer", [](QWidget* parent) { return new OpaqueFill(QColor(20, 90, 220), parent); }},
  };
  for (const auto& content : contents) {
    auto panel = std::make_unique<LockPanel>(content.make(nullptr), screens);
    panel->setFrame(screens->screens().front().frame);
    panel->setAlpha(0);
    panel->orderFrontRegardless();
    ASSERT_TRUE(space.prepare(panel.get(), LockScreenLayer::belowLoginInterface));
    // The same content in a layer blended over the wallpaper.
    QWidget layered;
    layered.setAttribute(Qt::WA_DontShowOnScreen);
    layered.resize(screenRect.size());
    auto* holder = new QWidget(&layered);
    holder->setGeometry(screenRect);
    content.make(holder)->setGeometry(screenRect);
    auto* layer = new QGraphicsOpacityEffect(holder);
    holder->setGraphicsEffect(layer);
    layered.show();
    clock.advance(6.5);
    for (const double alpha : {0.1, 0.5, 0.9}) {
      panel->setAlpha(alpha);
      layer->setOpacity(alpha);
      const auto d = test::apart(render(layered, wallpaper), render(window, garbage), 2);
      EXPECT_LE(d.largest, 5) << content.name << ", alpha " << alpha;
      EXPECT_LT(d.share, 0.01) << content.name << ", alpha " << alpha;
    }
    panel->orderOut();
  }
}

TEST(LockClockView, WeightsOfTheClock) {
  EXPECT_EQ(LockClockView::fontWeight(LockClockWeight::weight(100)), QFont::Thin);
  EXPECT_EQ(LockClockView::fontWeight(LockClockWeight::weight(550)), QFont::DemiBold);
  EXPECT_EQ(LockClockView::fontWeight(LockClockWeight::weight(900)), QFont::Black);
}

TEST(LockLyricsCache, RestingRowsAreDrawnOnceUntilTheLineChanges) {
  ManualClock clock;
  NowPlaying np = playing(QStringLiteral("Garota de Ipanema"), true);
  np.position = 11;
  np.observedAt = clock.now();
  LockLyricsView::Options options;
  options.karaoke = false;
  options.ink = Qt::black;  // dark text over a bright wallpaper, from the caller
  LockLyricsView view(*LyricsTimeline::from(np), np, options, clock);
  view.resize(400, 300);
  QImage frame(400, 300, QImage::Format_ARGB32_Premultiplied);
  const auto render = [&] {
    frame.fill(Qt::transparent);
    QPainter p(&frame);
    view.render(&p);
  };
  clock.advance(1);  // the rows settle
  render();
  render();
  EXPECT_EQ(view.restingFrameBuilds(), 1);
  // The ink reaches the text: somewhere a dark, opaque pixel.
  bool dark = false;
  for (int y = 0; y < frame.height() && !dark; ++y)
    for (int x = 0; x < frame.width() && !dark; ++x) {
      const QColor c = frame.pixelColor(x, y);
      dark = c.alpha() > 200 && c.lightness() < 40;
    }
  EXPECT_TRUE(dark);
  // The next line becomes active: the rows move, then rest again.
  clock.advance(3);
  view.setNowPlaying(np);
  render();
  clock.advance(2);
  render();
  render();
  EXPECT_EQ(view.restingFrameBuilds(), 2);
}

TEST(LockPlayerViews, EveryControlSendsThroughTheOneSend) {
  ManualClock clock;
  std::vector<PlayerCommand> sent;
  NowPlaying np = playing();
  np.state = PlaybackState::paused;
  LockCompactControls controls({np, 56, std::nullopt, [&](const PlayerCommand& c) { sent.push_back(c); }, {}, {}},
                               clock);
  controls.resize(348, int(controls.heightFor()));
  EXPECT_EQ(controls.playButton()->accessibleName(), "Tocar");
  EXPECT_FALSE(controls.lyricsButton()->isVisibleTo(&controls));  // no toggle: no lyrics button
  controls.playButton()->click();
  // A click at a quarter of the bar seeks to a quarter of the track; no drag stays.
  auto* bar = controls.findChild<LockScrubber*>();
  ASSERT_NE(bar, nullptr);
  const QPointF at(bar->width() * 0.25, 8);
  QMouseEvent press(QEvent::MouseButtonPress, at, at, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
  QMouseEvent release(QEvent::MouseButtonRelease, at, at, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
  QCoreApplication::sendEvent(bar, &press);
  QCoreApplication::sendEvent(bar, &release);
  EXPECT_FALSE(bar->dragFraction().has_value());
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0], PlayerCommand(PlayerCommand::Kind::togglePlayPause));
  EXPECT_EQ(sent[1].kind, PlayerCommand::Kind::seek);
  EXPECT_NEAR(sent[1].position, 50, 0.5);
  // A track without a duration cannot be seeked.
  np.track.duration = 0;
  controls.setInputs({np, 56, std::nullopt, [&](const PlayerCommand& c) { sent.push_back(c); }, {}, {}});
  QCoreApplication::sendEvent(bar, &press);
  QCoreApplication::sendEvent(bar, &release);
  EXPECT_EQ(sent.size(), 2u);
}

// The player column's transport buttons press on their spring (0.25 s,
// damping 0.7): down to 0.86, a little past it, with a faint circle (0.14)
// behind; the lyrics button shrinks without a circle; the compact controls'
// buttons do neither. With reduce motion the circle fades and nothing
// shrinks. The play symbol is replaced by the pause symbol (the old one
// shrinking and fading out as the new one grows in), and new artwork
// cross-fades over the content fade.
TEST(LockPlayerViews, ButtonsPressAndSymbolsAndArtworkChangeOnTheirMotion) {
  ManualClock clock;
  NowPlaying np = playing(QStringLiteral("Com letra"), true);
  LockNowPlayingView::Inputs in;
  in.nowPlaying = np;
  in.artworkSize = 340;
  in.hasLyrics = true;
  in.send = [](const PlayerCommand&) {};
  in.toggleLyrics = [] {};
  LockNowPlayingView view(in, clock);
  view.setAttribute(Qt::WA_DontShowOnScreen);
  view.resize(440, 560);
  view.show();
  auto* play = view.playButton();
  const auto mouse = [&](QWidget* w, QEvent::Type type) {
    const QPointF c = QRectF(w->rect()).center();
    QMouseEvent e(type, c, w->mapToGlobal(c), Qt::LeftButton,
                  type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(w, &e);
  };
  struct Instant {
    double t;
    double from, to;  // pressed: 0 at rest, 1 down
  };
  const auto sample = [&](LockSymbolButton* b, std::span<const Instant> instants, bool reduce, bool highlight) {
    double elapsed = 0;
    for (const auto& at : instants) {
      clock.advance(at.t - elapsed);
      elapsed = at.t;
      EXPECT_GE(b->pressScale(), reduce ? 1 : 1 - 0.14 * at.to - 1e-6) << at.t;
      EXPECT_LE(b->pressScale(), reduce ? 1 : 1 - 0.14 * at.from + 1e-6) << at.t;
      const double lo = highlight ? 0.14 * std::min(at.from, 1.0) : 0, hi = highlight ? 0.14 * std::min(at.to, 1.0) : 0;
      EXPECT_GE(b->highlightOpacity(), lo - 1e-6) << at.t;
      EXPECT_LE(b->highlightOpacity(), hi + 1e-6) << at.t;
    }
    clock.advance(5);
    ASSERT_TRUE(test::waitUntil([&] { return !b->isAnimating(); }, 5000));
  };
  const Instant pressing[] = {{0.0, 0, 0}, {0.05, 0.40, 0.45}, {0.1, 0.85, 0.9}, {0.2, 1.02, 1.05}};
  const Instant releasing[] = {{0.0, 1, 1}, {0.05, 0.55, 0.6}, {0.1, 0.1, 0.15}};
  mouse(play, QEvent::MouseButtonPress);
  EXPECT_TRUE(play->isDown());
  sample(play, pressing, false, true);
  EXPECT_DOUBLE_EQ(play->pressScale(), 0.86);
  mouse(play, QEvent::MouseButtonRelease);
  sample(play, releasing, false, true);
  EXPECT_DOUBLE_EQ(play->pressScale(), 1);
  mouse(view.lyricsButton(), QEvent::MouseButtonPress);
  sample(view.lyricsButton(), pressing, false, false);
  mouse(view.lyricsButton(), QEvent::MouseButtonRelease);
  clock.advance(5);

  // Reduce motion: the circle fades in over 0.2 s, the button keeps its size.
  in.reduceMotion = true;
  view.setInputs(in);
  const Instant fading[] = {{0.0, 0, 0}, {0.1, 0.45, 0.55}, {0.2, 1, 1}};
  mouse(play, QEvent::MouseButtonPress);
  sample(play, fading, true, true);
  mouse(play, QEvent::MouseButtonRelease);
  clock.advance(5);
  in.reduceMotion = false;

  // Pausing: "pause.fill" gives way to "play.fill".
  np.state = PlaybackState::paused;
  in.nowPlaying = np;
  view.setInputs(in);
  ASSERT_EQ(play->replacedSymbol(), std::optional<QString>(QStringLiteral("pause.fill")));
  EXPECT_EQ(play->look().symbol, "play.fill");
  clock.advance(0.1);
  EXPECT_NEAR(play->replacement(), 0.5, 0.05);
  clock.advance(0.11);
  EXPECT_FALSE(play->replacedSymbol());

  // New artwork: the old fades out under the new over 0.2 s.
  EXPECT_FALSE(view.isCrossFading());
  QImage red(8, 8, QImage::Format_RGB32);
  red.fill(Qt::red);
  QByteArray png;
  QBuffer buffer(&png);
  buffer.open(QIODevice::WriteOnly);
  red.save(&buffer, "PNG");
  np.artworkData = png;
  in.nowPlaying = np;
  view.setInputs(in);
  EXPECT_TRUE(view.isCrossFading());
  clock.advance(0.1);
  EXPECT_NEAR(view.artworkFade(), 0.5, 0.05);
  clock.advance(0.11);
  EXPECT_FALSE(view.isCrossFading());

  // The compact controls' buttons are plain: no press motion.
  LockCompactControls controls({np, 56, std::nullopt, [](const PlayerCommand&) {}, {}, {}}, clock);
  controls.resize(348, int(controls.heightFor()));
  mouse(controls.playButton(), QEvent::MouseButtonPress);
  clock.advance(0.1);
  EXPECT_DOUBLE_EQ(controls.playButton()->pressedness(), 0);
  EXPECT_FALSE(controls.playButton()->isAnimating());
  mouse(controls.playButton(), QEvent::MouseButtonRelease);
}
