#pragma once
// Hand-over to the GUI thread: the equivalent of "async on the main queue".

#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QThread>

#include <functional>

namespace zazur {

inline bool isMainThread() {
  auto* app = QCoreApplication::instance();
  return app && QThread::currentThread() == app->thread();
}

// Runs `fn` on a later turn of the GUI thread's event loop. With a context,
// nothing runs once the context is destroyed.
inline void postToMain(QObject* context, std::function<void()> fn) {
  QObject* target = context ? context : QCoreApplication::instance();
  if (!target) return;
  if (context) {
    QPointer<QObject> ctx = context;
    QMetaObject::invokeMethod(
        QCoreApplication::instance() ? static_cast<QObject*>(QCoreApplication::instance()) : target,
        [ctx, fn = std::move(fn)] {
          if (ctx) fn();
        },
        Qt::QueuedConnection);
  } else {
    QMetaObject::invokeMethod(target, std::move(fn), Qt::QueuedConnection);
  }
}

inline void postToMain(std::function<void()> fn) { postToMain(nullptr, std::move(fn)); }

}  // namespace zazur
