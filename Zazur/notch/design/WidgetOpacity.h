#pragma once
// Fades a whole child widget: below full opacity it draws through an opacity
// effect made on first use; at full opacity the effect is removed, so a
// settled widget paints directly.
//
// setWidgetPresentation also scales it about a point of its parent (a
// transition scaling a group of children about the group's centre); at
// scale 1 and full opacity the effect goes, as above.

#include <QPointF>

class QWidget;

namespace zazur {

void setWidgetOpacity(QWidget* widget, double opacity);
void setWidgetPresentation(QWidget* widget, double scale, QPointF pivotInParent, double opacity);

}  // namespace zazur
