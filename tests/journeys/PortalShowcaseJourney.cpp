// The iPhone pane's effect showcase, as a user meets it in the settings
// window: it moves while it shows, at a modest share of a core, and its loop
// stops once the user turns to another pane or minimises the window (Zazur's
// CPU time nearly stops growing and its main thread no longer wakes 30 times
// a second), and moves again when the pane is back.

#include "OpenSettings.h"
#include "ProcessCpu.h"
#include "Rig.h"

#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QThread>

#include <gtest/gtest.h>

#include <xcb/xcb.h>

#include <cstdlib>
#include <unistd.h>

using namespace zazur::journey;

namespace {

// How many times the process's main thread has gone to sleep so far (each
// wake-up of its event loop ends in one), from its task's status.
long long mainThreadSleeps(qint64 pid) {
  QFile status(QStringLiteral("/proc/%1/task/%1/status").arg(pid));
  if (!status.open(QIODevice::ReadOnly)) return -1;
  for (const QByteArray& line : status.readAll().split('\n'))
    if (line.startsWith("voluntary_ctxt_switches:")) return line.mid(24).trimmed().toLongLong();
  return -1;
}

// What the process used over the next `ms` of wall time: the share of one
// core (in percent) and how often its main thread woke (per second). The
// wall time is what it is measured over, not a wait.
struct Use {
  double corePercent = 0;
  double wakeUps = 0;
};

Use useOver(Rig& rig, qint64 pid, int ms) {
  const double cpu = cpuSeconds(pid).value_or(-1);
  const long long sleeps = mainThreadSleeps(pid);
  QElapsedTimer clock;
  clock.start();
  while (clock.elapsed() < ms) QThread::msleep(50);
  const double seconds = double(clock.elapsed()) / 1000;
  const Use use{100 * (cpuSeconds(pid).value_or(-1) - cpu) / seconds, double(mainThreadSleeps(pid) - sleeps) / seconds};
  rig.note(QStringLiteral("Zazur took %1% of a core over %2 s and woke %3 times a second")
               .arg(use.corePercent, 0, 'f', 1)
               .arg(seconds, 0, 'f', 2)
               .arg(use.wakeUps, 0, 'f', 1));
  return use;
}

// Where two pictures of the same area differ.
QRect changed(const QImage& a, const QImage& b) {
  QRect box;
  if (a.size() != b.size()) return QRect(QPoint(0, 0), a.size());
  for (int y = 0; y < a.height(); ++y)
    for (int x = 0; x < a.width(); ++x)
      if (!sameColour(a.pixelColor(x, y), b.pixelColor(x, y), 4)) box |= QRect(x, y, 1, 1);
  return box;
}

int darkPixels(const QImage& image) {
  int n = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) n += qGray(image.pixel(x, y)) < 80;
  return n;
}

// Asks the window manager to minimise a window (ICCCM's WM_CHANGE_STATE to
// the iconic state), as the title bar's button does.
void minimise(XDisplay& display, xcb_window_t window) {
  xcb_client_message_event_t e{};
  e.response_type = XCB_CLIENT_MESSAGE;
  e.format = 32;
  e.window = window;
  e.type = display.atom("WM_CHANGE_STATE");
  e.data.data32[0] = 3;  // IconicState
  xcb_send_event(display.connection(), 0, display.root(),
                 XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                 reinterpret_cast<const char*>(&e));
  display.sync();
}

}  // namespace

