/*
 * Performs queued blocks in order on the thread that calls run(), with one mutex guarding the
 * queue and both flags.
 */
#include "platform/RunLoop.h"

namespace zazur::platform {

std::shared_ptr<RunLoop> RunLoop::current() {
  thread_local std::shared_ptr<RunLoop> loop = std::make_shared<RunLoop>();
  return loop;
}

void RunLoop::run() {
  std::unique_lock lock(mutex_);
  running_ = true;
  for (;;) {
    cv_.wait(lock, [this] { return stopRequested_ || !blocks_.empty(); });
    // Blocks come before the stop check: a stop with two blocks waiting still performs both.
    if (!blocks_.empty()) {
      auto block = std::move(blocks_.front());
      blocks_.pop_front();
      // Unlocked so that the block can itself call perform() or stop() without deadlock.
      lock.unlock();
      block();
      lock.lock();
      continue;
    }
    if (stopRequested_) break;
  }
  stopRequested_ = false;
  running_ = false;
}

void RunLoop::perform(std::function<void()> block) {
  {
    std::lock_guard lock(mutex_);
    blocks_.push_back(std::move(block));
  }
  cv_.notify_all();
}

void RunLoop::wakeUp() { cv_.notify_all(); }

void RunLoop::stop() {
  {
    std::lock_guard lock(mutex_);
    stopRequested_ = true;
  }
  cv_.notify_all();
}

bool RunLoop::isRunning() const {
  std::lock_guard lock(mutex_);
  return running_;
}

}  // namespace zazur::platform
