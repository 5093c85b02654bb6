#pragma once
// The face-unlock overlay at the notch as a journey reads and drives it: its
// window, the panel below the notch and its steps at rest, the primary
// button and text field found by their colours, clicks that wait for the
// window to take the pointer, and the synthetic camera's threads.

#include "Rig.h"

#include <QDir>
#include <QFile>
#include <QImage>

#include <functional>
#include <optional>

namespace zazur::journey {

// Threads of the process playing the synthetic camera: one per camera on.
inline int camerasOn(qint64 pid) {
  int n = 0;
  const QString tasks = QStringLiteral("/proc/%1/task").arg(pid);
  for (const QString& task : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
    QFile comm(tasks + QLatin1Char('/') + task + QStringLiteral("/comm"));
    if (comm.open(QIODevice::ReadOnly) && comm.readAll().trimmed() == "synthetic-cam") ++n;
  }
  return n;
}

// ---- What the overlay shows ---------------------------------------------------

inline const QColor accent = QColor::fromRgb(52, 153, 255);

// The panel's enabled primary button below the notch: the accent's pill,
// 160 points wide, whose middle rows are longer runs of the accent than any
// stroke of the glyphs and rings beside it.
inline std::optional<QPoint> primaryButton(const QImage& panel) {
  constexpr int longRun = 130;
  QRect box;
  for (int y = 0; y < panel.height(); y += 2) {
    int run = 0;
    for (int x = 0; x < panel.width(); ++x) {
      run = sameColour(panel.pixelColor(x, y), accent, 6) ? run + 1 : 0;
      if (run == longRun) box = box.united(QRect(x - longRun + 1, y, longRun, 2));
      if (run > longRun) box = box.united(QRect(x, y, 1, 2));
    }
  }
  if (box.height() < 14 || box.height() > 60) return std::nullopt;
  return box.center();
}

// The step's text field: the longest pill of the surface's grey.
inline std::optional<QPoint> textField(const QImage& panel) {
  const QColor surface = QColor::fromRgb(30, 30, 30);
  QRect box;
  for (int y = 0; y < panel.height(); y += 2) {
    int run = 0;
    for (int x = 0; x < panel.width(); ++x) {
      run = sameColour(panel.pixelColor(x, y), surface, 3) ? run + 1 : 0;
      if (run == 250) box = box.united(QRect(x - 249, y, 250, 2));
    }
  }
  if (box.height() < 14) return std::nullopt;
  return box.center();
}

// The overlay's window: 434 points wide, hung from the top of the screen.
inline std::optional<XWindowInfo> overlayWindow(const XDisplay& display) {
  for (const XWindowInfo& w : display.windows())
    if (w.viewable && w.geometry.width() == 434 && w.geometry.top() == 0 && w.geometry.height() >= 370) return w;
  return std::nullopt;
}

// The overlay lets the pointer through except over its panel, which it
// notices from the pointer's place: the pointer goes there first, and the
// click follows once the window takes it.
inline bool clickInOverlay(Rig& rig, QPoint p, const QString& what) {
  rig.display().moveTo(p);
  const bool taken = rig.waitFor(
      [&] {
        const auto w = overlayWindow(rig.display());
        return w && rig.display().shape(w->id, true).contains(p - w->geometry.topLeft());
      },
      QStringLiteral("the overlay takes the pointer at %1").arg(what));
  if (taken) rig.display().click(p);
  return taken;
}

// The panel below the notch, where the flow's steps show.
inline QRect panelArea(QRect screen) { return QRect(screen.width() / 2 - 217, 0, 434, 374); }

// The area once it has not changed for 0.4 s: a step at rest, its springs
// done (an empty picture when it never rests within `ms`).
inline QImage steady(Rig& rig, QRect area, int ms = 10000) {
  QImage last = rig.display().screenshot(area);
  int same = 0;
  rig.waitFor(
      [&] {
        const QImage now = rig.display().screenshot(area);
        same = now == last ? same + 1 : 0;
        last = now;
        return same >= 10;
      },
      QStringLiteral("the panel rests"), ms);
  return same >= 10 ? last : QImage();
}

// How far the panel reaches down: the longest run of its black from the
// top, over the columns of the panel (text breaks some of them).
inline int panelHeight(const QImage& panel) {
  int longest = 0;
  for (int x = 20; x < panel.width() - 20; x += 6) {
    int y = 0;
    while (y < panel.height() && panel.pixelColor(x, y).lightness() < 30) ++y;
    longest = std::max(longest, y);
  }
  return longest;
}

// The flow in the panel, step by step. A step is told from the one before
// by what changes: its panel's height (each step has its own; the panel also
// grows a little under the pointer) or a text field coming.
class Flow {
 public:
  explicit Flow(Rig& rig) : rig_(rig), area_(panelArea(rig.display().rect())) {}
  using Judge = std::function<bool(const QImage& before, const QImage& now)>;

  // The panel at rest with an enabled primary button.
  QImage waitForButton(const QString& step) {
    QImage shown;
    rig_.waitFor([&] { return primaryButton(shown = steady(rig_, area_, 3000)).has_value(); },
                 QStringLiteral("\"%1\" shows its button").arg(step));
    rig_.screenshot(step, area_);
    return shown;
  }
  // Presses the step's primary button once, and the next step rests.
  bool press(const QString& step, const Judge& next) {
    const QImage before = waitForButton(step);
    const auto button = primaryButton(before);
    if (!button || !clickInOverlay(rig_, *button + area_.topLeft(), step)) return false;
    return waitFor(before, next, QStringLiteral("the step after \"%1\"").arg(step));
  }
  bool waitFor(const QImage& before, const Judge& next, const QString& what, int ms = patience) {
    return rig_.waitFor(
        [&] {
          const QImage now = steady(rig_, area_, 3000);
          return !now.isNull() && next(before, now);
        },
        what, ms);
  }
  QRect area() const { return area_; }

 private:
  Rig& rig_;
  QRect area_;
};

inline Flow::Judge tallerBy(int px) {
  return [px](const QImage& before, const QImage& now) { return panelHeight(now) >= panelHeight(before) + px; };
}
inline Flow::Judge shorterBy(int px) {
  return [px](const QImage& before, const QImage& now) { return panelHeight(now) <= panelHeight(before) - px; };
}

// Types `text` as keys (capitals with Shift).
inline void type(Rig& rig, const QString& text) {
  for (const QChar c : text) {
    if (c.isUpper()) rig.display().key(c.unicode(), {0xffe1});
    else rig.display().key(c.unicode());
  }
}

inline constexpr std::uint32_t returnKey = 0xff0d;

// Pixels of the overlay's success (green) or failure (red) in the panel area.
inline int pixelsOf(const QImage& panel, QColor colour) {
  int n = 0;
  for (int y = 0; y < panel.height(); y += 2)
    for (int x = 0; x < panel.width(); x += 2)
      if (sameColour(panel.pixelColor(x, y), colour, 30)) ++n;
  return n;
}
inline const QColor successGreen = QColor::fromRgb(52, 199, 89), failureRed = QColor::fromRgb(255, 69, 58);

}  // namespace zazur::journey
