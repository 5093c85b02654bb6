/*
 * Paints one frame of a piñata cartoon from the input and a clock, keeping nothing between frames.
 * Before release, the backdrop fades in and the piñata comes partly down. After release the card
 * shrinks into it, streamers fly, the piñata gives way to a burst with confetti, and the card
 * drops out and settles at the hero placement. Reduced motion and landing bypass that sequence and
 * draw just the hero card over what remains of the scene. The piñata's spot, 0.72 of the width and
 * 0.29 of the height, is written out in several methods, which have to agree.
 */
#include "Zazur/portal/PartyToonPainter.h"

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

struct Pair {
  std::uint32_t main, shade;
};
// Main and shade colours, picked by index modulo 4 for the bunting, the piñata's stripes and its
// tassels.
constexpr std::array<Pair, 4> gores{{{0xFF4D6D, 0xD9304F}, {0xFFD23F, 0xE0A800}, {0x22D3EE, 0x0EA5C0}, {0xBC9FFA, 0x9C82E8}}};
struct Balloon {
  double x, y;
  std::uint32_t body, shade;
};
// Positions are fractions of the screen's width and height; on a 1000 by 800 screen the first
// balloon centres on (500, 496), before it bobs.
constexpr std::array<Balloon, 4> balloons{{{0.5, 0.62, 0xFF4D6D, 0xD9304F},
                                           {0.57, 0.7, 0xFFD23F, 0xE0A800},
                                           {0.9, 0.6, 0x22D3EE, 0x0EA5C0},
                                           {0.96, 0.7, 0xBC9FFA, 0x9C82E8}}};
constexpr std::array<std::uint32_t, 5> bulbColors{0xFFD23F, 0xFF5FA2, 0x22D3EE, 0xBC9FFA, 0x3DDC97};
const QColor border = rgb(245, 245, 247);

using ToonCanvas::disc;

// The gradient's focal radius is r, so the halo starts at the disc's edge with 0.35 alpha and
// reaches zero at 1.6r. The core covers the inner 78 percent and leaves the body colour as a rim.
void glowDisc(QPainter& p, QPointF c, double r, const QColor& halo, const QColor& body, const QColor& core) {
  QRadialGradient gradient(c, 1.6 * r, c, r);
  QColor h = halo;
  h.setAlphaF(0.35f);
  gradient.setColorAt(0, h);
  h.setAlphaF(0);
  gradient.setColorAt(1, h);
  disc(p, c, 1.6 * r, gradient);
  disc(p, c, r, body);
  disc(p, c, 0.78 * r, core);
}

QPainterPath triangle(QPointF a, QPointF b, QPointF c) {
  QPainterPath path(a);
  path.lineTo(b);
  path.lineTo(c);
  path.closeSubpath();
  return path;
}

}  // namespace

// Built on the first call and kept for the life of the program, so the returned reference stays
// valid.
const std::vector<std::uint32_t>& PartyToonPainter::confettiColors() {
  static const std::vector<std::uint32_t> colors{0x5D31FB, 0xBC9FFA, 0xFF4D6D, 0xFFD23F, 0x22D3EE, 0xF5F5F7};
  return colors;
}

// Where the card's flight and the streamers start. Only the crossing is passed on, with the other
// moment values zeroed, so later progress doesn't shift the point. A crossing of 0.6 is used as is
// and 1.3 becomes 1, while zero or less falls back to 0.92.
QPointF PartyToonPainter::entry() const {
  const double cross = input.moment.cross;
  const double c0 = cross >= 1 ? 1 : (cross > 0 ? cross : 0.92);
  return PortalCardPath::placement(input.screen, input.aspect, input.along, PortalMoment{c0, 0, 0, 0, 0, std::nullopt},
                                   false)
      .center;
}

