#pragma once
// What the settings window's benchmarks share: a fixture with every pane's
// rows, the main thread's processor time, the event loop run for a while or
// until the window has made its panes ready, and its turns counted.

#include "Zazur/settings/SettingsView.h"
#include "app/settings/SettingsFixture.h"

#include <QAbstractEventDispatcher>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <ctime>
#include <vector>

namespace zazur::bench {

// A camera (the Face ID pane is listed), a known phone and the phone app's
// link: every pane shows its rows.
inline void everyPaneListed(test::SettingsFixture& fixture) {
  fixture.cameraAvailable = true;
  fixture.receiver->devices = {CatchDevice{"a", "iPhone da Ana", fixture.clock.now().addSecs(-60), false}};
  fixture.info.insert(QStringLiteral("ZazurIPhoneAppURL"), QStringLiteral("https://apps.apple.com/app/id1"));
}

inline double threadCpuMs() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

// The event loop runs as it does while the window stands open.
inline void runFor(int ms) {
  QEventLoop loop;
  QTimer::singleShot(ms, &loop, &QEventLoop::quit);
  loop.exec();
}

// Runs the event loop until the window has made every pane ready (or a
// generous bound passes); returns whether it did.
inline bool waitPrepared(SettingsView& view, int boundMs = 60'000) {
  QEventLoop loop;
  QElapsedTimer waited;
  waited.start();
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
    if (view.isPrepared() || waited.elapsed() >= boundMs) loop.quit();
  });
  poll.start(20);
  loop.exec();
  return view.isPrepared();
}

// Every turn of the event loop from now on (one uninterrupted stretch of the
// main thread, from one wait for events to the next), in processor
// milliseconds of the main thread, as long as it lives.
struct Turns {
  Turns()
      : mark(threadCpuMs()),
        connection(QObject::connect(QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::aboutToBlock,
                                    [this] {
                                      const double now = threadCpuMs();
                                      ms.push_back(now - mark);
                                      mark = now;
                                    })) {}
  ~Turns() { QObject::disconnect(connection); }
  Turns(const Turns&) = delete;
  Turns& operator=(const Turns&) = delete;
  double longest() const { return ms.empty() ? 0 : *std::max_element(ms.begin(), ms.end()); }
  std::vector<double> ms;
  double mark;
  QMetaObject::Connection connection;
};

}  // namespace zazur::bench
