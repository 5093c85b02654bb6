#pragma once
// One-shot tasks on an injected clock that live as long as their owner: each
// token is dropped when its task runs, and all pending ones end with the
// owner.

#include "core/shell/Clock.h"

#include <functional>
#include <map>
#include <memory>

namespace zazur {

class PendingTasks {
 public:
  explicit PendingTasks(Clock& clock) : clock_(clock) {}
  PendingTasks(const PendingTasks&) = delete;
  PendingTasks& operator=(const PendingTasks&) = delete;

  void schedule(double seconds, std::function<void()> fn) {
    const auto id = next_++;
    std::weak_ptr<bool> alive = alive_;
    tasks_[id] = clock_.schedule(seconds, [this, alive, id, fn = std::move(fn)] {
      if (!alive.lock()) return;
      tasks_.erase(id);
      fn();
    });
  }
  std::size_t count() const { return tasks_.size(); }

 private:
  Clock& clock_;
  std::map<std::uint64_t, Subscription> tasks_;
  std::uint64_t next_ = 0;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace zazur
