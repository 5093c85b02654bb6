#pragma once
// What of a window of ours takes the pointer, on an X display (the SHAPE
// extension's input region): outside it, pointer events and drags reach the
// windows beneath. Where a compositing manager runs, translucent windows keep
// their full rectangle (per-pixel alpha) and only the input region follows
// what they paint. Changing the input region leaves the window mapped, unlike
// switching Qt::WindowTransparentForInput on a widget, which hides and shows
// it again (a click landing meanwhile is lost, and so is the focus). Does
// nothing off X11.

#include <QRegion>

class QWidget;

namespace zazur::platform::X11WindowShape {

// `region` in the window's own coordinates; an empty region lets every
// pointer event through.
void setInputRegion(QWidget* window, const QRegion& region);
// The whole window takes the pointer again (no input region of ours).
void clearInputRegion(QWidget* window);
// Whether windows here have an input region (the application is on X11).
bool available();

}  // namespace zazur::platform::X11WindowShape
