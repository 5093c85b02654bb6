/*
 * Draws one frame of the meteor cartoon, computed from the stage input and its clock. While the
 * card is dragged, a night scene fades in and a puddle opens. After release the card shrinks into
 * a rock at the top, the rock falls burning, and the splash throws the picture out along a curve
 * to its final place. The paint method picks the phase and calls the drawing methods from back to
 * front; they share nothing but the input and rely on it to order them. Reduced motion skips the
 * flight and fades the finished picture in.
 */
#include "Zazur/portal/MeteorToonPainter.h"

#include "Zazur/notch/design/Shapes.h"
#include "Zazur/portal/ToonCanvas.h"
#include "Zazur/portal/ToonDraw.h"
#include "core/portal/ToonTimelines.h"

#include <QLinearGradient>
#include <QPainterPath>
#include <QRadialGradient>

#include <array>
#include <cmath>

namespace zazur {

using ToonCanvas::color;
using ToonCanvas::rgb;

namespace {

double smoothstep(double x) { return Toon::smooth(x); }
double clamp01(double x) { return Toon::clamp(x); }
// Because of floor the result lies from 0 up to 1 for negative input too: -0.25 gives 0.75.
double fract(double x) { return x - std::floor(x); }

using ToonCanvas::disc;

// A glow: a soft halo from radius g to 1.6 g, then two discs.
void glow(QPainter& p, QPointF c, double g, const QColor& halo, const QColor& outer, const QColor& inner) {
  // The focal radius g makes the gradient run only from g to 1.6 g. The clear end keeps the halo's
  // own colour with zero alpha, so the edge fades out without turning dark.
  QRadialGradient gradient(c, 1.6 * g, c, g);
  gradient.setColorAt(0, halo);
  QColor clear = halo;
  clear.setAlphaF(0);
  gradient.setColorAt(1, clear);
  disc(p, c, 1.6 * g, gradient);
  disc(p, c, g, outer);
  disc(p, c, 0.78 * g, inner);
}

QPainterPath polygon(std::initializer_list<QPointF> points) {
  QPainterPath path;
  bool first = true;
  for (const QPointF& p : points) {
    if (first)
      path.moveTo(p);
    else
      path.lineTo(p);
    first = false;
  }
  path.closeSubpath();
  return path;
}

constexpr std::array<std::uint32_t, 3> emberColors{0xFF8A3D, 0xFFD23F, 0xFFF6D8};
// Sideways places of the steam puffs, in units of 0.07 of the width; the count must match the loop
// in drawSteam, which indexes it.
constexpr std::array<double, 5> steamOffsets{-0.9, 0.7, -0.2, 1.1, 0.3};

}  // namespace

void MeteorToonPainter::paint(QPainter& painter) const {
  const ToonClock c(input.moment, input.reduceMotion);
  // Returns before the painter is saved, so there is nothing to restore here.
  if (c.leave >= 1) return;
  painter.save();
  if (!ToonCanvas::beginFrame(painter, size, input)) {
    painter.restore();
    return;
  }
  const double s = c.s;
  // The three values are the strength of the whole scene, the extra strength of the backdrop, and
  // how far the puddle is open. The picture itself depends on none of them.
  double a, e, opening;
  if (c.reduce) {
    // Reaches 1 at a crossing of about 0.71, so the scene is complete before the card is fully
    // across.
    a = c.released ? 1 : std::min(1.4 * c.cross, 1.0);
    e = c.released || c.cross > 0.2 ? 1 : 0;
    opening = e;
  } else if (c.released) {
    a = 1;
    // The backdrop fades from 2.1 to 2.6, and the puddle closes a little earlier, from 1.9 to 2.4.
    e = 1 - smoothstep(2 * (s - 2.1));
    // The puddle carries on from 0.4, the opening that a completed drag leaves, and springs to
    // full size from 0.2 on, in time for the rock.
    opening = (1 - smoothstep(2 * (s - 1.9))) * (0.4 + 0.6 * Toon::spring(s - 0.2, 0.5, 0.75));
  } else {
    a = std::min(1.4 * c.cross, 1.0);
    // During a drag the backdrop's opacity is multiplied by both values, so it follows a squared
    // and comes in more slowly than the puddle: at a = 0.5 it has a quarter of its strength.
    e = a;
    opening = 0.4 * smoothstep(c.cross / 0.9);
  }
  const double p = a * (1 - c.land) * (1 - c.leave);
  if (p > 0.001 && e > 0.01) {
    painter.save();
    painter.setOpacity(painter.opacity() * p * e);
    drawBackdrop(painter, c);
    painter.restore();
  }
  if (p > 0.001 && opening > 0.01) {
    painter.save();
    painter.setOpacity(painter.opacity() * p);
    drawPuddle(painter, c, opening);
    painter.restore();
  }
  const QSizeF S = input.screen;
  const double H = S.height();
  if (c.reduce || c.land > 0) {
    // As in the goal cartoon, a finished landing ends the drawing of the card unless motion is
    // reduced.
    if (c.released && (c.reduce || c.land < 1)) {
      const double k = c.land > 0 ? 1 : smoothstep(4 * s);
      PortalCardPlacement placement = ToonHero::placement(S, input.aspect);
      if (c.land > 0) placement = ToonHero::landing(placement, c.land, S, c.reduce);
      ToonCanvas::drawHeroCard(painter, placement, photo, k * (1 - c.leave));
    }
  } else if (c.released && c.leave == 0) {
    const QPointF T = MeteorToon::top(S);
    if (s < MeteorToon::enter) {
      const double k = smoothstep(s / 0.3);
      const double cross = input.moment.cross;
      // Uses the crossing at which the card was let go, at most 1, and 0.92 if it is zero or less,
      // so the flight starts at a place on the card's path.
      const double c0 = cross >= 1 ? 1 : (cross > 0 ? cross : 0.92);
      const QPointF Q0 =
          PortalCardPath::placement(S, input.aspect, input.along, PortalMoment{c0, 0, 0, 0, 0, std::nullopt}, false)
              .center;
      // The control point lies halfway across and slightly above the target, so the card rises
      // quickly and levels out as it arrives.
      const QPointF at = ToonCurve::quad(Q0, QPointF((Q0.x() + T.x()) / 2, T.y() - 0.02 * H), T, k);
      // The card ends at a quarter of its size and fades over the last quarter of the way. The
      // rock grows from k = 0.6 at the target, so it is already there when the card disappears.
      const double scale = 1 - 0.75 * k, fade = 1 - smoothstep(4 * (k - 0.75));
      if (scale > 0.02 && fade > 0.01) drawIncomingCard(painter, at, 0.4 * k, scale, fade);
      if (k > 0.6) drawRock(painter, T, 0.5, smoothstep((k - 0.6) / 0.4), 0);
    } else if (s < MeteorToon::impact) {
      drawFalling(painter, s);
    } else {
      // Steam and splash are drawn before the picture, which therefore comes out in front of them.
      drawSteam(painter, c);
      drawCrown(painter, c);
      const PortalCardPlacement rest = ToonHero::placement(S, input.aspect);
      // Samples 37 points of the picture's path between two times. The negated tests also skip the
      // ribbon if a value is NaN.
      const auto ribbon = [&](double from, double to, double alpha) {
        if (!(0.035 * H > 0.5) || !(alpha > 0.01)) return;
        std::vector<QPointF> spine;
        spine.reserve(37);
        for (int i = 0; i <= 36; ++i) spine.push_back(MeteorToon::photo(from + (to - from) * i / 36, S));
        ToonDraw::ribbon(painter, spine, 0.035 * H, 5 * s, alpha, 0.15);
      };
      if (s >= MeteorToon::jump && s < MeteorToon::deliver) {
        const QPointF P = MeteorToon::photo(s, S);
        // The trail covers the last 0.3 but does not reach back before the jump, where the picture
        // had no path yet.
        const double from = std::max(s - 0.3, MeteorToon::jump);
        if (s - from > 0.02) ribbon(from, s, 1);
        // The picture grows from 0.12 to its full size in 0.7 after the jump and keeps that size
        // for any flight time left.
        const double h = (s - MeteorToon::jump) / 0.7;
        const double scale = h >= 1 ? 1 : 0.12 + 0.88 * Toon::easeOut(h);
        if (scale > 0.02) {
          PortalCardPlacement card = rest;
          card.center = P;
          card.scale = scale;
          ToonCanvas::drawHeroCard(painter, card, photo, 1, h >= 1 ? 0 : 0.3 * (1 - clamp01(h)));
        }
      } else if (s >= MeteorToon::deliver) {
        const double d = s - MeteorToon::deliver;
        if (d < 0.4) {
          // After delivery the tail catches up with the end of the path: 0.2 later it spans 1.65
          // to 1.8 at half opacity, and at 0.4 it is gone.
          const double L = 0.3 * (1 - d / 0.4);
          ribbon(1.8 - L, 1.8, 1 - d / 0.4);
        }
        ToonDraw::capsuleBurst(painter, ToonHero::center(S), d, rest.size, {0x5D31FB, 0xBC9FFA});
        PortalCardPlacement card = rest;
        // A single swell of 4 percent, largest at 0.15. The limit of 1 holds the sine at its zero
        // afterwards, so the picture rests at its placed scale.
        card.scale *= 1 + 0.04 * std::sin(M_PI * std::min(d / 0.3, 1.0));
        ToonCanvas::drawHeroCard(painter, card, photo);
      }
    }
  }
  painter.restore();
}

void MeteorToonPainter::drawIncomingCard(QPainter& painter, QPointF at, double angle, double scale, double fade) const {
  ToonCanvas::drawFlyingCard(painter, at, angle, scale, fade, photo, input.aspect);
}

// Paints from far to near: panel, planet, shooting stars, ridges, reeds, boulders. The planet and
// ridges come from stills, the rest is drawn live, and reduced motion freezes time at 0.
void MeteorToonPainter::drawBackdrop(QPainter& painter, const ToonClock&) const {
  const QSizeF S = input.screen;
  const double W = S.width(), H = S.height();
  const double t = input.reduceMotion ? 0 : input.moment.time;
  const double B = ToonSafeArea::bottom(S, input.bottomInset);
  const QRectF R(0.02 * W, 0.1 * H, 0.62 * W, B - 0.1 * H);
  ToonDraw::nightPanel(painter, R, 0x0D1A4F, 0x1F4F8F, t, 5, 32, 0x22D3EE, {true, true, true});
  // The planet stands still: baked once.
  const QPointF C(R.left() + 0.18 * R.width(), R.top() + 0.24 * R.height());
  const double r = 0.045 * H;
  ToonCanvas::drawStill(painter, QRectF(C.x() - 2.1 * r, C.y() - 2.1 * r, 4.2 * r, 4.2 * r),
                        QStringLiteral("meteor planet %1").arg(H, 0, 'f', 3), [&](QPainter& p) {
    const double G = 1.25 * r;
    if (G > 0.5) {
      p.save();
      p.setOpacity(p.opacity() * 0.6);
      glow(p, C, G, rgb(127, 162, 255, 0.35), rgb(58, 79, 176), rgb(74, 99, 200));
      p.restore();
    }
    // The ring is drawn whole, then the planet over it, and at the end its lower half once more
    // under a clip. That way it passes behind the planet at the top and in front of it at the
    // bottom.
    const QRectF ringBox(C.x() - 1.9 * r, C.y() - 0.45 * r, 3.8 * r, 0.9 * r);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(rgb(188, 159, 250, 0.9), 0.16 * r));
    p.drawEllipse(ringBox);
    disc(p, C, r, rgb(159, 216, 255));
    p.save();
    QPainterPath body;
    body.addEllipse(C, r, r);
    p.setClipPath(body, Qt::IntersectClip);
    disc(p, QPointF(C.x() + 0.45 * r, C.y() + 0.35 * r), r, rgb(95, 168, 232));
    p.restore();
    ToonCanvas::capsule(p, QRectF(C.x() - 0.62 * r, C.y() - 0.6 * r, 0.5 * r, 0.14 * r), -0.6,
                        QColor(255, 255, 255, 204));
    p.save();
    p.setClipRect(QRectF(C.x() - 2 * r, C.y(), 4 * r, r), Qt::IntersectClip);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(rgb(217, 200, 255), 0.16 * r));
    p.drawEllipse(ringBox);
    p.restore();
  });
  // Shooting stars.
  const double b = 0.35 * t;
  // The two stars are half a cycle apart and show for the first 0.3 of it, so they are not seen
  // together. At time 0 the first is at its start and the second, at 0.5, is hidden.
  for (int k = 0; k < 2; ++k) {
    const double f = fract(0.5 * k + b);
    if (!(f < 0.3)) continue;
    const double q = f / 0.3;
    // The head moves left and downwards as q grows, and the tail lies up and to the right of it,
    // behind the motion.
    const QPointF head(R.left() + (0.5 + 0.3 * k - 0.25 * q) * R.width(),
                       R.top() + (0.08 + 0.1 * k + 0.12 * q) * R.height());
    const QPointF tail(head.x() + 0.08 * R.width(), head.y() - 0.04 * R.height());
    QLinearGradient streak(head, tail);
    streak.setColorAt(0, QColor(255, 255, 255, 230));
    streak.setColorAt(1, QColor(255, 255, 255, 0));
    QPen pen(QBrush(streak), 3, Qt::SolidLine, Qt::RoundCap, Qt::MiterJoin);
    pen.setMiterLimit(10);
    painter.setPen(pen);
    painter.drawLine(head, tail);
    const double A = 6 * (1 - 0.5 * q);
    if (A > 0.3) ToonCanvas::fourPointStar(painter, head, A, Qt::white);
  }
  // Hill ridges.
  struct Ridge {
    double y0;
    std::uint32_t color;
    double amplitude;
  };
  // The farther ridge comes first and is higher and lighter, so the nearer one overlaps its foot.
  const Ridge ridges[] = {{0.80 * H, 0x22306E, 1.4}, {0.83 * H, 0x18204F, 1.0}};
  for (int n = 0; n < 2; ++n) {
    const Ridge& ridge = ridges[n];
    QPainterPath outline(QPointF(R.left(), R.bottom()));
    outline.lineTo(R.left(), ridge.y0);
    for (int i = 0; i <= 8; ++i) {
      const double x = R.left() + i * R.width() / 8;
      // Adding 9 per ridge gives the second ridge arguments 9 to 17, apart from the first one's 0
      // to 8, so the humps are not drawn from the same inputs.
      outline.quadTo(QPointF(x - R.width() / 16, ridge.y0 - (0.05 + 0.05 * Toon::rand(i + 9 * n, 91)) * H * ridge.amplitude),
                     QPointF(x, ridge.y0 - 0.01 * H));
    }
    outline.lineTo(R.right(), R.bottom());
    outline.closeSubpath();
    // The ridges stand still: each is baked once with its soft sides.
    ToonCanvas::drawStill(painter, outline.boundingRect().adjusted(-2, -2, 2, 2).intersected(R.adjusted(-4, -4, 4, 4)),
                          QStringLiteral("meteor ridge %1/%2").arg(n).arg(H, 0, 'f', 3), [&](QPainter& l) {
                            ToonCanvas::drawFeathered(l, R, {0.2 * R.width(), 0.2 * R.width(), 0}, 1,
                                                      [&](QPainter& p) { p.fillPath(outline, color(ridge.color)); });
                          });
  }
  // Reeds.
  for (int i = 0; i <= 6; ++i) {
    // Four reeds stand left of the puddle, from 0.13 to 0.184 of the width, and three to its
    // right, from 0.42 to 0.456.
    const bool leftClump = i <= 3;
    const double x = 0.3 * W + (leftClump ? 0.018 * i - 0.17 : 0.018 * (i - 4) + 0.12) * W;
    const double lean = leftClump ? -0.15 : 0.15;
    const double h = (0.05 + 0.04 * Toon::rand(i, 92)) * H;
    painter.save();
    painter.translate(x, 0.84 * H);
    // The origin is at the reed's foot, so it bends from the ground. The clumps lean away from the
    // puddle, and the index shifts the phase so that neighbours do not sway in step.
    painter.rotate((lean + 0.08 * std::sin(i + 1.5 * t)) * 180 / M_PI);
    painter.fillPath(continuousRoundedRect(QRectF(-2.5, -h, 5, h), 2.5), rgb(31, 179, 119));
    if (i % 2 == 0) ToonCanvas::capsule(painter, QRectF(-5, -h - 0.012 * H, 10, 0.03 * H), 0, rgb(138, 75, 42));
    painter.restore();
  }
  // Boulders.
  struct Boulder {
    double offset, factor;
  };
  const Boulder boulders[] = {{-0.15, 0.03}, {0.15, 0.024}};
  for (int j = 0; j < 2; ++j) {
    const double x = 0.3 * W + boulders[j].offset * W, y = 0.855 * H, Rb = boulders[j].factor * H;
    QPainterPath rock;
    rock.addEllipse(QRectF(x - 1.3 * Rb, y - Rb, 2.6 * Rb, 2 * Rb));
    painter.fillPath(rock, rgb(74, 42, 122));
    painter.save();
    // The dark ellipse is set to the lower right and would stick out of the boulder, so it is
    // clipped to the outline.
    painter.setClipPath(rock, Qt::IntersectClip);
    painter.setPen(Qt::NoPen);
    painter.setBrush(rgb(44, 22, 80));
    painter.drawEllipse(QRectF(x - 0.4 * Rb, y - 0.1 * Rb, 2.4 * Rb, 2 * Rb));
    painter.restore();
    ToonCanvas::capsule(painter, QRectF(x - 0.9 * Rb, y - 0.6 * Rb, 0.6 * Rb, 0.18 * Rb), 0.2 * j - 0.4,
                        rgb(124, 77, 186));
  }
}

