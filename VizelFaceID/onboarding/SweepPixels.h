#pragma once
// Scaling the direction sweep's soft frame up over the screen, on
// premultiplied ARGB32 images: the result of a smooth QPainter::drawImage to
// within a step of rounding, but each row of the frame scaled across once
// for all the rows it feeds, straight over the target, and on the calling
// thread (QPainter hands large smooth draws to its pool threads, whose
// hand-offs cost the process more than the drawing).

#include <QImage>
#include <QPoint>
#include <QRect>
#include <QRegion>
#include <QTransform>

namespace vizel::sweeppixels {

// Lays `area` of the picture `from` scaled up `factor` times (sampled
// bilinearly, as drawImage scales a picture over a `factor` times larger
// rectangle at the origin; `from` at least 2 × 2 pixels) over `into` (source over, as QPainter draws),
// whose pixel (0, 0) is the scaled picture's pixel `origin`.
void scaleUpOver(const QImage& from, double factor, const QRegion& area, QImage& into, QPoint origin = {});

// The same over raw pixels, which lie over `rect` of the scaled picture:
// several threads may lay disjoint areas over the same pixels at once.
struct Pixels {
  uchar* bits;
  qsizetype bytesPerLine;
  QRect rect;
};
void scaleUpOver(const QImage& from, double factor, const QRegion& area, const Pixels& into);
// The same written into pixels that are clear (a window's backing store
// clears what it repaints before it is painted): where the scaled picture is
// clear they are not touched, elsewhere they are not read.
void scaleUpIntoClear(const QImage& from, double factor, const QRegion& area, const Pixels& into);

// The part of the scaled-up picture that `frame` lights when each of its
// pixels is `pointsPerPixel` points across (as scaleUpOver scales it, at any
// pixel ratio): for each of its rows, the stretches of points reached by a
// pixel that is not clear, with what bilinear sampling spreads about it;
// stretches only a few pixels apart are taken as one.
QRegion litArea(const QImage& frame, double pointsPerPixel);

// Lays `picture` (premultiplied, with a clear pixel all round) over the
// pixels `into`, mapped by `toInto` (the picture's pixels to those of
// `into.rect`'s space: moved, turned and scaled), faded to `opacity` and
// sampled bilinearly, as a smooth QPainter::drawImage does to within a few
// steps of rounding. Only where the picture holds light is anything done.
void drawTransformedOver(const QImage& picture, const QTransform& toInto, double opacity, const Pixels& into);

// Asks for `picture`'s pixels from memory ahead of their use, without
// waiting for them.
void prefetch(const QImage& picture);

}  // namespace vizel::sweeppixels
