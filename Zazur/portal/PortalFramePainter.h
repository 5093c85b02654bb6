#pragma once
// Full-screen portal frames drawn in parallel: the frame is cut into bands of
// rows and every band is drawn, whole scene clipped to it, on one of at most
// four threads of the application's global pool (no thread is started per
// frame; on its threads the raster engine fills in place). A band is a window onto the frame's own memory, so nothing is
// copied together afterwards, and bands are whole device rows, so antialiased
// edges come out as they would in one pass.

#include <QImage>
#include <QPainter>

#include <functional>

class QThreadPool;

namespace zazur::PortalFramePainter {

// The pool the frames and the 3D stages draw on (at most four threads: the
// machine has other work while an effect plays).
QThreadPool& pool();

// Clears `target` to transparent and draws `draw` into it (the painter in the
// target's logical coordinates, as QPainter on the whole image would give).
// `bands` 0 takes two per pool thread. Returns at once for a null image.
void paint(QImage& target, const std::function<void(QPainter&)>& draw, int bands = 0);

// A frame drawn into a buffer kept from frame to frame, where most of the
// frame shows only its background (transparent, or `background` scaled over
// the whole frame): `drawn` says which device pixels of `target` the last
// frame may have changed (the whole image when unknown). Those are set back
// to the background, `draw` is drawn clipped to `bounds` (logical
// coordinates), and the device pixels it may have changed are returned, for
// the next frame and for what a window has to repaint. The bands share out
// only the rows of the two areas.
QRect paint(QImage& target, const QRect& drawn, const QRectF& bounds, const std::function<void(QPainter&)>& draw,
            const QImage& background = QImage(), int bands = 0);

// Runs `work(i)` for every i in [0, count) on the pool and the calling thread,
// and returns when all are done.
void parallelFor(int count, const std::function<void(int)>& work);

}  // namespace zazur::PortalFramePainter
