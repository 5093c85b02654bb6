/*
 * Derives an accent colour from artwork bytes, paints the artwork as a rounded tile and makes the
 * soft shadow of such a tile. Each result is kept because it is costly to make: colours by the
 * artwork's bytes, shadows by their parameters, and the finished tile in the view until its data
 * or the pixel ratio changes. Artwork that is absent or cannot be decoded gives white as its
 * colour and a music note as its picture.
 */
#include "Zazur/nowplaying/ArtworkPalette.h"

#include "Zazur/notch/design/Design.h"
#include "Zazur/notch/design/PaintCache.h"
#include "Zazur/notch/design/Shapes.h"
#include "Zazur/notch/design/Symbols.h"

#include <QCache>
#include <QPainter>

#include <cmath>
#include <vector>

namespace zazur {

namespace ArtworkPalette {

namespace {

// Entries beyond this many distinct artworks are dropped, least recently
// used first, and recomputed on demand.
constexpr int kCacheEntries = 512;

// Entries are inserted at QCache's default cost of 1, so the limit counts artworks and not bytes.
QCache<QByteArray, QColor>& cache() {
  static QCache<QByteArray, QColor> c(kCacheEntries);
  return c;
}

}  // namespace

std::optional<QColor> averageColor(const QByteArray& artwork) {
  QImage image = QImage::fromData(artwork);
  if (image.isNull() || image.width() <= 0 || image.height() <= 0) return std::nullopt;
  // The area average over the whole image, on the stored values (no colour
  // management), then rendered into one 8-bit pixel.
  image = image.convertToFormat(QImage::Format_RGBA8888_Premultiplied);
  // The values are premultiplied and divided by the count of all pixels, so transparent areas
  // darken the average: an image half opaque white and half clear comes out as grey 128.
  double sum[3] = {0, 0, 0};
  for (int y = 0; y < image.height(); ++y) {
    const uchar* row = image.constScanLine(y);
    std::uint64_t r = 0, g = 0, b = 0;
    for (int x = 0; x < image.width(); ++x) {
      r += row[4 * x];
      g += row[4 * x + 1];
      b += row[4 * x + 2];
    }
    sum[0] += double(r);
    sum[1] += double(g);
    sum[2] += double(b);
  }
  const double count = double(image.width()) * double(image.height());
  auto byte = [&](double s) { return std::clamp(std::lround(s / count), 0L, 255L); };
  const QColor average = QColor::fromRgbF(float(byte(sum[0]) / 255.0), float(byte(sum[1]) / 255.0),
                                          float(byte(sum[2]) / 255.0), 1.0f);
  float hue = 0, saturation = 0, brightness = 0, alpha = 0;
  average.getHsvF(&hue, &saturation, &brightness, &alpha);
  if (hue < 0) hue = 0;  // achromatic
  // The floor on brightness keeps the colour of dark artwork visible without changing its hue or
  // saturation: an average of (30, 20, 10) has brightness 0.12, is raised to 0.6 and becomes about
  // (153, 102, 51).
  return QColor::fromHsvF(hue, saturation, std::max(brightness, 0.6f), 1.0f);
}

QColor color(const QByteArray& artwork) {
  // The cache owns its colours and may delete one at a later insert, so the hit is returned as a
  // copy.
  if (const QColor* hit = cache().object(artwork)) return *hit;
  const auto average = averageColor(artwork);
  // The white fallback is not cached; bytes that fail to decode are tried again at each call.
  if (!average) return Qt::white;
  cache().insert(artwork, new QColor(*average));
  return *average;
}

QColor color(const std::optional<QByteArray>& artwork) { return artwork ? color(*artwork) : QColor(Qt::white); }

int cachedColorCount() { return int(cache().count()); }
void clearCache() { cache().clear(); }

}  // namespace ArtworkPalette

void ArtworkImage::setData(const std::optional<QByteArray>& data) {
  // Equal bytes are not decoded again, even when they gave no image the first time.
  if (data == data_ && (data_ || image_.isNull())) return;
  data_ = data;
  image_ = data ? QImage::fromData(*data) : QImage();
}

void ArtworkImage::paint(QPainter& p, const QRectF& rect, double cornerRadius) const {
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::SmoothPixmapTransform);
  p.setClipPath(continuousRoundedRect(rect, cornerRadius), Qt::IntersectClip);
  if (!image_.isNull()) {
    // Fill: scale so the shorter side covers the square, centre the rest.
    const double scale = std::max(rect.width() / image_.width(), rect.height() / image_.height());
    // An image of 300 by 200 in a square of 100 gets scale 0.5 and is drawn 150 by 100, reaching
    // 25 past the square on the left and right, where the clip cuts it off.
    const QSizeF drawn(image_.width() * scale, image_.height() * scale);
    const QRectF target(rect.center().x() - drawn.width() / 2, rect.center().y() - drawn.height() / 2,
                        drawn.width(), drawn.height());
    p.drawImage(target, image_);
  } else {
    p.fillRect(rect, Design::white(0.1));  // quaternary fill
    Symbols::Style style;
    style.color = Design::white(0.55);       // secondary
    style.pointSize = 0.4 * rect.width();
    Symbols::paint(p, rect, QStringLiteral("music.note"), style);
  }
  p.restore();
}

