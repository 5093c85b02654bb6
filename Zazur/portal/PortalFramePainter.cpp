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

void onGlobalPool(int count, const std::function<void(int)>& work) {
  QThreadPool& global = *QThreadPool::globalInstance();
  const bool onGlobal = global.contains(QThread::currentThread());
  if (onGlobal && count == 1) {
    work(0);
    return;
  }
  runOn(global, std::max(global.maxThreadCount(), 1), onGlobal, count, work);
}

void paint(QImage& target, const std::function<void(QPainter&)>& draw, int bands) {
  if (target.isNull()) return;
  const int h = target.height();
  if (bands <= 0) bands = pool().maxThreadCount();
  bands = std::clamp(bands, 1, std::max(1, h / 16));
  uchar* bits = target.bits();
  const qsizetype stride = target.bytesPerLine();
  const double dpr = target.devicePixelRatio();
  // Band edges on whole points (a multiple of 8 device rows): offscreen
  // layers and shadows, placed on whole points, then fall as in one pass.
  const int unit = 8 * std::max(1, int(std::ceil(dpr)));
  const auto edge = [&](int band) { return band >= bands ? h : std::min(h, (h * band / bands) / unit * unit); };
  // The bands are drawn on threads of the application's global pool: on any
  // other thread the raster engine hands every large fill (more than about
  // a hundred spans) out to that pool in pieces and waits for them, a
  // wake-up and a lock for every few dozen rows, which costs more than the
  // fill itself. On a pool thread it fills in place.
  QThreadPool& global = *QThreadPool::globalInstance();
  const bool onGlobal = global.contains(QThread::currentThread());
  runOn(global, pool().maxThreadCount(), onGlobal, bands, [&](int band) {
    const int y0 = edge(band), y1 = edge(band + 1);
    if (y1 <= y0) return;
    QImage part(bits + stride * y0, target.width(), y1 - y0, stride, target.format());
    part.fill(Qt::transparent);
    part.setDevicePixelRatio(dpr);
    QPainter painter(&part);
    // Whole device rows up: the same transform as one pass, shifted.
    painter.setWorldTransform(QTransform::fromTranslate(0, -y0 / dpr));
    painter.setClipRect(QRectF(0, y0 / dpr, target.width() / dpr, (y1 - y0) / dpr));
    draw(painter);
  });
}

}  // namespace zazur::PortalFramePainter
