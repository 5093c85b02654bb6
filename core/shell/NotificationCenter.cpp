/*
 * Picks matching observers under the lock but calls them after releasing it, so a callback may
 * post or observe again without deadlock.
 */
#include "core/shell/NotificationCenter.h"

namespace zazur {

NotificationCenter& NotificationCenter::defaultCenter() {
  static NotificationCenter center;
  return center;
}

void NotificationCenter::post(const QString& name, const void* object, QVariantMap userInfo) {
  std::vector<std::shared_ptr<Entry>> targets;
  {
    std::lock_guard lock(mutex_);
    // Cancelled entries are only flagged; the next post, under whatever name, removes them.
    std::erase_if(entries_, [](auto& e) { return !e->active; });
    for (auto& e : entries_)
      if (e->name == name && (!e->object || e->object == object)) targets.push_back(e);
  }
  const Notification n{name, object, std::move(userInfo)};
  // Checks again because an earlier callback may have cancelled this one.
  for (auto& e : targets)
    if (e->active) e->fn(n);
}

Subscription NotificationCenter::observe(const QString& name, std::function<void(const Notification&)> fn,
                                         const void* object) {
  auto entry = std::make_shared<Entry>(Entry{name, object, std::move(fn)});
  {
    std::lock_guard lock(mutex_);
    entries_.push_back(entry);
  }
  // Weak, so a subscription does not keep its entry alive.
  std::weak_ptr<Entry> weak = entry;
  return Subscription([weak] {
    if (auto e = weak.lock()) e->active = false;
  });
}

}  // namespace zazur