void MeteorToonPainter::drawPuddle(QPainter& painter, const ToonClock& c, double opening) const {
  const QSizeF S = input.screen;
  const double W = S.width(), H = S.height();
  const double t = input.reduceMotion ? 0 : input.moment.time;
  const QPointF Q = MeteorToon::puddle(S);
  // Both radii follow the opening, and the ripples, ring and boat are measured from them or scaled
  // by it, so the puddle grows as one thing.
  const double rx = 0.15 * W * opening, ry = 0.06 * H * opening;
  // The shake after the impact falls from 1 at 0.9 to 0 at 1.7; it drives the spreading ring and
  // the boat's rocking.
  const double b = c.released && !c.reduce && c.s > MeteorToon::impact ? 1 - clamp01((c.s - 0.9) / 0.8) : 0;
  QPainterPath water;
  water.addEllipse(QRectF(Q.x() - rx, Q.y() - ry, 2 * rx, 2 * ry));
  painter.fillPath(water, rgb(14, 140, 128));
  painter.save();
  painter.setClipPath(water, Qt::IntersectClip);
  painter.setPen(Qt::NoPen);
  painter.setBrush(rgb(20, 184, 166));
  // The lighter ellipse is moved up and a little left, which leaves a dark rim of the first colour
  // along the lower edge.
  painter.drawEllipse(QRectF(Q.x() - 1.05 * rx, Q.y() - 1.4 * ry, 2 * rx, 2 * ry));
  for (int j = 0; j < 3; ++j)
    ToonCanvas::capsule(painter,
                        QRectF(Q.x() - (0.6 - 0.15 * j) * rx + 0.08 * rx * std::sin(2 * t + j),
                               Q.y() - 0.4 * ry + 0.45 * ry * j, (0.35 + 0.1 * j) * rx, 0.16 * ry),
                        0, rgb(233, 251, 255, 0.85));
  painter.restore();
  if (b > 0) {
    // As b falls the ring widens from 1 to 1.5 times the puddle while it fades, so it is at its
    // widest when it disappears.
    const double m = 1 + 0.5 * (1 - b);
    painter.save();
    painter.setOpacity(painter.opacity() * b);
    painter.setPen(QPen(rgb(233, 251, 255), 3));
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(QRectF(Q.x() - m * rx, Q.y() - m * ry, 2 * m * rx, 2 * m * ry));
    painter.restore();
  }
  const double z = 0.055 * H;
  painter.save();
  painter.translate(Q.x() + 0.55 * rx, Q.y() - 0.15 * ry);
  // A slow swing of 0.08 radians goes on throughout; the impact adds a faster one of up to 0.3
  // that dies down with b. The boat is drawn after the water's clip is lifted, so its sail can
  // rise above the puddle.
  painter.rotate((0.08 * std::sin(3 * t) + 0.3 * b * std::sin(11 * t)) * 180 / M_PI);
  painter.scale(opening, opening);
  painter.fillPath(polygon({QPointF(-0.55 * z, -0.1 * z), QPointF(0, -0.95 * z), QPointF(0.55 * z, -0.1 * z)}),
                   rgb(245, 245, 247));
  painter.fillPath(polygon({QPointF(0, -0.95 * z), QPointF(0.55 * z, -0.1 * z), QPointF(0, -0.1 * z)}),
                   rgb(207, 196, 245));
  painter.fillPath(polygon({QPointF(-z, -0.1 * z), QPointF(z, -0.1 * z), QPointF(0.65 * z, 0.35 * z),
                            QPointF(-0.65 * z, 0.35 * z)}),
                   rgb(93, 49, 251));
  painter.restore();
}

