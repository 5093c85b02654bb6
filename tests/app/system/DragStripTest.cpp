// Drags of other applications noticed by the drag strips: the notch's drag
// follower and the edge drop see them as the platform would report them.

#include "Zazur/system/DragSessionMonitor.h"
#include "Zazur/tray/EdgeDropController.h"
#include "platform/DesktopEventMonitors.h"
#include "platform/phonelink/ServiceDirectory.h"

#include "support/TempHome.h"

#include <gtest/gtest.h>

using namespace zazur;
using namespace zazur::platform;

namespace {

struct StripFixture : ::testing::Test {
  std::shared_ptr<SimulatedScreens> screens = std::make_shared<SimulatedScreens>();
  std::shared_ptr<DesktopEventMonitors> monitors = std::make_shared<DesktopEventMonitors>(screens);
  QPointF pointer{700, 950};
  bool pressed = true;
  StripFixture() {
    monitors->setPointerSource([this] { return pointer; }, [this] { return pressed; });
  }
};

TEST_F(StripFixture, TheNotchFollowsAFileDragThatEnteredItsPill) {
  ManualClock clock;
  DragSessionMonitor follower(monitors, clock);
  std::vector<QPointF> moves;
  int ended = 0;
  follower.start([&](QPointF p) { moves.push_back(p); }, [&] { ++ended; });
  // The pill's window takes part in the drag like a strip.
  EventMonitors& platform = *monitors;
  platform.dragEnteredOwnWindow({"text/uri-list"});
  EXPECT_TRUE(monitors->isFollowingDrag());
  EXPECT_EQ(monitors->pressedMouseButtons() & 1u, 1u);
  ASSERT_FALSE(moves.empty());
  EXPECT_EQ(moves.back(), pointer);

  // The follower polls on its clock; the strips follow the real pointer.
  pointer = {720, 960};
  ASSERT_TRUE(test::waitUntil([&] {
    clock.advance(DragSessionMonitor::pollInterval);
    return moves.back() == QPointF(720, 960);
  }));
  pressed = false;
  ASSERT_TRUE(test::waitUntil([&] {
    clock.advance(DragSessionMonitor::pollInterval);
    return ended == 1;
  }));
  EXPECT_TRUE(test::waitUntil([&] { return !monitors->isFollowingDrag(); }));

  // A drag without files is noticed but not followed as a file drag.
  const std::size_t before = moves.size();
  pressed = true;
  monitors->dragNoticed({"text/plain"});
  EXPECT_EQ(moves.size(), before);
  pressed = false;
  ASSERT_TRUE(test::waitUntil([&] { return !monitors->isFollowingDrag(); }));
}

TEST_F(StripFixture, TheEdgeDropArmsFromItsStripAndDisarmsAtTheRelease) {
  test::TempHome home;
  ManualClock clock;
  CatchPairingCode pairing{std::make_shared<InMemoryKeychain>()};
  pairing.ensureCode();
  PhoneSender sender(pairing, PlatformDeviceIdentity{"Mac", "1"}, std::make_shared<InProcessServiceDirectory>());
  sender.setEnabled(true);
  EdgeDropController drop(sender, monitors, screens, nullptr, clock);
  drop.isEnabled = true;
  drop.update();
  ASSERT_EQ(monitors->stripCount(), 1);

  monitors->dragNoticed({"text/uri-list"});
  EXPECT_TRUE(drop.isArmed());
  pressed = false;
  ASSERT_TRUE(test::waitUntil([&] { return !monitors->isFollowingDrag(); }));
  clock.advance(EdgeDropController::mouseUpDelay);
  EXPECT_FALSE(drop.isArmed());

  drop.isEnabled = false;
  drop.update();
  EXPECT_EQ(monitors->stripCount(), 0);
}

}  // namespace