void PartyToonPainter::paint(QPainter& painter) const {
  const ToonClock c(input.moment, input.reduceMotion);
  // Returning before save leaves the painter's state stack balanced; the later early return has to
  // restore.
  if (c.leave >= 1) return;
  painter.save();
  if (!ToonCanvas::beginFrame(painter, size, input)) {
    painter.restore();
    return;
  }
  const QSizeF S = input.screen;
  const double W = S.width(), H = S.height(), s = c.s;
  // How far the piñata is lowered, from 0 (raised) to 1 (in place). Crossing accounts for the
  // first 0.4 and the spring after release for the other 0.6, so the two phases join up. Reduced
  // motion jumps straight between the ends.
  double down;
  if (c.reduce)
    down = c.released || c.cross > 0.2 ? 1 : 0;
  else
    down = c.released ? 0.4 + 0.6 * Toon::spring(s, 0.45, 0.6) : 0.4 * Toon::smooth(c.cross / 0.9);
  // Reduced motion never sets this, so there the piñata stays for as long as the scene is present.
  const bool burst = !c.reduce && c.released && s >= PartyToon::burst;
  const double p = c.presence();
  if (p > 0.001) {
    // Before release the backdrop reaches full strength at a crossing of about 0.71 (1 / 1.4).
    // After release the fade's argument runs from 0 to 1 between s = 2.3 and 2.8.
    const double g = c.released ? 1 - Toon::smooth(2 * (s - 2.3)) : std::min(1.4 * c.cross, 1.0);
    painter.save();
    // Multiplies into the current opacity instead of replacing it, so a fade already set on the
    // painter still counts.
    painter.setOpacity(painter.opacity() * (1 - c.land) * (1 - c.leave) * g);
    drawBackdrop(painter, c);
    painter.restore();
    if (!burst && down > 0.01) {
      painter.save();
      painter.setOpacity(painter.opacity() * p);
      drawPinata(painter, c, down);
      painter.restore();
    }
  }
  // Landing takes this branch even once it is complete. Without reduced motion the inner test then
  // draws no card, and the release sequence below stays off as well.
  if (c.released && (c.reduce || c.land > 0)) {
    if (c.reduce || c.land < 1) {
      PortalCardPlacement placement = ToonHero::placement(S, input.aspect);
      if (c.land > 0) placement = ToonHero::landing(placement, c.land, S, c.reduce);
      // Until landing starts, the card fades in while s goes from 0 to 0.25; from then on only
      // leaving dims it.
      ToonCanvas::drawHeroCard(painter, placement, photo, (c.land > 0 ? 1 : Toon::smooth(4 * s)) * (1 - c.leave));
    }
  } else if (!c.reduce && c.land == 0 && c.released && c.leave == 0) {
    if (s < PartyToon::descended) {
      // Over the first 0.35 of s the card shrinks from full size to a fifth. It keeps full opacity
      // until q passes 0.7: at q = 0.85 its scale is 0.32 and the fade is halfway through its
      // range.
      const double q = Toon::smooth(s / 0.35), k = 1 - 0.8 * q, f = 1 - Toon::smooth((q - 0.7) / 0.3);
      if (k > 0.02 && f > 0.01) {
        const QPointF E = entry();
        // The same height drawPinata uses, so the card keeps aiming at the piñata while it is
        // still springing down. With down at 0.4 this is 0.158H, and at 1 it is 0.29H.
        const double yPin = 0.29 * H - 0.22 * H * (1 - down);
        // The control point lies 0.05H above the higher of the two ends, which makes the card arc
        // over instead of sliding straight across.
        const QPointF at = ToonCurve::quad(
            E, QPointF((E.x() + 0.72 * W) / 2 + 0.05 * W, std::min(yPin, E.y()) - 0.05 * H), QPointF(0.72 * W, yPin), q);
        ToonCanvas::drawFlyingCard(painter, at, 0.3 * q, k, f, photo, input.aspect);
      }
    }
    // Drawn before the burst and the card, so the streamers lie beneath both.
    drawStreamers(painter, c);
    if (s >= PartyToon::burst) {
      drawConfetti(painter, c);
      const QPointF P = PartyToon::pinata(S);
      const double b = s - PartyToon::burst;
      ToonDraw::capsuleBurst(painter, P, b, QSizeF(0.418 * H, 0.418 * H), confettiColors());
      // A flash that grows to 0.9 of the piñata's radius by b = 0.25. Its fade starts at b = 0.1
      // and ends at 0.35, so it is already dimming while it still grows.
      const double R = 0.9 * 0.19 * H * Toon::easeOut(4 * b), f = 1 - Toon::smooth(4 * (b - 0.1));
      if (R > 0.5 && f > 0.01) {
        painter.save();
        painter.setOpacity(painter.opacity() * f);
        glowDisc(painter, P, R, rgb(255, 224, 122), rgb(255, 210, 63), rgb(255, 246, 216));
        painter.restore();
      }
      const PortalCardPlacement hero = ToonHero::placement(S, input.aspect);
      if (s < PartyToon::deliver) {
        const auto fall = PartyToon::photo(s, S);
        PortalCardPlacement card = hero;
        card.center = fall.point;
        // The card grows from 0.12 to full scale between s = 1.25 and 1.8, while its position and
        // tilt come from the falling path.
        card.scale = 0.12 + 0.88 * Toon::easeOut((s - 1.25) / 0.55);
        if (card.scale > 0.02) ToonCanvas::drawHeroCard(painter, card, photo, 1, fall.angle);
      } else {
        const double b2 = s - PartyToon::deliver;
        ToonDraw::capsuleBurst(painter, hero.center, b2, hero.size, {0x5D31FB, 0xBC9FFA});
        PortalCardPlacement card = hero;
        // Half a sine wave over 0.3: the scale peaks at 1.04 when b2 is 0.15 and is back to normal
        // at 0.3. The min holds it there, since the sine would otherwise go on.
        card.scale *= 1 + 0.04 * std::sin(M_PI * std::min(b2 / 0.3, 1.0));
        ToonCanvas::drawHeroCard(painter, card, photo);
      }
    }
  }
  painter.restore();
}