void MeteorToonPainter::drawFalling(QPainter& painter, double s) const {
  const QSizeF S = input.screen;
  const double u = 0.09 * S.height();
  // A second position 0.02 earlier gives the direction of travel, which the flame needs to trail
  // behind the rock.
  const QPointF p = MeteorToon::rock(s, S), before = MeteorToon::rock(s - 0.02, S);
  const double delta = std::atan2(p.y() - before.y(), p.x() - before.x());
  // Runs from 0 at 0.3 to 1 at 0.9 and sets both the glow's radius, 1.5 to 1.8 u, and the heat of
  // the cracks. The flame uses a shorter ramp and is at full length by 0.6.
  const double X = (s - 0.3) / 0.6;
  const double g = X < 1 ? u * (1.5 + 0.3 * std::max(X, 0.0)) : 1.8 * u;
  if (g > 0.5) {
    painter.save();
    painter.setOpacity(painter.opacity() * 0.55);
    glow(painter, p, g, rgb(255, 178, 63, 0.35), rgb(255, 138, 61), rgb(255, 201, 74));
    painter.restore();
  }
  drawEmbers(painter, s);
  drawFlame(painter, p, delta, clamp01((s - 0.3) / 0.3));
  drawRock(painter, p, 4 * s, 1, clamp01(X));
}

