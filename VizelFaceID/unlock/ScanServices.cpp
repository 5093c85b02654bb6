/*
 * Runs a job on Qt's global pool, then queues its continuation to a QObject living on the thread
 * that made the worker. That thread needs an event loop, and destroying the worker destroys the
 * receiver.
 */
#include "VizelFaceID/unlock/ScanServices.h"

#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QThreadPool>

namespace vizel {

struct ThreadPoolScanWorker::Context {
  QObject receiver;
};

ThreadPoolScanWorker::ThreadPoolScanWorker() : context_(std::make_shared<Context>()) {}
ThreadPoolScanWorker::~ThreadPoolScanWorker() = default;

void ThreadPoolScanWorker::run(std::function<void()> work, std::function<void()> then) {
  QPointer<QObject> receiver = &context_->receiver;
  QThreadPool::globalInstance()->start([work = std::move(work), then = std::move(then), receiver]() mutable {
    work();
    if (receiver) QMetaObject::invokeMethod(receiver, std::move(then), Qt::QueuedConnection);
  });
}

}  // namespace vizel
