#pragma once
// Where a window of ours that the window manager does not manage (an
// override-redirect window on X11) lies among the others: no manager keeps
// such windows in layers, so the application orders them itself. Off X11
// (the offscreen platform) a plain raise stands in.
//
// The lock screen is a shield: a panel of ours that lies above the
// desktop's windows (the portal effect) stays under it whatever the order in
// which the two appear.

#include <QList>

class QWidget;

namespace zazur::platform::X11Stacking {

// Puts the shown `window` above every other window, except that it stays
// right under the lowest of `above` that is shown (windows of ours of a
// higher level, managed or not) and under every shown shield.
void raiseUnder(QWidget* window, const QList<QWidget*>& above);

// Marks `window` as a shield (the lock screen's own window).
void setShield(QWidget* window);
bool isShield(const QWidget* window);
// Marks an override-redirect `window` as one that stays under the shields.
void keepUnderShields(QWidget* window);
// Puts the shown windows marked by keepUnderShields right under the shown
// `shield`, in the order they had; called once the shield is mapped.
void lowerUnderShield(QWidget* shield);

}  // namespace zazur::platform::X11Stacking
