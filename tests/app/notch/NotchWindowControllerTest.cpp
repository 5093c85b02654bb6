#include "Zazur/notch/NotchRootView.h"
#include "Zazur/notch/NotchViewModel.h"
#include "Zazur/notch/NotchWindowController.h"
#include "Zazur/shell/SettingsStore.h"
#include "platform/UserDefaults.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

using namespace zazur;

namespace {

struct FakeTray : NotchTray {
  bool empty = true;
  bool isEmpty() const override { return empty; }
  void add(const QList<QUrl>&, std::function<void(TrayDrop)> done) override { done(TrayDrop::added); }
  void convert(const QString&, const QString&, std::function<void(bool)> done) override { done(true); }
};

platform::InputEvent scroll(double dx, double dy, std::uint32_t phase) {
  platform::InputEvent e;
  e.type = platform::InputEvent::Type::scrollWheel;
  e.scrollingDeltaX = dx;
  e.scrollingDeltaY = dy;
  e.phase = phase;
  e.hasPreciseScrollingDeltas = true;
  return e;
}

class NotchWindowControllerTest : public ::testing::Test {
 protected:
  platform::InMemoryUserDefaults defaults;
  SettingsStore settings{defaults};
  ManualClock clock;
  FakeTray tray;
  std::vector<PlayerCommand> commands;
  std::shared_ptr<platform::SimulatedScreens> screens = std::make_shared<platform::SimulatedScreens>();
  std::shared_ptr<platform::SimulatedEventMonitors> monitors = std::make_shared<platform::SimulatedEventMonitors>();
  std::shared_ptr<platform::SimulatedNotchWindowing> windowing =
      std::make_shared<platform::SimulatedNotchWindowing>([] { return QPointF(0, 0); });
  std::unique_ptr<NotchViewModel> vm;
  std::unique_ptr<NotchWindowController> controller;

  // The built-in display measures 194 × 38; the adjustment makes it 200 × 32.
  void SetUp() override {
    settings.notchWidthAdjustment = 6;
    settings.notchHeightAdjustment = -6;
    vm = std::make_unique<NotchViewModel>(NotchViewModel::Dependencies{
        .settings = settings,
        .clock = clock,
        .tray = &tray,
        .commandHandler = [this](const PlayerCommand& c) { commands.push_back(c); },
    });
    controller = std::make_unique<NotchWindowController>(
        *vm, settings, NotchWindowController::Services{screens, monitors, windowing, &clock});
    controller->show();
    flush();
  }
  void TearDown() override {
    controller.reset();
    vm.reset();
  }
  static void flush() {
    for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
  }
  const NotchWindowController::PanelEntry& entry() const { return controller->panels().begin()->second; }
  // Screen 1512 × 982 at the origin: the top edge is y = 982, the centre x = 756.
  void pointer(double x, double y) { windowing->setPointer(QPointF(x, y)); }
  void showMusic() {
    NowPlaying np;
    np.track = Track{QStringLiteral("Faixa"), QStringLiteral("Artista"), QString(), 200};
    np.state = PlaybackState::playing;
    vm->receive(np);
  }
};

}  // namespace

TEST_F(NotchWindowControllerTest, OnePanelAtTheTopCentreOfTheNotchScreen) {
  ASSERT_EQ(controller->panels().size(), 1u);
  const auto& e = entry();
  EXPECT_EQ(e.geometry.notchSize, QSizeF(200, 32));
  EXPECT_EQ(e.panel->geometry(), QRect(756 - 320, 0, 640, 260));  // y down: hangs from the top edge
  EXPECT_TRUE(e.panel->isVisible());
  EXPECT_TRUE(e.panel->ignoresMouseEvents());
  EXPECT_EQ(windowing->level(e.panel), 26);
  EXPECT_EQ(windowing->collectionBehavior(e.panel), 337u);
  EXPECT_EQ(windowing->sharingType(e.panel), platform::NotchWindowing::SharingType::readOnly);
  EXPECT_TRUE(e.panel->windowFlags() & Qt::WindowStaysOnTopHint);
  EXPECT_TRUE(e.panel->windowFlags() & Qt::WindowDoesNotAcceptFocus);
  EXPECT_TRUE(e.panel->testAttribute(Qt::WA_ShowWithoutActivating));
  EXPECT_EQ(controller->primaryScreenID(), 1u);
}

