#include "VizelFaceID/recognition/FaceNetwork.h"

#include <QCoreApplication>
#include <QStringList>

#include <dlfcn.h>

#include <mutex>

namespace vizel::FaceNetworkLibrary {

namespace {

constexpr const char* libraryName = "libvizel-networks.so";
using Entry = const FaceNetworks* (*)();

std::mutex& mutex() {
  static std::mutex m;
  return m;
}
const FaceNetworks*& loaded() {
  static const FaceNetworks* n = nullptr;
  return n;
}

QStringList candidates() {
  QStringList out;
  if (QCoreApplication::instance())
    out << QCoreApplication::applicationDirPath() + QLatin1Char('/') + QLatin1String(libraryName);
  out << QLatin1String(libraryName);
  return out;
}

}  // namespace

std::expected<const FaceNetworks*, QString> networks() {
  std::lock_guard lock(mutex());
  if (loaded()) return loaded();
  // A process that links the library already has its entry point.
  auto entry = reinterpret_cast<Entry>(dlsym(RTLD_DEFAULT, "vizel_face_networks"));
  QString failure;
  for (const QString& path : candidates()) {
    if (entry) break;
    // Kept for the life of the process: the networks made by it live as long.
    void* handle = dlopen(path.toLocal8Bit().constData(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
      if (failure.isEmpty()) failure = QString::fromLocal8Bit(dlerror());
      continue;
    }
    entry = reinterpret_cast<Entry>(dlsym(handle, "vizel_face_networks"));
  }
  if (!entry)
    return std::unexpected(QStringLiteral("a biblioteca %1 não pôde ser carregada: %2")
                               .arg(QLatin1String(libraryName), failure));
  loaded() = entry();
  return loaded();
}

bool isLoaded() {
  std::lock_guard lock(mutex());
  return loaded() != nullptr;
}

}  // namespace vizel::FaceNetworkLibrary
