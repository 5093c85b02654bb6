/*
 * Loads the networks library on demand and caches the pointer its entry point returns. One mutex
 * guards that pointer and stays held during the load, so simultaneous first callers wait for a
 * single load, and isLoaded() waits as well.
 */
#include "VizelFaceID/recognition/FaceNetwork.h"

#include "core/shell/LazyLibrary.h"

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

}  // namespace

std::expected<const FaceNetworks*, QString> networks() {
  std::lock_guard lock(mutex());
  if (loaded()) return loaded();
  auto entry = zazur::LazyLibrary::entry(libraryName, "vizel_face_networks");
  if (!entry)
    return std::unexpected(QStringLiteral("a biblioteca %1 não pôde ser carregada: %2")
                               .arg(QLatin1String(libraryName), entry.error()));
  // The symbol arrives untyped; Entry must match the signature of vizel_face_networks in the
  // header, since the cast hides any mismatch.
  loaded() = reinterpret_cast<Entry>(*entry)();
  return loaded();
}

bool isLoaded() {
  std::lock_guard lock(mutex());
  return loaded() != nullptr;
}

}  // namespace vizel::FaceNetworkLibrary
