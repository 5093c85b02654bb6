#pragma once
// A drawing kept as an image at the device pixels it lands on, so that a
// frame copies it instead of drawing it again (text shaping and antialiased
// paths are the costly part of a frame). It is drawn anew when its size or
// the painter's pixel ratio changes, or after invalidate(); where the
// painter rotates, shears or lands between device pixels it draws directly.

#include <QImage>
#include <QRectF>

#include <functional>

class QPainter;
class QWidget;

namespace zazur {

class PaintCache {
 public:
  using Paint = std::function<void(QPainter&)>;

  // Draws `paint`'s picture of `size` with its top left at `at`. The picture
  // is drawn with its own top left at the origin, on a transparent image.
  void draw(QPainter& p, QPointF at, QSizeF size, const Paint& paint);
  void invalidate() { image_ = QImage(); }
  bool isValid() const { return !image_.isNull(); }

  // The painter's device pixel ratio when it only scales, evenly, and `at`
  // lands on a whole device pixel; 0 otherwise.
  static qreal alignedRatio(const QPainter& p, QPointF at = {});
  // The device pixels per point a painter of `widget` lands on: the
  // painter's own scale where it only scales (a frame drawn into a picture of
  // another ratio), else the widget's screen's.
  static qreal ratioFor(const QPainter& p, const QWidget& widget);

 private:
  QImage image_;
  QSizeF size_;
};

}  // namespace zazur
