/*
 * Fills one continuous-cornered path twice, first in black and then in translucent white, so the
 * highlight lightens the card without letting the background through.
 */
#include "Zazur/notch/design/ReadableCardBackground.h"

#include "Zazur/notch/design/Design.h"
#include "Zazur/notch/design/Shapes.h"

#include <QPainter>

namespace zazur {

void ReadableCardBackground::paint(QPainter& p, const QRectF& rect) const {
  const QPainterPath shape = continuousRoundedRect(rect, cornerRadius);
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  p.fillPath(shape, Qt::black);
  if (highlightOpacity > 0) p.fillPath(shape, Design::white(std::clamp(highlightOpacity, 0.0, 1.0)));
  p.restore();
}

}  // namespace zazur
