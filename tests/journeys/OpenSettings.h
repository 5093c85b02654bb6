#pragma once
// A running Zazur's settings window, opened as a user opens it without a
// status item: Zazur started again (from the applications menu).

#include "Rig.h"

#include <QElapsedTimer>
#include <QImage>
#include <QThread>

#include <gtest/gtest.h>

#include <functional>
#include <optional>

namespace zazur::journey {

// Starts Zazur, waits for its pill, starts it again and returns the settings
// window the running copy opens (none, with a failure noted, when it does not).
inline std::optional<XWindowInfo> startAndOpenSettings(Rig& rig) {
  rig.startZazur();
  if (!rig.waitForPixel({rig.display().size().width() / 2, 4}, Qt::black)) {
    ADD_FAILURE() << "the pill never showed";
    return std::nullopt;
  }
  Child& second = rig.startZazur();
  EXPECT_EQ(second.waitForExit(patience), 0) << "the second start did not end by itself";
  auto settings = rig.waitForWindow(QStringLiteral("Ajustes do Zazur"));
  if (!settings) ADD_FAILURE() << "a second start did not open the settings";
  return settings;
}

// The area once the window has drawn something there (more than one colour)
// and it stops changing: a window just mapped may show nothing for a while
// on a busy machine.
inline QImage drawnAndSettled(Rig& rig, QRect area) {
  QImage last;
  const auto drawn = [](const QImage& image) {
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x)
        if (image.pixel(x, y) != image.pixel(0, 0)) return true;
    return false;
  };
  rig.waitFor(
      [&] {
        QThread::msleep(40);
        const QImage now = rig.display().screenshot(area);
        const bool settled = now == last && drawn(now);
        last = now;
        return settled;
      },
      QStringLiteral("the window drew and settled"));
  return last;
}

// Clicks at `at` until `done` holds, again every second: a click that comes
// before the window takes input is lost.
inline bool clickUntil(Rig& rig, QPoint at, const std::function<bool()>& done, const QString& what) {
  QElapsedTimer since;
  bool first = true;
  return rig.waitFor(
      [&] {
        if (first || since.elapsed() > 1000) {
          rig.display().click(at);
          since.start();
          first = false;
        }
        return done();
      },
      what);
}

}  // namespace zazur::journey
