#pragma once
// Draws a large premultiplied layer (a view's picture during a transition)
// over the raster image a painter paints on, scaled and moved, at an
// opacity, with bilinear filtering, in the calling thread and only where
// the layer has something to show.
//
// The raster engine hands scaled or smoothly filtered blits of this size to
// its thread pool: the frame takes less time than on one core but costs
// about twice the processor time, most of it in waking and waiting for the
// pool; and it filters every pixel of the layer, the clear ones too.

#include "core/pixels/PixelRows.h"

#include <QImage>
#include <QPointF>
#include <QRegion>

#include <vector>

class QPainter;

namespace zazur::LayerBlend {

// `layer` (ARGB32 premultiplied) placed with its top left at `origin` and
// each of its pixels `scale` pixels wide, both in the target's own pixels,
// blended over what is there at `opacity` (times the painter's), inside
// the painter's clip. Pixels whose centres fall inside the placed layer are
// drawn, taking the layer's edge pixels beyond its border, as the raster
// engine's smooth transform does; at scale 1 the layer lands on whole
// pixels, as there.
//
// False, having drawn nothing, when the painter does not paint on a
// detached RGB32 or premultiplied ARGB32 image through the raster engine
// with a plain scale and translation, in SourceOver; the caller then draws
// the layer through the painter.
bool draw(QPainter& painter, const QImage& layer, QPointF origin, double scale, double opacity);
// The same with each of the layer's rows first faded by its own share in
// `rowOpacity` (0…256, one per row; a mask that changes only from row to row).
bool draw(QPainter& painter, const QImage& layer, QPointF origin, double scale, double opacity,
          const std::vector<quint32>& rowOpacity);

// The image `painter` paints on when it is a raster image the fast paths of
// the views may write into directly (detached, RGB32 or premultiplied
// ARGB32, through the raster engine, in SourceOver, with a transform of no
// more than a scale and a translation), with the region the painter may
// paint in, in the image's pixels.
struct Target {
  QImage* image = nullptr;
  QRegion region;
};
Target target(QPainter& painter);

// The taps of target columns and the rows widened through them, shared
// with the other views that stretch a picture into what they paint.
using Tap = pixels::Tap;
using Columns = pixels::Columns;

}  // namespace zazur::LayerBlend
