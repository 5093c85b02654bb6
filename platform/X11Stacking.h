#pragma once
// Where a window of ours that the window manager does not manage (an
// override-redirect window on X11) lies among the others: no manager keeps
// such windows in layers, so the application orders them itself. Off X11
// (the offscreen platform) a plain raise stands in.

#include <QList>

class QWidget;

namespace zazur::platform::X11Stacking {

// Puts the shown `window` above every other window, except that it stays
// right under the lowest of `above` that is shown (windows of ours of a
// higher level).
void raiseUnder(QWidget* window, const QList<QWidget*>& above);

}  // namespace zazur::platform::X11Stacking
