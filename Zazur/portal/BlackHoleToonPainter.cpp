/*
 * Draws one frame of a cartoon black hole that swallows a picture and flying objects, then gives
 * the picture back as a card. Everything is worked out afresh from the input's moment and screen,
 * so the methods keep nothing between frames and can draw any moment on its own. `paint` picks the
 * stage from the clock and layers the frame from back to front: night sky, hole, objects, then the
 * picture. The draw methods work in the painter coordinates that `beginFrame` has prepared, so
 * they rely on `paint` having called it first. Sizes are fractions of the screen height or of the
 * hole's radius, which keeps the proportions on every screen.
 */
#include "Zazur/portal/BlackHoleToonPainter.h"

#include "Zazur/notch/design/Shapes.h"
#include "Zazur/portal/ToonCanvas.h"
#include "Zazur/portal/ToonDraw.h"
#include "core/portal/ToonTimelines.h"

#include <QPainterPath>
#include <QRadialGradient>

#include <array>
#include <cmath>

namespace zazur {

using ToonCanvas::color;
using ToonCanvas::rgb;

namespace {

// Expects x within 0 to 1 and leaves that range outside it: 0.5 gives 0.5, but 2 gives -4. Callers
// therefore pass the value through `clamp01` first.
double smoothstep(double x) { return x * x * (3 - 2 * x); }
double clamp01(double x) { return Toon::clamp(x); }

// `width` and `radius` are fractions of the hole's radius, scaled in `drawHole`.
struct Arm {
  std::uint32_t color;
  double width, radius;
};
// Ordered from wide and dark to narrow and light, because `drawHole` paints them in this order and
// each layer must leave the one below visible at its edges.
constexpr std::array<Arm, 3> arms{{{0x3A1A8F, 0.34, 1.0}, {0x5D31FB, 0.22, 0.86}, {0xBC9FFA, 0.10, 0.72}}};
constexpr std::array<std::uint32_t, 4> sparks{0x22D3EE, 0xFF5FA2, 0xBC9FFA, 0xF5F5F7};

// Leaves the painter without a pen and with this brush set, so code that strokes or fills
// afterwards has to set its own. A radius of zero, below zero or NaN draws nothing and leaves the
// painter as it was.
void circle(QPainter& p, QPointF c, double r, const QBrush& brush) {
  if (!(r > 0)) return;
  p.setPen(Qt::NoPen);
  p.setBrush(brush);
  p.drawEllipse(c, r, r);
}

// The odd-even rule keeps the inner ellipse empty, so what lies behind shows through the opening.
QPainterPath ring(double outer, double inner) {
  QPainterPath path;
  path.setFillRule(Qt::OddEvenFill);
  path.addEllipse(QPointF(0, 0), outer, outer);
  path.addEllipse(QPointF(0, 0), inner, inner);
  return path;
}

}  // namespace

// Once the painter is saved, each way out restores it, the failed `beginFrame` included. Reduced
// motion and landing are settled in a branch that returns early; the rest is the animated course
// in terms of `s`.
void BlackHoleToonPainter::paint(QPainter& painter) const {
  const ToonClock clock(input.moment, input.reduceMotion);
  if (clock.leave >= 1) return;
  painter.save();
  if (!ToonCanvas::beginFrame(painter, size, input)) {
    painter.restore();
    return;
  }
  const QSizeF S = input.screen;
  // With reduced motion the time stays 0, so stars, arms and sparks stand still.
  const double t = input.reduceMotion ? 0 : input.moment.time;
  const double o = BlackHoleToon::open(clock);
  const double p = clock.presence();
  const double s = clock.s;
  if (clock.reduce || clock.land > 0) {
    // Reduced motion shows either the still hole before the release or the card after it, never
    // both. A landing without reduced motion also comes through here and draws only the card,
    // until `land` reaches 1 and nothing is drawn.
    if (clock.reduce && !clock.released) {
      if (p > 0.001) {
        painter.save();
        painter.setOpacity(painter.opacity() * p);
        drawSpace(painter, o, t);
        drawHole(painter, o, 0, t);
        painter.restore();
      }
    } else if (clock.released && !(!clock.reduce && clock.land >= 1)) {
      PortalCardPlacement placement = ToonHero::placement(S, input.aspect);
      if (clock.land > 0) placement = ToonHero::landing(placement, clock.land, S, clock.reduce);
      // Before landing the card fades in while `s` goes from 0 to 0.25; at 0.125 it is half
      // visible. Once landing has begun it stays at full strength apart from `leave`.
      const double fade = clock.land > 0 ? 1 : smoothstep(clamp01(4 * s));
      ToonCanvas::drawHeroCard(painter, placement, photo, fade * (1 - clock.leave));
    }
    painter.restore();
    return;
  }
  // A single squash of the hole around the moment the card comes out at 1.45. The sine is zero at
  // both ends, so the shape doesn't jump; at its peak, `s` = 1.525, the hole is 1.22 times as wide
  // and 0.78 times as tall.
  const double q = clock.released && s > 1.3 && s < 1.75 ? 0.22 * std::sin(M_PI * clamp01((s - 1.3) / 0.45)) : 0;
  if (o > 0.01 && p > 0.001) {
    painter.save();
    painter.setOpacity(painter.opacity() * p);
    drawSpace(painter, o, t);
    drawHole(painter, o, q, t);
    painter.restore();
  }
  if (clock.released && clock.leave == 0) {
    drawObjects(painter, s);
    const QPointF O = ToonHero::center(S);
    const PortalCardPlacement hero = ToonHero::placement(S, input.aspect);
    if (s < BlackHoleToon::spiralEnd) {
      drawPictureSpiral(painter, s);
    } else if (s >= 1.45 && s < BlackHoleToon::deliver) {
      // The card grows out of the hole's centre from 0.12 of its size; a spring value of 0.5 gives
      // 0.56. Values of 1 and above are held at 1, so no overshoot shows in this stage.
      const double k = Toon::spring(s - 1.45, 0.4, 0.65);
      const double scale = k < 1 ? 0.12 + 0.88 * std::max(k, 0.0) : 1;
      if (scale > 0.02) {
        PortalCardPlacement card = hero;
        card.center = O;
        card.scale = scale;
        ToonCanvas::drawHeroCard(painter, card, photo, 1, 0.25 * (1 - smoothstep(clamp01((s - 1.45) / 0.35))));
      }
    } else if (s >= BlackHoleToon::deliver) {
      ToonDraw::capsuleBurst(painter, O, s - BlackHoleToon::deliver, hero.size, {0x5D31FB, 0xBC9FFA});
      PortalCardPlacement card = hero;
      // The spring still counts from 1.45 rather than from `deliver`, so the motion carries on
      // instead of starting over. Here an overshoot of up to 2 percent is let through.
      card.scale = std::min(Toon::spring(s - 1.45, 0.4, 0.65), 1.02) * hero.scale;
      ToonCanvas::drawHeroCard(painter, card, photo);
    }
  }
  painter.restore();
}

void BlackHoleToonPainter::drawSpace(QPainter& painter, double o, double t) const {
  const double H = input.screen.height();
  const QRectF panel = BlackHoleToon::panel(input.screen);
  const ToonCanvas::Feather feather{0.2 * panel.width(), 0, 0.22 * panel.height()};
  // The sky is fully opaque once the hole is 0.35 open, well ahead of the hole itself; at 0.175 it
  // is half visible.
  const double opacity = smoothstep(clamp01(o / 0.35));
  struct Nebula {
    QPointF center;
    double radius;
    QColor color;
  };
  const Nebula nebulae[] = {
      {QPointF(panel.left() + 0.42 * panel.width(), panel.top() + 0.72 * panel.height()), 0.22 * H, rgb(58, 26, 143)},
      {QPointF(panel.left() + 0.82 * panel.width(), panel.top() + 0.22 * panel.height()), 0.16 * H, rgb(255, 95, 162)}};
  // Bounds a nebula's ellipse, 2.6 radii wide and 2 high. The same box sets the area to bake
  // below, so a nebula drawn larger than its box could be cut off there.
  const auto nebulaBox = [](const Nebula& n) {
    return QRectF(n.center.x() - 1.3 * n.radius, n.center.y() - n.radius, 2.6 * n.radius, 2 * n.radius);
  };
  const auto drawNebulae = [&](QPainter& p) {
    for (const auto& n : nebulae) {
      QRadialGradient g(n.center, 1.3 * n.radius);
      QColor c = n.color;
      c.setAlphaF(0.25f);
      g.setColorAt(0, c);
      c.setAlphaF(0);
      g.setColorAt(1, c);
      p.setPen(Qt::NoPen);
      p.setBrush(g);
      p.drawEllipse(nebulaBox(n));
    }
  };
  // `fade` dims each star where it stands (1 when drawn inside the panel).
  const auto drawStars = [&](QPainter& p, auto&& fade) {
    for (int i = 0; i < 40; ++i) {
      // Position and size depend only on the star's index and a fixed second number, not on time,
      // so stars stay put and only their brightness changes. Changing one of these numbers
      // rearranges the sky.
      const QPointF c(panel.left() + panel.width() * (0.04 + 0.94 * Toon::rand(i, 91)),
                      panel.top() + panel.height() * (0.03 + 0.94 * Toon::rand(i, 92)));
      // Swings between 0.1 and 1, which makes a star's alpha 0.41 to 0.95 before `fade`, so no
      // star goes out completely. Each has its own phase and speed, which keeps them from blinking
      // together.
      const double twinkle = 0.55 + 0.45 * std::sin(6.28 * Toon::rand(i, 95) + (0.7 + 1.2 * Toon::rand(i, 94)) * t);
      circle(p, c, 1 + 1.8 * Toon::rand(i, 93), rgb(233, 251, 255, (0.35 + 0.6 * twinkle) * fade(c)));
    }
    for (int i = 0; i < 6; ++i) {
      // The pulse runs between 0.4 and 1 times the star's base size, shifted by the index.
      const double r = (0.012 + 0.008 * Toon::rand(i, 98)) * H * (0.7 + 0.3 * std::sin(1.7 * i + 1.1 * t));
      const QPointF c(panel.left() + panel.width() * (0.1 + 0.85 * Toon::rand(i, 96)),
                      panel.top() + panel.height() * (0.06 + 0.88 * Toon::rand(i, 97)));
      if (r > 0.3) ToonCanvas::fourPointStar(p, c, r, rgb(233, 251, 255, 0.9 * fade(c)));
    }
  };
  if (ToonCanvas::canBake(painter)) {
    // The sky's gradient comes baked with its soft edges, the drifting
    // lights over it, then the nebulae (they never move: baked with the same
    // soft edges), then the twinkling stars, faded by the soft edges where
    // they stand. Fading in, the panel blends as one piece.
    ToonCanvas::drawGroup(painter, panel.adjusted(-4, -4, 4, 4), opacity, [&](QPainter& p) {
      ToonDraw::nightPanel(p, panel, 0x0B0620, 0x1B0F4F, t, 9, 0, 0x3A1A8F, {true, false, true});
      const QRectF area = (nebulaBox(nebulae[0]) | nebulaBox(nebulae[1])).intersected(panel.adjusted(-4, -4, 4, 4));
      ToonCanvas::drawStill(p, area, QStringLiteral("black hole nebulae"),
                            [&](QPainter& still) { ToonCanvas::drawFeathered(still, panel, feather, 1, drawNebulae); });
      // The group reaches 4 points beyond the panel on each side; the clip keeps stars near the
      // edge from spilling into that margin.
      p.setClipRect(panel, Qt::IntersectClip);
      drawStars(p, [&](QPointF at) { return ToonCanvas::featherAt(panel, feather, at); });
    });
    return;
  }
  // Turned or sheared: the panel's soft edges fade everything on it alike,
  // and it blends as one piece.
  ToonCanvas::drawFeathered(painter, panel, feather, opacity, [&](QPainter& p) {
    ToonDraw::nightPanel(p, panel, 0x0B0620, 0x1B0F4F, t, 9, 0, 0x3A1A8F, {false, false, false});
    drawNebulae(p);
    drawStars(p, [](QPointF) { return 1.0; });
  });
}

// Draws around the origin, moved to the hole's centre, at the size of the fully open hole; the
// painter's scale then applies the opening `o` and the squash `q` to everything at once. The order
// of the layers matters: the dark disc comes late to cover the inner ends of the arms and the
// sparks that have fallen in.
void BlackHoleToonPainter::drawHole(QPainter& painter, double o, double q, double t) const {
  const double H = input.screen.height();
  const double R = BlackHoleToon::radius(input.screen), c = 0.34 * R;
  painter.save();
  painter.translate(ToonHero::center(input.screen));
  // Read before the scale below. Taken after it, the value would change with `o` and `q`, and the
  // glow's baked size would no longer be the one of the open hole.
  const double pixelsPerPoint = ToonCanvas::pixelsPerPoint(painter);
  painter.scale((1 + q) * o, (1 - q) * o);
  const double glowRadius = R + 0.12 * H;
  const auto drawGlow = [&](QPainter& p) {
    // The gradient starts at 0.9 of the dark disc's radius, not at the centre, so the glow is near
    // its strongest where it emerges from behind the disc.
    QRadialGradient glow(QPointF(0, 0), glowRadius, QPointF(0, 0), 0.9 * c);
    glow.setColorAt(0, rgb(188, 159, 250, 0.9));
    glow.setColorAt(0.45, rgb(188, 159, 250, 0.55));
    glow.setColorAt(0.75, rgb(188, 159, 250, 0.22));
    glow.setColorAt(1, rgb(188, 159, 250, 0));
    circle(p, QPointF(0, 0), glowRadius, glow);
  };
  // The glow is nothing but a smooth gradient: baked once, at the size it
  // has when the hole is open, and scaled as the hole opens and squeezes.
  ToonCanvas::drawSoft(painter, QRectF(-glowRadius, -glowRadius, 2 * glowRadius, 2 * glowRadius), pixelsPerPoint,
                       QStringLiteral("black hole glow"), drawGlow);
  painter.save();
  painter.rotate(0.6 * t * 180 / M_PI);
  QPen dashed(rgb(34, 211, 238, 0.4), std::max(0.004 * H, 1.5), Qt::CustomDashLine, Qt::FlatCap);
  const double width = dashed.widthF();
  // Qt counts dash lengths in pen widths, hence the division. With H = 1000 the pen is 4 wide and
  // the pattern 12.5 and 6.25, giving dashes of 50 and gaps of 25.
  dashed.setDashPattern({0.05 * H / width, 0.025 * H / width});
  painter.setPen(dashed);
  painter.setBrush(Qt::NoBrush);
  painter.drawEllipse(QPointF(0, 0), 1.5 * c, 1.5 * c);
  painter.restore();
  std::array<QPointF, 25> points;
  for (int C = 0; C < 3; ++C) {
    const Arm& arm = arms[std::size_t(C)];
    painter.setPen(QPen(color(arm.color), (1 - 0.15 * C) * arm.width * R, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    for (int e = 0; e < 3; ++e) {
      // Three arms per layer stand 120 degrees apart, and each further layer runs 0.25 radians
      // ahead, so the light stripes sit off the middle of the dark ones.
      const double a0 = 2 * M_PI * e / 3 + 2.2 * t + 0.25 * C;
      for (int j = 0; j <= 24; ++j) {
        const double a = a0 + 2.4 * j / 24;
        // Runs outward from 0.32 to 1 of the arm's reach with a 6 percent ripple. Even at the
        // ripple's peak the line starts at 0.339 R, just inside the dark disc's 0.34 R, so its
        // starting point stays covered.
        const double r = (0.32 + 0.68 * j / 24) * arm.radius * R * (1 + 0.06 * std::sin(9.0 * j / 24 + 4.4 * t));
        points[std::size_t(j)] = QPointF(std::cos(a) * r, std::sin(a) * r * 0.9);
      }
      painter.drawPolyline(points.data(), int(points.size()));
    }
  }
  for (int k = 0; k < 5; ++k) {
    const double beta = 1.3 * k + 3.08 * t;
    const double d = (0.45 + 0.4 * Toon::rand(k, 71)) * R;
    const QPointF at(std::cos(beta) * d, std::sin(beta) * d * 0.9);
    const QSizeF pill(0.12 * R, 0.05 * R);
    // The extra quarter turn lays the pill's long side along its orbit instead of pointing it at
    // the centre.
    ToonCanvas::capsule(painter, QRectF(at - QPointF(pill.width() / 2, pill.height() / 2), pill), beta + M_PI / 2,
                        color(k % 2 == 0 ? 0x22D3EE : 0xFF5FA2, 0.95));
  }
  for (int i = 0; i < 16; ++i) {
    double lambda = Toon::rand(i, 72) + 0.45 * t;
    // Keeps only the fraction, so each spark starts over at the rim after falling in. At 0.9 it is
    // at 0.37 R with alpha 0.3; at 1 it has faded out beneath the disc, which hides the jump back.
    lambda -= std::floor(lambda);
    const double m = 1 - 0.7 * lambda;
    const double r = 0.075 * R * m, alpha = std::min(3 * (1 - lambda), 1.0);
    if (!(r > 0.3) || !(alpha > 0.01)) continue;
    const double a = 2.2 * lambda + 0.63 * i + 1.1 * t;
    ToonCanvas::fourPointStar(painter, QPointF(std::cos(a) * m * R, std::sin(a) * m * R * 0.9), r,
                              color(sparks[std::size_t(i) % 4], alpha));
  }
  // Slightly larger and lower than the dark disc painted next, so only a violet crescent remains
  // visible along the lower edge.
  circle(painter, QPointF(0, 0.08 * c), 1.04 * c, rgb(58, 26, 143));
  circle(painter, QPointF(0, 0), c, rgb(11, 6, 32));
  ToonCanvas::capsule(painter, QRectF(-0.55 * c, -0.62 * c, 0.5 * c, 0.14 * c), -0.4, rgb(188, 159, 250, 0.5));
  painter.restore();
}

void BlackHoleToonPainter::drawObjects(QPainter& painter, double s) const {
  const QSizeF S = input.screen;
  const double H = S.height();
  const QPointF O = ToonHero::center(S);
  for (int n = 0; n < int(BlackHoleToon::objectDelays.size()); ++n) {
    const double d = BlackHoleToon::objectDelays[std::size_t(n)];
    if (!(s > d && s < d + BlackHoleToon::objectFlight)) continue;
    const auto at = BlackHoleToon::object(n, S, s);
    if (!(at.scale > 0.03)) continue;
    // Direction from the object to the hole, along which it is stretched.
    const double delta = std::atan2(O.y() - at.point.y(), O.x() - at.point.x());
    const double spin = (n % 2 == 0 ? 4.5 : -4.5) * s;
    const double k = BlackHoleToon::objectStretch(at.scale);
    painter.save();
    painter.translate(at.point);
    painter.rotate(delta * 180 / M_PI);
    // Stretching by k one way and 1/k the other keeps the object's area. The turn by `delta`
    // before it aims the stretch at the hole, and the turn after it takes `delta` out again, so
    // the drawing itself spins by `spin` while the stretch keeps its direction. Swapping these
    // steps would make the stretch spin too.
    painter.scale(k, 1 / k);
    painter.rotate((spin - delta) * 180 / M_PI);
    switch (n % 4) {
      case 0: drawSock(painter, QPointF(0, 0), at.scale, 0, H); break;
      case 1: drawDuck(painter, QPointF(0, 0), at.scale, 0, H); break;
      case 2: drawPlanet(painter, at.scale, H); break;
      default: drawDonut(painter, at.scale, H); break;
    }
    painter.restore();
  }
}

void BlackHoleToonPainter::drawPictureSpiral(QPainter& painter, double s) const {
  const QSizeF S = input.screen;
  const double H = S.height();
  const QPointF O = ToonHero::center(S);
  // A copy of the moment set back to before the release, to find where the card was let go; the
  // spiral starts from that point, so the picture doesn't jump. A `cross` that is not above 0
  // counts as 0.92, and one above 1 as 1.
  PortalMoment atRelease = input.moment;
  const double cross = atRelease.cross;
  atRelease.cross = cross >= 1 ? 1 : (!(cross > 0) ? 0.92 : cross);
  atRelease.time = 0;
  atRelease.sinceRelease.reset();
  const QPointF P = PortalCardPath::placement(S, input.aspect, input.along, atRelease, false).center;
  const auto now = BlackHoleToon::spiral(P, O, s, 0, 1.5, BlackHoleToon::spiralEnd);
  if (s > 0.02) {
    // The ribbon follows the last 0.3 of the path: at `s` = 0.5 its 41 points cover 0.2 to 0.5.
    // Earlier than 0.3 it begins at the release point.
    const double J = std::max(s - 0.3, 0.0);
    std::vector<QPointF> spine;
    spine.reserve(41);
    for (int i = 0; i <= 40; ++i) spine.push_back(BlackHoleToon::spiral(P, O, J + (s - J) * i / 40, 0, 1.5, 1.1).point);
    ToonDraw::ribbon(painter, spine, 0.03 * H * now.scale + 2, 5 * s, 1, 0.12);
  }
  const double scale = 0.95 * now.scale;
  if (!(scale > 0.02)) return;
  ToonCanvas::drawFlyingCard(painter, now.point, 3 * s, scale, 1, photo, input.aspect);
}

void BlackHoleToonPainter::drawSock(QPainter& painter, QPointF at, double scale, double angle, double H) {
  if (!(scale > 0.03)) return;
  // Only the height is passed down here, so the width is given as 1. If `objectSize` came to
  // depend on the width, these drawings would get the wrong size.
  const double h = 0.5 * BlackHoleToon::objectSize(QSizeF(1, H));
  painter.save();
  painter.translate(at);
  painter.rotate(angle * 180 / M_PI);
  painter.scale(scale, scale);
  QPainterPath body(QPointF(-0.35 * h, -h));
  body.lineTo(0.35 * h, -h);
  body.lineTo(0.35 * h, 0.2 * h);
  body.quadTo(QPointF(h, 0.15 * h), QPointF(h, 0.55 * h));
  body.quadTo(QPointF(0.4 * h, h), QPointF(-0.35 * h, 0.7 * h));
  body.closeSubpath();
  painter.fillPath(body, rgb(255, 95, 162));
  painter.fillRect(QRectF(-0.35 * h, -h, 0.7 * h, 0.25 * h), rgb(34, 211, 238));
  ToonCanvas::capsule(painter, QRectF(-0.2 * h, -0.6 * h, 0.12 * h, 0.6 * h), 0, QColor(255, 255, 255, 153));
  painter.restore();
}

void BlackHoleToonPainter::drawDuck(QPainter& painter, QPointF at, double scale, double angle, double H) {
  if (!(scale > 0.03)) return;
  const double k = 0.56 * BlackHoleToon::objectSize(QSizeF(1, H));
  painter.save();
  painter.translate(at);
  painter.rotate(angle * 180 / M_PI);
  painter.scale(scale, scale);
  painter.setPen(Qt::NoPen);
  painter.setBrush(rgb(255, 210, 63));
  painter.drawEllipse(QRectF(-k, -0.2 * k, 2 * k, 1.1 * k));
  painter.setBrush(rgb(224, 138, 0));
  painter.drawEllipse(QRectF(-0.2 * k, 0.35 * k, 1.1 * k, 0.5 * k));
  circle(painter, QPointF(-0.35 * k, -0.45 * k), 0.5 * k, rgb(255, 210, 63));
  // Has to be set again, since `circle` has left the head's yellow as the brush.
  painter.setBrush(rgb(255, 138, 61));
  painter.drawEllipse(QRectF(-1.2 * k, -0.5 * k, 0.5 * k, 0.25 * k));
  circle(painter, QPointF(-0.5 * k, -0.55 * k), 0.08 * k, rgb(26, 18, 64));
  painter.restore();
}

// Draws around the origin and doesn't check the scale; `drawObjects` has already moved the painter
// and skipped scales of 0.03 or less. The ring is stroked whole, covered by the planet, then its
// lower half is stroked again, so it seems to pass behind and in front.
void BlackHoleToonPainter::drawPlanet(QPainter& painter, double scale, double H) {
  const double p = 0.43 * BlackHoleToon::objectSize(QSizeF(1, H));
  painter.save();
  painter.scale(scale, scale);
  painter.setPen(QPen(rgb(188, 159, 250), 0.16 * p));
  painter.setBrush(Qt::NoBrush);
  painter.drawEllipse(QRectF(-1.15 * p, -0.3 * p, 2.3 * p, 0.6 * p));
  circle(painter, QPointF(0, 0), p, rgb(79, 209, 197));
  circle(painter, QPointF(0.25 * p, 0.3 * p), 0.62 * p, rgb(44, 140, 158, 0.55));
  ToonCanvas::capsule(painter, QRectF(-0.6 * p, -0.6 * p, 0.5 * p, 0.18 * p), -0.5, QColor(255, 255, 255, 140));
  painter.scale(1.15 * p, 0.3 * p);
  QPainterPath front;
  // Without this move, `arcTo` would first draw a line from the path's origin to the start of the
  // arc.
  front.arcMoveTo(QRectF(-1, -1, 2, 2), 0);
  front.arcTo(QRectF(-1, -1, 2, 2), 0, -180);  // angles 0…π, y down: the lower half
  // The pen is scaled along with the painter: at the lowest point 0.5333 times 0.3 p gives 0.16 p,
  // the thickness of the ring behind.
  painter.setPen(QPen(rgb(188, 159, 250), 0.5333));
  painter.setBrush(Qt::NoBrush);
  painter.drawPath(front);
  painter.restore();
}

void BlackHoleToonPainter::drawDonut(QPainter& painter, double scale, double H) {
  const double d = 0.5 * BlackHoleToon::objectSize(QSizeF(1, H));
  painter.save();
  painter.scale(scale, scale);
  painter.fillPath(ring(d, 0.36 * d), rgb(232, 161, 92));
  // The icing lies between 0.46 d and 0.86 d, inside the dough's 0.36 d to d, so a rim of dough
  // shows on both sides.
  painter.fillPath(ring(0.86 * d, 0.46 * d), rgb(255, 138, 198));
  constexpr std::uint32_t colors[] = {0x22D3EE, 0xFFD23F, 0xFFFFFF};
  for (int i = 0; i < 9; ++i) {
    const double a = 0.7 * i, r = (0.56 + 0.22 * Toon::rand(i, 61)) * d;
    const QPointF c(std::cos(a) * r, std::sin(a) * r);
    const QSizeF sprinkle(0.14 * d, 0.05 * d);
    ToonCanvas::capsule(painter, QRectF(c - QPointF(sprinkle.width() / 2, sprinkle.height() / 2), sprinkle), 1.4 * i,
                        color(colors[i % 3]));
  }
  painter.restore();
}

}  // namespace zazur