void PartyToonPainter::drawStreamers(QPainter& painter, const ToonClock& c) const {
  const QSizeF S = input.screen;
  const double H = S.height();
  // The ribbon is 0.04H wide, so a screen 12.5 high or less gets none. Written as a negation, the
  // test also turns away NaN.
  if (!(0.04 * H > 0.5)) return;
  const QPointF E = entry();
  for (int i = 0; i < 3; ++i) {
    const auto u = PartyToon::streamer(i, c.s);
    if (!u) continue;
    const double head = std::min(*u, 1.0), tail = std::max(*u - 0.45, 0.0);
    if (!(head - tail > 0.02)) continue;
    const double alpha = 1 - Toon::smooth((*u - 1.2) / 0.4);
    if (!(alpha > 0.01)) continue;
    std::vector<QPointF> spine;
    spine.reserve(41);
    // Both ends are included, giving 41 points. Each streamer starts 0.04H lower than the one
    // before, which keeps them from leaving a single point.
    for (int j = 0; j <= 40; ++j)
      spine.push_back(PartyToon::streamerPoint(i, tail + (head - tail) * j / 40, S, E.y() + 0.04 * H * i));
    ToonDraw::ribbon(painter, spine, 0.04 * H, i + 6 * c.s, alpha, 0.3);
  }
}