void MeteorToonPainter::drawRock(QPainter& painter, QPointF at, double angle, double scale, double heat) const {
  if (!(scale > 0.01)) return;
  const double r = 0.09 * input.screen.height();
  painter.save();
  painter.translate(at);
  painter.scale(scale, scale);
  // Six corners alternate between r and 0.86 r for a rough outline. The angle turns these corners
  // alone; the facets, cracks and highlight stay put, so the light does not spin with the rock.
  QPainterPath outline;
  for (int k = 0; k < 6; ++k) {
    const double a = angle + k * M_PI / 3, d = k % 2 == 0 ? r : 0.86 * r;
    const QPointF v(std::cos(a) * d, std::sin(a) * d);
    if (k == 0)
      outline.moveTo(v);
    else
      outline.lineTo(v);
  }
  outline.closeSubpath();
  painter.fillPath(outline, rgb(74, 42, 122));
  painter.save();
  painter.setClipPath(outline, Qt::IntersectClip);
  painter.fillPath(polygon({QPointF(-1.2 * r, -1.2 * r), QPointF(0.5 * r, -1.2 * r), QPointF(-0.1 * r, 0.1 * r),
                            QPointF(-1.2 * r, 0.3 * r)}),
                   rgb(124, 77, 186));
  painter.fillPath(polygon({QPointF(1.2 * r, -0.1 * r), QPointF(1.2 * r, 1.2 * r), QPointF(-0.3 * r, 1.2 * r)}),
                   rgb(44, 22, 80));
  // Up to a heat of 0.3 the cracks are plain dark lines. Above it they glow, and their alpha
  // follows the heat: 0.7 at 0.5 and full at 1.
  QPen crack(heat > 0.3 ? rgb(255, 138, 61, 0.4 + 0.6 * heat) : rgb(44, 22, 80), 0.09 * r, Qt::SolidLine,
             Qt::RoundCap, Qt::RoundJoin);
  crack.setMiterLimit(10);
  painter.setPen(crack);
  painter.setBrush(Qt::NoBrush);
  for (const auto& [A, B] : {std::pair{QPointF(-0.2 * r, -0.3 * r), QPointF(0.35 * r, 0.25 * r)},
                             std::pair{QPointF(-0.55 * r, 0.2 * r), QPointF(-0.2 * r, 0.55 * r)}}) {
    // The middle point is pushed off the straight line to give the crack a kink.
    const QPointF line[] = {A, (A + B) / 2 + QPointF(0.08 * r, -0.05 * r), B};
    painter.drawPolyline(line, 3);
  }
  ToonCanvas::capsule(painter, QRectF(-0.62 * r, -0.6 * r, 0.34 * r, 0.14 * r), -0.6, QColor(255, 255, 255, 191));
  painter.restore();
  painter.restore();
}