ArtworkView::ArtworkView(std::optional<QByteArray> data, double size, double cornerRadius, QWidget* parent)
    : QWidget(parent), artwork_(data), size_(size), cornerRadius_(cornerRadius) {
  setAttribute(Qt::WA_TranslucentBackground);
  setFixedSize(sizeHint());
}

void ArtworkView::setData(const std::optional<QByteArray>& data) {
  // Before the first paint drawn_ is still null, so even equal data goes on to ask for an update.
  if (data == artwork_.data() && !drawn_.isNull()) return;
  artwork_.setData(data);
  drawn_ = QImage();
  update();
}

// Rounded up, so that a size of 36.5 gets a widget of 37 and the tile's edge is not cut.
QSize ArtworkView::sizeHint() const { return QSize(int(std::ceil(size_)), int(std::ceil(size_))); }

void ArtworkView::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const qreal ratio = PaintCache::ratioFor(p, *this);
  // A new ratio, as on a move to another screen, needs the tile rendered again at that pixel
  // density; other paints just copy it.
  if (drawn_.isNull() || drawn_.devicePixelRatio() != ratio) {
    drawn_ = QImage(QSize(int(std::ceil(size_ * ratio)), int(std::ceil(size_ * ratio))),
                    QImage::Format_ARGB32_Premultiplied);
    drawn_.setDevicePixelRatio(ratio);
    drawn_.fill(Qt::transparent);
    QPainter tile(&drawn_);
    artwork_.paint(tile, QRectF(0, 0, size_, size_), cornerRadius_);
  }
  p.drawImage(QPointF(0, 0), drawn_);
}

namespace {

// One pass of a box blur of `radius` pixels over the alpha of a black image,
// along rows (or columns).
void boxBlurAlpha(QImage& image, int radius, bool rows) {
  const int w = image.width(), h = image.height();
  const int lines = rows ? h : w, length = rows ? w : h;
  std::vector<int> line(static_cast<std::size_t>(length));
  const int window = 2 * radius + 1;
  for (int l = 0; l < lines; ++l) {
    auto at = [&](int i) -> QRgb& {
      return rows ? reinterpret_cast<QRgb*>(image.scanLine(l))[i] : reinterpret_cast<QRgb*>(image.scanLine(i))[l];
    };
    // The line is copied first because the results overwrite the pixels that later windows still
    // need.
    for (int i = 0; i < length; ++i) line[std::size_t(i)] = qAlpha(at(i));
    int sum = 0;
    // The window starts centred on pixel 0, and pixels outside the line count as clear. With
    // radius 1, alphas 0, 255, 0 start with a sum of 255 and become 85, 85, 85.
    for (int i = -radius; i <= radius; ++i) sum += (i >= 0 && i < length) ? line[std::size_t(i)] : 0;
    for (int i = 0; i < length; ++i) {
      at(i) = qRgba(0, 0, 0, sum / window);
      const int out = i - radius, in = i + radius + 1;
      // Sliding the window by one pixel drops one value and adds one, so the cost per pixel does
      // not grow with the radius.
      if (out >= 0) sum -= line[std::size_t(out)];
      if (in < length) sum += line[std::size_t(in)];
    }
  }
}

}  // namespace

// The image is larger than the tile by a margin of three times the blur on each side, so it has to
// be drawn that far up and to the left of the tile. For size 40, blur 4 and ratio 2 the margin is
// 12, the side 64, or 128 pixels, and the box radius 4 pixels; three passes spread the edge by at
// most 12 pixels, within the margin's 24.
QImage tileShadow(double size, double cornerRadius, double blur, double opacity, qreal ratio) {
  static QCache<QString, QImage> shadows(16);
  const QString key = QStringLiteral("%1/%2/%3/%4/%5").arg(size).arg(cornerRadius).arg(blur).arg(opacity).arg(ratio);
  if (const QImage* found = shadows.object(key)) return *found;
  const double margin = blur * 3;
  QImage image(QSize(int(std::ceil((size + 2 * margin) * ratio)), int(std::ceil((size + 2 * margin) * ratio))),
               QImage::Format_ARGB32_Premultiplied);
  image.setDevicePixelRatio(ratio);
  image.fill(Qt::transparent);
  {
    // The block ends the painter before the blur writes to the pixels directly.
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillPath(continuousRoundedRect(QRectF(margin, margin, size, size), cornerRadius), QColor(0, 0, 0));
  }
  // Three box passes each way come close to a Gaussian of that spread.
  const int radius = std::max(1, int(std::lround(blur * ratio / 2)));
  for (int pass = 0; pass < 3; ++pass) {
    boxBlurAlpha(image, radius, true);
    boxBlurAlpha(image, radius, false);
  }
  for (int y = 0; y < image.height(); ++y) {
    auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
    // Opacity comes last, so the blur's whole-number divisions work on the full alpha range and
    // lose less to rounding.
    for (int x = 0; x < image.width(); ++x) row[x] = qRgba(0, 0, 0, int(std::lround(qAlpha(row[x]) * opacity)));
  }
  shadows.insert(key, new QImage(image));
  return image;
}

}  // namespace zazur
