#include "Zazur/portal/EdgeToonPainter.h"

#include "Zazur/notch/design/Shapes.h"
#include "Zazur/portal/ToonCanvas.h"
#include "Zazur/portal/ToonDraw.h"
#include "core/portal/PortalMoment.h"
#include "core/portal/ToonTimelines.h"

#include <QPainterPath>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

namespace zazur {

using ToonCanvas::color;
using ToonCanvas::rgb;

namespace {

struct Pair {
  std::uint32_t main, shade;
};
constexpr std::array<Pair, 6> rainbowBands{{{0xFF5A5F, 0xD93A48},
                                            {0xFF9F43, 0xE07B1F},
                                            {0xFFD23F, 0xE0A800},
                                            {0x3DDC97, 0x1FB377},
                                            {0x22D3EE, 0x0EA5C0},
                                            {0x7B5CFF, 0x5D31FB}}};
constexpr std::array<Pair, 3> portalRings{{{0xBC9FFA, 0x9C82E8}, {0x5D31FB, 0x4521C9}, {0x2E1885, 0x1F0F66}}};
constexpr std::array<double, 3> ringScales{1.0, 0.8, 0.62};
const std::vector<std::uint32_t> sparkleColors{0xD9C8FF, 0xBC9FFA, 0xF5F5F7};

double smoothstep(double x) { return x * x * (3 - 2 * x); }
double clamp01(double x) { return Toon::clamp(x); }

// The outline of a wobbling ellipse of 96 segments.
QPainterPath wobble(QPointF c, double rx, double ry, double scale, double amount, double phase) {
  QPainterPath path;
  for (int j = 0; j <= 96; ++j) {
    const double theta = 2 * M_PI * j / 96;
    const double w = 1 + amount * std::sin(5 * theta + phase);
    const QPointF p(c.x() + w * std::cos(theta) * rx * scale, c.y() + w * std::sin(theta) * ry * scale);
    if (j == 0)
      path.moveTo(p);
    else
      path.lineTo(p);
  }
  path.closeSubpath();
  return path;
}

}  // namespace

namespace EdgeToonPalette {
std::vector<std::uint32_t> rainbowColors() {
  std::vector<std::uint32_t> list;
  for (const auto& band : rainbowBands) list.push_back(band.main);
  return list;
}
}  // namespace EdgeToonPalette

std::vector<std::uint32_t> EdgeToonPainter::burstColors() const {
  return isRainbow() ? EdgeToonPalette::rainbowColors() : std::vector<std::uint32_t>{0x5D31FB, 0xBC9FFA};
}

void EdgeToonPainter::paint(QPainter& painter) const {
  painter.save();
  if (!ToonCanvas::beginFrame(painter, size, input)) {
    painter.restore();
    return;
  }
  const double H = input.screen.height(), W = input.screen.width();
  const PortalMoment& m = input.moment;
  const bool reduce = input.reduceMotion;
  const double open = EdgeToon::open(m, reduce);
  if (open > 0.01) {
    if (isRainbow())
      drawRainbow(painter, open);
    else
      drawPortal(painter, open);
  }
  const QPointF gate = EdgeToon::gate(input.screen, input.along);
  if (m.sinceRelease && !reduce) {
    const double s = *m.sinceRelease;
    ToonDraw::capsuleBurst(painter, gate, s, QSizeF(0.3 * H, 0.3 * H), burstColors());
    if (m.land == 0 && m.leave == 0 && s < 0.75) {
      const double alpha = 1 - smoothstep(clamp01((s - 0.45) / 0.3));
      // The spine from just beyond the edge to the sliding card.
      const double t0 = std::max(clamp01(m.arrive) - 0.6, 0.0);
      const QPointF p0(W + 10, gate.y());
      const QPointF p1 = PortalCardPath::placement(input.screen, input.aspect, input.along, m, false).center;
      const QPointF control((W + 10 + p1.x()) / 2, gate.y() + 0.05 * H);
      std::vector<QPointF> spine;
      spine.reserve(25);
      for (int i = 0; i <= 24; ++i) spine.push_back(ToonCurve::quad(p0, control, p1, t0 + (1 - t0) * i / 24.0));
      if (isRainbow())
        rainbowTrail(painter, spine, 0.045 * H, alpha);
      else if (alpha > 0.01)
        ToonDraw::ribbon(painter, spine, 0.04 * H, 5 * m.time, alpha, 0.25);
    }
  }
  const PortalCardPlacement card = PortalCardPath::placement(input.screen, input.aspect, input.along, m, reduce);
  ToonCanvas::drawHeroCard(painter, card, photo);
  if (m.land > 0 && !reduce) {
    const PortalMoment resting{1, 1, 0, 0, 0, std::nullopt};
    const QPointF rest = PortalCardPath::placement(input.screen, input.aspect, input.along, resting, false).center;
    const QSizeF size = PortalCardPath::placement(input.screen, input.aspect, input.along, m, false).size;
    ToonDraw::capsuleBurst(painter, rest, 0.8 * m.land, size, burstColors());
  }
  painter.restore();
}

namespace {

struct Ring {
  double outer, inner;  // radii; an inner radius of 0 or less fills the disc
  QColor color;
};

// Premultiplied `x` times `a` / 255.
inline QRgb byteMul(QRgb x, uint a) {
  uint t = (x & 0xff00ff) * a;
  t = ((t + ((t >> 8) & 0xff00ff) + 0x800080) >> 8) & 0xff00ff;
  uint u = ((x >> 8) & 0xff00ff) * a;
  u = (u + ((u >> 8) & 0xff00ff) + 0x800080) & 0xff00ff00;
  return u | t;
}

// Rings about `centre`, each drawn over the ones before, filled straight into
// the painter's image: they depend on the distance from the centre alone, so
// the colour the whole stack gives at each distance (antialiased over a pixel
// at every edge) is worked out once, and laid over the frame pixel by pixel,
// the hole in the middle skipped. A path fill per ring costs several times
// more on rings this large. Returns false, drawing nothing, where the painter
// draws otherwise than source-over into an image of its own with a
// rectangular clip and an even scale, or where stills are not baked (the
// rings are then drawn as paths, as everything is drawn in place).
bool fillRings(QPainter& painter, QPointF centre, const std::vector<Ring>& rings) {
  QPaintDevice* device = painter.device();
  if (!ToonCanvas::canBake(painter) || !device || device->devType() != QInternal::Image) return false;
  auto* image = static_cast<QImage*>(device);
  if (image->format() != QImage::Format_ARGB32_Premultiplied ||
      painter.compositionMode() != QPainter::CompositionMode_SourceOver)
    return false;
  const double dpr = image->devicePixelRatio();
  const QTransform full = painter.worldTransform() * QTransform::fromScale(dpr, dpr);
  const double k = full.m11();
  if (full.type() > QTransform::TxScale || !(k > 0) || std::abs(full.m22() - k) > 1e-9 * k) return false;
  QRect clip = image->rect();
  if (painter.hasClipping()) {
    if (painter.clipRegion().rectCount() > 1) return false;
    // Rectangular clips fall on the nearest pixel edges.
    const QRectF r = full.mapRect(painter.clipBoundingRect());
    clip &= QRect(QPoint(qRound(r.left()), qRound(r.top())), QPoint(qRound(r.right()) - 1, qRound(r.bottom()) - 1));
  }
  double from = std::numeric_limits<double>::max(), to = 0;
  for (const Ring& ring : rings) {
    from = std::min(from, std::max(ring.inner, 0.0) * k);
    to = std::max(to, ring.outer * k);
  }
  from = std::max(from - 1, 0.0);
  to += 1;
  if (clip.isEmpty() || !(to > from)) return true;
  // The stack's colour every quarter of a pixel from the hole out.
  constexpr double steps = 4;
  const int n = int(std::ceil((to - from) * steps)) + 1;
  thread_local std::vector<QRgb> table;
  table.assign(std::size_t(n), 0);
  const double opacity = painter.opacity();
  for (int i = 0; i < n; ++i) {
    const double d = from + i / steps;
    double a = 0, r = 0, g = 0, b = 0;
    for (const Ring& ring : rings) {
      const double outer = ring.outer * k, inner = ring.inner * k;
      double cover = std::clamp(outer - d + 0.5, 0.0, 1.0);
      if (inner > 0) cover *= std::clamp(d - inner + 0.5, 0.0, 1.0);
      const double alpha = cover * opacity * ring.color.alphaF();
      if (!(alpha > 0)) continue;
      r = ring.color.redF() * alpha + r * (1 - alpha);
      g = ring.color.greenF() * alpha + g * (1 - alpha);
      b = ring.color.blueF() * alpha + b * (1 - alpha);
      a = alpha + a * (1 - alpha);
    }
    table[std::size_t(i)] = qRgba(int(std::lround(255 * r)), int(std::lround(255 * g)), int(std::lround(255 * b)),
                                  int(std::lround(255 * a)));
  }
  const double cx = full.map(centre).x(), cy = full.map(centre).y();
  const int top = std::max(clip.top(), int(std::floor(cy - to))), bottom = std::min(clip.bottom(), int(std::ceil(cy + to)));
  for (int y = top; y <= bottom; ++y) {
    const double dy = y + 0.5 - cy, dy2 = dy * dy;
    if (dy2 >= to * to) continue;
    const double reach = std::sqrt(to * to - dy2), hole = dy2 < from * from ? std::sqrt(from * from - dy2) : 0;
    auto* line = reinterpret_cast<QRgb*>(image->scanLine(y));
    const auto span = [&](int x0, int x1) {
      x0 = std::max(x0, clip.left());
      x1 = std::min(x1, clip.right());
      for (int x = x0; x <= x1; ++x) {
        const float dx = float(x + 0.5 - cx);
        const float d = std::sqrt(dx * dx + float(dy2));
        const int i = int((d - float(from)) * float(steps) + 0.5f);
        if (i < 0 || i >= n) continue;
        const QRgb s = table[std::size_t(i)];
        const uint alpha = qAlpha(s);
        if (alpha == 255)
          line[x] = s;
        else if (alpha > 0)
          line[x] = s + byteMul(line[x], 255 - alpha);
      }
    };
    // Left and right of the hole, each pixel once.
    const int left0 = int(std::floor(cx - reach)), left1 = int(std::ceil(cx - hole));
    const int right0 = int(std::floor(cx + hole)), right1 = int(std::ceil(cx + reach));
    if (right0 <= left1) {
      span(left0, right1);
    } else {
      span(left0, left1);
      span(right0, right1);
    }
  }
  return true;
}

// The square of half side `r` around `c`.
QRectF around(QPointF c, double r) { return QRectF(c.x() - r, c.y() - r, 2 * r, 2 * r); }
// What a capsule burst of `size` at `c` covers: rays out to 1.55 of its
// half size, their round caps and their width.
QRectF burstBounds(QPointF c, QSizeF size) {
  const double m = std::max(size.width(), size.height()) / 2;
  return around(c, 1.6 * m + 4);
}
// A card and its soft shadow (blurred over 1.5 radii, dropped 8 points).
QRectF cardBounds(const PortalCardPlacement& card) {
  const QSizeF size = card.size * card.scale;
  const QRectF face(card.center - QPointF(size.width() / 2, size.height() / 2), size);
  return face.adjusted(-24 * card.scale - 2, -24 * card.scale - 2, 24 * card.scale + 2, 32 * card.scale + 2);
}
}  // namespace

QRectF EdgeToonPainter::bounds() const {
  const double H = input.screen.height(), W = input.screen.width();
  const PortalMoment& m = input.moment;
  const bool reduce = input.reduceMotion;
  const QPointF gate = EdgeToon::gate(input.screen, input.along);
  QRectF r;
  const double open = EdgeToon::open(m, reduce);
  if (open > 0.01) {
    // The rings (wobbling by 5 % at most) and the sparkles stay within 1.45
    // of the largest radius around the gate.
    const double R = (isRainbow() ? 1.1 * 1.015 : 1.05) * EdgeToon::reach * H * open;
    r |= around(gate, 1.45 * R + 4);
    // The rainbow's clouds sit on the screen's edge, above and below it:
    // 1.2 of their size around their centres.
    if (isRainbow()) {
      const double half = std::max(R - 0.3 * R, 0.0) + 0.03 * R;
      r |= QRectF(W - 0.16 * R - 0.41 * R - 2, gate.y() - half - 0.41 * R - 2, 0.82 * R + 4, 2 * half + 0.82 * R + 4);
    }
  }
  if (m.sinceRelease && !reduce) {
    const double s = *m.sinceRelease;
    if (s >= 0 && s < 0.6) r |= burstBounds(gate, QSizeF(0.3 * H, 0.3 * H));
    if (m.land == 0 && m.leave == 0 && s < 0.75) {
      // The trail's spine runs inside the triangle of its end points and
      // control point; its bands or ribbon reach a width beyond it.
      const QPointF p1 = PortalCardPath::placement(input.screen, input.aspect, input.along, m, false).center;
      const QPointF control((W + 10 + p1.x()) / 2, gate.y() + 0.05 * H);
      const QRectF spine = ToonCanvas::boundsOf({QPointF(W + 10, gate.y()), p1, control});
      r |= spine.adjusted(-0.05 * H - 4, -0.05 * H - 4, 0.05 * H + 4, 0.05 * H + 4);
    }
  }
  const PortalCardPlacement card = PortalCardPath::placement(input.screen, input.aspect, input.along, m, reduce);
  if (card.scale > 0.02 && card.opacity > 0.01) r |= cardBounds(card);
  if (m.land > 0 && !reduce && 0.8 * m.land < 0.6) {
    const PortalMoment resting{1, 1, 0, 0, 0, std::nullopt};
    const QPointF rest = PortalCardPath::placement(input.screen, input.aspect, input.along, resting, false).center;
    r |= burstBounds(rest, PortalCardPath::placement(input.screen, input.aspect, input.along, m, false).size);
  }
  // In the canvas's coordinates, within the safe band's clip.
  const double sx = size.width() / std::max(W, 1.0), sy = size.height() / std::max(H, 1.0);
  const double top = ToonSafeArea::top(input.screen, input.topInset);
  const double bottom = ToonSafeArea::bottom(input.screen, input.bottomInset);
  r &= QRectF(-W, top, 3 * W, bottom - top - 1);
  if (r.isEmpty()) return {};
  return QRectF(r.x() * sx, r.y() * sy, r.width() * sx, r.height() * sy);
}

void EdgeToonPainter::drawRainbow(QPainter& painter, double o) const {
  const double H = input.screen.height(), W = input.screen.width(), t = input.moment.time;
  const bool reduce = input.reduceMotion;
  const QPointF G = EdgeToon::gate(input.screen, input.along);
  const double R = 1.1 * EdgeToon::reach * H * o * (1 + (reduce ? 0 : 0.015 * std::sin(2.4 * t)));
  const double f = 0.1 * R;
  // The bands, outer to inner: each colour stroked as a ring and its shade
  // over its inner part.
  std::vector<Ring> rings;
  for (std::size_t i = 0; i < rainbowBands.size(); ++i) {
    const double u = R - (double(i) + 0.5) * f;
    rings.push_back({u + (f + 0.6) / 2, u - (f + 0.6) / 2, color(rainbowBands[i].main)});
    rings.push_back({u - 0.3 * f + 0.2 * f, u - 0.3 * f - 0.2 * f, color(rainbowBands[i].shade)});
  }
  if (!fillRings(painter, G, rings)) {
    // Each stroked circle is filled as the ring it covers (the same pixels,
    // far cheaper than stroking a large circle).
    const auto annulus = [&](double outer, double inner, const QColor& c) {
      inner = std::max(inner, 0.0);
      if (!(outer > 0)) return;
      QPainterPath path;
      path.setFillRule(Qt::OddEvenFill);
      path.addEllipse(G, outer, outer);
      if (inner > 0) path.addEllipse(G, inner, inner);
      painter.fillPath(path, c);
    };
    // Each band's shade covers the inner part of its colour and the next
    // band covers the inner edge of the shade: a band's colour is filled
    // only down to a little (`under`) below its shade's outer edge, where
    // the shade is opaque over it and hides its edge. The innermost band is
    // filled whole.
    constexpr double under = 2;
    const bool cut = 0.4 * f > 2 * under;
    for (std::size_t i = 0; i < rings.size(); i += 2) {
      const Ring& main = rings[i];
      const bool last = i + 2 >= rings.size();
      annulus(main.outer, cut && !last ? rings[i + 1].outer - under : main.inner, main.color);
      annulus(rings[i + 1].outer, rings[i + 1].inner, rings[i + 1].color);
    }
  }
  // Gloss: from 216° to 248.4°, angles from +x toward +y (downward here).
  const double gr = R - 0.45 * f;
  if (gr > 0) {
    QPainterPath arc;
    const QRectF box(G.x() - gr, G.y() - gr, 2 * gr, 2 * gr);
    arc.arcMoveTo(box, -216);
    arc.arcTo(box, -216, -32.4);
    painter.setPen(QPen(QColor(255, 255, 255, 178), 0.28 * f, Qt::SolidLine, Qt::RoundCap));
    painter.drawPath(arc);
  }
  const double inner = R - 3 * f, half = 0.072 * H;
  const double d = std::sqrt(std::max(inner * inner - half * half, 0.0));
  const double bob = reduce ? 0 : 0.03 * R * std::sin(2 * t);
  drawCloud(painter, QPointF(W - 0.16 * R, G.y() - d + bob), 0.3 * R);
  drawCloud(painter, QPointF(W - 0.16 * R, G.y() + d - bob), 0.34 * R);
  drawSparkles(painter, R, R, o, EdgeToonPalette::rainbowColors());
}

void EdgeToonPainter::drawPortal(QPainter& painter, double o) const {
  const double H = input.screen.height(), t = input.moment.time;
  const bool reduce = input.reduceMotion;
  const double ry = EdgeToon::reach * H * o, rx = 0.62 * ry;
  const double tp = reduce ? 0 : t;
  const QPointF G = EdgeToon::gate(input.screen, input.along);
  for (int e = 0; e < 3; ++e) {
    const double k = ringScales[std::size_t(e)];
    const double phase = 1.3 * e + (2.2 - 0.5 * e) * tp;
    const QPainterPath outline = wobble(G, rx, ry, k, 0.05, phase);
    painter.fillPath(outline, color(portalRings[std::size_t(e)].shade));
    painter.save();
    painter.setClipPath(outline, Qt::IntersectClip);
    painter.translate(0.05 * rx, -0.07 * ry * k);
    painter.fillPath(outline, color(portalRings[std::size_t(e)].main));
    painter.restore();
  }
  const QPainterPath core = wobble(G, rx, ry, 0.45, 0.04, 2.6 * tp);
  painter.fillPath(core, rgb(23, 11, 61));
  painter.save();
  painter.setClipPath(core, Qt::IntersectClip);
  for (int i = 0; i < 6; ++i) {
    const double q = 0.12 + 0.25 * Toon::rand(i, 61);
    const double beta = 1.1 * i + 0.6 * tp;
    const QPointF c(G.x() + std::cos(beta) * rx * q, G.y() + std::sin(beta) * ry * q * 0.9);
    const double v = reduce ? 1 : 0.6 + 0.4 * std::sin(2 * i + 5 * t);
    const double r = (0.03 + 0.03 * Toon::rand(i, 62)) * ry * v;
    if (r > 0.3) ToonCanvas::fourPointStar(painter, c, r, rgb(217, 200, 255));
  }
  painter.restore();
  ToonCanvas::capsule(painter, QRectF(G.x() - 0.86 * rx, G.y() - rx, 0.12 * rx, 0.3 * ry), 0.5,
                      QColor(255, 255, 255, 191));
  ToonCanvas::capsule(painter, QRectF(G.x() - 0.98 * rx, G.y() - 0.16 * ry, 0.06 * rx, 0.08 * ry), 0,
                      QColor(255, 255, 255, 153));
  for (int i = 0; i < 4; ++i) {
    const double gamma = 0.7 * i + M_PI / 2 + 0.5 + 0.9 * tp;
    const double k = i % 2 == 0 ? 0.86 : 0.74;
    const QPointF c(G.x() + k * std::cos(gamma) * rx, G.y() + k * std::sin(gamma) * ry);
    const QSizeF pill(0.1 * ry, 0.036 * ry);
    ToonCanvas::capsule(painter, QRectF(c - QPointF(pill.width() / 2, pill.height() / 2), pill), gamma + M_PI / 2,
                        color(i % 2 == 0 ? 0xF5F5F7 : 0xD9C8FF, 0.9));
  }
  drawSparkles(painter, rx, ry, o, sparkleColors);
}

void EdgeToonPainter::drawSparkles(QPainter& painter, double rx, double ry, double o,
                                   const std::vector<std::uint32_t>& colors) const {
  if (colors.empty()) return;
  const double H = input.screen.height(), t = input.moment.time;
  const double cx = input.screen.width() - 0.072 * H;
  const double gy = EdgeToon::gate(input.screen, input.along).y();
  for (int i = 0; i < 6; ++i) {
    const double theta = M_PI / 2 + 0.35 + (M_PI - 0.7) * i / 5;
    const double q = 1.12 + 0.18 * Toon::rand(i, 63);
    const QPointF c(cx + std::cos(theta) * rx * q, gy + std::sin(theta) * ry * q);
    const double v = input.reduceMotion ? 0.8 : 0.5 + 0.5 * std::sin(1.7 * i + 4 * t);
    const double r = (0.04 + 0.03 * Toon::rand(i, 64)) * ry * v * o;
    if (r > 0.3) ToonCanvas::fourPointStar(painter, c, r, color(colors[std::size_t(i) % colors.size()]));
  }
}

namespace {
// The cloud's outline (four discs merged) and its light face (the outline
// moved up and left, cut to the outline), merged and cut once at a size
// larger than any cloud is drawn and scaled: no clip to set up per cloud.
struct CloudShapes {
  static constexpr double reference = 512;
  QPainterPath body, face;
};

const CloudShapes& cloudShapes() {
  static const CloudShapes shapes = [] {
    constexpr double z = CloudShapes::reference;
    CloudShapes c;
    c.body.addEllipse(QPointF(-0.62 * z, 0.12 * z), 0.5 * z, 0.5 * z);
    c.body.addEllipse(QPointF(0, -0.18 * z), 0.7 * z, 0.7 * z);
    c.body.addEllipse(QPointF(0.55 * z, 0.05 * z), 0.55 * z, 0.55 * z);
    c.body.addEllipse(QPointF(0.1 * z, 0.25 * z), 0.55 * z, 0.55 * z);
    c.body.setFillRule(Qt::WindingFill);
    c.body = c.body.simplified();
    c.face = c.body.intersected(c.body.translated(-0.06 * z, -0.16 * z));
    return c;
  }();
  return shapes;
}
}  // namespace

void EdgeToonPainter::drawCloud(QPainter& painter, QPointF c, double z) const {
  if (!(z > 0)) return;
  const CloudShapes& shapes = cloudShapes();
  const double k = z / CloudShapes::reference;
  const QTransform at(k, 0, 0, k, c.x(), c.y());
  painter.fillPath(at.map(shapes.body), rgb(217, 200, 255));
  painter.fillPath(at.map(shapes.face), rgb(245, 245, 247));
  ToonCanvas::capsule(painter, QRectF(c.x() - 0.3 * z, c.y() - 0.62 * z, 0.36 * z, 0.12 * z), -0.3,
                      QColor(255, 255, 255, 242));
}

void EdgeToonPainter::rainbowTrail(QPainter& painter, const std::vector<QPointF>& p, double w, double alpha) const {
  const std::size_t n = p.size();
  if (n <= 1 || !(alpha > 0.01)) return;
  painter.save();
  painter.setOpacity(painter.opacity() * alpha);
  painter.setBrush(Qt::NoBrush);
  std::vector<QPointF> line(n);
  for (int j = 0; j < 6; ++j) {
    const double delta = (j - 2.5) * w / 6;
    for (std::size_t i = 0; i < n; ++i) {
      const QPointF d = p[std::min(i + 1, n - 1)] - p[i == 0 ? 0 : i - 1];
      const QPointF normal = QPointF(-d.y(), d.x()) / std::max(std::hypot(d.x(), d.y()), 1e-6);
      line[i] = p[i] + normal * std::sqrt(double(i) / double(n - 1)) * delta;
    }
    painter.setPen(QPen(color(rainbowBands[std::size_t(j)].main), 0.5 + w / 6, Qt::SolidLine, Qt::RoundCap,
                        Qt::RoundJoin));
    painter.drawPolyline(line.data(), int(n));
  }
  painter.restore();
}

}  // namespace zazur
