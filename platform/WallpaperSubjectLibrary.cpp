/*
 * Passes a picture on to a function pointer fetched once from a shared library, and answers none
 * on every call if that fetch failed.
 */
#include "platform/WallpaperSubjectLibrary.h"

#include "core/shell/LazyLibrary.h"
#include "core/shell/Log.h"

#include <mutex>

namespace zazur::platform::WallpaperSubjectLibrary {

namespace {

// Null when the library is missing.
Find resolve() {
  static std::once_flag once;
  static Find found = nullptr;
  // A failed load uses up the flag too, so it is neither tried nor logged again.
  std::call_once(once, [] {
    auto entry = LazyLibrary::entry("libzazur-subject.so", "zazur_wallpaper_subject");
    if (!entry) {
      static const Logger logger("WallpaperSubject");
      logger.error(QStringLiteral("No wallpaper subject: %1").arg(entry.error()));
      return;
    }
    found = reinterpret_cast<Find (*)()>(*entry)();
  });
  return found;
}

}  // namespace

std::optional<QImage> find(const QImage& picture) {
  const Find f = resolve();
  if (!f) return std::nullopt;
  return f(picture);
}

}  // namespace zazur::platform::WallpaperSubjectLibrary