void PartyToonPainter::drawConfetti(QPainter& painter, const ToonClock& c) const {
  const double W = input.screen.width(), H = input.screen.height();
  const double a = c.s - PartyToon::burst;
  // The fade below begins at 0.95 and takes 0.4, ending just at this limit, so the pieces fade out
  // and don't vanish abruptly. Change the two together.
  if (!(a >= 0 && a < 1.35)) return;
  const double fade = 1 - Toon::smooth((a - 0.95) / 0.4);
  // Pieces shoot out and slow down as if by drag: a starting speed of 3d decaying at rate 3.2
  // gives a travel of 3d * e / 3.2, which never passes 0.94d. The fall grows with the square of
  // time and takes over once they have slowed, reaching 0.12H at a = 1.
  const double e = 1 - std::exp(-3.2 * a), fall = 0.12 * H * a * a;
  const auto& colors = confettiColors();
  painter.save();
  painter.setOpacity(painter.opacity() * fade);
  for (int i = 0; i < pieces; ++i) {
    // Everything random about a piece depends on its index and a number set apart for that
    // property, never on time; that is what lets a piece keep its course from frame to frame.
    const double d = (0.3 + 0.45 * Toon::rand(i, 82)) * H;
    const double phi = 2 * M_PI * Toon::rand(i, 81);
    const double x = 0.72 * W + std::cos(phi) * 3 * d * e / 3.2 + 0.01 * H * std::sin(i + 5 * a);
    // The 0.8 flattens the burst into an ellipse wider than it is tall.
    const double y = 0.29 * H + 0.8 * std::sin(phi) * 3 * d * e / 3.2 + fall;
    const double spin = (3 + 4 * Toon::rand(i, 84)) * a + 6 * Toon::rand(i, 83);
    const QColor col = color(colors[std::size_t(i) % colors.size()]);
    painter.save();
    painter.translate(x, y);
    painter.rotate(spin * 180 / M_PI);
    if (piece(i) == Piece::curl) {
      QPainterPath curl(QPointF(-0.017 * H, 0));
      curl.cubicTo(QPointF(-0.006 * H, -0.014 * H), QPointF(0.006 * H, 0.014 * H), QPointF(0.017 * H, 0));
      QPen pen(col, 4.5, Qt::SolidLine, Qt::RoundCap, Qt::MiterJoin);
      pen.setMiterLimit(10);
      painter.setPen(pen);
      painter.setBrush(Qt::NoBrush);
      painter.drawPath(curl);
    } else if (piece(i) == Piece::star) {
      if (0.014 * H > 0.3) ToonCanvas::fourPointStar(painter, QPointF(0, 0), 0.014 * H, col);
    } else {
      painter.fillPath(continuousRoundedRect(QRectF(-0.015 * H, -0.0055 * H, 0.03 * H, 0.011 * H), 0.0055 * H), col);
    }
    painter.restore();
  }
  painter.restore();
}

