/*
 * Describes glass surfaces and paints them with QPainter. A shared GlassStyle is turned into a
 * GlassConfiguration by make, and paintGlassSurface draws that configuration, normally by copying
 * a fill from a process-wide cache guarded by a mutex. GlassHostView wraps this painting in a
 * widget and repaints when its configuration changes. GlassMorph supplies animated geometry, while
 * the border and the black cap are separate painting steps that the caller places itself.
 */
#include "Zazur/notch/design/Glass.h"

#include "Zazur/notch/design/Design.h"

#include <QLinearGradient>
#include <QPainter>
#include <QCache>
#include <QImage>

#include <cmath>
#include <mutex>

namespace zazur {

// Keeps the struct's defaults and adds only a border gradient, running from top to bottom. The
// style is built on first use and shared by reference afterwards.
const GlassStyle& GlassStyle::edgeHUD() {
  static const GlassStyle style = [] {
    GlassStyle s;
    s.borderColors = {Design::white(0.36), Design::white(0.12), Design::white(0.28)};
    return s;
  }();
  return style;
}

// Differs from edgeHUD in the first border colour alone: it is transparent, so the rim fades out
// towards the top edge.
const GlassStyle& GlassStyle::notchPill() {
  static const GlassStyle style = [] {
    GlassStyle s = edgeHUD();
    s.borderColors = {QColor(Qt::transparent), Design::white(0.12), Design::white(0.28)};
    return s;
  }();
  return style;
}

const GlassStyle& GlassStyle::lockPill() {
  static const GlassStyle style = [] {
    GlassStyle s;
    s.aberration = 3;
    s.refraction = 1.4;
    s.shadowOpacity = 0.25;
    s.rimAmount = 0.7;
    s.rimThickness = 1.0;
    s.borderWidth = 0.6;
    // Both stops are equal, so the border has one even colour whatever the gradient's direction.
    s.borderColors = {Design::white(0.28), Design::white(0.28)};
    s.borderStart = {0, 0};
    s.borderEnd = {1, 1};
    return s;
  }();
  return style;
}

const GlassStyle& GlassStyle::lockIsland() {
  static const GlassStyle style = [] {
    GlassStyle s = lockPill();
    s.shadowOpacity = 0.35;
    // With this opaque tint and the default faceTint of 0, glassFace gives a black face at level
    // 0.35.
    s.tintColor = QColor(Qt::black);
    return s;
  }();
  return style;
}

// Copies the fields that describe the surface; the border fields stay behind because
// paintGlassBorder takes the style itself. A new surface field in GlassStyle has to be copied here
// to have an effect.
GlassConfiguration GlassConfiguration::make(const GlassStyle& s, double cornerRadius, bool squareTop,
                                            std::optional<QSizeF> elementSize) {
  GlassConfiguration c;
  c.cornerRadius = cornerRadius;
  c.squareTop = squareTop;
  c.aberration = s.aberration;
  c.aberrationHeight = s.aberrationHeight;
  c.saturation = s.saturation;
  c.refraction = s.refraction;
  c.refractionReach = s.refractionReach;
  c.shadowOpacity = s.shadowOpacity;
  c.rimAmount = s.rimAmount;
  c.rimThickness = s.rimThickness;
  c.rimAngle = s.rimAngle;
  c.frost = s.frost;
  c.faceTint = s.faceTint;
  c.tintColor = s.tintColor;
  c.elementSize = elementSize;
  return c;
}

QRectF glassElementRect(const QSizeF& bounds, const std::optional<QSizeF>& elementSize) {
  if (!elementSize) return QRectF(QPointF(0, 0), bounds);
  // A 120 wide element in 200 wide bounds starts at x = 40. An element wider than the bounds gets
  // a negative x and sticks out equally on both sides.
  return QRectF((bounds.width() - elementSize->width()) * 0.5, 0, elementSize->width(), elementSize->height());
}

int glassCornerMask(bool squareTop) { return squareTop ? 3 : 15; }

GlassFace glassFace(const GlassConfiguration& c) {
  if (c.tintColor) {
    // The tint's own alpha sets a floor for the level and is then replaced by it: a
    // half-transparent tint with faceTint 0.1 gives max(0.1, 0.175) = 0.175.
    const double level = std::max(c.faceTint, 0.35 * c.tintColor->alphaF());
    QColor fill = *c.tintColor;
    fill.setAlphaF(float(level));
    return {level, fill};
  }
  QColor fill(Qt::white);
  fill.setAlphaF(float(c.faceTint));
  return {c.faceTint, fill};
}

std::pair<double, double> rimAngles(const GlassConfiguration& c) {
  return {c.rimAngle, c.rimAngle - std::numbers::pi};
}

QVariantMap glassFilterInputs(const GlassConfiguration& c) {
  QVariantMap m;
  // Shadow
  m[QStringLiteral("inputSourceSublayerName")] = QStringLiteral("@0");
  m[QStringLiteral("inputShadowOffset")] = QPointF(0, 8);
  m[QStringLiteral("inputShadowAmount")] = 31.25;
  m[QStringLiteral("inputShadowHeight")] = 20;
  m[QStringLiteral("inputShadowDistanceOffset")] = 0;
  m[QStringLiteral("inputShadowBlurRadius")] = 40;
  m[QStringLiteral("inputShadowRadius")] = 24;
  m[QStringLiteral("inputShadowColorMatrixBlack")] = 0;
  m[QStringLiteral("inputShadowColorMatrixWhite")] = 0.5;
  m[QStringLiteral("inputShadowColorMatrixSaturation")] = 1;
  m[QStringLiteral("inputShadowOpacity")] = c.shadowOpacity;
  m[QStringLiteral("inputShadowVibrancyContribution")] = 0.01;
  // Blur and refraction
  m[QStringLiteral("inputBlurRadius")] = c.frost;
  const int distances[] = {-25, -1, 0, 0, 10};
  for (int i = 0; i < 5; ++i) {
    m[QStringLiteral("inputBlurDistance%1").arg(i)] = distances[i];
    m[QStringLiteral("inputBlurOpacity%1").arg(i)] = 1;
  }
  // Amounts scale with refraction, heights also with the reach. For 1.6 and 1.2 the inner pair is
  // -44.8 and 38.4, the outer pair 12.8 and 12.
  m[QStringLiteral("inputInnerRefractionAmount")] = -28 * c.refraction;
  m[QStringLiteral("inputInnerRefractionHeight")] = 20 * c.refraction * c.refractionReach;
  m[QStringLiteral("inputOuterRefractionAmount")] = 8 * c.refraction;
  m[QStringLiteral("inputOuterRefractionHeight")] = 6.25 * c.refraction * c.refractionReach;
  m[QStringLiteral("inputRefractionDistance0")] = -1;
  m[QStringLiteral("inputRefractionDistance1")] = -0.5;
  m[QStringLiteral("inputRefractionOpacity")] = 1;
  // Face and aberration
  const GlassFace face = glassFace(c);
  m[QStringLiteral("inputAberrationAmount")] = c.aberration;
  m[QStringLiteral("inputAberrationHeight")] = c.aberrationHeight;
  m[QStringLiteral("inputAberrationOffset")] = 0;
  m[QStringLiteral("inputAberrationAngle")] = 0;
  m[QStringLiteral("inputFaceOpacity")] = 1;
  m[QStringLiteral("inputFaceColorMatrixBlack")] = face.level * 0.5;
  m[QStringLiteral("inputFaceColorMatrixWhite")] = 1;
  m[QStringLiteral("inputFaceColorMatrixSaturation")] = c.saturation;
  m[QStringLiteral("inputFaceColorMatrixFillColor")] = face.fill;
  // Bleed and SDR
  for (const char* key : {"inputBleedAmount", "inputBleedHeight", "inputBleedBlurRadius", "inputBleedOpacity"})
    m[QString::fromLatin1(key)] = 0;
  m[QStringLiteral("inputBleedDistance0")] = 1;
  m[QStringLiteral("inputBleedDistance1")] = 20;
  m[QStringLiteral("inputBleedColorMatrixBlack")] = 0;
  m[QStringLiteral("inputBleedColorMatrixWhite")] = 0.5;
  m[QStringLiteral("inputBleedColorMatrixSaturation")] = 1;
  m[QStringLiteral("inputBleedDarkenBlend")] = 0;
  m[QStringLiteral("inputSDRHoldingToneEnabled")] = 1;
  m[QStringLiteral("inputMaxHeadroom")] = 9999;
  m[QStringLiteral("inputSDRGradientDistance0")] = -1;
  m[QStringLiteral("inputSDRGradientDistance1")] = -0.5;
  m[QStringLiteral("inputSDRShadowOpacity")] = 0.12;
  return m;
}

namespace {

// The fill, face and sheen of one surface, in `p`'s coordinates.
void paintGlassFill(QPainter& p, const QRectF& element, const GlassConfiguration& c) {
  const QPainterPath shape =
      continuousRoundedRect(element, c.cornerRadius, c.squareTop ? Corners::bottom : Corners::all);
  p.setRenderHint(QPainter::Antialiasing);
  // The HUD material: a dark, slightly translucent face that lets a little
  // of what lies behind through, lit from the rim's side.
  p.fillPath(shape, QColor(22, 22, 26, 214));
  const GlassFace face = glassFace(c);
  // Level 0 is the default for an untinted style, and the extra fill is then skipped.
  if (face.level > 0) p.fillPath(shape, face.fill);
  const auto [a1, a2] = rimAngles(c);
  Q_UNUSED(a2);
  // The rim light comes from the side the first highlight faces (π/2: the
  // top); y grows downward on screen.
  const QPointF dir(std::cos(a1), -std::sin(a1));
  const QPointF mid = element.center();
  // Half the longer side, so the gradient line spans the shape in either direction. A 200 by 40
  // pill lit from the top gets a 200 long line and shows only its stretch from 0.4 to 0.6.
  const double reach = std::max(element.width(), element.height()) / 2;
  QLinearGradient sheen(mid + dir * reach, mid - dir * reach);
  sheen.setColorAt(0, Design::white(0.10 * c.rimAmount));
  sheen.setColorAt(0.35, Design::white(0.02));
  sheen.setColorAt(0.7, Design::white(0.0));
  sheen.setColorAt(1, Design::white(0.05 * c.rimAmount));
  p.fillPath(shape, sheen);
}

// Quarter device pixels: close enough that a cached fill looks the same.
double quarter(double v) { return std::round(v * 4) / 4; }

// The fill of a size, style, ratio and sub-pixel offset, drawn once (any
// thread may paint glass: images, not pixmaps, behind a lock).
QImage cachedGlassFill(const QSizeF& size, QPointF offset, const GlassConfiguration& c, qreal ratio) {
  // The key must hold everything paintGlassFill reads, or two different fills would share one
  // image. Aberration, refraction and shadow are left out because the fill does not use them.
  const QString key =
      QStringLiteral("glass/%1x%2+%3+%4@%5/%6/%7/%8/%9/%10/%11")
          .arg(size.width())
          .arg(size.height())
          .arg(offset.x())
          .arg(offset.y())
          .arg(ratio)
          .arg(c.cornerRadius)
          .arg(c.squareTop)
          .arg(c.faceTint)
          .arg(c.tintColor ? c.tintColor->rgba() : 0u)
          .arg(c.rimAmount)
          .arg(QStringLiteral("%1/%2/%3").arg(c.rimAngle).arg(c.frost).arg(c.saturation));
  // The lock covers lookup and insertion but not the painting between them, so a slow fill does
  // not block other threads. Two threads may paint the same key at once; the later insertion
  // replaces the earlier one.
  static std::mutex mutex;
  static QCache<QString, QImage> cache(24 * 1024);  // KiB
  {
    std::lock_guard lock(mutex);
    // Returned by value under the lock: the copy shares the pixels and stays valid if the cache
    // later evicts its entry.
    if (const QImage* found = cache.object(key)) return *found;
  }
  // The extra pixel leaves room for antialiased edges. At ratio 2, a width of 100 with offset 0.25
  // needs 200.5 pixels, rounded up to 201, plus 1.
  const QSize device(int(std::ceil((offset.x() + size.width()) * ratio)) + 1,
                     int(std::ceil((offset.y() + size.height()) * ratio)) + 1);
  QImage image(device, QImage::Format_ARGB32_Premultiplied);
  image.setDevicePixelRatio(ratio);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  paintGlassFill(painter, QRectF(offset, size), c);
  painter.end();
  std::lock_guard lock(mutex);
  // The cache owns the new object and deletes it at once if its cost exceeds the whole budget, so
  // the local image is what gets returned. The added 1 keeps images under 1 KiB from costing
  // nothing.
  cache.insert(key, new QImage(image), int(image.sizeInBytes() / 1024) + 1);
  return image;
}

}  // namespace

void paintGlassSurface(QPainter& p, const QRectF& bounds, const GlassConfiguration& c, double opacity) {
  if (opacity <= 0 || bounds.isEmpty()) return;
  QRectF element = glassElementRect(bounds.size(), c.elementSize).translated(bounds.topLeft());
  p.save();
  // Opacity multiplies what the painter already has and is not part of the cache key, so a fade
  // reuses one image.
  p.setOpacity(p.opacity() * opacity);
  // Drawn once per size and style where the painter only scales (by the
  // pixel ratio) and moves; a frame then copies it pixel for pixel.
  const QTransform transform = p.deviceTransform();
  const qreal ratio = transform.m11();
  // Rotation, shear, mirroring and uneven scales take the direct path, since a cached image could
  // not be copied pixel for pixel there.
  if (transform.type() <= QTransform::TxScale && ratio > 0 && qFuzzyCompare(transform.m22(), ratio) &&
      !element.isEmpty()) {
    // Splits the position into a whole device pixel and a remainder that is drawn into the image.
    // At ratio 2, a left edge at 10.2 is device 20.4: whole 20, remainder rounded to 0.5, offset
    // 0.25. Rounding position and size to quarters lets a moving surface reuse a few images.
    const QPointF device = transform.map(element.topLeft());
    const QPointF whole(std::floor(device.x()), std::floor(device.y()));
    const QPointF offset(quarter(device.x() - whole.x()) / ratio, quarter(device.y() - whole.y()) / ratio);
    const QSizeF size(quarter(element.width() * ratio) / ratio, quarter(element.height() * ratio) / ratio);
    // Mapping back through the inverse makes the painter's own transform land the image exactly on
    // the whole pixel.
    p.drawImage(transform.inverted().map(whole), cachedGlassFill(size, offset, c, ratio));
  } else {
    paintGlassFill(p, element, c);
  }
  p.restore();
}

GlassHostView::GlassHostView(const GlassConfiguration& configuration, QWidget* parent)
    : QWidget(parent), config_(configuration) {
  setAttribute(Qt::WA_TranslucentBackground);
  // Mouse events pass through to what lies beneath the glass.
  setAttribute(Qt::WA_TransparentForMouseEvents);
}

bool GlassHostView::updateConfiguration(const GlassConfiguration& configuration) {
  // The comparison covers all fields, including those the painting does not read.
  if (configuration == config_) return false;
  config_ = configuration;
  update();
  return true;
}

void GlassHostView::paintEvent(QPaintEvent*) {
  QPainter p(this);
  paintGlassSurface(p, rect(), config_);
}

GlassMorph::GlassMorph(QSizeF size, double cornerRadius)
    : width_(size.width()), height_(size.height()), radius_(cornerRadius) {}

// Compares with the target, not the current value, so repeating a call on each frame does not
// restart a running animation. Width, height and radius are checked separately; a new motion with
// an unchanged target is ignored.
void GlassMorph::setTarget(QSizeF size, double cornerRadius, const Motion& motion, double now) {
  if (width_.target() != size.width()) width_.animateTo(size.width(), motion, now);
  if (height_.target() != size.height()) height_.animateTo(size.height(), motion, now);
  if (radius_.target() != cornerRadius) radius_.animateTo(cornerRadius, motion, now);
}

void GlassMorph::jumpTo(QSizeF size, double cornerRadius) {
  width_.jumpTo(size.width());
  height_.jumpTo(size.height());
  radius_.jumpTo(cornerRadius);
}

// A spring damped below 1 can swing past its target, so a collapse towards 0 could briefly go
// negative; the clamps prevent that.
GlassMorph::Frame GlassMorph::frame(double now) const {
  return {QSizeF(std::max(0.0, width_.value(now)), std::max(0.0, height_.value(now))),
          std::max(0.0, radius_.value(now))};
}

bool GlassMorph::isAnimating(double now) const {
  return width_.isAnimating(now) || height_.isAnimating(now) || radius_.isAnimating(now);
}

QGradientStops NotchBlackCap::stops() {
  return {{0.0, Design::black()}, {0.78, Design::black()}, {0.9, Design::black(0.65)}, {1.0, Design::black(0)}};
}

void NotchBlackCap::paint(QPainter& p, const QRectF& rect) {
  if (rect.isEmpty()) return;
  // For a 40 high rect the black is solid down to 31.2, at 65% at 36 and gone at 40.
  QLinearGradient g(rect.topLeft(), rect.bottomLeft());
  g.setStops(stops());
  p.fillRect(rect, g);
}

void paintGlassBorder(QPainter& p, const QRectF& rect, double cornerRadius, Corners corners, const GlassStyle& style,
                      double opacity) {
  if (style.borderWidth <= 0 || opacity <= 0 || style.borderColors.isEmpty()) return;
  // The pen is centred on its path, so insetting by half the width keeps the stroke inside rect.
  // The radius shrinks equally to keep the outer curve: width 0.9 and radius 20 give 19.55.
  const double half = style.borderWidth / 2;
  const QRectF inset = rect.adjusted(half, half, -half, -half);
  const QPainterPath shape = continuousRoundedRect(inset, std::max(0.0, cornerRadius - half), corners);
  auto at = [&](QPointF unit) { return QPointF(rect.left() + unit.x() * rect.width(), rect.top() + unit.y() * rect.height()); };
  QLinearGradient g(at(style.borderStart), at(style.borderEnd));
  const int n = int(style.borderColors.size());
  // Colours are spread evenly, three of them at 0, 0.5 and 1. A single colour goes to 0, which
  // avoids dividing by zero.
  for (int i = 0; i < n; ++i) g.setColorAt(n == 1 ? 0.0 : double(i) / (n - 1), style.borderColors[i]);
  QPen pen(QBrush(g), style.borderWidth);
  pen.setMiterLimit(10);
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  p.setOpacity(p.opacity() * opacity);
  p.setPen(pen);
  p.setBrush(Qt::NoBrush);
  p.drawPath(shape);
  p.restore();
}

}  // namespace zazur