TEST_F(NotchWindowControllerTest, HitRectangles) {
  showMusic();  // side width 40
  EXPECT_EQ(controller->pillRect(entry()), QRectF(756 - 140, 982 - 32, 280, 34));
  vm->isExpanded = true;
  EXPECT_EQ(controller->pillRect(entry()), QRectF(756 - 188, 982 - 194, 376, 196));
  // A pointer at the top edge is on the pill; the right edge is outside.
  EXPECT_TRUE(NotchWindowController::contains(QRectF(0, 0, 10, 10), QPointF(0, 9.99)));
  EXPECT_FALSE(NotchWindowController::contains(QRectF(0, 0, 10, 10), QPointF(10, 5)));
}

TEST_F(NotchWindowControllerTest, HoverExpandsAndLeavingCollapses) {
  showMusic();
  pointer(756, 982);  // pressed against the top edge
  controller->samplePointer();
  EXPECT_TRUE(vm->isExpanded());
  EXPECT_EQ(vm->activeScreenID(), 1u);
  controller->updateMouseCapture(QPointF(756, 900));
  EXPECT_FALSE(entry().panel->ignoresMouseEvents());  // the active panel takes events over its pill
  // Outside while an update prompt holds it: stays open.
  vm->updatePromptVersion = QStringLiteral("2.0");
  pointer(100, 500);
  controller->samplePointer();
  EXPECT_TRUE(vm->isExpanded());
  vm->updatePromptVersion = std::nullopt;
  controller->samplePointer();
  EXPECT_FALSE(vm->isExpanded());
  flush();
  EXPECT_FALSE(vm->activeScreenID());  // cleared with the collapse
  EXPECT_TRUE(entry().panel->ignoresMouseEvents());
}

TEST_F(NotchWindowControllerTest, ClickExpandsWhenHoverIsOff) {
  settings.expandOnHover = false;
  showMusic();
  pointer(756, 970);
  controller->samplePointer();
  EXPECT_FALSE(vm->isExpanded());
  EXPECT_FALSE(entry().panel->ignoresMouseEvents());  // a click can reach the pill
  vm->requestExpand(1);                               // the root view's tap
  EXPECT_TRUE(vm->isExpanded());
  vm->activeScreenID = 5;  // a second click does not re-run the expansion
  controller->expandByClick(1);
  EXPECT_EQ(vm->activeScreenID(), 5u);
}

TEST_F(NotchWindowControllerTest, BlankPillOnAScreenWithoutHousingNeverTakesEvents) {
  settings.expandOnHover = false;
  screens->setScreens({platform::Screen::externalDisplay(3, QRectF(0, 0, 1920, 1080))});
  flush();
  ASSERT_EQ(controller->panels().count(3), 1u);
  controller->updateMouseCapture(QPointF(960, 1075));
  EXPECT_TRUE(controller->panels().at(3).panel->ignoresMouseEvents());
  showMusic();
  controller->updateMouseCapture(QPointF(960, 1075));
  EXPECT_FALSE(controller->panels().at(3).panel->ignoresMouseEvents());
}

TEST_F(NotchWindowControllerTest, SwipesPageTheOpenNotchAndSkipTracksOverMusic) {
  settings.aiUsageEnabled = false;
  showMusic();
  pointer(756, 975);
  auto swipe = [&](double dx) {
    monitors->scrollElsewhere(scroll(0, 0, platform::InputEvent::phaseBegan));
    for (int i = 0; i < 20; ++i) monitors->scrollElsewhere(scroll(dx, 0, platform::InputEvent::phaseChanged));
    monitors->scrollElsewhere(scroll(0, 0, platform::InputEvent::phaseEnded));
  };
  swipe(4);  // the content moves right: the fingers move left
  ASSERT_EQ(commands.size(), 1u);
  EXPECT_EQ(commands[0].kind, PlayerCommand::Kind::next);
  // The same fingers with natural scrolling give the same action.
  monitors->scrollElsewhere(scroll(0, 0, platform::InputEvent::phaseBegan));
  for (int i = 0; i < 20; ++i) {
    auto e = scroll(-4, 0, platform::InputEvent::phaseChanged);
    e.isDirectionInvertedFromDevice = true;
    monitors->scrollElsewhere(e);
  }
  ASSERT_EQ(commands.size(), 2u);
  EXPECT_EQ(commands[1].kind, PlayerCommand::Kind::next);
  EXPECT_FALSE(vm->isExpanded());  // a swipe never expands
  vm->activeScreenID = 1;
  vm->isExpanded = true;
  swipe(4);
  EXPECT_EQ(vm->page(), ExpandedPage::weather);
  swipe(-4);
  EXPECT_EQ(vm->page(), ExpandedPage::player);
  // The tray page with items ignores swipes and leaves the recognizer alone.
  vm->page = ExpandedPage::tray;
  tray.empty = false;
  monitors->scrollElsewhere(scroll(4, 0, platform::InputEvent::phaseChanged));
  EXPECT_EQ(controller->swipeRecognizer(), SwipeRecognizer());
  swipe(4);
  EXPECT_EQ(vm->page(), ExpandedPage::tray);
  // Beside the pill the swipe is spent.
  tray.empty = true;
  pointer(100, 100);
  swipe(4);
  EXPECT_EQ(vm->page(), ExpandedPage::tray);
}

