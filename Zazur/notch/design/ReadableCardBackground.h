#pragma once
// The opaque card behind readable content: a black rounded rectangle with a
// white wash of `highlightOpacity` over it, opaque whatever lies behind.

#include <QRectF>

class QPainter;

namespace zazur {

struct ReadableCardBackground {
  double cornerRadius = 16;
  double highlightOpacity = 0;

  void paint(QPainter& painter, const QRectF& rect) const;
};

}  // namespace zazur
