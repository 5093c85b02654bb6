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

void parallelFor(int count, const std::function<void(int)>& work) {
  if (count <= 0) return;
  if (count == 1) {
    work(0);
    return;
  }
  // The calling thread takes items too, so a busy pool never stalls a frame.
  std::atomic<int> next{0};
  std::mutex lock;
  std::condition_variable finished;
  int running = 0;
  const auto drain = [&] {
    for (int i = next++; i < count; i = next++) work(i);
  };
  // Only threads free right now help: a frame drawn from a pool thread never
  // waits on work queued behind itself.
  const int helpers = std::min(count - 1, pool().maxThreadCount());
  for (int h = 0; h < helpers; ++h) {
    {
      const std::lock_guard locked(lock);
      ++running;
    }
    const bool started = pool().tryStart([&] {
      drain();
      const std::lock_guard locked(lock);
      if (--running == 0) finished.notify_all();
    });
    if (!started) {
      const std::lock_guard locked(lock);
      --running;
      break;
    }
  }
  drain();
  std::unique_lock locked(lock);
  finished.wait(locked, [&] { return running == 0; });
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
  parallelFor(bands, [&](int band) {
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
