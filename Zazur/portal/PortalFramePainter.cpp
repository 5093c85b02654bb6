#include "Zazur/portal/PortalFramePainter.h"

#include <QRunnable>
#include <QThreadPool>

#include <algorithm>
#include <cmath>
#include <atomic>
#include <condition_variable>
#include <mutex>

namespace zazur::PortalFramePainter {

QThreadPool& pool() {
  static QThreadPool* shared = [] {
    auto* p = new QThreadPool;
    p->setMaxThreadCount(std::clamp(QThread::idealThreadCount(), 1, 4));
    p->setObjectName(QStringLiteral("portal frames"));
    return p;
  }();
  return *shared;
}

namespace {

// Runs `work(i)` for every i in [0, count) on up to `threads` threads of
// `on`; the calling thread takes items too when `callerHelps` or when the
// pool has no free thread (a busy pool never stalls a frame).
void runOn(QThreadPool& on, int threads, bool callerHelps, int count, const std::function<void(int)>& work) {
  if (count <= 0) return;
  std::atomic<int> next{0};
  std::mutex lock;
  std::condition_variable finished;
  int running = 0;
  const auto drain = [&] {
    for (int i = next++; i < count; i = next++) work(i);
  };
  // Only threads free right now help: a frame drawn from a pool thread never
  // waits on work queued behind itself.
  const int helpers = std::min(callerHelps ? count - 1 : count, threads);
  int started = 0;
  for (; started < helpers; ++started) {
    {
      const std::lock_guard locked(lock);
      ++running;
    }
    const bool ok = on.tryStart([&] {
      drain();
      const std::lock_guard locked(lock);
      if (--running == 0) finished.notify_all();
    });
    if (!ok) {
      const std::lock_guard locked(lock);
      --running;
      break;
    }
  }
  if (callerHelps || started == 0) drain();
  std::unique_lock locked(lock);
  finished.wait(locked, [&] { return running == 0; });
}

}  // namespace

void parallelFor(int count, const std::function<void(int)>& work) {
  if (count == 1) {
    work(0);
    return;
  }
  runOn(pool(), pool().maxThreadCount(), true, count, work);
}

void paint(QImage& target, const std::function<void(QPainter&)>& draw, int bands) {
  if (target.isNull()) return;
  const double dpr = target.devicePixelRatio();
  paint(target, target.rect(), QRectF(QPointF(0, 0), QSizeF(target.size()) / dpr), draw, QImage(), bands);
}

QRect paint(QImage& target, const QRect& drawn, const QRectF& bounds, const std::function<void(QPainter&)>& draw,
            const QImage& background, int bands) {
  if (target.isNull()) return {};
  const double dpr = target.devicePixelRatio();
  const QRect frame = target.rect();
  // Band and area edges on whole points (multiples of 8 device pixels):
  // offscreen layers and shadows, placed on whole points, then fall as in
  // one pass, and every band starts on an aligned address.
  const int unit = 8 * std::max(1, int(std::ceil(dpr)));
  const auto snapped = [&](const QRect& r) {
    if (r.isEmpty()) return QRect();
    const int x0 = r.left() / unit * unit, y0 = r.top() / unit * unit;
    const int x1 = (r.right() + unit) / unit * unit, y1 = (r.bottom() + unit) / unit * unit;
    return QRect(QPoint(x0, y0), QPoint(x1 - 1, y1 - 1)) & frame;
  };
  const QRect now = bounds.isEmpty()
                        ? QRect()
                        : snapped(QRectF(bounds.topLeft() * dpr, bounds.size() * dpr).toAlignedRect() & frame);
  const QRect before = snapped(drawn & frame), area = before | now;
  if (area.isEmpty()) return now;
  // Two bands a thread: a band where the scene is busy is not left to one
  // thread while the others wait.
  if (bands <= 0) bands = 2 * pool().maxThreadCount();
  bands = std::clamp(bands, 1, std::max(1, area.height() / 16));
  uchar* bits = target.bits();
  const qsizetype stride = target.bytesPerLine();
  const int depth = target.depth() / 8;
  const auto edge = [&](int band) {
    return band >= bands ? area.bottom() + 1 : area.top() + (area.height() * band / bands) / unit * unit;
  };
  // The bands are drawn on threads of the application's global pool: on any
  // other thread the raster engine hands every large fill (more than about
  // a hundred spans) out to that pool in pieces and waits for them, a
  // wake-up and a lock for every few dozen rows, which costs more than the
  // fill itself. On a pool thread it fills in place.
  QThreadPool& global = *QThreadPool::globalInstance();
  const bool onGlobal = global.contains(QThread::currentThread());
  runOn(global, pool().maxThreadCount(), onGlobal, bands, [&](int band) {
    const int y0 = edge(band), y1 = edge(band + 1), x0 = area.left();
    if (y1 <= y0) return;
    const QRect rows(x0, y0, area.width(), y1 - y0);
    // A window onto the band's rows of the area.
    QImage part(bits + stride * y0 + qsizetype(depth) * x0, area.width(), y1 - y0, stride, target.format());
    part.setDevicePixelRatio(dpr);
    const QPointF origin(x0 / dpr, y0 / dpr);
    // Only what the last frame drew differs from the background.
    const QRect restore = (before & rows).translated(-x0, -y0);
    if (background.isNull() && !restore.isEmpty()) {
      QImage(part.bits() + part.bytesPerLine() * restore.top() + qsizetype(depth) * restore.left(), restore.width(),
             restore.height(), part.bytesPerLine(), part.format())
          .fill(Qt::transparent);
    }
    QPainter painter(&part);
    if (!background.isNull() && !restore.isEmpty()) {
      painter.setCompositionMode(QPainter::CompositionMode_Source);
      painter.setClipRect(QRectF(QPointF(restore.topLeft()) / dpr, QSizeF(restore.size()) / dpr));
      painter.drawImage(QRectF(-origin, QSizeF(frame.size()) / dpr), background);
      painter.setClipping(false);
      painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    }
    const QRect clip = now & rows;
    if (clip.isEmpty()) return;
    // Whole device pixels off: the same transform as one pass, shifted.
    painter.setWorldTransform(QTransform::fromTranslate(-origin.x(), -origin.y()));
    painter.setClipRect(QRectF(QPointF(clip.topLeft()) / dpr, QSizeF(clip.size()) / dpr));
    draw(painter);
  });
  return now;
}

}  // namespace zazur::PortalFramePainter
