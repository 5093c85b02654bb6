/*
 * Supplies time and delayed callbacks, from Qt timers or from a clock moved by hand. Every
 * schedule call returns a token that controls the pending work. The base class builds repetition
 * out of one-shot tasks, which ManualClock uses, while SystemClock replaces it with one running
 * timer. DelayedTask sits on top and keeps a single token.
 */
#include "core/shell/Clock.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QTimer>

namespace zazur {

Clock& Clock::system() {
  static SystemClock clock;
  return clock;
}

QDateTime SystemClock::now() const { return QDateTime::currentDateTimeUtc(); }

double SystemClock::uptime() const {
  // Starts counting at the first call, so only differences between readings carry meaning.
  static QElapsedTimer timer = [] {
    QElapsedTimer t;
    t.start();
    return t;
  }();
  return double(timer.nsecsElapsed()) / 1e9;
}

Subscription SystemClock::schedule(double seconds, std::function<void()> fn) {
  auto* timer = new QTimer();
  timer->setSingleShot(true);
  timer->setTimerType(Qt::PreciseTimer);
  // Shared by callback and token, so cancelling after the timer has fired does nothing.
  auto alive = std::make_shared<bool>(true);
  QObject::connect(timer, &QTimer::timeout, timer, [timer, alive, fn = std::move(fn)] {
    *alive = false;
    // Deferred because the timer is still emitting the signal that runs this lambda.
    timer->deleteLater();
    fn();
  });
  // Adding 0.5 rounds to the nearest millisecond: 0.0126 s becomes 13. Negative delays become 0.
  timer->start(int(std::max(0.0, seconds) * 1000.0 + 0.5));
  QPointer<QTimer> guard = timer;
  return Subscription([guard, alive] {
    if (*alive && guard) {
      *alive = false;
      guard->stop();
      guard->deleteLater();
    }
  });
}

Subscription SystemClock::scheduleRepeating(double firstDelay, double interval, std::function<void()> fn) {
  auto* timer = new QTimer();
  const int period = int(std::max(0.001, interval) * 1000.0 + 0.5);
  // Sub-second ticks keep their pace; slower ones may be gathered with others.
  timer->setTimerType(period < 1000 ? Qt::PreciseTimer : Qt::CoarseTimer);
  auto alive = std::make_shared<bool>(true);
  QObject::connect(timer, &QTimer::timeout, timer, [timer, alive, period, fn = std::move(fn)] {
    // The first run used firstDelay; from then on the timer keeps the regular period.
    if (timer->interval() != period) timer->start(period);
    auto keep = alive;  // the handler may cancel the token
    fn();
  });
  timer->start(int(std::max(0.0, firstDelay) * 1000.0 + 0.5));
  QPointer<QTimer> guard = timer;
  return Subscription([guard, alive] {
    if (*alive && guard) {
      *alive = false;
      guard->stop();
      guard->deleteLater();
    }
  });
}

namespace {
struct Repeat {
  Clock* clock;
  double interval;
  std::function<void()> fn;
  Subscription token;
};
void arm(const std::shared_ptr<Repeat>& r, double delay) {
  // A strong pointer here would form a cycle, as the Repeat owns the token of the task that holds
  // this lambda.
  std::weak_ptr<Repeat> weak = r;
  r->token = r->clock->schedule(delay, [weak] {
    auto s = weak.lock();
    if (!s) return;
    // Arms the next run before calling the handler, so a cancel from inside it reaches the new
    // token.
    arm(s, s->interval);
    auto fn = s->fn;  // the handler may cancel (and free) the task
    fn();
  });
}
}  // namespace

Subscription Clock::scheduleRepeating(double firstDelay, double interval, std::function<void()> fn) {
  auto r = std::make_shared<Repeat>(Repeat{this, interval, std::move(fn), Subscription()});
  arm(r, firstDelay);
  return Subscription([r]() mutable {
    r->token.cancel();
    r->fn = nullptr;
  });
}

ManualClock::ManualClock(QDateTime start, double uptime) : now_(std::move(start)), uptime_(uptime) {}

QDateTime ManualClock::now() const { return now_; }

Subscription ManualClock::schedule(double seconds, std::function<void()> fn) {
  auto task = std::make_shared<Task>();
  task->fn = std::move(fn);
  // The sequence number breaks ties, so tasks due at the same moment run in scheduling order.
  tasks_.emplace(std::make_pair(elapsed_ + std::max(0.0, seconds), sequence_++), task);
  std::weak_ptr<Task> weak = task;
  return Subscription([weak] {
    if (auto t = weak.lock()) t->cancelled = true;
  });
}

void ManualClock::advance(double seconds) {
  const double target = elapsed_ + seconds;
  // Looks up the first task afresh each round, because a handler may schedule more; those due by
  // the target run in this same call.
  while (!tasks_.empty()) {
    auto it = tasks_.begin();
    // Doubles add inexactly; the margin lets a task due at 0.1 + 0.2 run for a target of 0.3.
    if (it->first.first > target + 1e-9) break;
    auto task = it->second;
    const double due = it->first.first;
    tasks_.erase(it);
    if (task->cancelled) continue;
    // Time moves to the due moment first, so the handler reads that time and not the target.
    const double step = due - elapsed_;
    if (step > 0) {
      elapsed_ = due;
      uptime_ += step;
      now_ = now_.addMSecs(qint64(step * 1000.0 + 0.5));
    }
    task->cancelled = true;
    task->fn();
  }
  const double rest = target - elapsed_;
  if (rest > 0) {
    elapsed_ = target;
    uptime_ += rest;
    now_ = now_.addMSecs(qint64(rest * 1000.0 + 0.5));
  }
}

std::size_t ManualClock::pendingCount() const {
  std::size_t n = 0;
  // Cancelled tasks stay in the map until their due time and must be skipped.
  for (auto& [k, t] : tasks_)
    if (!t->cancelled) ++n;
  return n;
}

void DelayedTask::schedule(double seconds, std::function<void()> fn) {
  const auto generation = ++generation_;
  token_ = clock_->schedule(seconds, [this, generation, fn = std::move(fn)] {
    // Cleared before fn runs: fn sees isPending() as false, and a task it schedules itself is not
    // wiped afterwards.
    if (generation == generation_) token_ = Subscription();  // no longer pending
    fn();
  });
}

}  // namespace zazur