void MeteorToonPainter::drawEmbers(QPainter& painter, double s) const {
  const QSizeF S = input.screen;
  const double u = 0.09 * S.height();
  for (int i = 1; i <= 7; ++i) {
    // Ember i lies where the rock was 0.035 times i earlier, so the embers need no state of their
    // own. Those from before 0.3 are skipped: at 0.4 two are drawn, and from just past 0.545 all
    // seven.
    const double ti = s - 0.035 * i;
    if (!(ti > 0.3)) continue;
    const QPointF pi = MeteorToon::rock(ti, S);
    const double j = (Toon::rand(i, 51) - 0.5) * 1.2 * u;
    const QPointF e(pi.x() + j, pi.y() - 0.4 * j);
    // Older embers are smaller and fainter, from 0.232 u and 0.875 down to 0.064 u and 0.125. Both
    // values stay positive up to the seventh; a longer loop would need gentler steps.
    const double rho = (0.26 - 0.028 * i) * u, alpha = 1 - 0.125 * i;
    disc(painter, e, rho, color(emberColors[std::size_t(i) % 3], alpha));
    disc(painter, QPointF(e.x() - 0.25 * rho, e.y() - 0.25 * rho), 0.4 * rho, rgb(255, 246, 216, alpha));
  }
}

void MeteorToonPainter::drawFlame(QPainter& painter, QPointF at, double direction, double heat) const {
  const double u = 0.09 * input.screen.height();
  // Swings between 0.8 and 1, and reduced motion holds the middle value.
  const double flicker = input.reduceMotion ? 0.9 : 0.9 + 0.1 * std::sin(37 * input.moment.time);
  const double L = (1.2 + 2.2 * heat) * u, w0 = 0.95 * u, b = 0.6 * u;
  painter.save();
  painter.translate(at);
  // Adding half a turn points the tongues away from the direction of travel.
  painter.rotate((direction + M_PI) * 180 / M_PI);
  // Painted from the largest to the smallest, so the paler cores stay visible on top.
  const std::pair<double, QColor> tongues[] = {
      {1, rgb(255, 138, 61)}, {0.68, rgb(255, 210, 63)}, {0.38, rgb(255, 246, 216)}};
  for (const auto& [f, col] : tongues) {
    const double l = L * f * flicker, w = w0 * f;
    QPainterPath tongue(QPointF(0, -w));
    tongue.quadTo(QPointF(0.6 * l, -0.9 * w), QPointF(b + l, 0));
    tongue.quadTo(QPointF(0.6 * l, 0.9 * w), QPointF(0, w));
    tongue.closeSubpath();
    painter.fillPath(tongue, col);
  }
  painter.restore();
}

