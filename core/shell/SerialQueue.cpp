/*
 * Runs queued closures one at a time on a single worker thread, in the order they were added.
 * async() and the destructor change the deque or the stop flag under the mutex, then signal the
 * condition variable that run() waits on. sync() is async() plus a promise the caller waits for.
 */
#include "core/shell/SerialQueue.h"

#include <future>
#include <pthread.h>

namespace zazur {

SerialQueue::SerialQueue(QString label) : label_(std::move(label)) {
  worker_ = std::thread([this] { run(); });
}

SerialQueue::~SerialQueue() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  cv_.notify_all();
  if (worker_.joinable()) {
    if (isCurrent())
      worker_.detach();
    else
      worker_.join();
  }
}

void SerialQueue::async(std::function<void()> task) {
  {
    std::lock_guard lock(mutex_);
    tasks_.push_back(std::move(task));
  }
  cv_.notify_one();
}

void SerialQueue::sync(const std::function<void()>& task) {
  if (isCurrent()) {
    task();
    return;
  }
  std::promise<void> done;
  auto future = done.get_future();
  async([&] {
    task();
    done.set_value();
  });
  future.wait();
}

void SerialQueue::run() {
  // Linux limits thread names to 15 bytes: keep the label's tail.
  QByteArray name = label_.toUtf8();
  if (name.size() > 15) name = name.right(15);
  pthread_setname_np(pthread_self(), name.constData());
  for (;;) {
    std::function<void()> task;
    {
      std::unique_lock lock(mutex_);
      cv_.wait(lock, [this] { return stopping_ || !tasks_.empty(); });
      // An empty deque here means stopping, so tasks queued before the stop have run by now.
      if (tasks_.empty()) return;
      task = std::move(tasks_.front());
      tasks_.pop_front();
    }
    // Runs with the mutex released, so a task can itself call async().
    task();
  }
}

}  // namespace zazur
