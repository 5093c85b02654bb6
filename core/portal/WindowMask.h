#pragma once
// Turns the window list of the display server into unit rectangles of the
// screen that windows cover (so an effect on the desktop picture can leave
// them alone), and tells whether one window of the frontmost application
// fills the screen.
//
// A window entry is a map with the keys below; bounds and screen frames are
// in points, origin at the top-left corner of the primary display, y down.

#include <QList>
#include <QRectF>
#include <QVariantMap>

namespace zazur::WindowMask {

inline const QString layerKey = QStringLiteral("layer");        // integer, 0 for application windows
inline const QString alphaKey = QStringLiteral("alpha");        // floating point
inline const QString numberKey = QStringLiteral("number");      // integer window identifier
inline const QString ownerKey = QStringLiteral("ownerPID");     // integer process identifier
inline const QString boundsKey = QStringLiteral("bounds");      // map of "X", "Y", "Width", "Height"

QList<QRectF> rects(const QList<QVariantMap>& windows, QRectF screenFrame, qint64 excludingWindow, int limit);
// Screen frames here are y-up (origin bottom-left), like the screen list's.
QList<QRectF> dockStrips(QRectF frame, QRectF visibleFrame);
bool coversScreen(const QList<QVariantMap>& windows, QRectF screenFrame, qint64 pid);

}  // namespace zazur::WindowMask
