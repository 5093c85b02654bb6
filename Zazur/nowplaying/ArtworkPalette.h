#pragma once
// The artwork of a track as every view shows it: the square tile with its
// placeholder, and the artwork's average colour, which tints the player's
// controls, the notch's volume fill and the lock-screen island. Main thread.

#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QWidget>

#include <optional>

class QPainter;

namespace zazur {

namespace ArtworkPalette {

// The average colour of encoded artwork with its brightness raised to at
// least 0.6 (hue and saturation kept); nothing when the bytes do not decode.
// Callers use color(for:) instead.
std::optional<QColor> averageColor(const QByteArray& artwork);

// The artwork colour: white without artwork; otherwise the cached average,
// computed and cached on the first lookup of these bytes; white (and nothing
// cached) when the bytes do not decode.
QColor color(const std::optional<QByteArray>& artwork);
QColor color(const QByteArray& artwork);

// Cache bookkeeping, for tests.
int cachedColorCount();
void clearCache();

}  // namespace ArtworkPalette

// Decoded artwork, kept by the views that draw it so that a redraw does not
// decode again.
class ArtworkImage {
 public:
  ArtworkImage() = default;
  explicit ArtworkImage(const std::optional<QByteArray>& data) { setData(data); }
  // Decodes only when the bytes differ from the last ones.
  void setData(const std::optional<QByteArray>& data);
  const std::optional<QByteArray>& data() const { return data_; }
  const QImage& image() const { return image_; }
  bool isPlaceholder() const { return image_.isNull(); }

  // The tile in `rect`: the image filling the square (aspect kept, cropped),
  // or the placeholder (a faint square under a "music.note" symbol of 0.4 ×
  // the side), clipped to a rounded rectangle with continuous corners.
  void paint(QPainter& painter, const QRectF& rect, double cornerRadius) const;

 private:
  std::optional<QByteArray> data_;
  QImage image_;
};

// The soft shadow under an opaque rounded tile of `size` (black at
// `opacity`, blurred by `blur` points), drawn once per size, corner, blur
// and pixel ratio. Its image extends `blur * 3` points past the tile on
// every side.
QImage tileShadow(double size, double cornerRadius, double blur, double opacity, qreal ratio);

// The square artwork tile, drawn once per artwork and pixel ratio.
class ArtworkView : public QWidget {
 public:
  ArtworkView(std::optional<QByteArray> data, double size, double cornerRadius, QWidget* parent = nullptr);
  void setData(const std::optional<QByteArray>& data);
  bool isPlaceholder() const { return artwork_.isPlaceholder(); }
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  ArtworkImage artwork_;
  double size_;
  double cornerRadius_;
  QImage drawn_;  // the tile at drawn_'s pixel ratio; null when stale
};

}  // namespace zazur
