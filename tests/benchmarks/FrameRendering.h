#pragma once
// Frames of a widget rendered into an image, as its window would get them,
// timed as a whole: the mean wall time and the whole process's processor
// time of one frame.

#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QPaintEvent>
#include <QPainter>
#include <QWidget>

#include <benchmark/benchmark.h>

#include "FrameTimes.h"

#include <chrono>
#include <cstdint>
#include <functional>

namespace zazur::bench {

inline void reportPerFrame(benchmark::State& state, double ms, double cpuMs) {
  if (state.iterations() == 0) return;
  state.counters["ms_per_frame"] = ms / double(state.iterations());
  reportProcessCpu(state, cpuMs);
}

// With ZAZUR_BENCH_FRAMES set to a folder, a benchmark's second frame (the
// same in every run, unlike the last, and drawn from what the first one
// kept) goes there as "<name>.png", to look at and to compare drawings.
inline QString framesFolder() { return qEnvironmentVariable("ZAZUR_BENCH_FRAMES"); }
inline QImage& keptFrame() {
  static QImage frame;
  return frame;
}
inline void noteFrame(std::int64_t count, const QImage& frame) {
  if (count == 1 && !framesFolder().isEmpty()) keptFrame() = frame.copy();
}
inline void keepFrame(const QString& name) {
  if (!framesFolder().isEmpty()) keptFrame().save(QDir(framesFolder()).filePath(name + QStringLiteral(".png")));
}

// Draws one frame into `frame` per iteration with `draw`, keeping the
// second for ZAZUR_BENCH_FRAMES, and reports the mean wall and process time.
inline void timeFrames(benchmark::State& state, QImage& frame, const std::function<void(QPainter&)>& draw,
                       const std::function<void()>& before = {}) {
  const auto start = std::chrono::steady_clock::now();
  const double cpuStart = processCpuMs();
  std::int64_t count = 0;
  for (auto _ : state) {
    if (before) before();
    QPainter p(&frame);
    draw(p);
    p.end();
    benchmark::DoNotOptimize(frame.constBits());
    noteFrame(count++, frame);
  }
  reportPerFrame(state,
                 std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count(),
                 processCpuMs() - cpuStart);
}

// Renders `view` into `frame` once per iteration after `tick` (the clock
// moving on), over `background`, on transparency, or (an opaque view) over
// the last frame, and reports the mean.
enum class Under { transparency, lastFrame };
inline void renderFrames(benchmark::State& state, QWidget& view, QImage& frame, const std::function<void()>& tick,
                         const QImage* background = nullptr, Under under = Under::transparency) {
  timeFrames(
      state, frame,
      [&](QPainter& p) {
        if (background) {
          p.setCompositionMode(QPainter::CompositionMode_Source);
          p.drawImage(QPoint(0, 0), *background);
          p.setCompositionMode(QPainter::CompositionMode_SourceOver);
        }
        view.render(&p, QPoint(), QRegion(), QWidget::DrawChildren);
      },
      [&] {
        tick();
        if (!background && under == Under::transparency) frame.fill(Qt::transparent);
      });
}

// The parts of a window its widgets repaint, in the window's coordinates:
// gathered from the paint events while it is shown.
class RepaintedRegion final : public QObject {
 public:
  explicit RepaintedRegion(QWidget& window) : window_(window) { qApp->installEventFilter(this); }
  ~RepaintedRegion() override { qApp->removeEventFilter(this); }
  QRegion region;

 protected:
  bool eventFilter(QObject* object, QEvent* event) override {
    auto* widget = qobject_cast<QWidget*>(object);
    if (event->type() == QEvent::Paint && widget && (widget == &window_ || window_.isAncestorOf(widget)))
      region += static_cast<QPaintEvent*>(event)->region().translated(widget->mapTo(&window_, QPoint()));
    return false;
  }

 private:
  QWidget& window_;
};

// What `window` (shown, with its backing store) repaints in one frame that
// `frame` makes: the union over two frames.
inline QRegion repaintedRegion(QWidget& window, const std::function<void()>& frame) {
  RepaintedRegion spy(window);
  for (int i = 0; i < 2; ++i) frame();
  return spy.region;
}

// Renders the part `region` of an opaque `view` into `frame` (which holds
// the rest) once per iteration after `tick`, as its window repaints it, and
// reports the mean.
inline void renderRegionFrames(benchmark::State& state, QWidget& view, QImage& frame,
                               const std::function<void()>& tick, const QRegion& region) {
  timeFrames(
      state, frame,
      [&](QPainter& p) {
        view.render(&p, region.boundingRect().topLeft(), region, QWidget::DrawWindowBackground | QWidget::DrawChildren);
      },
      tick);
  // The share of the view one frame repaints.
  const QRect r = region.boundingRect();
  state.counters["repainted_share"] = double(r.width() * r.height()) / double(view.width() * view.height());
}

// A frame for `view` at `ratio` device pixels a point.
inline QImage frameFor(const QWidget& view, int ratio) {
  QImage frame(view.size() * ratio, QImage::Format_ARGB32_Premultiplied);
  frame.setDevicePixelRatio(ratio);
  frame.fill(Qt::transparent);
  return frame;
}

}  // namespace zazur::bench
