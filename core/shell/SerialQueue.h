#pragma once
// A named serial queue: one worker thread running tasks in order, the
// stand-in for a serial dispatch queue labelled "app.zazur.…". Results go back
// to the GUI thread with postToMain().

#include <QString>

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace zazur {

class SerialQueue {
 public:
  explicit SerialQueue(QString label);
  ~SerialQueue();  // finishes queued tasks, then joins
  SerialQueue(const SerialQueue&) = delete;
  SerialQueue& operator=(const SerialQueue&) = delete;

  const QString& label() const { return label_; }
  void async(std::function<void()> task);
  // Runs `task` on the queue and waits for it. Never call from the queue
  // itself (it runs the task inline there to avoid a deadlock).
  void sync(const std::function<void()>& task);
  bool isCurrent() const { return std::this_thread::get_id() == worker_.get_id(); }

 private:
  void run();
  QString label_;
  std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> tasks_;
  bool stopping_ = false;
  std::thread worker_;
};

}  // namespace zazur
