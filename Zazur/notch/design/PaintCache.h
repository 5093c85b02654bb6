#pragma once
// A drawing kept as an image at the device pixels it lands on, so that a
// frame copies it instead of drawing it again (text shaping and antialiased
// paths are the costly part of a frame). It is drawn anew when its size or
// the painter's pixel ratio changes, or after invalidate(); where the
// painter rotates, shears or lands between device pixels it draws directly.

#include <QColor>
#include <QImage>
#include <QRectF>

#include <functional>

class QPainter;
class QPalette;
class QWidget;

namespace zazur {

class PaintCache {
 public:
  using Paint = std::function<void(QPainter&)>;

  // Draws `paint`'s picture of `size` with its top left at `at`. The picture
  // is drawn with its own top left at the origin, on a transparent image.
  void draw(QPainter& p, QPointF at, QSizeF size, const Paint& paint);
  void invalidate() {
    image_ = QImage();
    key_.clear();
  }
  bool isValid() const { return !image_.isNull(); }

  // The painter's device pixel ratio when it only scales, evenly, and `at`
  // lands on a whole device pixel; 0 otherwise.
  static qreal alignedRatio(const QPainter& p, QPointF at = {});
  // The device pixels per point a painter of `widget` lands on: the
  // painter's own scale where it only scales (a frame drawn into a picture of
  // another ratio), else the widget's screen's.
  static qreal ratioFor(const QPainter& p, const QWidget& widget);

  // Draws `paint`'s picture of `size` at `at` from pictures shared by every
  // widget of the process: drawn once per `key`, size and pixel ratio (the
  // key names everything else the picture shows: texts, states, colours).
  // Pictures stay until the shared budget is spent, the least recently used
  // going first. Where the painter does not land on whole device pixels it
  // draws directly. With an opaque `behind` the picture is opaque, drawn on
  // that colour (texts are blended as on an opaque window).
  static void drawShared(QPainter& p, QPointF at, QSizeF size, const QString& key, const Paint& paint,
                         const QColor& behind = {});
  // As drawShared, keeping the picture here for the next frames while the
  // key, the colour behind, the size and the ratio stay (a frame then only
  // compares them).
  void drawFromShared(QPainter& p, QPointF at, QSizeF size, const QString& key, const Paint& paint,
                      const QColor& behind = {});
  // Forgets every shared picture.
  static void clearShared();
  // Forgets the shared pictures least recently used until those left take
  // at most `bytes`; the budget stays as it was for the pictures to come.
  static void trimShared(qsizetype bytes);
  // What the shared pictures take, in bytes.
  static qsizetype sharedBytes();
  // The colours of every role of the palette's current group, for a key.
  static QString colourKey(const QPalette& palette);

 private:
  static QImage sharedPicture(const QPainter& p, QSizeF size, qreal ratio, const QString& key, const Paint& paint,
                              const QColor& behind);

  QImage image_;
  QSizeF size_;
  QString key_;  // of a picture from the shared ones, on behind_
  QColor behind_;
};

}  // namespace zazur