void PartyToonPainter::drawBackdrop(QPainter& painter, const ToonClock& c) const {
  const QSizeF S = input.screen;
  const double W = S.width(), H = S.height();
  // Zero time freezes the bobbing, the swaying flags and whatever nightPanel animates by it.
  const double t = input.reduceMotion ? 0 : input.moment.time;
  const double bottom = ToonSafeArea::bottom(S, input.bottomInset);
  ToonDraw::nightPanel(painter, QRectF(0.42 * W, 0.06 * H, 0.58 * W, bottom - 0.06 * H), 0x1A0B3D, 0x4A1A7A, t, 7, 22,
                       0xFF5FA2, {true, false, true});
  for (std::size_t k = 0; k < balloons.size(); ++k) {
    const Balloon& b = balloons[k];
    // The 1.7 phase step per balloon keeps them from bobbing in unison.
    const QPointF center(b.x * W, b.y * H + 0.012 * H * std::sin(1.7 * double(k) + 1.6 * t));
    const double rx = 0.045 * H, ry = 0.056 * H;
    QPainterPath string(QPointF(center.x(), center.y() + ry));
    string.quadTo(QPointF(center.x() - 0.02 * H, center.y() + ry + 0.06 * H),
                  QPointF(center.x() + 0.01 * H, center.y() + ry + 0.12 * H));
    QColor stringColor = border;
    stringColor.setAlphaF(0.7f);
    painter.setPen(QPen(stringColor, 1.5));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(string);
    QPainterPath body;
    body.addEllipse(QRectF(center.x() - rx, center.y() - ry, 2 * rx, 2 * ry));
    painter.fillPath(body, color(b.body));
    painter.save();
    // The shade is the same ellipse moved right by 0.8rx and down by 0.7ry. Clipping it to the
    // body leaves the lit colour along the upper left.
    painter.setClipPath(body, Qt::IntersectClip);
    painter.setPen(Qt::NoPen);
    painter.setBrush(color(b.shade));
    painter.drawEllipse(QRectF(center.x() - 0.2 * rx, center.y() - 0.3 * ry, 2 * rx, 2 * ry));
    painter.restore();
    ToonCanvas::capsule(painter, QRectF(center.x() - 0.6 * rx, center.y() - 0.6 * ry, 0.28 * rx, 0.5 * ry), 0.4,
                        QColor(255, 255, 255, 217));
    // The knot's tip reaches one unit into the body, so no gap shows between them.
    painter.fillPath(triangle(QPointF(center.x() - 5, center.y() + ry + 6), QPointF(center.x() + 5, center.y() + ry + 6),
                              QPointF(center.x(), center.y() + ry - 1)),
                     color(b.shade));
  }
  // Maps 0.4W to 0 and 1.02W to 1. The product span * (1 - span) then gives a sag that is zero at
  // both ends and 0.25 midway, so the wire dips from 0.1H to 0.15H and the bunting from 0.15H to
  // 0.23H.
  const auto span = [&](double x) { return (x - 0.4 * W) / (0.62 * W); };
  const auto wireY = [&](double x) { return 0.1 * H + 0.2 * H * span(x) * (1 - span(x)); };
  const auto buntY = [&](double x) { return 0.15 * H + 0.32 * H * span(x) * (1 - span(x)); };
  std::array<QPointF, 15> bunting;
  for (int i = 0; i < 15; ++i) {
    const double x = 0.42 * W + i * 0.6 * W / 14;
    bunting[std::size_t(i)] = QPointF(x, buntY(x));
  }
  QColor buntColor = border;
  buntColor.setAlphaF(0.6f);
  painter.setPen(QPen(buntColor, 2));
  painter.drawPolyline(bunting.data(), int(bunting.size()));
  for (int i = 0; i < 14; ++i) {
    // Fifteen string points make fourteen gaps, and each flag hangs from the middle of one.
    const double xc = 0.42 * W + (i + 0.5) * 0.6 * W / 14, yc = buntY(xc);
    // Only the tip sways; the top corners stay on the string. Both halves use the same tip, so the
    // shaded side keeps its edge with the flag.
    const double d = 0.004 * H * std::sin(3 * t + i);
    const Pair& pair = gores[std::size_t(i) % 4];
    painter.fillPath(triangle(QPointF(xc - 0.018 * H, yc), QPointF(xc + 0.018 * H, yc), QPointF(xc + d, yc + 0.042 * H)),
                     color(pair.main));
    painter.fillPath(triangle(QPointF(xc, yc), QPointF(xc + 0.018 * H, yc), QPointF(xc + d, yc + 0.042 * H)),
                     color(pair.shade));
  }
  std::array<QPointF, 41> wire;
  for (int i = 0; i <= 40; ++i) {
    const double x = 0.4 * W + i * 0.62 * W / 40;
    wire[std::size_t(i)] = QPointF(x, wireY(x));
  }
  painter.setPen(QPen(rgb(42, 33, 96), 2.5));
  painter.setBrush(Qt::NoBrush);
  painter.drawPolyline(wire.data(), int(wire.size()));
  for (int i = 0; i < 16; ++i) {
    const double x = 0.43 * W + 0.57 * W * i / 15, y = wireY(x);
    // The radius factor swings between 0.5 and 1, out of step from bulb to bulb. Reduced motion
    // needs its own value: with time at zero the sine would still leave the bulbs unequal.
    const double a = c.reduce ? 1 : 0.75 + 0.25 * std::sin(1.3 * i + 2.4 * t);
    const double r = 0.016 * H * a;
    if (r > 0.5) {
      painter.save();
      painter.setOpacity(painter.opacity() * 0.9);
      const QColor bulb = color(bulbColors[std::size_t(i) % 5]);
      glowDisc(painter, QPointF(x, y + 0.014 * H), r, bulb, bulb, rgb(255, 246, 216));
      painter.restore();
    }
    painter.fillPath(continuousRoundedRect(QRectF(x - 3, y - 1, 6, 6), 1.5), rgb(42, 33, 96));
  }
}

