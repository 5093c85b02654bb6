/*
 * Finds a symbol in the running process, else opens the library beside the executable, then by
 * bare name, stopping at the first hit.
 */
#include "core/shell/LazyLibrary.h"

#include <QCoreApplication>
#include <QStringList>

#include <dlfcn.h>

namespace zazur::LazyLibrary {

std::expected<void*, QString> entry(const char* library, const char* name) {
  // A process that links the library already has its entry point.
  if (void* found = dlsym(RTLD_DEFAULT, name)) return found;
  QStringList candidates;
  // Without an application object there is no directory to ask for, so only the bare name is
  // tried.
  if (QCoreApplication::instance())
    candidates << QCoreApplication::applicationDirPath() + QLatin1Char('/') + QLatin1String(library);
  candidates << QLatin1String(library);
  QString failure;
  for (const QString& path : candidates) {
    void* handle = dlopen(path.toLocal8Bit().constData(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
      // Keeps the first candidate's reason; later failures do not replace it.
      if (failure.isEmpty()) failure = QString::fromLocal8Bit(dlerror());
      continue;
    }
    if (void* found = dlsym(handle, name)) return found;
    if (failure.isEmpty()) failure = QStringLiteral("%1 não tem %2").arg(path, QLatin1String(name));
  }
  return std::unexpected(failure);
}

}  // namespace zazur::LazyLibrary
