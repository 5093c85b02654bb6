#pragma once
// What the tests on a real X display share.

#include <QDeadlineTimer>
#include <QGuiApplication>
#include <QTest>

// Whether the tests run on the private Xvfb (they skip without one).
inline bool onDisplay() { return QGuiApplication::platformName() == QLatin1String("xcb"); }

// Runs the event loop until `condition` holds, at most `ms`.
template <class F>
bool waitFor(F&& condition, int ms = 5000) {
  QDeadlineTimer deadline(ms);
  while (!condition()) {
    if (deadline.hasExpired()) return false;
    QTest::qWait(10);
  }
  return true;
}
