/*
 * Keeps records, browsers and recovery watchers in one mutex-guarded state, keyed by ids from a
 * shared counter. A change to the records makes every browser of that type get the whole set
 * again, through a task posted to the main thread. The returned tokens hold the state weakly, so
 * they may end after the directory has gone. Callbacks run with the mutex released, which lets
 * them call back into the directory.
 */
#include "platform/phonelink/ServiceDirectory.h"

#include "core/shell/MainThread.h"

#include <atomic>

namespace zazur::platform {

struct InProcessServiceDirectory::State : std::enable_shared_from_this<State> {
  struct Browser {
    QString type;
    std::function<void(const Results&)> onResults;
    std::function<void(const QString&)> onFailure;
    // Atomic because a token may end on one thread while a posted task reads the flag on the main
    // thread.
    std::atomic<bool> active{true};
  };
  mutable std::mutex mutex;
  std::uint64_t nextID = 1;
  std::map<std::uint64_t, ServiceRecord> records;
  std::map<std::uint64_t, std::shared_ptr<Browser>> browsers;
  std::map<std::uint64_t, std::shared_ptr<std::function<void()>>> recoveryWatchers;

  // The caller must hold the mutex.
  Results resultsLocked(const QString& type) const {
    Results out;
    for (const auto& [id, r] : records)
      if (r.type == type) out << r;
    return out;
  }

  // Hands every browser of `type` the current set on the main thread.
  void notify(const QString& type) {
    std::vector<std::shared_ptr<Browser>> targets;
    {
      // The shared pointers copied here keep each browser alive until its task has run, even if
      // its token ends meanwhile.
      std::lock_guard lock(mutex);
      for (auto& [id, b] : browsers)
        if (b->type == type) targets.push_back(b);
    }
    std::weak_ptr<State> weak = weak_from_this();
    for (auto& b : targets) {
      postToMain([weak, b, type] {
        auto self = weak.lock();
        if (!self || !b->active) return;
        // The set is read when the task runs, not when it was posted: two quick changes may
        // deliver the newest set twice, but not an outdated one.
        Results results;
        {
          std::lock_guard lock(self->mutex);
          results = self->resultsLocked(type);
        }
        b->onResults(results);
      });
    }
  }
};

InProcessServiceDirectory::InProcessServiceDirectory() : state_(std::make_shared<State>()) {}
InProcessServiceDirectory::~InProcessServiceDirectory() = default;

Subscription InProcessServiceDirectory::advertise(ServiceRecord record) {
  const QString type = record.type;
  std::uint64_t id;
  {
    std::lock_guard lock(state_->mutex);
    id = state_->nextID++;
    state_->records.emplace(id, std::move(record));
  }
  // Called after the lock is released, since notify() takes the same non-recursive mutex.
  state_->notify(type);
  std::weak_ptr<State> weak = state_;
  return Subscription([weak, id, type] {
    auto state = weak.lock();
    if (!state) return;
    {
      std::lock_guard lock(state->mutex);
      state->records.erase(id);
    }
    state->notify(type);
  });
}

Subscription InProcessServiceDirectory::browse(const QString& type, std::function<void(const Results&)> onResults,
                                               std::function<void(const QString&)> onFailure) {
  auto browser = std::make_shared<State::Browser>();
  browser->type = type;
  browser->onResults = std::move(onResults);
  browser->onFailure = std::move(onFailure);
  std::uint64_t id;
  {
    std::lock_guard lock(state_->mutex);
    id = state_->nextID++;
    state_->browsers.emplace(id, browser);
  }
  // This gives the new browser its starting set; browsers of the type already running receive
  // theirs again.
  state_->notify(type);
  std::weak_ptr<State> weak = state_;
  return Subscription([weak, id, browser] {
    // Cleared before the erase so that tasks already queued for this browser skip its callback.
    browser->active = false;
    if (auto state = weak.lock()) {
      std::lock_guard lock(state->mutex);
      state->browsers.erase(id);
    }
  });
}

ServiceDirectory::Results InProcessServiceDirectory::services(const QString& type) const {
  std::lock_guard lock(state_->mutex);
  return state_->resultsLocked(type);
}

void InProcessServiceDirectory::failBrowsers(const QString& type, const QString& error) {
  std::vector<std::shared_ptr<State::Browser>> targets;
  {
    std::lock_guard lock(state_->mutex);
    for (auto it = state_->browsers.begin(); it != state_->browsers.end();) {
      if (it->second->type == type) {
        targets.push_back(it->second);
        // Erased at once, so later changes no longer reach it, but still active until the posted
        // task runs; otherwise that task would not report the failure.
        it = state_->browsers.erase(it);
      } else {
        ++it;
      }
    }
  }
  for (auto& b : targets) {
    postToMain([b, error] {
      if (!b->active) return;
      b->active = false;
      if (b->onFailure) b->onFailure(error);
    });
  }
}

Subscription InProcessServiceDirectory::watchRecovery(std::function<void()> onRecovered) {
  // The shared function serves as its own flag: ending the token empties it, and a recovery queued
  // earlier then finds nothing to call.
  auto watcher = std::make_shared<std::function<void()>>(std::move(onRecovered));
  std::uint64_t id;
  {
    std::lock_guard lock(state_->mutex);
    id = state_->nextID++;
    state_->recoveryWatchers.emplace(id, watcher);
  }
  std::weak_ptr<State> weak = state_;
  return Subscription([weak, id, watcher] {
    *watcher = nullptr;
    if (auto state = weak.lock()) {
      std::lock_guard lock(state->mutex);
      state->recoveryWatchers.erase(id);
    }
  });
}

void InProcessServiceDirectory::recover() {
  std::vector<std::shared_ptr<std::function<void()>>> watchers;
  {
    std::lock_guard lock(state_->mutex);
    for (auto& [id, w] : state_->recoveryWatchers) watchers.push_back(w);
  }
  for (auto& w : watchers)
    postToMain([w] {
      if (*w) (*w)();
    });
}

std::shared_ptr<InProcessServiceDirectory> InProcessServiceDirectory::shared() {
  static auto directory = std::make_shared<InProcessServiceDirectory>();
  return directory;
}

}  // namespace zazur::platform