void MeteorToonPainter::drawSteam(QPainter& painter, const ToonClock& c) const {
  const QSizeF S = input.screen;
  const double W = S.width(), H = S.height();
  for (int i = 0; i < 5; ++i) {
    // Puffs start 0.08 apart, the first at 0.9. The fade below ends at 0.7 + 0.6 = 1.3, the same
    // age at which a puff is dropped, so it does not vanish abruptly.
    const double f = (c.s - 0.9) - 0.08 * i;
    if (!(f > 0 && f < 1.3)) continue;
    const double rise = Toon::easeOut(f / 1.2), grow = Toon::easeOut(f / 0.8);
    const double alpha = 0.85 * (1 - smoothstep((f - 0.7) / 0.6));
    if (!(alpha > 0.01)) continue;
    const double m = ((0.03 + 0.02 * Toon::rand(i, 96)) * grow + 0.022) * H;
    if (!(m > 0.5)) continue;
    // The spread widens with age while the small sine makes the puff drift as it rises.
    const QPointF at(0.3 * W + (1 + 0.4 * f) * steamOffsets[std::size_t(i)] * 0.07 * W + 0.01 * W * std::sin(3 * f + i),
                     0.77 * H - (0.1 + 0.12 * Toon::rand(i, 95)) * H * rise);
    ToonDraw::puff(painter, at, m, alpha, 0xE6E0FF, 0xB9AEE8, 0xFFFFFF, 0xFFFFFF);
  }
}