TEST_F(NotchWindowControllerTest, FileDragOpensTheTrayAndClosesAfterwards) {
  // The collapsed drop target: 200 × 54 from 20 below the pill to 2 above.
  controller->fileDragMoved(QPointF(756, 982 - 32 - 21));
  EXPECT_FALSE(vm->isExpanded());
  controller->fileDragMoved(QPointF(756, 982 - 32 - 19));
  EXPECT_TRUE(vm->isExpanded());
  EXPECT_EQ(vm->page(), ExpandedPage::tray);
  EXPECT_TRUE(controller->isOpenForFileDrag());
  EXPECT_EQ(windowing->hapticCount(), 0);
  pointer(100, 100);
  controller->fileDragEnded();
  EXPECT_FALSE(vm->isExpanded());
  EXPECT_FALSE(controller->isOpenForFileDrag());

  // Already open before the drag: the end does not close it.
  vm->activeScreenID = 1;
  vm->isExpanded = true;
  controller->fileDragMoved(QPointF(756, 970));
  EXPECT_EQ(vm->page(), ExpandedPage::tray);
  controller->fileDragEnded();
  EXPECT_TRUE(vm->isExpanded());

  // Tray off, or an update prompt waiting: nothing.
  controller->setExpanded(false);
  settings.fileTrayEnabled = false;
  controller->fileDragMoved(QPointF(756, 975));
  EXPECT_FALSE(vm->isExpanded());
}

TEST_F(NotchWindowControllerTest, FileDragFromTheDragMonitor) {
  pointer(100, 100);
  monitors->mouseDown(QPointF(100, 100));
  monitors->writeDragPasteboard({platform::EventMonitors::fileURLType});
  monitors->drag(QPointF(756, 975));
  EXPECT_TRUE(vm->isExpanded());
  EXPECT_EQ(vm->page(), ExpandedPage::tray);
}

TEST_F(NotchWindowControllerTest, SuppressionAndTheUpdatePrompt) {
  vm->isExpanded = true;
  controller->setSuppressed(true);
  EXPECT_FALSE(vm->isExpanded());
  EXPECT_FALSE(entry().panel->isVisible());
  vm->updatePromptVersion = QStringLiteral("2.0");
  controller->openPendingUpdatePrompt();
  EXPECT_FALSE(vm->isExpanded());  // a waiting prompt stays closed while suppressed
  windowing->setFullScreenAppInFront(1, true);
  controller->setSuppressed(false);
  EXPECT_TRUE(entry().panel->isVisible());
  EXPECT_FALSE(vm->isExpanded());  // behind a full-screen window
  windowing->setFullScreenAppInFront(1, false);
  windowing->switchSpace();
  flush();
  EXPECT_TRUE(vm->isExpanded());
  EXPECT_EQ(vm->activeScreenID(), 1u);
}

TEST_F(NotchWindowControllerTest, HideInFullScreenHidesThePanelOnlyWhileAFullScreenWindowIsInFront) {
  vm->isExpanded = true;
  flush();
  windowing->setFullScreenAppInFront(1, true);
  flush();
  EXPECT_TRUE(entry().panel->isVisible()) << "the setting is off: the panel stays";
  settings.hideInFullscreen = true;
  flush();
  EXPECT_FALSE(entry().panel->isVisible());
  EXPECT_FALSE(vm->isExpanded()) << "a notch that gives way closes";
  EXPECT_TRUE(controller->isHiddenForFullScreen(1));
  // Unsuppressing keeps it out of the way of the full-screen window.
  controller->setSuppressed(true);
  controller->setSuppressed(false);
  EXPECT_FALSE(entry().panel->isVisible());
  windowing->setFullScreenAppInFront(1, false);
  flush();
  EXPECT_TRUE(entry().panel->isVisible());
  EXPECT_FALSE(controller->isHiddenForFullScreen(1));
}

