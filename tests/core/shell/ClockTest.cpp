/*
 * Checks timed tasks on a clock moved by hand, which makes order and times exact, and then repeats
 * the self-cancelling case on the real clock. There the event loop has to be pumped for anything
 * to run.
 */
#include "core/shell/Clock.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <gtest/gtest.h>

using namespace zazur;

TEST(ManualClock, RunsDueTasksInOrderAndMovesTime) {
  ManualClock clock;
  const double start = clock.uptime();
  std::vector<std::pair<int, double>> ran;
  auto a = clock.schedule(2.0, [&] { ran.emplace_back(2, clock.uptime() - start); });
  auto b = clock.schedule(1.0, [&] { ran.emplace_back(1, clock.uptime() - start); });
  auto c = clock.schedule(1.0, [&] { ran.emplace_back(3, clock.uptime() - start); });
  auto d = clock.schedule(0.5, [&] { ran.emplace_back(9, 0); });
  d.cancel();
  clock.advance(1.5);
  // Tasks due together run in the order they were scheduled, and each sees its own due time, 1.0,
  // not the 1.5 being advanced to.
  EXPECT_EQ(ran, (std::vector<std::pair<int, double>>{{1, 1.0}, {3, 1.0}}));
  clock.advance(1.0);
  ASSERT_EQ(ran.size(), 3u);
  EXPECT_EQ(ran[2].first, 2);
  EXPECT_DOUBLE_EQ(clock.uptime() - start, 2.5);
}

TEST(DelayedTask, SchedulingAgainCancelsThePendingOne) {
  ManualClock clock;
  DelayedTask task(clock);
  int fired = 0;
  task.schedule(1.0, [&] { fired += 1; });
  clock.advance(0.5);
  task.schedule(1.0, [&] { fired += 10; });
  // Now at 1.2 s, past the first deadline of 1.0 but before the new one at 1.5.
  clock.advance(0.7);
  EXPECT_EQ(fired, 0);
  clock.advance(0.4);
  EXPECT_EQ(fired, 10);
  EXPECT_FALSE(task.isPending());
}

TEST(DelayedTask, TaskMayRescheduleItself) {
  ManualClock clock;
  DelayedTask task(clock);
  int fired = 0;
  std::function<void()> tick = [&] {
    if (++fired < 3) task.schedule(1.0, tick);
  };
  task.schedule(1.0, tick);
  // A single advance also runs tasks added while it is under way, here at 1, 2 and 3 s.
  clock.advance(10);
  EXPECT_EQ(fired, 3);
}

// Both clocks repeat at the first delay and then at the interval, and a task
// can end itself from inside; the real clock does so with one timer.
TEST(Clock, RepeatingTasksRunUntilCancelledFromInside) {
  ManualClock manual;
  std::vector<double> at;
  const double start = manual.uptime();
  // Declared before it is assigned so that the callback can capture it and cancel its own
  // repetition.
  Subscription token;
  token = manual.scheduleRepeating(0.5, 2.0, [&] {
    at.push_back(manual.uptime() - start);
    if (at.size() == 3) token.cancel();
  });
  manual.advance(10);
  EXPECT_EQ(at, (std::vector<double>{0.5, 2.5, 4.5}));
  // Cancelling from inside must also stop the next repetition from being queued.
  EXPECT_EQ(manual.pendingCount(), 0u);

  SystemClock real;
  int runs = 0;
  Subscription ticking;
  ticking = real.scheduleRepeating(0, 0.01, [&] {
    if (++runs == 3) ticking.cancel();
  });
  QElapsedTimer waited;
  waited.start();
  while (runs < 3 && waited.elapsed() < 10'000) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
  EXPECT_EQ(runs, 3);
  EXPECT_FALSE(ticking.isActive());
  // Nothing runs after the cancel.
  QElapsedTimer after;
  after.start();
  while (after.elapsed() < 50) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  EXPECT_EQ(runs, 3);
}