void MeteorToonPainter::drawCrown(QPainter& painter, const ToonClock& c) const {
  const QSizeF S = input.screen;
  const double W = S.width(), H = S.height();
  const double a = c.s - 0.9;
  if (!(a >= 0 && a < 0.9)) return;
  // The jets rise and fall back within 0.7, highest at 0.35, and then stay down while the fade
  // finishes at 0.9.
  const double arc = std::sin(M_PI * std::min(a / 0.7, 1.0));
  const double fade = 1 - smoothstep((a - 0.6) / 0.3);
  painter.save();
  painter.setOpacity(painter.opacity() * fade);
  for (int m = 0; m <= 6; ++m) {
    // Maps the seven jets to -1 through 1. The middle one reaches 0.27 of the height, the
    // outermost 0.12, and the same value tilts them outwards.
    const double o = m / 3.0 - 1;
    const double x = 0.3 * W + 0.1 * W * o;
    const double h = (0.12 + 0.15 * (1 - std::abs(o))) * H * arc;
    painter.save();
    // Moves to the foot of the jet, turns, and moves back, so the shapes that follow can use frame
    // coordinates and still lean about that foot.
    painter.translate(x, 0.82 * H);
    painter.rotate(0.35 * o * 180 / M_PI);
    painter.translate(-x, -0.82 * H);
    painter.fillPath(continuousRoundedRect(QRectF(x - 0.01 * W, 0.82 * H - h, 0.02 * W, 0.01 * H + h), 0.01 * W),
                     m % 2 == 0 ? rgb(20, 184, 166) : rgb(233, 251, 255));
    painter.restore();
    disc(painter, QPointF(x + 0.03 * W * o * a, 0.82 * H - h - 0.025 * H - 0.05 * H * a), 0.007 * W,
         rgb(233, 251, 255));
    ToonCanvas::capsule(painter, QRectF(x - 0.005 * W, 0.82 * H - 0.8 * h, 0.005 * W, 0.4 * h), 0,
                        QColor(255, 255, 255, 153));
  }
  painter.restore();
  // Comes after the restore, so the burst is not dimmed by the crown's fade.
  ToonDraw::capsuleBurst(painter, MeteorToon::puddle(S), a, QSizeF(0.2 * W, 0.1 * H), {0x22D3EE, 0xE9FBFF, 0xBC9FFA});
}

}  // namespace zazur
