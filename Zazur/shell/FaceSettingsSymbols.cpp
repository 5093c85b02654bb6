/*
 * Hands the face settings window a painter that draws symbols registered in the app's own set and
 * returns false for any other name without drawing anything.
 */
#include "Zazur/shell/FaceSettingsSymbols.h"

#include "VizelFaceID/settings/SettingsMetrics.h"
#include "Zazur/notch/design/Symbols.h"

namespace zazur {

void installFaceSettingsSymbols() {
  vizel::SettingsGlyphs::setSymbolPainter(
      [](QPainter& p, const QRectF& box, const QString& name, const QColor& color, double size) {
        if (!Symbols::isRegistered(name)) return false;
        Symbols::Style style;
        style.color = color;
        style.pointSize = size;
        Symbols::paint(p, box, name, style);
        return true;
      });
}

}  // namespace zazur
