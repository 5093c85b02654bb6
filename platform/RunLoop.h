#pragma once
// A per-thread run loop of blocks, the stand-in for the run loop a platform
// thread owns: sources add blocks to it, run() performs them until stop().

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

namespace zazur::platform {

class RunLoop : public std::enable_shared_from_this<RunLoop> {
 public:
  // The calling thread's run loop, created on first use.
  static std::shared_ptr<RunLoop> current();

  // Performs scheduled blocks until stop() is called from a block of this
  // loop (or from any thread). A stop requested before run() ends the next
  // run() at once, like a stop block already scheduled.
  void run();
  // Schedules a block; it runs on the loop's thread during run().
  void perform(std::function<void()> block);
  // Wakes the loop so it looks at its blocks again.
  void wakeUp();
  // Ends the current (or next) run().
  void stop();
  bool isRunning() const;

 private:
  mutable std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> blocks_;
  bool stopRequested_ = false;
  bool running_ = false;
};

}  // namespace zazur::platform