TEST(PortalShowcase, MovesWhileItShowsAndItsLoopStopsOnAnotherPaneOrMinimised) {
  // "Gol", the style whose loop draws the most, so that a running loop shows
  // plainly in Zazur's CPU time.
  Rig rig({.windowManager = true, .defaults = {{QStringLiteral("portalStyle"), QStringLiteral("goal")}}, .notch = true});
  ASSERT_TRUE(rig.ready()) << rig.why().toStdString();
  auto settings = startAndOpenSettings(rig);
  ASSERT_TRUE(settings);
  const qint64 pid = rig.zazur(0).pid();
  auto grab = [&](const QRect& r) { return rig.display().screenshot(r); };
  // The window placed and drawn (its first pane, "Geral", still): where it
  // is and how it looks the same twice in a row.
  QImage last;
  ASSERT_TRUE(rig.waitFor(
      [&] {
        const auto now = rig.display().window(QStringLiteral("Ajustes do Zazur"));
        if (!now) return false;
        QImage look = grab(now->geometry);
        const bool rests = now->geometry == settings->geometry && look == last && darkPixels(look) > 1000;
        settings = now;
        last = std::move(look);
        return rests;
      },
      QStringLiteral("the window rests")));
  const QRect window = settings->geometry;
  const QPoint origin = window.topLeft();
  const QRect pane(origin + QPoint(245, 0), QSize(window.width() - 245, window.height()));
  const QRect scrollBar(origin + QPoint(window.width() - 16, 56), QSize(14, window.height() - 60));
  const QRect title(origin + QPoint(270, 10), QSize(300, 50));
  const QPoint general = origin + QPoint(70, 58), iPhone = origin + QPoint(70, 417);
  const QImage generalTitle = grab(title);
  // Generous: the loop draws "Gol" in a few milliseconds 30 times a second,
  // and the rest of Zazur idles. A stopped loop leaves Zazur all but idle:
  // hardly any CPU time, and its main thread wakes far less often than the
  // 30 times a second a running loop (even one that draws nothing) wakes it.
  constexpr double showingBound = 60, stoppedBound = 3, stoppedWakeUps = 20;
  auto stopped = [&] {
    const Use use = useOver(rig, pid, 2000);
    return use.corePercent < stoppedBound && use.wakeUps < stoppedWakeUps;
  };

  // Opens the iPhone pane (the click is repeated until the window takes it).
  auto openIPhonePane = [&] {
    int turns = 0;
    return rig.waitFor(
        [&] {
          if (turns++ % 40 == 0) rig.display().click(iPhone);
          return !samePicture(grab(title), generalTitle);
        },
        QStringLiteral("the iPhone pane shows"));
  };
  // Where two looks a few frames apart differ over a showcase-sized area
  // (the phone's screen beside the miniature Mac) within `area`.
  auto moving = [&](const QRect& area, const QString& what) -> QRect {
    QImage before = grab(area);
    QRect moved;
    if (!rig.waitFor(
            [&] {
              QImage now = grab(area);
              moved = changed(before, now);
              before = std::move(now);
              return moved.width() > 250 && moved.height() > 120 && moved.height() < 260;
            },
            what))
      return {};
    return moved.translated(area.topLeft());
  };

  ASSERT_TRUE(openIPhonePane());
  // Down to the "Efeito" section with the wheel; the scroll is done when the
  // pane's scroll bar has moved and rests.
  rig.display().moveTo(pane.center());
  const QImage atTop = grab(scrollBar);
  rig.display().scroll(0, 5);
  QImage bar;
  ASSERT_TRUE(rig.waitFor(
      [&] {
        QImage now = grab(scrollBar);
        const bool rests = now == bar && now != atTop;
        bar = std::move(now);
        return rests;
      },
      QStringLiteral("the pane scrolled")));
  const QRect showcase = moving(pane, QStringLiteral("the showcase moves"));
  ASSERT_FALSE(showcase.isEmpty()) << "the showcase never moved";
  rig.screenshot(QStringLiteral("showcase"), window);
  // It keeps moving: its region in two looks a little apart differs again.
  {
    const QImage first = grab(showcase);
    EXPECT_TRUE(rig.waitFor([&] { return changed(first, grab(showcase)).width() > 100; },
                            QStringLiteral("the showcase moves on")));
  }
  const double showing = useOver(rig, pid, 3000).corePercent;
  EXPECT_LT(showing, showingBound) << "Zazur's share of a core while the showcase shows";

  // Another pane: the loop stops.
  int turns = 0;
  ASSERT_TRUE(rig.waitFor(
      [&] {
        if (turns++ % 40 == 0) rig.display().click(general);
        return samePicture(grab(title), generalTitle);
      },
      QStringLiteral("the Geral pane shows")));
  EXPECT_TRUE(rig.waitFor(stopped,
                          QStringLiteral("Zazur all but idle on another pane")))
      << showing << "% of a core while it showed";

  // Back to the showcase, then the window minimised: the loop stops again.
  // The pane comes back where it was scrolled to, and its showcase moves
  // again.
  ASSERT_TRUE(openIPhonePane());
  const QRect again = moving(showcase.adjusted(-20, -20, 20, 20), QStringLiteral("the showcase moves again"));
  rig.screenshot(QStringLiteral("showcase-again"), window);
  ASSERT_FALSE(again.isEmpty()) << "the showcase did not move again";
  minimise(rig.display(), settings->id);
  ASSERT_TRUE(rig.waitFor(
      [&] {
        const auto w = rig.display().window(QStringLiteral("Ajustes do Zazur"), false);
        return w && !w->viewable;
      },
      QStringLiteral("the window is minimised")));
  EXPECT_TRUE(rig.waitFor(stopped,
                          QStringLiteral("Zazur all but idle minimised")))
      << showing << "% of a core while it showed";
}
