/*
 * Turns the brand's drawing commands into painter paths, scales them evenly into a given frame and
 * fills them with a gradient or a single colour. The two design paths are built on first use and
 * then shared; fitted maps a copy into place for each drawing. paintMark first narrows its frame
 * to the mark's proportions, so that path and gradient cover the same box. The widgets repaint
 * through paintMark and paintLockup, while the menu-bar icon has its own engine that draws the
 * path at the requested size.
 */
#include "Zazur/notch/design/Brand.h"

#include <QIconEngine>
#include <QPainter>

#include <cmath>

namespace zazur::Brand {

// Visits each command in order, since a line or curve continues from the point the previous one
// reached. The last branch takes whatever is not a move, line or curve, so a new command type
// would close the subpath unless it gets its own branch.
QPainterPath pathOf(const std::vector<BrandPath::Command>& commands) {
  QPainterPath path;
  for (const auto& command : commands) {
    std::visit(
        [&path](const auto& c) {
          using T = std::decay_t<decltype(c)>;
          if constexpr (std::is_same_v<T, BrandPath::Move>) path.moveTo(c.x, c.y);
          else if constexpr (std::is_same_v<T, BrandPath::Line>) path.lineTo(c.x, c.y);
          else if constexpr (std::is_same_v<T, BrandPath::Curve>) path.cubicTo(c.c1x, c.c1y, c.c2x, c.c2y, c.x, c.y);
          else path.closeSubpath();
        },
        command);
  }
  // Qt's default odd-even rule would punch holes where subpaths running the same way overlap; the
  // winding rule fills them.
  path.setFillRule(Qt::WindingFill);
  return path;
}

const QPainterPath& markPath() {
  static const QPainterPath path = pathOf(BrandPath::mark());
  return path;
}

const QPainterPath& wordmarkPath() {
  static const QPainterPath path = pathOf(BrandPath::wordmark());
  return path;
}

double fitScale(const QRectF& rect, BrandPath::Size size) {
  // The smaller ratio wins so neither side overflows: a 20 by 10 design in a 100 by 100 rectangle
  // gets min(10, 5) = 5. Both design sides must be non-zero.
  return std::min(rect.height() / size.height, rect.width() / size.width);
}

QPainterPath fitted(const QPainterPath& path, const QRectF& rect, BrandPath::Size size) {
  const double k = fitScale(rect, size);
  QTransform t;
  // QTransform applies the latest operation to the points first, so they are scaled and then
  // moved, and the offset stays in target units. For that 20 by 10 design at scale 5 in a
  // rectangle at the origin, the offset is (0, 25).
  t.translate(rect.center().x() - size.width * k * 0.5, rect.center().y() - size.height * k * 0.5);
  t.scale(k, k);
  return t.map(path);
}

QRectF aspectFit(const QRectF& rect, double aspectRatio) {
  double w = rect.width();
  double h = w / aspectRatio;
  // Starts from the full width and falls back to the full height when that is too tall: ratio 2 in
  // 100 by 40 gives height 50, so the result becomes 80 by 40, with 10 free on either side.
  if (h > rect.height()) {
    h = rect.height();
    w = h * aspectRatio;
  }
  return {rect.center().x() - w / 2, rect.center().y() - h / 2, w, h};
}

// Reads red, green and blue from the low 24 bits, highest byte first; higher bits are ignored and
// the colour is opaque. 0xFF0000 gives pure red.
QColor colorOf(std::uint32_t hex) {
  return QColor::fromRgbF(float((hex >> 16) & 0xFF) / 255.f, float((hex >> 8) & 0xFF) / 255.f,
                          float(hex & 0xFF) / 255.f, 1.f);
}

QLinearGradient markGradient(const QRectF& frame) {
  // Divides by the mark's design size, so a point at half the design width lands at half the
  // frame's width. The result is in painter coordinates and is valid for this frame only.
  const auto unit = [&frame](BrandPath::Point p) {
    return QPointF(frame.left() + p.x / BrandPath::markSize.width * frame.width(),
                   frame.top() + p.y / BrandPath::markSize.height * frame.height());
  };
  QLinearGradient g(unit(BrandPath::markGradientStart), unit(BrandPath::markGradientEnd));
  for (const auto& stop : BrandPath::markGradient()) g.setColorAt(stop.location, colorOf(stop.hex));
  return g;
}

void paintMark(QPainter& p, const QRectF& frame, std::optional<QColor> tint) {
  // The gradient must use this box and not the raw frame, or its colours would stretch over the
  // empty margins around the mark.
  const QRectF box = aspectFit(frame, markAspectRatio);
  const QPainterPath path = fitted(markPath(), box, BrandPath::markSize);
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  if (tint) p.setBrush(*tint);
  else p.setBrush(markGradient(box));
  p.drawPath(path);
  p.restore();
}

LockupLayout lockupLayout(const QRectF& frame) {
  const QRectF box = aspectFit(frame, lockupAspectRatio);
  // One scale taken from the width serves both axes, because the box already has the lockup's
  // proportions.
  const double k = box.width() / BrandPath::lockupSize.width;
  return {QRectF(box.left(), box.top(), BrandPath::markSize.width * k, BrandPath::markSize.height * k),
          QRectF(box.left() + BrandPath::wordmarkOffset.x * k, box.top() + BrandPath::wordmarkOffset.y * k,
                 BrandPath::wordmarkSize.width * k, BrandPath::wordmarkSize.height * k)};
}

void paintLockup(QPainter& p, const QRectF& frame, const QColor& textColor, std::optional<QColor> markTint) {
  const LockupLayout layout = lockupLayout(frame);
  paintMark(p, layout.mark, markTint);
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(textColor);
  p.drawPath(fitted(wordmarkPath(), layout.wordmark, BrandPath::wordmarkSize));
  p.restore();
}

QSize menuBarImageSize(int height) {
  return {int(std::lround(markAspectRatio * height)), height};
}

namespace {

// Draws the mark in black into whatever rectangle it is asked for.
class MarkIconEngine final : public QIconEngine {
 public:
  explicit MarkIconEngine(QSize size) : size_(size) {}
  void paint(QPainter* painter, const QRect& rect, QIcon::Mode, QIcon::State) override {
    if (!painter) return;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(Qt::NoPen);
    painter->setBrush(Qt::black);
    // Needs no aspectFit beforehand, since fitted scales evenly and centres within any rectangle.
    painter->drawPath(fitted(markPath(), QRectF(rect), BrandPath::markSize));
    painter->restore();
  }
  QSize actualSize(const QSize& size, QIcon::Mode, QIcon::State) override {
    // An invalid request gets the natural size; otherwise the answer is the largest size of the
    // same proportions that fits.
    if (!size.isValid()) return size_;
    return size_.scaled(size, Qt::KeepAspectRatio);
  }
  QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
    QPixmap pm(size);
    // A new pixmap's contents are undefined, so it is cleared before the mark is drawn over it.
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    paint(&p, QRect(QPoint(0, 0), size), mode, state);
    return pm;
  }
  QIconEngine* clone() const override { return new MarkIconEngine(size_); }
  QString key() const override { return QStringLiteral("ZazurMark"); }