void PartyToonPainter::drawPinata(QPainter& painter, const ToonClock& c, double down) const {
  const QSizeF S = input.screen;
  const double W = S.width(), H = S.height(), R = 0.19 * H;
  const double t = input.reduceMotion ? 0 : input.moment.time;
  const auto span = [&](double x) { return (x - 0.4 * W) / (0.62 * W); };
  // Repeats the backdrop's wire formula, which puts the rope's top on the wire at about 0.15H. A
  // change to the wire's curve has to be made here too.
  const QPointF A(0.72 * W, 0.1 * H + 0.2 * H * span(0.72 * W) * (1 - span(0.72 * W)));
  const QPointF B(0.72 * W, 0.29 * H - 0.22 * H * (1 - down));
  const double L = B.y() - A.y();
  double theta = 0.05 * std::sin(2.2 * t);
  // Each hit adds a swing that starts at zero, so the angle doesn't jump, and dies away;
  // overlapping hits add up. A hit 0.25 ago contributes 0.28 * 0.37 * sin(4), about -0.08 radians.
  if (c.released && !c.reduce)
    for (double h : PartyToon::hits)
      if (c.s > h) theta += 0.28 * std::exp(-4 * (c.s - h)) * std::sin(16 * (c.s - h));
  QPen rope(rgb(26, 18, 64, 0.8), 2.5, Qt::SolidLine, Qt::RoundCap, Qt::MiterJoin);
  rope.setMiterLimit(10);
  painter.setPen(rope);
  painter.drawLine(A, QPointF(A.x() + std::sin(theta) * L, B.y() - 0.42 * R));
  painter.save();
  painter.translate(A);
  // Positive angles turn clockwise in Qt, which would carry a hanging body to the left; the minus
  // sends it right, matching the rope's end at +sin(theta) * L. Rotating before moving down by L
  // makes it swing about the wire, not about its own centre.
  painter.rotate(-theta * 180 / M_PI);
  painter.translate(0, L);
  QPainterPath body;
  struct Circle {
    double x, y, r;
  };
  for (const Circle& circle : {Circle{-0.42, 0.10, 0.34}, Circle{0.42, 0.12, 0.32}, Circle{-0.08, -0.12, 0.44},
                               Circle{0.20, 0.10, 0.36}, Circle{-0.20, 0.18, 0.30}})
    body.addEllipse(QPointF(circle.x * R, circle.y * R), circle.r * R, circle.r * R);
  // The circles overlap, and the default odd-even rule would cut holes where they do.
  body.setFillRule(Qt::WindingFill);
  ToonCanvas::drawGroup(painter, QRectF(-R, -R, 2 * R, 2 * R), 1, [&](QPainter& p) {
    p.setClipPath(body, Qt::IntersectClip);
    // Nine stripes, each 0.36R wide and centred on k * 0.36R, reach 1.62R to either side, more
    // than the clipped body needs. Adding 4 keeps the colour index from going negative: k = -1
    // gives 3.
    for (int k = -4; k <= 4; ++k) {
      const double x0 = k * 0.36 * R - 0.18 * R;
      const Pair& pair = gores[std::size_t((k + 4) % 4)];
      p.fillRect(QRectF(x0, -R, 0.36 * R, 2 * R), color(pair.main));
      p.fillRect(QRectF(x0, 0.22 * R, 0.36 * R, R), color(pair.shade));
    }
    p.setPen(Qt::NoPen);
    p.setBrush(rgb(26, 18, 64, 0.18));
    p.drawEllipse(QRectF(0.25 * R, -0.2 * R, 0.9 * R, 1.1 * R));
    ToonCanvas::capsule(p, QRectF(-0.42 * R, -0.36 * R, 0.3 * R, 0.08 * R), -0.35, QColor(255, 255, 255, 204));
    ToonCanvas::capsule(p, QRectF(-0.66 * R, -0.02 * R, 0.09 * R, 0.06 * R), 0, QColor(255, 255, 255, 178));
  });
  // Nine tassels spaced from -0.6R to 0.6R, painted outside the body's clip. They start at 0.36R,
  // over the body, and end at 0.58R, past its lowest point at 0.48R. Each turns about its top by
  // up to 0.15 radians.
  for (int i = 0; i <= 8; ++i) {
    painter.save();
    painter.translate((0.15 * i - 0.6) * R, 0.36 * R);
    painter.rotate(0.15 * std::sin(6 * t + i) * 180 / M_PI);
    painter.fillPath(continuousRoundedRect(QRectF(-0.035 * R, 0, 0.07 * R, 0.22 * R), 0.035 * R),
                     color(gores[std::size_t(i) % 4].main));
    painter.restore();
  }
  painter.restore();
}

}  // namespace zazur
