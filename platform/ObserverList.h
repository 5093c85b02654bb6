#pragma once
// Observers of a platform stand-in: add one for a Subscription, notify all.
// An observer added or cancelled during a notification is safe.

#include "core/shell/Subscription.h"

#include <functional>
#include <memory>
#include <vector>

namespace zazur::platform {

template <class... Args>
class ObserverList {
 public:
  [[nodiscard]] Subscription add(std::function<void(const Args&...)> fn) {
    auto entry = std::make_shared<Entry>(Entry{std::move(fn), true});
    entries_.push_back(entry);
    std::weak_ptr<Entry> weak = entry;
    return Subscription([weak] {
      if (auto e = weak.lock()) e->active = false;
    });
  }
  void notify(const Args&... args) {
    std::erase_if(entries_, [](const auto& e) { return !e->active; });
    const auto entries = entries_;
    for (const auto& e : entries)
      if (e->active) e->fn(args...);
  }
  bool empty() const {
    for (const auto& e : entries_)
      if (e->active) return false;
    return true;
  }

 private:
  struct Entry {
    std::function<void(const Args&...)> fn;
    bool active;
  };
  std::vector<std::shared_ptr<Entry>> entries_;
};

}  // namespace zazur::platform
