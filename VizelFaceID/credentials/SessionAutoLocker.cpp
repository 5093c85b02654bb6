/*
 * Drops the cached session key once the time since the last credential activity reaches the chosen
 * interval, then runs the callback. evaluate() runs at construction, on timer ticks and when
 * called from outside; it reads the interval anew, so a changed setting counts from the next
 * check.
 */
#include "VizelFaceID/credentials/SessionAutoLocker.h"

#include "VizelFaceID/preferences/VizelSettings.h"

namespace vizel {

SessionAutoLocker::SessionAutoLocker(SecureCredentialManager& credentials, zazur::Clock& clock,
                                     std::function<AutoLockInterval()> interval, std::function<void()> onLocked,
                                     bool startTimer)
    : credentials_(credentials), clock_(clock), interval_(std::move(interval)), onLocked_(std::move(onLocked)) {
  if (startTimer) {
    timer_.setInterval(checkIntervalSeconds * 1000);
    QObject::connect(&timer_, &QTimer::timeout, [this] { evaluate(); });
    timer_.start();
  }
  evaluate();
}

std::optional<qint64> SessionAutoLocker::seconds(AutoLockInterval interval) {
  switch (interval) {
    case AutoLockInterval::sevenDays: return 604800;
    case AutoLockInterval::fourteenDays: return 1209600;
    case AutoLockInterval::thirtyDays: return 2592000;
    case AutoLockInterval::never: return std::nullopt;
  }
  return std::nullopt;
}

void SessionAutoLocker::evaluate() {
  if (!credentials_.isSessionKeyCached()) return;
  const auto last = credentials_.lastActivityAt();
  if (!last) return;
  const auto limit = seconds(interval_());
  if (!limit) return;
  // The limit itself counts as reached: at seven days, 604799 s keeps the key and 604800 s drops
  // it.
  if (last->secsTo(clock_.now()) >= *limit) {
    credentials_.setCachedKey(std::nullopt);
    if (onLocked_) onLocked_();
  }
}

}  // namespace vizel
