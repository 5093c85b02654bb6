// Fuzzes a wallpaper file's header as the dynamic-wallpaper reader sees it
// (the XMP packet with its appearance list): an index or none, never a
// negative one, for either appearance.
#include "Zazur/portal/DesktopImage.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QByteArray start(reinterpret_cast<const char*>(data), qsizetype(size));
  for (bool dark : {false, true}) {
    const auto index = zazur::DesktopImage::appearanceIndex(start, dark);
    if (index && *index < 0) __builtin_trap();
  }
  return 0;
}
