#pragma once
// WallpaperSubject (OpenCV's saliency and GrabCut) lives in its own library,
// "libzazur-subject.so", opened the first time a wallpaper's subject is asked
// for: a session that never shows the depth effect maps none of OpenCV.

#include <QImage>

#include <optional>

namespace zazur::platform::WallpaperSubjectLibrary {

using Find = std::optional<QImage> (*)(const QImage& picture);

// WallpaperSubject::find through the library, loaded on first call (any
// thread). No subject when the library cannot be loaded (the reason is
// logged once): the clock is then drawn without the depth effect.
std::optional<QImage> find(const QImage& picture);

}  // namespace zazur::platform::WallpaperSubjectLibrary

extern "C" zazur::platform::WallpaperSubjectLibrary::Find zazur_wallpaper_subject();
