#include "Zazur/portal/ToonCanvas.h"

#include "Zazur/notch/design/Shapes.h"
#include "core/portal/Toon.h"

#include <QHash>
#include <QLinearGradient>
#include <QMutex>
#include <QPaintEngine>
#include <QRecursiveMutex>
#include <QStringList>

#include <algorithm>
#include <atomic>
#include <vector>
#include <cmath>

namespace zazur::ToonCanvas {

QColor color(std::uint32_t c, double alpha) {
  return QColor::fromRgbF(float(((c >> 16) & 0xFF) / 255.0), float(((c >> 8) & 0xFF) / 255.0),
                          float((c & 0xFF) / 255.0), float(std::clamp(alpha, 0.0, 1.0)));
}

QColor rgb(int r, int g, int b, double alpha) {
  return QColor::fromRgbF(float(r / 255.0), float(g / 255.0), float(b / 255.0), float(std::clamp(alpha, 0.0, 1.0)));
}

bool beginFrame(QPainter& painter, QSizeF canvas, const PortalStageInput& input) {
  const double W = input.screen.width(), H = input.screen.height();
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  painter.scale(canvas.width() / std::max(W, 1.0), canvas.height() / std::max(H, 1.0));
  const double top = ToonSafeArea::top(input.screen, input.topInset);
  const double bottom = ToonSafeArea::bottom(input.screen, input.bottomInset);
  const double height = bottom - top - 1;
  if (!(height > 0)) {
    painter.setClipRect(QRectF(0, 0, 0, 0));
    return false;
  }
  painter.setClipRect(QRectF(-W, top, 3 * W, height), Qt::IntersectClip);
  return true;
}

bool touches(const QPainter& painter, const QRectF& rect) {
  if (!painter.hasClipping()) return true;
  // A pixel around for the antialiased edge.
  const double pad = 1 / std::max(pixelsPerPoint(painter), 1e-6);
  return painter.clipBoundingRect().intersects(rect.adjusted(-pad, -pad, pad, pad));
}

QRectF boundsOf(std::initializer_list<QPointF> points) {
  if (points.size() == 0) return {};
  double x0 = points.begin()->x(), x1 = x0, y0 = points.begin()->y(), y1 = y0;
  for (const QPointF& p : points) {
    x0 = std::min(x0, p.x());
    x1 = std::max(x1, p.x());
    y0 = std::min(y0, p.y());
    y1 = std::max(y1, p.y());
  }
  return QRectF(QPointF(x0, y0), QPointF(x1, y1));
}

void disc(QPainter& painter, QPointF center, double radius, const QBrush& fill) {
  if (!(radius > 0) || !touches(painter, QRectF(center.x() - radius, center.y() - radius, 2 * radius, 2 * radius))) return;
  painter.setPen(Qt::NoPen);
  painter.setBrush(fill);
  painter.drawEllipse(center, radius, radius);
}

void drawAspectFill(QPainter& painter, const QImage& image, const QRectF& rect) {
  const double a = double(image.width()) / std::max(image.height(), 1);
  QRectF target;
  if (a > rect.width() / rect.height()) {
    const double w = rect.height() * a;
    target = QRectF(rect.center().x() - w / 2, rect.top(), w, rect.height());
  } else {
    const double h = rect.width() / a;
    target = QRectF(rect.left(), rect.center().y() - h / 2, rect.width(), h);
  }
  painter.drawImage(target, image);
}

namespace {

// Three box blurs of the alpha channel, close to a gaussian of the radius.
void blurAlpha(QImage& image, int box) {
  if (box < 1) return;
  const int w = image.width(), h = image.height();
  uchar* const bits = image.bits();
  const qsizetype stride = image.bytesPerLine();
  std::vector<int> line(std::size_t(std::max(w, h)));
  auto pass = [&](bool horizontal) {
    const int n = horizontal ? w : h, m = horizontal ? h : w;
    for (int j = 0; j < m; ++j) {
      // Pixel i of row or column j, read and written in place.
      const auto at = [&](int i) -> QRgb& {
        return horizontal ? reinterpret_cast<QRgb*>(bits + stride * j)[i] : reinterpret_cast<QRgb*>(bits + stride * i)[j];
      };
      for (int i = 0; i < n; ++i) line[std::size_t(i)] = qAlpha(at(i));
      int sum = 0;
      for (int i = -box; i <= box; ++i) sum += (i >= 0 && i < n) ? line[std::size_t(i)] : 0;
      for (int i = 0; i < n; ++i) {
        const int a = sum / (2 * box + 1);
        at(i) = qRgba(0, 0, 0, a);
        const int out = i - box, in = i + box + 1;
        if (out >= 0) sum -= line[std::size_t(out)];
        if (in < n) sum += line[std::size_t(in)];
      }
    }
  };
  for (int k = 0; k < 3; ++k) {
    pass(true);
    pass(false);
  }
}

// Soft shadows of card shapes, made once per shape and blur radius and drawn
// with the painter's transform (cards keep their shape through a flight).
struct ShadowImage {
  QImage image;  // black with the blurred alpha, 2 pixels a point
  QPointF origin;  // where its top-left corner lies in the path's coordinates
};

// Frames are drawn in bands on several threads at once: the cache is shared
// behind a lock and hands out copies (the image itself is shared, not copied).
ShadowImage shadowOf(const QPainterPath& path, double radius) {
  constexpr double pixelsPerPoint = 2;
  const QRectF bounds = path.boundingRect();
  const QString key = QStringLiteral("%1x%2/%3/%4/%5")
                          .arg(bounds.width(), 0, 'f', 2)
                          .arg(bounds.height(), 0, 'f', 2)
                          .arg(radius, 0, 'f', 2)
                          .arg(path.elementCount())
                          .arg(path.elementCount() > 1 ? path.elementAt(1).x - bounds.left() : 0, 0, 'f', 2);
  static QHash<QString, ShadowImage> cache;
  static QMutex lock;
  // Made under the lock: the bands drawing the same card on other threads
  // wait for this one instead of blurring it again.
  const QMutexLocker locked(&lock);
  if (auto it = cache.constFind(key); it != cache.constEnd()) return *it;
  const double pad = 1.5 * radius;
  const QRectF area = bounds.adjusted(-pad, -pad, pad, pad);
  ShadowImage shadow;
  shadow.origin = area.topLeft();
  shadow.image = QImage((area.size() * pixelsPerPoint).toSize().expandedTo(QSize(1, 1)), QImage::Format_ARGB32_Premultiplied);
  shadow.image.fill(Qt::transparent);
  {
    QPainter p(&shadow.image);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(pixelsPerPoint, pixelsPerPoint);
    p.translate(-area.topLeft());
    p.fillPath(path, Qt::black);
  }
  blurAlpha(shadow.image, int(std::lround(radius * pixelsPerPoint / 3)));
  if (cache.size() > 64) cache.clear();
  return *cache.insert(key, shadow);
}

}  // namespace

void fillWithShadow(QPainter& painter, const QPainterPath& path, const QBrush& fill, const QColor& shadow,
                    double radius, QPointF offset) {
  const ShadowImage soft = shadowOf(path, radius);
  painter.save();
  painter.setOpacity(painter.opacity() * shadow.alphaF());
  painter.drawImage(QRectF(soft.origin + offset, QSizeF(soft.image.size()) / 2), soft.image);
  painter.restore();
  painter.fillPath(path, fill);
}

void drawHeroCard(QPainter& painter, const PortalCardPlacement& placement, const QImage* photo, double fade,
                  double angle) {
  const double opacity = placement.opacity * fade;
  if (!(placement.scale > 0.02) || !(opacity > 0.01)) return;
  painter.save();
  painter.setOpacity(painter.opacity() * opacity);
  painter.translate(placement.center);
  painter.rotate(angle * 180 / M_PI);
  painter.scale(placement.scale, placement.scale);
  const double w = placement.size.width(), h = placement.size.height();
  const QRectF outer(-w / 2, -h / 2, w, h);
  // With its shadow, blurred over 24 points and dropped 8.
  if (!touches(painter, outer.adjusted(-24, -24, 24, 32))) {
    painter.restore();
    return;
  }
  const double r = std::min(0.09 * h, 18.0);
  fillWithShadow(painter, continuousRoundedRect(outer, r), rgb(245, 245, 247), QColor(0, 0, 0, 102), 16,
                 QPointF(0, 8));
  const QRectF inner = outer.adjusted(4, 4, -4, -4);
  const QPainterPath innerShape = continuousRoundedRect(inner, std::max(r - 4, 2.0));
  painter.setClipPath(innerShape, Qt::IntersectClip);
  if (photo && !photo->isNull())
    drawAspectFill(painter, *photo, inner);
  else
    painter.fillPath(innerShape, QColor::fromRgbF(0.3f, 0.3f, 0.3f));
  painter.restore();
}

void drawFlyingCard(QPainter& painter, QPointF center, double angle, double scale, double opacity, const QImage* photo,
                    double aspect, double tint) {
  const double w = PortalCardPath::cardWidth(aspect);
  const QRectF rect(-w / 2, -75, w, 150);
  const QPainterPath shape = continuousRoundedRect(rect, 13.5);
  painter.save();
  painter.setOpacity(painter.opacity() * opacity);
  painter.translate(center);
  painter.rotate(angle * 180 / M_PI);
  painter.scale(scale, scale);
  if (!touches(painter, rect.adjusted(-24, -24, 24, 32))) {
    painter.restore();
    return;
  }
  fillWithShadow(painter, shape, QColor::fromRgbF(0.16f, 0.16f, 0.16f), QColor(0, 0, 0, 102), 16, QPointF(0, 8));
  painter.save();
  painter.setClipPath(shape, Qt::IntersectClip);
  if (photo && !photo->isNull())
    drawAspectFill(painter, *photo, rect);
  else
    painter.fillPath(shape, QColor::fromRgbF(0.3f, 0.3f, 0.3f));
  if (tint > 0) painter.fillRect(rect, rgb(255, 79, 31, tint));
  painter.restore();
  painter.setPen(QPen(QColor::fromRgbF(1, 1, 1, 0.35f), 1.5));
  painter.setBrush(Qt::NoBrush);
  painter.drawPath(shape);
  painter.restore();
}

void fourPointStar(QPainter& painter, QPointF c, double r, const QColor& fill) {
  if (!touches(painter, QRectF(c.x() - r, c.y() - r, 2 * r, 2 * r))) return;
  const double x = c.x(), y = c.y(), k = 0.18 * r;
  QPainterPath path(QPointF(x, y - r));
  path.quadTo(QPointF(x + k, y - k), QPointF(x + r, y));
  path.quadTo(QPointF(x + k, y + k), QPointF(x, y + r));
  path.quadTo(QPointF(x - k, y + k), QPointF(x - r, y));
  path.quadTo(QPointF(x - k, y - k), QPointF(x, y - r));
  painter.fillPath(path, fill);
}

void capsule(QPainter& painter, const QRectF& rect, double angle, const QColor& fill) {
  // Turned any way, it stays within the circle around its rectangle.
  const double reach = std::hypot(rect.width(), rect.height()) / 2;
  if (!touches(painter, QRectF(rect.center() - QPointF(reach, reach), QSizeF(2 * reach, 2 * reach)))) return;
  painter.save();
  painter.translate(rect.center());
  painter.rotate(angle * 180 / M_PI);
  const QRectF centred(-rect.width() / 2, -rect.height() / 2, rect.width(), rect.height());
  painter.fillPath(continuousRoundedRect(centred, std::min(rect.width(), rect.height()) / 2), fill);
  painter.restore();
}

void drawGroup(QPainter& painter, const QRectF& bounds, double opacity, const std::function<void(QPainter&)>& content) {
  if (opacity >= 1) {
    painter.save();
    content(painter);
    painter.restore();
    return;
  }
  drawLayer(painter, bounds, opacity, content);
}

void drawFeathered(QPainter& painter, const QRectF& R, Feather f, double opacity,
                   const std::function<void(QPainter&)>& content) {
  const auto erase = [&](QPainter& p, bool left, bool right, bool top) {
    p.save();
    p.setClipping(false);
    p.setCompositionMode(QPainter::CompositionMode_DestinationOut);
    if (left && f.left > 0) {
      QLinearGradient g(QPointF(R.left(), 0), QPointF(R.left() + f.left, 0));
      g.setColorAt(0, Qt::black);
      g.setColorAt(1, Qt::transparent);
      p.fillRect(QRectF(R.left() - 4, R.top() - 4, f.left + 4, R.height() + 8), g);
    }
    if (right && f.right > 0) {
      QLinearGradient g(QPointF(R.right() - f.right, 0), QPointF(R.right(), 0));
      g.setColorAt(0, Qt::transparent);
      g.setColorAt(1, Qt::black);
      p.fillRect(QRectF(R.right() - f.right, R.top() - 4, f.right + 4, R.height() + 8), g);
    }
    if (top && f.top > 0) {
      QLinearGradient g(QPointF(0, R.top()), QPointF(0, R.top() + f.top));
      g.setColorAt(0, Qt::black);
      g.setColorAt(1, Qt::transparent);
      p.fillRect(QRectF(R.left() - 4, R.top() - 4, R.width() + 8, f.top + 4), g);
    }
    p.restore();
  };
  const auto clipped = [&](QPainter& p, const QRectF& area) {
    p.save();
    p.setClipRect(area.intersected(R), Qt::IntersectClip);
    content(p);
    p.restore();
  };
  if (opacity < 1) {
    // A fading panel blends as one piece.
    drawLayer(painter, R.adjusted(-4, -4, 4, 4), opacity, [&](QPainter& p) {
      clipped(p, R);
      erase(p, true, true, true);
    });
    return;
  }
  // The bands meet on whole device pixels, so no seam shows between them.
  const QTransform device = painter.deviceTransform();
  const bool axisAligned = device.type() <= QTransform::TxScale && device.m11() > 0 && device.m22() > 0;
  const auto snapX = [&](double x) {
    return axisAligned ? (std::round(device.m11() * x + device.dx()) - device.dx()) / device.m11() : x;
  };
  const auto snapY = [&](double y) {
    return axisAligned ? (std::round(device.m22() * y + device.dy()) - device.dy()) / device.m22() : y;
  };
  const double innerLeft = f.left > 0 ? snapX(R.left() + f.left) : R.left();
  const double innerRight = f.right > 0 ? snapX(R.right() - f.right) : R.right();
  const double innerTop = f.top > 0 ? snapY(R.top() + f.top) : R.top();
  // The untouched middle, straight.
  if (innerRight > innerLeft && R.bottom() > innerTop)
    clipped(painter, QRectF(QPointF(innerLeft, innerTop), QPointF(innerRight, R.bottom())));
  // The side bands, each with its own ramp and the top ramp.
  if (f.left > 0) {
    const QRectF band(QPointF(R.left(), R.top()), QPointF(innerLeft, R.bottom()));
    drawLayer(painter, band, 1, [&](QPainter& p) {
      clipped(p, band);
      erase(p, true, false, true);
    });
  }
  if (f.right > 0) {
    const QRectF band(QPointF(innerRight, R.top()), QPointF(R.right(), R.bottom()));
    drawLayer(painter, band, 1, [&](QPainter& p) {
      clipped(p, band);
      erase(p, false, true, true);
    });
  }
  if (f.top > 0 && innerRight > innerLeft) {
    const QRectF band(QPointF(innerLeft, R.top()), QPointF(innerRight, innerTop));
    drawLayer(painter, band, 1, [&](QPainter& p) {
      clipped(p, band);
      erase(p, false, false, true);
    });
  }
}

namespace {

// The device pixels to a point of the device the painter really draws on
// (a widget painted into an image reports its own ratio, not the image's).
double deviceRatio(const QPainter& painter) {
  const QPaintDevice* device = painter.paintEngine() ? painter.paintEngine()->paintDevice() : nullptr;
  if (!device) device = painter.device();
  return device ? device->devicePixelRatioF() : 1;
}

// From the painter's coordinates to device pixels.
QTransform devicePixels(const QPainter& painter) {
  const double dpr = deviceRatio(painter);
  return painter.worldTransform() * QTransform::fromScale(dpr, dpr);
}

// The picture `name` of `pixels` size, baked once by `paint` (given a
// painter on the picture with `transform` and `hints`) and cached.
QImage baked(const QString& name, QSize pixels, double dpr, const QTransform& transform, QPainter::RenderHints hints,
             const std::function<void(QPainter&)>& paint) {
  // Shared by the drawing threads behind a lock; images are handed out as
  // shallow copies. A picture is baked under the lock, so the bands needing
  // it at once wait for one baking instead of each baking it (recursive: a
  // baked picture may hold another). The cache keeps what a few scenes need
  // and starts afresh past its budget.
  static QHash<QString, QImage> cache;
  static qsizetype bytes = 0;
  static QRecursiveMutex lock;
  const QMutexLocker locked(&lock);
  QImage image = cache.value(name);
  if (!image.isNull()) return image;
  image = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
  image.setDevicePixelRatio(dpr);
  image.fill(Qt::transparent);
  {
    QPainter p(&image);
    p.setRenderHints(hints);
    p.setWorldTransform(transform);
    paint(p);
  }
  constexpr qsizetype budget = qsizetype(192) << 20;
  if (cache.size() >= 256 || bytes + image.sizeInBytes() > budget) {
    cache.clear();
    bytes = 0;
  }
  cache.insert(name, image);
  bytes += image.sizeInBytes();
  return image;
}

QString number(double v) { return QString::number(v, 'f', 4); }

// Bakes `paint` over `area` (once per key, area, device scale and quarter of
// a device pixel where the area falls) and lays the image down on the device
// pixels the area covers: what moves by fractions of a pixel is baked at a
// few phases, so its edges stay where they would be drawn in place.
void drawBaked(QPainter& painter, const QRectF& area, const QString& key, const std::function<void(QPainter&)>& paint) {
  const double dpr = deviceRatio(painter);
  const QTransform full = devicePixels(painter);
  QRect pixels = QTransform::fromScale(full.m11(), full.m22()).mapRect(area).toAlignedRect();
  if (pixels.isEmpty()) return;
  pixels.adjust(0, 0, 1, 1);  // room for the phase
  const auto phase = [](double offset, double& whole) {
    whole = std::floor(offset);
    const double quarter = std::round((offset - whole) * 4) / 4;
    if (quarter >= 1) {
      whole += 1;
      return 0.0;
    }
    return quarter;
  };
  double wholeX = 0, wholeY = 0;
  const double phaseX = phase(full.dx(), wholeX), phaseY = phase(full.dy(), wholeY);
  const QString name = QStringList{key, number(area.x()), number(area.y()), number(area.width()), number(area.height()),
                                   number(full.m11()), number(full.m22()), number(dpr), number(phaseX), number(phaseY)}
                           .join(QLatin1Char('/'));
  const QImage image = baked(name, pixels.size(), dpr,
                             QTransform::fromScale(full.m11() / dpr, full.m22() / dpr) *
                                 QTransform::fromTranslate((phaseX - pixels.left()) / dpr, (phaseY - pixels.top()) / dpr),
                             painter.renderHints(), paint);
  painter.save();
  painter.setWorldTransform(QTransform());
  // On whole device pixels: an image laid down between them would be
  // resampled, and its sharp edges blurred.
  painter.drawImage(QPointF((wholeX + pixels.left()) / dpr, (wholeY + pixels.top()) / dpr), image);
  painter.restore();
}

}  // namespace

double featherAt(const QRectF& R, Feather f, QPointF at) {
  double keep = 1;
  if (f.left > 0) keep *= std::clamp((at.x() - R.left()) / f.left, 0.0, 1.0);
  if (f.right > 0) keep *= std::clamp((R.right() - at.x()) / f.right, 0.0, 1.0);
  if (f.top > 0) keep *= std::clamp((at.y() - R.top()) / f.top, 0.0, 1.0);
  return keep;
}

namespace {
std::atomic<bool> baking{true};
}  // namespace

void setBaking(bool on) { baking = on; }

double pixelsPerPoint(const QPainter& painter) {
  const QTransform world = painter.worldTransform();
  return std::hypot(world.m11(), world.m12()) * deviceRatio(painter);
}

bool canBake(const QPainter& painter) {
  if (!baking || !painter.device()) return false;
  const QTransform full = devicePixels(painter);
  return full.type() <= QTransform::TxScale && full.m11() > 0 && full.m22() > 0;
}

void drawFeatheredStill(QPainter& painter, const QRectF& panel, Feather feather, const QString& key,
                        const std::function<void(QPainter&)>& content) {
  if (!canBake(painter)) {
    drawFeathered(painter, panel, feather, 1, content);
    return;
  }
  drawBaked(painter, panel.adjusted(-4, -4, 4, 4),
            QStringList{key, number(feather.left), number(feather.right), number(feather.top)}.join(QLatin1Char('/')),
            [&](QPainter& p) { drawFeathered(p, panel, feather, 1, content); });
}

void drawStill(QPainter& painter, const QRectF& area, const QString& key, const std::function<void(QPainter&)>& content) {
  if (!canBake(painter)) {
    painter.save();
    content(painter);
    painter.restore();
    return;
  }
  drawBaked(painter, area, key, content);
}

void drawSoft(QPainter& painter, const QRectF& area, double pixelsPerPoint, const QString& key,
              const std::function<void(QPainter&)>& content) {
  if (!baking || !painter.device()) {
    painter.save();
    content(painter);
    painter.restore();
    return;
  }
  const QSize pixels = (area.size() * pixelsPerPoint).toSize().expandedTo(QSize(1, 1));
  const QString name = QStringList{QStringLiteral("soft"), key, number(area.x()), number(area.y()), number(area.width()),
                                   number(area.height()), number(pixelsPerPoint)}
                           .join(QLatin1Char('/'));
  const QImage image = baked(name, pixels, 1,
                             QTransform::fromTranslate(-area.left(), -area.top()) *
                                 QTransform::fromScale(pixels.width() / area.width(), pixels.height() / area.height()),
                             painter.renderHints(), content);
  painter.save();
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  painter.drawImage(area, image);
  painter.restore();
}

void drawLayer(QPainter& painter, const QRectF& bounds, double opacity, const std::function<void(QPainter&)>& content) {
  if (!(opacity > 0)) return;
  const QTransform world = painter.worldTransform();
  QRect area = world.mapRect(bounds).toAlignedRect();
  double dpr = 1;
  if (QPaintDevice* device = painter.device()) {
    area &= QRect(0, 0, device->width(), device->height());
    dpr = deviceRatio(painter);
  }
  if (painter.hasClipping()) area &= world.mapRect(painter.clipBoundingRect()).toAlignedRect();
  if (area.isEmpty()) return;
  // Layers nest (a group inside a group): each depth keeps its own buffer on
  // each drawing thread, so a frame allocates none once the sizes are seen.
  thread_local std::vector<QImage> buffers;
  thread_local std::size_t depth = 0;
  if (buffers.size() <= depth) buffers.resize(depth + 1);
  QImage& buffer = buffers[depth];
  const QSize pixels = (QSizeF(area.size()) * dpr).toSize();
  if (buffer.width() < pixels.width() || buffer.height() < pixels.height())
    buffer = QImage(pixels.expandedTo(buffer.size()), QImage::Format_ARGB32_Premultiplied);
  // The layer is a window onto the buffer's top-left corner.
  QImage layer(buffer.bits(), pixels.width(), pixels.height(), buffer.bytesPerLine(), QImage::Format_ARGB32_Premultiplied);
  layer.setDevicePixelRatio(dpr);
  layer.fill(Qt::transparent);
  ++depth;
  {
    QPainter p(&layer);
    p.setRenderHints(painter.renderHints());
    p.setWorldTransform(world * QTransform::fromTranslate(-area.left(), -area.top()));
    content(p);
  }
  --depth;
  painter.save();
  painter.setWorldTransform(QTransform());
  painter.setOpacity(painter.opacity() * std::min(opacity, 1.0));
  painter.drawImage(area.topLeft(), layer);
  painter.restore();
}

}  // namespace zazur::ToonCanvas
