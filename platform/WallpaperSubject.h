#pragma once
// The main subject of a picture, cut out: a saliency map (what stands out
// from its surroundings) gives the rough place, GrabCut refines it to the
// subject's own edges. No subject when nothing stands out (a gradient, a
// texture, a scene without a focus) or when what was found does not differ
// clearly from what is around it. Slow (tens of milliseconds): call it away
// from the GUI thread; answers are kept per picture.

#include <QImage>

#include <optional>

namespace zazur::platform::WallpaperSubject {

// The subject on transparency, the size of `picture`; none when no subject
// stands out. Thread-safe; the same picture (same pixels) is answered from
// the cache.
std::optional<QImage> find(const QImage& picture);

// The subject's mask (255 inside) at the working size, before it is put on
// the picture; none when no subject stands out. For tests.
std::optional<QImage> mask(const QImage& picture);

}  // namespace zazur::platform::WallpaperSubject
