/*
 * Reads loosely typed window entries and answers geometric questions about them. The small readers
 * at the top return nothing for missing or mistyped values, and each caller decides what absence
 * means. Covered areas and dock strips come out in unit coordinates with y down, while the
 * full-screen test compares points directly.
 */
#include "core/portal/WindowMask.h"

namespace zazur::WindowMask {

namespace {

// Checks the stored type first because QVariant would also convert strings and booleans to double.
bool isNumber(const QVariant& v) {
  switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::Short:
    case QMetaType::UShort:
      return true;
    default:
      return false;
  }
}

std::optional<double> number(const QVariantMap& map, const QString& key) {
  const auto it = map.find(key);
  if (it == map.end() || !isNumber(*it)) return std::nullopt;
  return it->toDouble();
}

std::optional<QRectF> bounds(const QVariantMap& window) {
  const auto it = window.find(boundsKey);
  if (it == window.end() || it->typeId() != QMetaType::QVariantMap) return std::nullopt;
  const QVariantMap b = it->toMap();
  const auto x = number(b, QStringLiteral("X")), y = number(b, QStringLiteral("Y")),
             w = number(b, QStringLiteral("Width")), h = number(b, QStringLiteral("Height"));
  if (!x || !y || !w || !h) return std::nullopt;
  return QRectF(*x, *y, *w, *h);
}

}  // namespace

QList<QRectF> rects(const QList<QVariantMap>& windows, QRectF screen, qint64 excludingWindow, int limit) {
  QList<QRectF> result;
  if (!(screen.width() > 0) || !(screen.height() > 0)) return result;
  for (const QVariantMap& window : windows) {
    if (result.size() >= limit) break;
    const double layer = number(window, layerKey).value_or(0);
    if (layer >= 24) continue;
    // A missing alpha counts as visible; zero, negative or NaN skips the window.
    if (const auto alpha = number(window, alphaKey); alpha && !(*alpha > 0)) continue;
    if (const auto n = number(window, numberKey); n && qint64(*n) == excludingWindow) continue;
    const auto b = bounds(window);
    if (!b) continue;
    // Clipping to the screen first keeps the unit rectangle within 0…1 and makes the area test
    // below count just the visible part.
    const QRectF r = b->intersected(screen);
    if (r.isNull() || !(r.width() > 0) || !(r.height() > 0)) continue;
    // Outside layer 0, a window over 95% or more of the screen is dropped, since it would mask
    // nearly everything; on 1000x800 that starts at 760000 square points. Layer 0 windows are kept
    // at any size.
    if (layer != 0 && r.width() * r.height() >= 0.95 * screen.width() * screen.height()) continue;
    result.append(QRectF((r.left() - screen.left()) / screen.width(), (r.top() - screen.top()) / screen.height(),
                         r.width() / screen.width(), r.height() / screen.height()));
  }
  return result;
}

QList<QRectF> dockStrips(QRectF frame, QRectF visible) {
  QList<QRectF> result;
  if (!(frame.width() > 0) || !(frame.height() > 0)) return result;
  // y up: the frame's "top" (bottom in Qt terms) is its minimum y.
  const double bottom = (visible.top() - frame.top()) / frame.height();
  // The top inset yields no strip of its own; it just shortens the side strips. With a frame 1000
  // high and a visible area from 80 to 960, bottom is 0.08 and top is 0.04.
  const double top = (frame.bottom() - visible.bottom()) / frame.height();
  const double left = (visible.left() - frame.left()) / frame.width();
  const double right = (frame.right() - visible.right()) / frame.width();
  if (bottom > 0) result.append(QRectF(0, 1 - bottom, 1, bottom));
  if (left > 0) result.append(QRectF(0, top, left, 1 - top));
  if (right > 0) result.append(QRectF(1 - right, top, right, 1 - top));
  return result;
}

bool coversScreen(const QList<QVariantMap>& windows, QRectF screen, qint64 pid) {
  if (!(screen.width() > 0) || !(screen.height() > 0) || windows.isEmpty()) return false;
  const QRectF inner = screen.adjusted(2, 2, -2, -2);
  for (const QVariantMap& window : windows) {
    // A missing layer counts as 0, but a missing owner below rules the window out.
    if (const auto layer = number(window, layerKey); layer && *layer != 0) continue;
    const auto owner = number(window, ownerKey);
    if (!owner || qint64(*owner) != pid) continue;
    if (const auto alpha = number(window, alphaKey); alpha && !(*alpha > 0)) continue;
    const auto b = bounds(window);
    if (!b) continue;
    // The screen shrinks by 2 and the window by 1, so a window may fall 1 point short on any side
    // and still count.
    if (b->adjusted(1, 1, -1, -1).contains(inner)) return true;
  }
  return false;
}

}  // namespace zazur::WindowMask
