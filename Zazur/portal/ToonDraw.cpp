/*
 * Paints four reusable cartoon pieces over QPainter: a waving ribbon, a starry panel with soft
 * edges, a cloud and a burst of rounded strokes. The caller passes the phase or time in, and
 * nothing about the animation is kept between calls; the one thing kept here is the merged cloud
 * outline, built on first use and only read after that. Ribbon and cloud go through drawGroup so
 * that they fade as one piece, while the panel bakes its gradient and draws the moving specks over
 * it where the painter allows.
 */
#include "Zazur/portal/ToonDraw.h"

#include "Zazur/notch/design/Shapes.h"
#include "Zazur/portal/ToonCanvas.h"
#include "core/portal/Toon.h"

#include <QLinearGradient>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace zazur::ToonDraw {

using ToonCanvas::color;
using ToonCanvas::rgb;

namespace {
QPen roundPen(const QColor& c, double width) {
  QPen pen(c, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
  pen.setMiterLimit(10);
  return pen;
}

// The direction runs from the previous point to the next, one-sided at both ends, and is turned a
// quarter: a spine going right gives (0, 1), which is down on screen. `p` must not be empty. Where
// the neighbours coincide the floor on the length avoids a division by zero, and the normal comes
// out as zero.
QPointF unitNormal(const std::vector<QPointF>& p, std::size_t i) {
  const std::size_t n = p.size();
  const QPointF d = p[std::min(i + 1, n - 1)] - p[i == 0 ? 0 : i - 1];
  const double length = std::max(std::hypot(d.x(), d.y()), 0.000001);
  return QPointF(-d.y(), d.x()) / length;
}
}  // namespace

void ribbon(QPainter& painter, const std::vector<QPointF>& spine, double w, double phase, double alpha, double wave,
            bool) {
  const std::size_t n = spine.size();
  // Two points are the least that work, since `u` divides by n - 1. The negated comparisons also
  // turn away NaN.
  if (n < 2 || !(alpha > 0.01) || !(w > 0.5)) return;
  std::vector<QPointF> left(n), right(n), highlight(n);
  QRectF bounds;
  for (std::size_t i = 0; i < n; ++i) {
    const double u = double(i) / double(n - 1);
    const QPointF N = unitNormal(spine, i);
    // The width grows with the square root of the way along: half at u = 0.25, full near u =
    // 0.955, then narrowing to 0.55 at the tip. The floor of 0.08 keeps the start from shrinking
    // to nothing.
    const double taper = std::max(std::sqrt(u) * std::min(10 * (1 - u) + 0.55, 1.0), 0.08);
    const QPointF c = spine[i] + N * (std::sin(9 * u + phase) * w * wave);
    left[i] = c + N * taper * w * 0.5;
    right[i] = c - N * taper * w * 0.5;
    highlight[i] = c + N * taper * w * 0.22;
    bounds |= QRectF(c - QPointF(w, w), QSizeF(2 * w, 2 * w));
  }
  QPainterPath outline(left[0]);
  for (std::size_t i = 1; i < n; ++i) outline.lineTo(left[i]);
  // The right side is walked backwards so that the outline runs round the ribbon instead of
  // crossing itself.
  for (std::size_t i = n; i-- > 0;) outline.lineTo(right[i]);
  outline.closeSubpath();
  ToonCanvas::drawGroup(painter, bounds, alpha, [&](QPainter& p) {
    QLinearGradient gradient(spine.front(), spine.back());
    gradient.setColorAt(0, rgb(93, 49, 251));
    gradient.setColorAt(0.5, rgb(188, 159, 250));
    gradient.setColorAt(1, rgb(93, 49, 251));
    p.fillPath(outline, gradient);
    p.setBrush(Qt::NoBrush);
    p.setPen(roundPen(rgb(46, 24, 133, 0.85), std::max(0.18 * w, 1.5)));
    p.drawPolyline(right.data(), int(n));
    // The highlight covers the points from 35% to 80% of the spine: with 10 points, 3 to 8. Very
    // short spines have too few points in that range and get none.
    const std::size_t a = std::size_t(std::floor(0.35 * double(n))), b = std::size_t(std::floor(0.8 * double(n)));
    if (a + 1 < b) {
      p.setPen(roundPen(rgb(217, 200, 255, 0.9), std::max(0.12 * w, 1.2)));
      p.drawPolyline(highlight.data() + a, int(std::min(b, n - 1) - a + 1));
    }
  });
}

void nightPanel(QPainter& painter, const QRectF& R, std::uint32_t top, std::uint32_t bottom, double time, int seed,
                int stars, std::uint32_t lights, SoftEdges soft) {
  stars = std::max(stars, 0);
  const ToonCanvas::Feather feather{soft.left ? 0.2 * R.width() : 0, soft.right ? 0.2 * R.width() : 0,
                                    soft.top ? 0.22 * R.height() : 0};
  // Both drawing paths below use this. What it reads beyond the panel itself, the two colours, is
  // spelled out in the bake key; another input would have to join the key, or an old picture would
  // be reused.
  const auto gradient = [&](QPainter& p) {
    QLinearGradient sky(QPointF(R.center().x(), R.top()), QPointF(R.center().x(), R.bottom()));
    sky.setColorAt(0, color(top));
    sky.setColorAt(1, color(bottom));
    p.fillRect(R, sky);
  };
  // `fade` dims each speck where it stands (1 when drawn inside the panel).
  const auto specks = [&](QPainter& p, auto&& fade) {
    p.setPen(Qt::NoPen);
    for (int i = 0; i < stars; ++i) {
      // Place and size depend on the seed and the index but not on the time, so a star stays put.
      // Star 100 of one seed would land where star 0 of the next seed does.
      const int k = seed * 100 + i;
      const QPointF c(R.left() + R.width() * (Toon::rand(k, 1) * 0.92 + 0.04),
                      R.top() + R.height() * (Toon::rand(k, 2) * 0.55 + 0.05));
      const double r = Toon::rand(k, 3) * 2.2 + 1.2;
      // The sine keeps this between 0.1 and 1, so a star's alpha moves between 0.405 and 0.9
      // before the fade.
      const double twinkle = std::sin(Toon::rand(i, 5) * 6.28 + (Toon::rand(i, 4) * 1.4 + 0.8) * time) * 0.45 + 0.55;
      p.setBrush(rgb(207, 224, 255, (twinkle * 0.55 + 0.35) * fade(c)));
      p.drawEllipse(c, r, r);
    }
    // The lights climb from 90% of the height to 5% and start again at the bottom. In a panel 200
    // high the period is 170: after a travel of 200 a light stands 30 above its start.
    const double period = 0.85 * R.height(), start = R.top() + 0.9 * R.height();
    for (int j = 0; j < 14; ++j) {
      const int k = seed * 100 + j;
      const double r = R.height() * (Toon::rand(k, 81) * 0.01 + 0.006);
      const double x = R.left() + R.width() * (Toon::rand(k, 82) * 0.9 + 0.06);
      double y = start - std::fmod((Toon::rand(j, 84) * 8 + 6) * time + Toon::rand(k, 83) * period, period);
      if (y < R.top()) y += period;
      p.setBrush(color(lights, 0.7 * fade(QPointF(x, y))));
      p.drawEllipse(QPointF(x, y), r, r);
    }
  };
  // A painter that cannot bake gets everything in one feathered drawing. The edges are erased
  // there, so the specks keep a fade of 1; fading them as well would dim them twice.
  if (!ToonCanvas::canBake(painter)) {
    ToonCanvas::drawFeathered(painter, R, feather, 1, [&](QPainter& p) {
      gradient(p);
      specks(p, [](QPointF) { return 1.0; });
    });
    return;
  }
  // The gradient is baked; the stars and the drifting lights go over it,
  // faded by the soft edges as they pass.
  ToonCanvas::drawFeatheredStill(painter, R, feather,
                                 QStringLiteral("night %1/%2").arg(top, 6, 16, QLatin1Char('0')).arg(bottom, 6, 16, QLatin1Char('0')),
                                 gradient);
  // Specks near an edge could spill over it; drawFeathered clips its content, but here the clip
  // has to be set by hand.
  painter.save();
  painter.setClipRect(R, Qt::IntersectClip);
  specks(painter, [&](QPointF at) { return ToonCanvas::featherAt(R, feather, at); });
  painter.restore();
}

namespace {
// The cloud's outline for a centre and size: four discs merged into one
// outline. Merging costs more than the drawing, and the shape is always the
// same up to where it stands and how large it is, so it is merged once, at a
// size larger than any cloud is drawn (curves stay smooth), and scaled.
// The outline with the shade and the highlight cut to it, all at the
// reference size around the origin.
struct CloudPieces {
  static constexpr double reference = 512;
  QPainterPath body, shade, highlight;
};

const CloudPieces& cloudPieces() {
  static const CloudPieces pieces = [] {
    constexpr double r = CloudPieces::reference;
    CloudPieces c;
    c.body.addEllipse(QPointF(-0.55 * r, 0.15 * r), 0.75 * r, 0.75 * r);
    c.body.addEllipse(QPointF(0.5 * r, 0.2 * r), 0.7 * r, 0.7 * r);
    c.body.addEllipse(QPointF(0, -0.25 * r), 0.9 * r, 0.9 * r);
    c.body.addEllipse(QPointF(0, 0.25 * r), 0.8 * r, 0.8 * r);
    // Under the default odd-even rule the overlaps of the discs would turn into holes when the
    // path is simplified.
    c.body.setFillRule(Qt::WindingFill);
    c.body = c.body.simplified();
    QPainterPath shade, highlight;
    shade.addEllipse(QRectF(-0.9 * r, 0.05 * r, 2.4 * r, 1.6 * r));
    highlight.addEllipse(QPointF(-0.42 * r, -0.5 * r), 0.42 * r, 0.42 * r);
    c.shade = c.body.intersected(shade);
    c.highlight = c.body.intersected(highlight);
    return c;
  }();
  return pieces;
}

QTransform cloudPlacement(QPointF c, double s) {
  // A size of 64 gives a factor of 0.125, so a point 256 from the origin of the reference lands 32
  // from `c`.
  const double k = s / CloudPieces::reference;
  return QTransform(k, 0, 0, k, c.x(), c.y());
}
}  // namespace

void puff(QPainter& painter, QPointF c, double s, double alpha, std::uint32_t base, std::uint32_t dark,
          std::uint32_t light, std::uint32_t gloss) {
  if (!(alpha > 0.01) || !(s > 0.5)) return;
  // The shade and the highlight come cut to the outline: no clip to set up
  // per puff (the gloss lies inside the outline).
  const CloudPieces& pieces = cloudPieces();
  const QTransform at = cloudPlacement(c, s);
  // `s` is a unit, not a radius: the outline spans about 2.5 by 2.2 of it, so 100 by 88 for s =
  // 40. The rectangle is tested first to spare mapping the path of a cloud that cannot show.
  if (!ToonCanvas::touches(painter, at.mapRect(pieces.body.boundingRect()))) return;
  const QPainterPath body = at.map(pieces.body);
  ToonCanvas::drawGroup(painter, body.boundingRect().adjusted(-2, -2, 2, 2), alpha, [&](QPainter& p) {
    p.fillPath(body, color(base));
    p.fillPath(at.map(pieces.shade), color(dark));
    p.fillPath(at.map(pieces.highlight), color(light));
    // The gloss is drawn about its own centre so that it tilts in place, by half a radian. It
    // comes last because the painter's origin has moved.
    p.translate(QRectF(c.x() - 0.55 * s, c.y() - 0.78 * s, 0.36 * s, 0.12 * s).center());
    p.rotate(-0.5 * 180 / M_PI);
    p.fillPath(continuousRoundedRect(QRectF(-0.18 * s, -0.06 * s, 0.36 * s, 0.12 * s), 0.06 * s), color(gloss, 0.9));
  });
}

void capsuleBurst(QPainter& painter, QPointF center, double a, QSizeF size, const std::vector<std::uint32_t>& colors) {
  // Outside this span of `a` there is nothing to draw, so callers may pass a time before the burst
  // or long after it. An empty colour list would make the modulo below divide by zero.
  if (!(a >= 0 && a < 0.6) || colors.empty()) return;
  const double f = Toon::easeOut(2 * a);
  const double fade = 1 - Toon::smooth((a - 0.25) / 0.35);
  const double m = std::max(size.width(), size.height()) / 2;
  // The strokes' inner ends move out from 0.75 to 1.25 of half the longer side: from 37.5 to 62.5
  // for a size of 100 by 60.
  const double R = (0.75 + 0.5 * f) * m;
  const double width = std::max(0.075 * m, 6.0);
  painter.save();
  painter.setOpacity(painter.opacity() * fade);
  for (int i = 0; i < 8; ++i) {
    const double theta = 2 * M_PI * i / 8 - M_PI / 2 + 0.2;
    const double length = (Toon::rand(i, 91) * 0.12 + 0.18) * m * (1 - 0.5 * f);
    const QPointF dir(std::cos(theta), std::sin(theta));
    QPen pen(color(colors[std::size_t(i) % colors.size()]), width, Qt::SolidLine, Qt::RoundCap, Qt::MiterJoin);
    pen.setMiterLimit(10);
    painter.setPen(pen);
    painter.drawLine(center + R * dir, center + (R + length) * dir);
  }
  painter.restore();
}

}  // namespace zazur::ToonDraw