TEST_F(NotchWindowControllerTest, SettingsReachThePanels) {
  settings.hideFromScreenCapture = true;
  settings.hideInFullscreen = true;
  flush();
  EXPECT_EQ(windowing->sharingType(entry().panel), platform::NotchWindowing::SharingType::none);
  EXPECT_EQ(windowing->collectionBehavior(entry().panel), 337u - 256u);
  // An adjustment of 40 behaves as 24; the root view is rebuilt with the new size.
  settings.notchWidthAdjustment = 40;
  flush();
  EXPECT_EQ(entry().geometry.notchSize.width(), 194 + 24);
  EXPECT_EQ(entry().root->screen().notchSize.width(), 194 + 24);
  // Leaving the mode's screens collapses the notch that was open there.
  screens->setScreens({platform::Screen::builtInNotchDisplay(1),
                       platform::Screen::externalDisplay(2, QRectF(1512, 0, 1920, 1080))});
  settings.pillDisplayMode = PillDisplayMode::all;
  flush();
  ASSERT_EQ(controller->panels().size(), 2u);
  vm->activeScreenID = 2;
  vm->isExpanded = true;
  flush();
  ASSERT_EQ(vm->activeScreenID(), 2u);
  ASSERT_TRUE(vm->isExpanded());
  settings.pillDisplayMode = PillDisplayMode::builtIn;
  flush();
  EXPECT_EQ(controller->panels().size(), 1u);
  EXPECT_FALSE(vm->isExpanded());
  EXPECT_FALSE(vm->activeScreenID());
}

TEST_F(NotchWindowControllerTest, ExpansionWithoutScreenGoesToThePrimary) {
  vm->isExpanded = true;  // a feature of the model expanded it
  flush();
  EXPECT_EQ(vm->activeScreenID(), 1u);
  settings.hapticsEnabled = true;
  controller->setExpanded(false);
  controller->expandByClick(1);
  EXPECT_EQ(windowing->hapticCount(), 1);
}

// Where the display reports the pointer's moves, a resting pointer is not
// sampled; a move samples at once (the notch opens without waiting for a
// tick), and an open notch keeps sampling until it closes.
TEST_F(NotchWindowControllerTest, PointerReportedByTheDisplayIsSampledOnlyWhileItMovesOrTheNotchIsOpen) {
  controller.reset();
  windowing = std::make_shared<platform::SimulatedNotchWindowing>([] { return QPointF(0, 0); });
  windowing->setReportsMotion(true);
  windowing->setPointer(QPointF(100, 500));
  controller = std::make_unique<NotchWindowController>(
      *vm, settings, NotchWindowController::Services{screens, monitors, windowing, &clock});
  controller->show();
  flush();
  EXPECT_FALSE(controller->isSamplingPointer()) << "the pointer rests away from the notch";

  // Resting beside the notch: the pill that grows for the music reaches it.
  windowing->movePointer(QPointF(756 + 120, 982));
  controller->samplePointer();
  controller->samplePointer();
  ASSERT_FALSE(controller->isSamplingPointer());
  ASSERT_FALSE(vm->isExpanded());
  showMusic();
  flush();
  EXPECT_TRUE(vm->isExpanded()) << "the grown pill is under the resting pointer";
  windowing->movePointer(QPointF(100, 500));
  controller->samplePointer();
  flush();
  ASSERT_FALSE(vm->isExpanded());
  controller->samplePointer();

  windowing->movePointer(QPointF(756, 982));
  EXPECT_TRUE(vm->isExpanded()) << "opened by the move itself";
  EXPECT_TRUE(controller->isSamplingPointer());
  controller->samplePointer();  // resting on the open notch: still sampled
  EXPECT_TRUE(controller->isSamplingPointer());

  windowing->movePointer(QPointF(100, 500));
  controller->samplePointer();
  EXPECT_FALSE(vm->isExpanded());
  flush();
  controller->samplePointer();  // no move since: the last sample
  EXPECT_FALSE(controller->isSamplingPointer());
}
