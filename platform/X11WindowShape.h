#pragma once
// What of a window of ours takes the pointer, on an X display (the SHAPE
// extension's input region): outside it, pointer events and drags reach the
// windows beneath. Where a compositing manager runs, translucent windows keep
// their full rectangle (per-pixel alpha) and only the input region follows
// what they paint. Does nothing off X11.

#include <QRegion>

class QWidget;

namespace zazur::platform::X11WindowShape {

// `region` in the window's own coordinates; an empty region lets every
// pointer event through.
void setInputRegion(QWidget* window, const QRegion& region);

}  // namespace zazur::platform::X11WindowShape
