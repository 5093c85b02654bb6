/*
 * Turns logind's sleep signal into calls to registered callbacks, run in the order they
 * subscribed.
 */
#include "platform/LogindSleepSignals.h"

#include <algorithm>

namespace zazur::platform {

LogindSleepSignals::LogindSleepSignals(QDBusConnection bus) : bus_(std::move(bus)) {
  if (bus_.isConnected())
    bus_.connect(QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
                 QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("PrepareForSleep"), this,
                 SLOT(prepareForSleep(bool)));
}

Subscription LogindSleepSignals::observeWillSleep(std::function<void()> fn) {
  auto entry = std::make_shared<Entry>(Entry{std::move(fn)});
  observers_.push_back(entry);
  std::weak_ptr<Entry> weak = entry;
  // Once this object is gone its entries are too, so the lock fails and `this` is not touched.
  return Subscription([this, weak] {
    if (auto e = weak.lock()) std::erase(observers_, e);
  });
}

void LogindSleepSignals::prepareForSleep(bool starting) {
  if (!starting) return;
  // A callback may subscribe or unsubscribe, changing observers_; the copy keeps the loop valid,
  // though an observer removed midway still runs.
  auto observers = observers_;
  for (const auto& e : observers)
    if (e->fn) e->fn();
}

}  // namespace zazur::platform
