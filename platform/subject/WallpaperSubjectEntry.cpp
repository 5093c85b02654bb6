// The subject library's one entry point: WallpaperSubject::find.

#include "platform/WallpaperSubject.h"
#include "platform/WallpaperSubjectLibrary.h"

extern "C" zazur::platform::WallpaperSubjectLibrary::Find zazur_wallpaper_subject() {
  return &zazur::platform::WallpaperSubject::find;
}
