#include "platform/JoinedThreads.h"

#include "support/TempHome.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

using namespace zazur::platform;
using namespace std::chrono_literals;

namespace {

// A thread-local object whose destructor takes a while and then says so.
struct Witness {
  std::atomic<bool>* gone = nullptr;
  ~Witness() {
    if (!gone) return;
    std::this_thread::sleep_for(150ms);
    *gone = true;
  }
};
thread_local Witness witness;

struct Gate {
  std::mutex mutex;
  std::condition_variable cv;
  bool open = false;
  void release() {
    std::lock_guard lock(mutex);
    open = true;
    cv.notify_all();
  }
  void wait() {
    std::unique_lock lock(mutex);
    cv.wait(lock, [this] { return open; });
  }
};

}  // namespace

// The end of the application returns only once each thread has ended for
// good: one that returns on its own, one that returns when told to stop, and
// one that does not return in time, which is left running.
TEST(JoinedThreads, TheEndWaitsForEachThreadToEndWithinItsBound) {
  struct Case {
    const char* name;
    bool endsOnItsOwn;
    bool heedsStop;
    int leftRunning;
  };
  for (const Case& c : {Case{"ends on its own", true, true, 0}, Case{"ends when stopped", false, true, 0},
                        Case{"does not end in time", false, false, 1}}) {
    SCOPED_TRACE(c.name);
    auto gone = std::make_shared<std::atomic<bool>>(false);
    auto returned = std::make_shared<std::atomic<bool>>(false);
    auto stopped = std::make_shared<std::atomic<bool>>(false);
    auto stopGate = std::make_shared<Gate>();
    auto releaseGate = std::make_shared<Gate>();
    if (c.endsOnItsOwn) stopGate->release();
    const bool heedsStop = c.heedsStop;
    ASSERT_TRUE(JoinedThreads::start(
        QStringLiteral("test.joined"),
        [=] {
          witness.gone = gone.get();
          if (heedsStop)
            stopGate->wait();
          else
            releaseGate->wait();
          *returned = true;
        },
        [=] {
          *stopped = true;
          stopGate->release();
        }));
    EXPECT_EQ(JoinedThreads::joinAll(2'000ms), c.leftRunning);
    EXPECT_EQ(JoinedThreads::running(), 0);
    EXPECT_EQ(*stopped, !c.endsOnItsOwn);
    if (c.leftRunning == 0) {
      EXPECT_TRUE(*returned);
      EXPECT_TRUE(*gone) << "its thread-local state is freed before the end returns";
    } else {
      EXPECT_FALSE(*returned);
      releaseGate->release();
      EXPECT_TRUE(zazur::test::waitUntil([&] { return gone->load(); }));
    }
  }
}

// A thread that has ended is joined when the next one starts, so none is kept.
TEST(JoinedThreads, EndedThreadsAreJoinedWhenTheNextStarts) {
  auto gone = std::make_shared<std::atomic<bool>>(false);
  ASSERT_TRUE(JoinedThreads::start(QStringLiteral("test.first"), [gone] { witness.gone = gone.get(); }));
  ASSERT_TRUE(zazur::test::waitUntil([&] { return gone->load(); }));
  auto gate = std::make_shared<Gate>();
  ASSERT_TRUE(JoinedThreads::start(QStringLiteral("test.second"), [gate] { gate->wait(); }));
  EXPECT_EQ(JoinedThreads::running(), 1);
  gate->release();
  EXPECT_EQ(JoinedThreads::joinAll(), 0);
}