 private:
  QSize size_;
};

}  // namespace

QIcon menuBarImage(int height) {
  // The icon takes ownership of the engine.
  QIcon icon(new MarkIconEngine(menuBarImageSize(height)));
  // As a mask only the shape's coverage counts, so the black fill is a placeholder for the
  // platform's tint.
  icon.setIsMask(true);
  return icon;
}

}  // namespace zazur::Brand

namespace zazur {

ZazurMark::ZazurMark(std::optional<QColor> tint, QWidget* parent) : QWidget(parent), tint_(tint) {
  setAccessibleName(QStringLiteral("Zazur"));
  setAttribute(Qt::WA_TranslucentBackground);
}

void ZazurMark::setTint(std::optional<QColor> tint) {
  tint_ = tint;
  update();
}

// Divides because the ratio is width over height; at the returned height the mark fills the width,
// up to rounding.
int ZazurMark::heightForWidth(int w) const { return int(std::lround(w / Brand::markAspectRatio)); }

void ZazurMark::paintEvent(QPaintEvent*) {
  QPainter p(this);
  Brand::paintMark(p, QRectF(rect()), tint_);
}

ZazurLockup::ZazurLockup(QColor textColor, std::optional<QColor> markTint, QWidget* parent)
    : QWidget(parent), textColor_(textColor), markTint_(markTint) {
  setAccessibleName(QStringLiteral("Zazur"));
  setAttribute(Qt::WA_TranslucentBackground);
}

int ZazurLockup::heightForWidth(int w) const { return int(std::lround(w / Brand::lockupAspectRatio)); }

void ZazurLockup::paintEvent(QPaintEvent*) {
  QPainter p(this);
  Brand::paintLockup(p, QRectF(rect()), textColor_, markTint_);
}

}  // namespace zazur
