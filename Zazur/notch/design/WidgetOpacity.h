#pragma once
// Fades a whole child widget: below full opacity it draws through an opacity
// effect made on first use; at full opacity the effect is removed, so a
// settled widget paints directly.

class QWidget;

namespace zazur {

void setWidgetOpacity(QWidget* widget, double opacity);

}  // namespace zazur
