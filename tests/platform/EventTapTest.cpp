/*
 * Posts simulated input events from the test's thread to a tap that runs on a thread of its own.
 * The post waits for the tap's answer, which may swallow the event or pass it on, and gives up
 * after a time limit. The helper starts the tap before any event is posted and takes it down when
 * it goes out of scope.
 */
#include "platform/EventTap.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace zazur::platform;

namespace {
// A tap served by a run loop on its own thread, as the media keys use it.
struct TapThread {
  explicit TapThread(SimulatedEventTaps& taps, EventTapCallback callback) {
    // The thread uses this local by reference, which is valid because the constructor does not
    // return until ready is set.
    std::atomic<bool> ready{false};
    thread = std::thread([&, callback] {
      loop = RunLoop::current();
      // The mask has one bit per event type: 1 << 14 admits type 14 and leaves out type 10.
      port = taps.createTap(std::uint64_t(1) << 14, callback);
      port->addToRunLoop(loop);
      port->setEnabled(true);
      ready = true;
      loop->run();
      port->invalidate();
    });
    while (!ready) std::this_thread::yield();
  }
  ~TapThread() {
    // The stop runs on the loop's own thread; join then waits for invalidate.
    loop->perform([l = loop] { l->stop(); });
    thread.join();
  }
  std::shared_ptr<RunLoop> loop;
  std::shared_ptr<EventTapPort> port;
  std::thread thread;
};
}  // namespace

TEST(SimulatedEventTaps, TapsSeeEventsOnTheirThreadAndMaySwallowThem) {
  SimulatedEventTaps taps;
  std::atomic<int> seen{0};
  std::thread::id tapThread;
  {
    TapThread tap(taps, [&](std::uint32_t, const QuartzEvent& e) -> std::optional<QuartzEvent> {
      tapThread = std::this_thread::get_id();
      ++seen;
      if (((e.data1 >> 16) & 0xFFFF) == 0) return std::nullopt;  // swallows volume-up
      return e;
    });
    EXPECT_EQ(taps.postMediaKey(0, true), std::nullopt);
    EXPECT_TRUE(taps.postMediaKey(2, true).has_value());
    EXPECT_TRUE(taps.post(QuartzEvent{10}).has_value());  // a key event: not in the mask
    EXPECT_EQ(seen, 2);
    EXPECT_NE(tapThread, std::this_thread::get_id());
    EXPECT_EQ(taps.systemReceived().size(), 2u);
  }
  EXPECT_EQ(taps.liveTapCount(), 0);
}

TEST(SimulatedEventTaps, ALateTapIsDisabledAndTold) {
  SimulatedEventTaps taps;
  std::atomic<std::uint32_t> told{0};
  std::atomic<bool> slow{true};
  TapThread tap(taps, [&](std::uint32_t type, const QuartzEvent& e) -> std::optional<QuartzEvent> {
    if (type == kEventTapDisabledByTimeout) {
      told = type;
      return e;
    }
    while (slow) std::this_thread::yield();
    return std::nullopt;
  });
  EXPECT_TRUE(taps.post(QuartzEvent{14, 0, 8, 0x0A00}, 20).has_value());  // passed on after the time-out
  // Must come before the tap is destroyed, or the join would wait for a callback that never
  // returns.
  slow = false;
  while (told == 0) std::this_thread::yield();
  EXPECT_EQ(taps.enabledTapCount(), 0);
}
