#pragma once
// Injectable time: wall-clock "now", monotonic uptime and one-shot tasks on
// the owning thread's event loop. Production code takes a Clock&; tests pass a
// ManualClock and advance it instead of sleeping.

#include "core/shell/Subscription.h"

#include <QDateTime>
#include <QTimeZone>
#include <QObject>

#include <functional>
#include <map>
#include <memory>

namespace zazur {

class Clock {
 public:
  virtual ~Clock() = default;
  virtual QDateTime now() const = 0;
  // Seconds since an arbitrary fixed start (monotonic).
  virtual double uptime() const = 0;
  // Runs `fn` once after `seconds` on this thread's event loop, unless the
  // returned token is cancelled or destroyed first.
  [[nodiscard]] virtual Subscription schedule(double seconds, std::function<void()> fn) = 0;
  // Runs `fn` after `firstDelay`, then every `interval` seconds, until the
  // token is cancelled (also from inside `fn`) or destroyed. By default a
  // chain of one-shot tasks; the real clock keeps one timer for it.
  [[nodiscard]] virtual Subscription scheduleRepeating(double firstDelay, double interval, std::function<void()> fn);

  // The process-wide real clock.
  static Clock& system();
};

class SystemClock final : public Clock {
 public:
  QDateTime now() const override;
  double uptime() const override;
  Subscription schedule(double seconds, std::function<void()> fn) override;
  Subscription scheduleRepeating(double firstDelay, double interval, std::function<void()> fn) override;
};

// A clock that only moves when told to. Due tasks run in time order (then in
// scheduling order) during advance().
class ManualClock final : public Clock {
 public:
  explicit ManualClock(QDateTime start = QDateTime::fromSecsSinceEpoch(1'767'225'600, Qt::UTC),
                       double uptime = 1000.0);
  QDateTime now() const override;
  double uptime() const override { return uptime_; }
  Subscription schedule(double seconds, std::function<void()> fn) override;

  void advance(double seconds);
  void setNow(QDateTime t) { now_ = std::move(t); }
  std::size_t pendingCount() const;

 private:
  struct Task {
    std::function<void()> fn;
    bool cancelled = false;
  };
  QDateTime now_;
  double uptime_;
  double elapsed_ = 0;
  std::uint64_t sequence_ = 0;
  std::multimap<std::pair<double, std::uint64_t>, std::shared_ptr<Task>> tasks_;
};

// A cancellable one-shot task of one kind: scheduling again cancels the
// pending one.
class DelayedTask {
 public:
  explicit DelayedTask(Clock& clock = Clock::system()) : clock_(&clock) {}
  void schedule(double seconds, std::function<void()> fn);
  void cancel() { token_.cancel(); }
  bool isPending() const { return token_.isActive(); }

 private:
  Clock* clock_;
  std::uint64_t generation_ = 0;
  Subscription token_;
};

}  // namespace zazur
