#pragma once
// A temporary home for a test: Application Support, the defaults file and the
// home folder all point into a fresh private folder, removed afterwards.

#include "core/shell/Paths.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace zazur::test {

class TempHome {
 public:
  TempHome() {
    Paths::setOverrideRoot(dir_.path());
    QDir().mkpath(dir_.path() + QStringLiteral("/home"));
    Paths::setOverrideHome(dir_.path() + QStringLiteral("/home"));
  }
  ~TempHome() {
    Paths::setOverrideRoot({});
    Paths::setOverrideHome({});
  }
  QString path() const { return dir_.path(); }
  QString home() const { return dir_.path() + QStringLiteral("/home"); }
  QString file(const QString& relative) const { return dir_.path() + QLatin1Char('/') + relative; }

 private:
  QTemporaryDir dir_;
};

// The permission bits (st_mode & 0777) of a file or folder; -1 when absent.
int fileMode(const QString& path);

// Runs the Qt event loop until `done()` holds or `timeoutMs` passes; returns
// whether it held.
template <class Pred>
bool waitUntil(Pred done, int timeoutMs = 30000);

}  // namespace zazur::test

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <sys/stat.h>

inline int zazur::test::fileMode(const QString& path) {
  struct stat st {};
  if (::stat(QFile::encodeName(path).constData(), &st) != 0) return -1;
  return int(st.st_mode & 0777);
}

template <class Pred>
bool zazur::test::waitUntil(Pred done, int timeoutMs) {
  QElapsedTimer t;
  t.start();
  while (!done()) {
    if (t.elapsed() > timeoutMs) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    QThread::msleep(1);
  }
  return true;
}
