/*
 * Paints one frame of a cartoon in which a card is swallowed by a volcano, thrown out inside a
 * magma rock and delivered to its resting place. The paint method derives a timeline and a
 * geometry from the input, draws the scene from back to front in one group that fades with the
 * timeline's presence, and then draws the card over it, outside that fade. The bounds method
 * repeats the same timeline, geometry and conditions to tell which part of the canvas the frame
 * can touch, so a change to what is drawn or where must be made in both. Motion follows from the
 * input alone, with scattered details picked by index, so no state is carried from frame to frame.
 */
#include "Zazur/portal/VolcanoToonPainter.h"

#include "Zazur/notch/design/Shapes.h"
#include "Zazur/portal/ToonCanvas.h"
#include "Zazur/portal/ToonDraw.h"
#include "core/portal/Toon.h"

#include <QLinearGradient>
#include <QRadialGradient>

#include <algorithm>
#include <array>
#include <cmath>
#include <numeric>

namespace zazur {

using ToonCanvas::color;
using ToonCanvas::rgb;
using Toon::clamp;
using Toon::easeOut;
using Toon::smooth;

namespace {

using ToonCanvas::disc;

// The colour is even up to `inner`, the gradient's focal radius, and thins out to nothing at
// `outer`. The last stop is the same colour without alpha, so only the opacity changes along the
// way.
void halo(QPainter& p, QPointF c, double inner, double outer, const QColor& from) {
  QRadialGradient g(c, outer, c, inner);
  g.setColorAt(0, from);
  QColor clear = from;
  clear.setAlphaF(0);
  g.setColorAt(1, clear);
  disc(p, c, outer, g);
}

// A capsule whose rectangle has its top-left corner at `origin`.
void capsuleAt(QPainter& p, QPointF origin, double w, double h, double angle, const QColor& fill) {
  ToonCanvas::capsule(p, QRectF(origin, QSizeF(w, h)), angle, fill);
}

QPainterPath ellipsePath(const QRectF& r) {
  QPainterPath path;
  path.addEllipse(r);
  return path;
}

}  // namespace

// Lays the scene out in screen points. On a screen 1600 by 1000 with the bottom at 1000, the
// lake's surface is at 905 and the crater at x = 1200, climbing from y = 905 at rise 0 to 485 at
// rise 1. Mountain, fountain, bombs and rock all hang on the crater point, so they follow the
// rise.
VolcanoToonPainter::Geometry VolcanoToonPainter::geometry(double rise) const {
  Geometry g;
  g.W = input.screen.width();
  g.H = input.screen.height();
  g.B = ToonSafeArea::bottom(input.screen, input.bottomInset);
  g.M = 0.42 * g.H;
  g.ys = g.B - 0.095 * g.H;
  g.C = QPointF(0.75 * g.W, g.ys - g.M * rise);
  g.S = QRectF(0.44 * g.W, 0.08 * g.H, 0.56 * g.W, g.B - 0.08 * g.H);
  // With reduced motion the clock stands at 0, which freezes the twinkling, the drifting lights
  // and the lake.
  g.t = input.reduceMotion ? 0 : input.moment.time;
  return g;
}

// Before the release the heat is a fifth of `cross`. Afterwards it builds up from s = 0.3 to s =
// 0.82, the moment the fountain, bombs, sparks and crater smoke count from, and between 1.8 and
// 2.6 it cools towards 0.6. Shifting the eruption means changing 0.82 in all those places.
double VolcanoToonPainter::heat(const VolcanoToonTimeline& tl) {
  if (!tl.released) return 0.2 * tl.cross;
  return smooth((tl.s - 0.3) / 0.52) * (0.6 + 0.4 * (1 - smooth((tl.s - 1.8) / 0.8)));
}

void VolcanoToonPainter::paint(QPainter& painter) const {
  const double W = input.screen.width(), H = input.screen.height();
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  // From here on everything is in screen points, whatever the canvas size. The floor of 1 avoids
  // dividing by an empty screen.
  painter.scale(size.width() / std::max(W, 1.0), size.height() / std::max(H, 1.0));
  const VolcanoToonTimeline tl(input.moment, input.reduceMotion);
  const double rise = tl.rise(), presence = tl.presence();
  const Geometry g = geometry(rise);
  const double T = ToonSafeArea::top(input.screen, input.topInset);
  // The band limits the height only: it reaches a full screen width past either side, so bombs
  // flying sideways are not cut by it.
  const QRectF band(-W, T, 3 * W, g.B - T - 1);
  const bool bandVisible = band.height() > 0;
  if (bandVisible && presence > 0.001) {
    // Fading, the cartoon goes through a layer the size of what it covers.
    ToonCanvas::drawGroup(painter, band & reach(tl, g), presence, [&](QPainter& layer) {
      layer.setClipRect(band, Qt::IntersectClip);
      drawSky(layer, g);
      const QSizeF shake = tl.shake();
      // Moves one drawing by the shake and puts the painter back, so pens, clips and transforms
      // set inside do not reach the next drawing. Sky, lake and foreground rocks are drawn without
      // it and stay still while the mountain trembles.
      const auto shaken = [&](auto&& draw) {
        layer.save();
        layer.translate(shake.width(), shake.height());
        draw();
        layer.restore();
      };
      shaken([&] { drawHalo(layer, tl, g, rise); });
      shaken([&] { drawSmokeBehind(layer, tl, g); });
      shaken([&] { drawFountain(layer, tl, g); });
      shaken([&] { drawVolcano(layer, tl, g); });
      // The lake comes after the mountain to cover its foot, and before the bombs, sparks and
      // bats, which fly in front of it.
      drawLake(layer, g);
      shaken([&] { drawBombs(layer, tl, g); });
      shaken([&] { drawSparks(layer, tl, g); });
      shaken([&] { drawBats(layer, tl, g); });
      drawRocks(layer, g);
    });
  }
  // A landing card heads for the notch, outside the band, so it is drawn without the clip and even
  // when the band is empty. Before that the card is held to the band like the scene.
  if (tl.land > 0) {
    drawPhoto(painter, tl, g);
  } else if (bandVisible) {
    painter.save();
    painter.setClipRect(band, Qt::IntersectClip);
    drawPhoto(painter, tl, g);
    painter.restore();
  }
  painter.restore();
}

namespace {
// A card of `size` turned any way and scaled by at most `scale`, with its
// shadow (blurred over 24 points, dropped 8), centred anywhere in `along`.
QRectF cardReach(const QRectF& along, QSizeF size, double scale) {
  // Half the diagonal covers the card at any angle. A card 200 by 150 has a half diagonal of 125;
  // with the 34 for the shadow, a scale of 1.1 and the last 2 points that makes 176.9 on every
  // side.
  const double r = (std::hypot(size.width(), size.height()) / 2 + 34) * scale + 2;
  return along.adjusted(-r, -r, r, r);
}
}  // namespace

// The result is in canvas coordinates, and empty when nothing shows. Too small a rectangle would
// cut the drawing off, so the estimates lean towards too large.
QRectF VolcanoToonPainter::bounds() const {
  const double W = input.screen.width(), H = input.screen.height();
  const VolcanoToonTimeline tl(input.moment, input.reduceMotion);
  const Geometry g = geometry(tl.rise());
  const double T = ToonSafeArea::top(input.screen, input.topInset);
  const QRectF band(-W, T, 3 * W, g.B - T - 1);
  QRectF r, unclipped;
  if (tl.presence() > 0.001) r = reach(tl, g);
  // The same test as at the start of drawPhoto: without a release, or once leaving has begun, no
  // card is drawn.
  if (tl.released && tl.leave == 0) {
    const QSizeF S = input.screen;
    const QPointF E = VolcanoToonTimeline::heroCenter(S, input.aspect);
    const PortalCardPlacement PE = ToonHero::placement(S, input.aspect, E);
    const QSizeF flying(PortalCardPath::cardWidth(input.aspect), 150);
    // The card changes from its flying size to its resting size on the way, so the larger width
    // and the larger height are taken.
    const QSizeF card(std::max(PE.size.width(), flying.width()), std::max(PE.size.height(), flying.height()));
    if (tl.land > 0) {
      // Landing, unclipped: from the resting place towards the notch.
      const PortalCardPlacement P = ToonHero::landing(PE, tl.land, S, tl.reduce);
      if (P.opacity > 0.01 && P.scale > 0.02)
        unclipped = cardReach(QRectF(P.center, QSizeF(0, 0)), P.size, P.scale);
    } else {
      // The flight into the crater starts at the gate; the rock, its halves
      // and its bursts stay about the crater's throw; the card then flies to
      // its resting place. All within the hull of these points.
      const QPointF A = PortalCardPath::placement(S, input.aspect, input.along,
                                                  PortalMoment{tl.cross > 0 ? tl.cross : 0.92, 0, 0, 0, 0, std::nullopt},
                                                  false)
                            .center;
      const QPointF K(g.C.x() - 0.07 * W, g.C.y() - 0.2 * H);
      // A quadratic curve never leaves the triangle of its two ends and its control point. Both
      // flights in drawPhoto are such curves, so their control points are listed with the ends;
      // these formulas must stay the same as those there.
      const QRectF hull = ToonCanvas::boundsOf(
          {A, g.C, K, E, QPointF((A.x() + g.C.x()) / 2 + 0.02 * W, std::min(g.C.y(), A.y()) - 0.2 * H),
           QPointF((K.x() + E.x()) / 2, K.y() - 0.04 * H)});
      r |= cardReach(hull, card, 1.1);
      // The magma rock's halves fly apart by about three of its radii; the
      // bursts reach 1.6 of their half size.
      r |= hull.adjusted(-0.35 * H, -0.35 * H, 0.35 * H, 0.35 * H);
    }
  }
  // Only the landing card may lie outside the band, so it is joined after the cut.
  r = (r & band) | unclipped;
  if (r.isEmpty()) return {};
  const double sx = size.width() / std::max(W, 1.0), sy = size.height() / std::max(H, 1.0);
  return QRectF(r.x() * sx, r.y() * sy, r.width() * sx, r.height() * sy);
}

void VolcanoToonPainter::drawSky(QPainter& painter, const Geometry& g) const {
  const QRectF& S = g.S;
  const double t = g.t;
  const ToonCanvas::Feather feather{0.22 * S.width(), 0, 0.2 * S.height()};
  const double m = 0.06 * std::min(g.W, g.H);
  const QPointF moon(S.left() + 0.8 * S.width(), S.top() + 0.15 * S.height());
  // The crescent is the moon's disc with a second disc of the same radius taken away, set off to
  // the upper right.
  const QPointF bite(moon.x() + 0.45 * m, moon.y() - 0.1 * m);
  const auto gradient = [&](QPainter& p) {
    QLinearGradient sky(QPointF(S.center().x(), S.top()), QPointF(S.center().x(), S.bottom()));
    sky.setColorAt(0, rgb(13, 26, 79));
    sky.setColorAt(1, rgb(35, 52, 122));
    p.fillRect(S, sky);
  };
  // The bite is erased in a layer of its own; erased straight on the painter it would also punch
  // through the sky and the glow behind the moon.
  const auto moonlight = [&](QPainter& p) {
    halo(p, moon, 0.8 * m, 2.2 * m, rgb(255, 229, 154, 0.22));
    ToonCanvas::drawLayer(p, QRectF(moon.x() - m, moon.y() - m, 2 * m, 2 * m).adjusted(-2, -2, 2, 2), 1, [&](QPainter& c) {
      disc(c, moon, m, rgb(255, 229, 154));
      c.setCompositionMode(QPainter::CompositionMode_DestinationOut);
      disc(c, bite, m, Qt::black);
    });
  };
  // `fade` dims each speck where it stands; what the crescent hides is left
  // out where the moon is baked under the specks.
  const auto specks = [&](QPainter& p, auto&& fade, bool overMoon) {
    // A speck counts as hidden when its centre is on the lit crescent, that is inside the moon but
    // outside the bite. Specks in the bite stay, as that is open sky.
    const auto hidden = [&](QPointF c) {
      return overMoon && QLineF(c, moon).length() < m && QLineF(c, bite).length() >= m;
    };
    for (int i = 0; i < 30; ++i) {
      const QPointF c(S.left() + S.width() * (0.06 + 0.92 * Toon::rand(i, 1)),
                      S.top() + S.height() * (0.04 + 0.6 * Toon::rand(i, 2)));
      if (hidden(c)) continue;
      // This swings between 0.1 and 1, which keeps the alpha between 0.405 and 0.9: no star goes
      // out entirely.
      const double k = 0.55 + 0.45 * std::sin(6.28 * Toon::rand(i, 5) + (0.8 + 1.4 * Toon::rand(i, 4)) * t);
      disc(p, c, 1.2 + 2.2 * Toon::rand(i, 3), rgb(207, 224, 255, (0.35 + 0.55 * k) * fade(c)));
    }
    const double span = 0.85 * S.height();
    for (int i = 0; i < 16; ++i) {
      const double r = g.W * (0.004 + 0.007 * Toon::rand(i, 81));
      const double x = S.left() + S.width() * (0.08 + 0.9 * Toon::rand(i, 82));
      // Each light rises at its own speed and wraps after 85% of the panel's height, from 5% below
      // the top back to 90%.
      double y = S.top() + 0.9 * S.height() - std::fmod((6 + 8 * Toon::rand(i, 84)) * t + Toon::rand(i, 83) * span, span);
      if (y < S.top()) y += span;
      if (hidden(QPointF(x, y))) continue;
      disc(p, QPointF(x, y), r, rgb(47, 99, 255, 0.75 * fade(QPointF(x, y))));
    }
  };
  // Without baking, the moon is simply painted over the specks, so none has to be left out, and
  // the feathering erases the edges of them all together.
  if (!ToonCanvas::canBake(painter)) {
    ToonCanvas::drawFeathered(painter, S, feather, 1, [&](QPainter& p) {
      gradient(p);
      specks(p, [](QPointF) { return 1.0; }, false);
      moonlight(p);
    });
    return;
  }
  // The gradient and the moon never change: they come baked, and the
  // twinkling stars and the drifting lights go over them, faded by the soft
  // edges as they pass.
  ToonCanvas::drawFeatheredStill(painter, S, feather, QStringLiteral("volcano sky"), [&](QPainter& p) {
    gradient(p);
    moonlight(p);
  });
  // The specks now go straight on the painter, so the panel's edge has to be kept by this clip.
  painter.save();
  painter.setClipRect(S, Qt::IntersectClip);
  specks(painter, [&](QPointF at) { return ToonCanvas::featherAt(S, feather, at); }, true);
  painter.restore();
}

void VolcanoToonPainter::drawHalo(QPainter& p, const VolcanoToonTimeline& tl, const Geometry& g, double rise) const {
  if (!(rise > 0.001)) return;
  // The glow reaches its full width at a rise of about 0.83, before the mountain is all the way
  // up. Heat and eruption then add up to 0.15 each to the base of 0.9.
  const double grow = std::min(1.2 * rise, 1.0), e = tl.eruption(), h = heat(tl);
  const double r = 0.095 * g.W * smooth(grow) * (0.9 + 0.15 * h + 0.15 * e);
  if (r > 0) {
    // The glow is a smooth gradient that only grows: baked once at its
    // largest, scaled to the size it has now.
    const double largest = 0.095 * g.W * 1.2, pixelsPerPoint = ToonCanvas::pixelsPerPoint(p);
    p.save();
    p.translate(g.C);
    p.scale(r / largest, r / largest);
    ToonCanvas::drawSoft(p, QRectF(-1.6 * largest, -1.6 * largest, 3.2 * largest, 3.2 * largest), pixelsPerPoint,
                         QStringLiteral("volcano glow"),
                         [&](QPainter& q) { halo(q, QPointF(0, 0), largest, 1.6 * largest, rgb(255, 154, 46, 0.35)); });
    p.restore();
  }
  disc(p, g.C, r, rgb(255, 164, 54));
  disc(p, g.C, 0.78 * r, rgb(255, 201, 74));
}

void VolcanoToonPainter::drawVolcano(QPainter& p, const VolcanoToonTimeline& tl, const Geometry& g) const {
  if (!(tl.rise() > 0.001)) return;
  // A row of lobes: its top and bottom as fractions of the mountain's height below the crater,
  // half its width in points, the number of lobes, and a number that keeps the lobes' seeds apart.
  struct Tier {
    double top, bottom, half;
    int n, id;
  };
  // The rows run from the crater down and overlap, each lower row covering the foot of the one
  // above it.
  const Tier tiers[] = {{0, 0.42, 0.064 * g.W, 1, 1}, {0.3, 0.78, 0.125 * g.W, 3, 2}, {0.6, 1.15, 0.195 * g.W, 4, 3}};
  const double h0 = heat(tl);
  for (const Tier& tier : tiers) {
    const double c = tier.half, n = tier.n;
    // `n` is a double here so that the halves are kept: the middle of four lobes is 1.5. The
    // factor 1.12 makes neighbouring lobes overlap instead of leaving gaps.
    const double u = 2 * c / n * 1.12, by = g.C.y() + tier.bottom * g.M, m = (n - 1) / 2;
    std::vector<int> order(std::size_t(tier.n));
    std::iota(order.begin(), order.end(), 0);
    // The outer lobes come first and the middle ones last, on top: 0, 2, 1 for three and 0, 3, 1,
    // 2 for four. The stable sort settles ties from left to right.
    std::stable_sort(order.begin(), order.end(),
                     [m](int a, int b) { return std::abs(a - m) > std::abs(b - m); });
    for (int i : order) {
      // Tens for the row and units for the lobe give a distinct number to each lobe. It picks the
      // lobe's irregularities and also names its baked picture, so two lobes must not share one.
      const int seed = tier.id * 10 + i;
      const bool crater = tier.id == 1;
      const double dx = crater ? 0 : (Toon::rand(seed, 76) - 0.5) * 0.12 * u;
      const double dy = crater ? 0 : (Toon::rand(seed, 75) - 0.35) * 0.13 * g.M;
      const double f = crater ? 1.2 : 0.88 + 0.3 * Toon::rand(seed, 77);
      const double xc = g.C.x() - c + (i + 0.5) * 2 * c / n + dx, a = f * u / 2;
      const double x0 = xc - a, x1 = xc + a, w = x1 - x0;
      // Lobes near the middle stand higher, by up to 0.06 of the mountain's height. In a row of
      // three the middle one gets all of that and the outer ones a third. The floor of 1 serves
      // the single crater lobe, whose half count is 0.5.
      const double ty = g.C.y() + tier.top * g.M + dy - (1 - std::abs(i - m) / std::max(n / 2, 1.0)) * 0.06 * g.M;
      const double h = by - ty;
      const double r = std::min(0.45 * h, 0.38 * w), fl = 0.06 * w;
      QPainterPath outline(QPointF(x0 - fl, by));
      outline.lineTo(x0, ty + r);
      outline.quadTo(QPointF(x0, ty), QPointF(x0 + r, ty));
      outline.lineTo(x1 - r, ty);
      outline.quadTo(QPointF(x1, ty), QPointF(x1, ty + r));
      outline.lineTo(x1 + fl, by);
      outline.closeSubpath();
      const double q = 0.5 * w - 0.12 * r, k = std::max(0.16 * w, 7.0);
      // The rim is an ellipse lying across the lobe's top edge, with 35% of its height above it.
      // That is why the test below joins it to the outline: in a band showing only the rim the
      // lobe must still be drawn.
      const QRectF R((x0 + x1) / 2 - q, ty - 0.35 * k, 2 * q, k);
      if (!ToonCanvas::touches(p, outline.boundingRect().adjusted(-2, -4, 2, 2) | R.adjusted(-2, -1.5, 2, 1.5))) continue;
      drawLobe(p, outline, x0, x1, ty, by, seed, h0, crater, g.C.y());
      // The rim goes over the finished lobe and hides the flat upper edge of the drip. The larger
      // orange ellipse stays visible as a ring round what is drawn on it.
      p.setPen(Qt::NoPen);
      p.setBrush(rgb(255, 138, 42));
      p.drawEllipse(R.adjusted(-2, -1.5, 2, 1.5));
      if (!crater) {
        p.setBrush(rgb(240, 84, 110));
        p.drawEllipse(R.adjusted(2, 1.5, -2, -1.5));
      } else {
        QLinearGradient lava(QPointF(0, R.top()), QPointF(0, R.bottom()));
        lava.setColorAt(0, rgb(255, 79, 31));
        lava.setColorAt(1, rgb(255, 154, 46));
        p.setBrush(lava);
        p.drawEllipse(R);
        // The bright heart of the crater goes from half to full opacity as the heat goes from 0 to
        // 1.
        p.setBrush(rgb(255, 224, 122, 0.5 + 0.5 * h0));
        p.drawEllipse(R.adjusted(0.25 * q, 0.25 * k, -0.25 * q, -0.25 * k).translated(0, 0.08 * k));
      }
    }
  }
}

void VolcanoToonPainter::drawLobe(QPainter& painter, const QPainterPath& outline, double x0, double x1, double ty,
                                  double by, int seed, double h0, bool crater, double originY) const {
  // The corner radius is worked out as in drawVolcano, so the highlights sit right under the
  // rounded corner; the two formulas belong together.
  const double w = x1 - x0, h = by - ty, r = std::min(0.45 * h, 0.38 * w);
  // The lobe without its drip, drawn `shift` points higher up (its shape is
  // the same at any height of the rise).
  const auto body = [&](QPainter& p, double shift) {
    const QPainterPath shape = outline.translated(0, -shift);
    const double top = ty - shift, bottom = by - shift;
    // The shading rectangles below reach past the lobe on the right, and this clip cuts them to
    // its shape.
    p.setClipPath(shape, Qt::IntersectClip);
    QLinearGradient fill(QPointF(0, top), QPointF(0, bottom));
    fill.setColorAt(0, rgb(224, 48, 106));
    fill.setColorAt(1, rgb(194, 30, 90));
    p.fillPath(shape, fill);
    p.fillRect(QRectF(x0 + 0.66 * w, top - 2, w, h + 4), rgb(147, 23, 77));
    p.fillRect(QRectF(x0 + 0.9 * w, top - 2, w, h + 4), rgb(94, 15, 58));
    const double gw = std::max(0.07 * w, 4.0), gh = std::min(0.4 * w, 0.3 * h);
    capsuleAt(p, QPointF(x0 + 0.12 * w, top + 0.55 * r), gw, gh, -0.1, rgb(255, 141, 188, 0.95));
    capsuleAt(p, QPointF(x0 + 0.13 * w, top + 0.55 * r + gh + 5), gw, gw, 0, rgb(255, 141, 188, 0.95));
    if (Toon::rand(seed, 70) > 0.3)
      capsuleAt(p, QPointF(x0 + (0.42 + 0.15 * Toon::rand(seed, 72)) * w, top + (0.38 + 0.25 * Toon::rand(seed, 71)) * h),
                std::max(0.06 * w, 4.0), 0.15 * h, 0, rgb(94, 15, 58, 0.9));
  };
  const auto drip = [&](QPainter& p) {
    // The crater drips only above a heat of 0.2. Before the release a `cross` of 1 gives exactly
    // 0.2, so its drip waits for the eruption, while the other lobes drip at any heat.
    if (crater && h0 <= 0.2) return;
    const double x = x0 + (0.3 + 0.3 * Toon::rand(seed, 73)) * w;
    // The drip lengthens with the heat. For a lobe 100 high and a random value of 0.5 it is 11.4
    // long when cold and 39.9 at full heat.
    const double L = h * (0.12 + 0.3 * h0) * (0.7 + 0.5 * Toon::rand(seed, 74));
    const double d = std::max(0.08 * w, 5.0);
    QPainterPath path(QPointF(x - d, ty));
    path.lineTo(x + d, ty);
    path.cubicTo(QPointF(x + 0.4 * d, ty + 0.4 * L), QPointF(x + 0.7 * d, ty + L), QPointF(x, ty + L));
    path.cubicTo(QPointF(x - 0.7 * d, ty + L), QPointF(x - 0.4 * d, ty + 0.4 * L), QPointF(x - d, ty));
    path.closeSubpath();
    QLinearGradient lava(QPointF(0, ty), QPointF(0, ty + L));
    lava.setColorAt(0, rgb(255, 224, 122));
    lava.setColorAt(1, rgb(255, 138, 42));
    p.fillPath(path, lava);
  };
  const QRectF bounds = outline.boundingRect().adjusted(-2, -4, 2, 2);
  if (!ToonCanvas::canBake(painter)) {
    // Both parts share one painter here, so the clip set by the body also holds for the drip.
    ToonCanvas::drawGroup(painter, bounds, 1, [&](QPainter& p) {
      body(p, 0);
      drip(p);
    });
    return;
  }
  // The lobe stands still but for its drip, which grows with the heat, and
  // the height it has risen to: the lobe comes baked (once, whatever the
  // height) and the drip goes over it. The drip lies inside the lobe, its
  // top edge under the rim drawn next, so it needs no clip.
  painter.save();
  // The origin moves to the crater, and the lobe is placed relative to it. While the mountain
  // rises that relative place stays the same, so one baked picture serves the whole rise; baked at
  // its screen position, it would be made anew at each height.
  painter.translate(0, originY);
  ToonCanvas::drawStill(painter, bounds.translated(0, -originY), QStringLiteral("volcano lobe %1").arg(seed),
                        [&](QPainter& p) { body(p, originY); });
  painter.restore();
  painter.save();
  drip(painter);
  painter.restore();
}

void VolcanoToonPainter::drawLake(QPainter& painter, const Geometry& g) const {
  const QRectF& S = g.S;
  const double phi = 1.6 * g.t, ys = g.ys, B = g.B;
  // The surface is ten arcs whose ends rest on the lake's level. Their control points swing from 4
  // to 12 above it, and as a curve goes only half way to its control point the crests stand 2 to 6
  // points high.
  QPainterPath lake(QPointF(S.left(), ys));
  for (int i = 0; i <= 9; ++i)
    lake.quadTo(QPointF(S.left() + S.width() * (i + 0.5) / 10, ys - 8 + 4 * std::sin(i + phi)),
                QPointF(S.left() + S.width() * (i + 1) / 10, ys));
  lake.lineTo(S.right(), B + 2);
  lake.lineTo(S.left(), B + 2);
  lake.closeSubpath();
  // The panel starts 14 points above the level to hold the crests and ends below the lake's lower
  // edge. Its left fade is as wide as the sky's, so both dissolve along the same stretch.
  const QRectF panel(S.left(), ys - 14, S.width(), B - ys + 18);
  ToonCanvas::drawFeathered(painter, panel, {0.22 * S.width(), 0, 0}, 1, [&](QPainter& p) {
    QLinearGradient lava(QPointF(0, ys), QPointF(0, B));
    lava.setColorAt(0, rgb(255, 138, 42));
    lava.setColorAt(1, rgb(255, 79, 31));
    p.fillPath(lake, lava);
    // The extra 60 points let a glint slide out past the right edge, where the panel clips it,
    // before it starts again on the left, where the fade has erased the panel.
    const double span = S.width() + 60;
    for (int j = 0; j < 3; ++j) {
      const double rowY = ys + 12 + (B - ys - 16) * j / 3;
      // The rows move at 18, -26 and 34 points per unit of time; the middle one runs against the
      // others.
      const double v = (8 * j + 18) * (j == 1 ? -1 : 1);
      for (int i = 0; i < 9; ++i) {
        const double length = 26 + 30 * Toon::rand(10 * j + i, 7);
        double x = S.left() + S.width() * (Toon::rand(i, j) + i / 9.0) + v * g.t;
        // The remainder takes the sign of its first operand, so a glint moving left can come out
        // negative and needs one more span to get back into range.
        x = S.left() + std::fmod(x - S.left(), span);
        if (x < S.left()) x += span;
        const QRectF glint(x, rowY, length, 5);
        if (ToonCanvas::touches(p, glint)) p.fillPath(continuousRoundedRect(glint, 2.5), rgb(255, 213, 79, 0.85));
      }
    }
  });
}

void VolcanoToonPainter::drawRocks(QPainter& painter, const Geometry& g) const {
  struct Boulder {
    QPointF center;
    double radius;
    int seed;
  };
  const QRectF& S = g.S;
  const Boulder boulders[] = {{QPointF(S.right() - 0.025 * g.W, g.B - 0.01 * g.H), 0.085 * g.H, 13},
                              {QPointF(S.right() - 0.095 * g.W, g.B + 0.012 * g.H), 0.06 * g.H, 26},
                              {QPointF(S.left() + 0.32 * S.width(), g.B + 0.02 * g.H), 0.05 * g.H, 39}};
  // The boulders never move: baked once.
  QRectF area;
  for (const Boulder& b : boulders)
    area |= QRectF(b.center, QSizeF()).adjusted(-1.5 * b.radius, -1.5 * b.radius, 1.5 * b.radius, 1.5 * b.radius);
  ToonCanvas::drawStill(painter, area, QStringLiteral("volcano rocks"), [&](QPainter& still) {
    for (const Boulder& b : boulders) {
      const double R = b.radius, xc = b.center.x(), yc = b.center.y();
      QPainterPath outline;
      for (int k = 0; k <= 12; ++k) {
        // The remainder gives the last point the radius of the first, so the outline closes
        // without a step.
        const double rk = R * (0.9 + 0.14 * Toon::rand(b.seed + (k % 12), 3)), theta = 2 * M_PI * k / 12;
        if (k == 0) {
          outline.moveTo(xc + 1.2 * rk, yc);
          continue;
        }
        // The control point sits half a step back, 0.26 of the 0.52 radians between points, and a
        // little farther out, which rounds the stretch between two corners.
        outline.quadTo(QPointF(xc + 1.32 * rk * std::cos(theta - 0.26), yc + 1.1 * rk * std::sin(theta - 0.26)),
                       QPointF(xc + 1.2 * rk * std::cos(theta), yc + rk * std::sin(theta)));
      }
      outline.closeSubpath();
      ToonCanvas::drawGroup(still, outline.boundingRect().adjusted(-2, -2, 2, 2), 1, [&](QPainter& p) {
        p.setClipPath(outline, Qt::IntersectClip);
        p.fillPath(outline, rgb(106, 31, 85));
        p.setPen(Qt::NoPen);
        p.setBrush(rgb(71, 18, 63));
        p.drawEllipse(QRectF(xc - 0.6 * R, yc - 0.1 * R, 2.6 * R, 2 * R));
        capsuleAt(p, QPointF(xc - 0.75 * R, yc - 0.62 * R), 0.5 * R, 0.14 * R, -0.5, rgb(154, 58, 124));
      });
    }
  });
}

void VolcanoToonPainter::puff(QPainter& painter, QPointF c, double r, double opacity) const {
  ToonDraw::puff(painter, c, r, opacity, 0x7C56B8, 0x5A3B8E, 0xA587DD, 0xD9C8F7);
}

void VolcanoToonPainter::drawSmokeBehind(QPainter& p, const VolcanoToonTimeline& tl, const Geometry& g) const {
  // The smoke is left out with reduced motion, as are the bombs, sparks and bats.
  if (!tl.released || tl.reduce) return;
  const double s = tl.s;
  // Six puffs roll out at the mountain's foot right after the release, odd ones to the right and
  // even ones to the left, each starting 0.05 after the one before. They have faded out when their
  // span of 1.2 ends.
  for (int i = 0; i < 6; ++i) {
    const double b = s - 0.05 * i;
    if (!(b > 0 && b < 1.2)) continue;
    const double opacity = 0.9 * (1 - smooth((b - 0.5) / 0.7));
    if (!(opacity > 0.01)) continue;
    const double sigma = i % 2 == 1 ? 1 : -1;
    puff(p, QPointF(g.C.x() + sigma * (0.7 + 0.5 * easeOut(b / 1.2)) * 0.2 * g.W, g.ys - 10 - 30 * b),
         18 + 30 * easeOut(b / 0.8), opacity);
  }
  // Sixteen more puffs leave the crater from the eruption on, the last at s = 1.57. Their fade
  // runs from 1.2 to 2.2 of their own time, so it ends with the time test and none disappears
  // abruptly.
  for (int i = 0; i < 16; ++i) {
    const double h = s - (0.82 + 0.05 * i);
    if (!(h > 0 && h < 2.2)) continue;
    const double opacity = 0.95 * (1 - smooth(h - 1.2));
    if (!(opacity > 0.01)) continue;
    const double r = 22 + 34 * easeOut(h) * (0.7 + 0.6 * Toon::rand(i, 13));
    puff(p,
         QPointF(g.C.x() + (Toon::rand(i, 11) - 0.5) * 2 * 0.09 * g.W * easeOut(h / 1.6),
                 g.C.y() - 30 - (0.1 + 0.08 * Toon::rand(i, 12)) * g.H * easeOut(h / 1.4)),
         r, opacity);
  }
}

void VolcanoToonPainter::drawFountain(QPainter& p, const VolcanoToonTimeline& tl, const Geometry& g) const {
  const double e = tl.eruption(), s = tl.s;
  if (!(e > 0.01)) return;
  // The column springs up at the eruption towards a fifth of the screen height and sinks again
  // between 1.6 and 2.2. Below 2 points it is not worth drawing.
  const double F = (1 - smooth((s - 1.6) / 0.6)) * 0.2 * g.H * Toon::spring(s - 0.82, 0.4, 0.55);
  if (!(F > 2)) return;
  const double y0 = g.C.y(), cx = g.C.x(), w0 = 0.052 * g.W, ph = 7 * g.t;
  const std::pair<std::uint32_t, double> layers[] = {{0xE8341F, 1.0}, {0xFF8A2A, 0.78}, {0xFFC93C, 0.54}, {0xFFF1B8, 0.28}};
  // Four columns, each narrower than the one before, are painted over one another from the outer
  // colour to the pale core. The left wall is traced upwards and the right wall back down, with
  // its wave shifted by 2 so that the two sides do not sway in step.
  for (int l = 0; l < 4; ++l) {
    const double f = layers[l].second, b = 0.95 * w0 * f, a = 1.15 * w0 * f;
    QPainterPath column(QPointF(cx - b, y0 + 4));
    for (int j = 1; j <= 10; ++j)
      column.lineTo(cx - (b + (a - b) * j / 10) + 0.06 * w0 * f * std::sin(ph + 0.9 * j + l), y0 - F * j / 10);
    for (int j = 10; j >= 0; --j)
      column.lineTo(cx + (b + (a - b) * j / 10) + 0.06 * w0 * f * std::sin(ph + 0.9 * j + l + 2),
                    y0 - F * j / 10 + (j == 0 ? 4 : 0));
    column.closeSubpath();
    p.fillPath(column, color(layers[l].first));
  }
  // The crown is three rings of seven discs on a flattened circle above the column. The rings turn
  // slowly with `s` and start at different angles, so their discs do not line up.
  const double R = 1.2 * w0, yc = y0 - F - 0.15 * R;
  for (int l = 0; l < 3; ++l) {
    const double f = layers[l].second;
    for (int m = 0; m < 7; ++m) {
      const double theta = 2 * M_PI * m / 7 + 0.5 * s + 0.4 * l;
      const QPointF c(cx + 0.85 * R * f * std::cos(theta), yc + 0.4 * R * f * std::sin(theta));
      const double rho = (0.7 + 0.3 * e) * (0.42 + 0.18 * Toon::rand(9 * l + m, 21)) * R * f;
      disc(p, c, rho, color(layers[l].first));
      if (l == 0 && m % 2 == 0) disc(p, c - QPointF(0.35 * rho, 0.35 * rho), 0.28 * rho, rgb(255, 231, 168));
    }
  }
  p.setPen(Qt::NoPen);
  p.setBrush(rgb(255, 241, 184));
  p.drawEllipse(QPointF(cx, yc), 0.55 * R, 0.44 * R);
}

namespace {

// Each lava bomb in flight: where it is, its radius, and the length and
// direction of its trail.
template <typename Each>
void forEachBomb(const VolcanoToonTimeline& tl, double H, QPointF C, double ys, Each&& each) {
  // The reach and drawBombs methods both go through this function, so the area set aside for the
  // bombs follows their flight by itself.
  if (!tl.released || tl.reduce) return;
  for (int i = 0; i < 28; ++i) {
    const double tau = tl.s - (0.82 + 0.45 * Toon::rand(i, 31));
    if (!(tau > 0 && tau < 2)) continue;
    // The throw leans up to 0.95 radians to either side. With H = 1000, a straight throw at 850 is
    // 257.5 above the crater point at tau = 0.5 and turns round at about 0.57.
    const double a = (Toon::rand(i, 32) - 0.5) * 1.9, v = (0.7 + 0.3 * Toon::rand(i, 33)) * H;
    const double x = C.x() + 0.75 * v * std::sin(a) * tau;
    const double y = (C.y() - 20) - v * std::cos(a) * tau + 0.75 * H * tau * tau;
    // A bomb ends once it has sunk 6 points below the lake's level, even if its time is not up.
    if (!(y < ys + 6)) continue;
    const double rho = 5 + 7 * Toon::rand(i, 34);
    // This is the derivative of the position above and has to be changed along with it, or the
    // trail would no longer follow the path. The trail's measure grows with the speed and stops at
    // 28, reached at a speed of about 933.
    const QPointF d(0.75 * v * std::sin(a), 1.5 * H * tau - v * std::cos(a));
    const double speed = std::hypot(d.x(), d.y()), L = std::min(0.03 * speed, 28.0);
    // The floor under the speed keeps the division defined at the top of a straight throw, where
    // the bomb all but stands still.
    each(x, y, rho, L, d / std::max(speed, 1.0));
  }
}

}  // namespace

QRectF VolcanoToonPainter::reach(const VolcanoToonTimeline& tl, const Geometry& g) const {
  // Everything but the bombs stays on the panel (the sky's, the lake's);
  // the bombs fly off it, trails and all.
  QRectF r = g.S.adjusted(-0.04 * g.W, -0.04 * g.H, 0.04 * g.W, 0.04 * g.H);
  // The trail is drawn 2 L back from the bomb, so the rectangle spans both ends, in whichever
  // direction it flies, plus the bomb's radius.
  forEachBomb(tl, g.H, g.C, g.ys, [&](double x, double y, double rho, double L, QPointF unit) {
    const QPointF tail = QPointF(x, y) - 2 * L * unit;
    r |= QRectF(QPointF(std::min(x, tail.x()), std::min(y, tail.y())), QPointF(std::max(x, tail.x()), std::max(y, tail.y())))
             .adjusted(-rho - 4, -rho - 4, rho + 4, rho + 4);
  });
  // The area grows by the shake on both sides, as the bombs are drawn shifted by it.
  const QSizeF shake = tl.shake();
  return r.adjusted(-std::abs(shake.width()) - 2, -std::abs(shake.height()) - 2, std::abs(shake.width()) + 2,
                    std::abs(shake.height()) + 2);
}

void VolcanoToonPainter::drawBombs(QPainter& p, const VolcanoToonTimeline& tl, const Geometry& g) const {
  forEachBomb(tl, g.H, g.C, g.ys, [&](double x, double y, double rho, double L, QPointF unit) {
    const QPointF tail = QPointF(x, y) - 2 * L * unit;
    if (!ToonCanvas::touches(p, QRectF(QPointF(std::min(x, tail.x()), std::min(y, tail.y())),
                                       QPointF(std::max(x, tail.x()), std::max(y, tail.y())))
                                    .adjusted(-rho - 1, -rho - 1, rho + 1, rho + 1)))
      return;
    QPen trail(rgb(255, 154, 46, 0.45), 0.9 * rho, Qt::SolidLine, Qt::RoundCap, Qt::MiterJoin);
    trail.setMiterLimit(10);
    p.setPen(trail);
    p.drawLine(QPointF(x, y) - 2 * L * unit, QPointF(x, y));
    disc(p, QPointF(x, y), rho, rgb(255, 138, 42));
    // The clip cuts the shade, set off to the lower right, to the round of the bomb; it is undone
    // before the highlight.
    p.save();
    p.setClipPath(ellipsePath(QRectF(x - rho, y - rho, 2 * rho, 2 * rho)), Qt::IntersectClip);
    p.setBrush(rgb(217, 54, 28));
    p.drawEllipse(QRectF(x - 0.6 * rho, y - 0.1 * rho, 2.2 * rho, 2 * rho));
    p.restore();
    p.setPen(Qt::NoPen);
    p.setBrush(rgb(255, 231, 168));
    p.drawEllipse(QRectF(x - 0.55 * rho, y - 0.6 * rho, 0.55 * rho, 0.55 * rho));
  });
}

void VolcanoToonPainter::drawSparks(QPainter& p, const VolcanoToonTimeline& tl, const Geometry& g) const {
  if (!tl.released || tl.reduce) return;
  const double u = tl.s - 0.82;
  if (!(u > 0 && u < 0.9)) return;
  const double spread = easeOut(u / 0.6), alpha = 1 - smooth((u - 0.45) / 0.45);
  if (!(alpha > 0.01)) return;
  for (int i = 0; i < 16; ++i) {
    // The stars shrink and fade by the same factor. They are spread in a fan of 1.3 radians to
    // either side of straight up, and every third one is white.
    const double z = (5 + 6 * Toon::rand(i, 63)) * alpha;
    if (!(z > 0.3)) continue;
    const double phi = (Toon::rand(i, 61) - 0.5) * 2.6 - M_PI / 2;
    const double d = spread * (0.05 + 0.09 * Toon::rand(i, 62)) * g.W;
    ToonCanvas::fourPointStar(p, QPointF(g.C.x() + d * std::cos(phi), g.C.y() - 16 + d * std::sin(phi)), z,
                              i % 3 == 0 ? QColor::fromRgbF(1, 1, 1, float(alpha)) : color(0xFFE07A, alpha));
  }
}

void VolcanoToonPainter::drawBats(QPainter& p, const VolcanoToonTimeline& tl, const Geometry& g) const {
  if (!tl.released || tl.reduce) return;
  for (int i = 0; i < 4; ++i) {
    // The bats start at 0.87, 0.99, 1.11 and 1.23, just after the eruption, the even ones flying
    // left and the odd ones right. The added sine makes their path waver.
    const double tau = tl.s - (0.87 + 0.12 * i);
    if (!(tau > 0 && tau < 2)) continue;
    const double D = i % 2 == 0 ? -g.W : g.W;
    const double x = g.C.x() + easeOut(tau / 1.4) * (0.06 + 0.04 * i) * D + 14 * std::sin(5 * tau + i);
    const double y = (g.C.y() - 30) - easeOut(tau / 1.6) * (0.12 + 0.05 * (i % 3)) * g.H;
    const double sg = (15 + 4 * i) * (0.4 + 0.6 * easeOut(tau / 0.4));
    const double f = std::sin(2 * M_PI * 4.5 * tau + i);
    // The wings and the body in one colour, filled one after the other in a
    // group, give their merged outline without merging it.
    const BatShapes shapes = batShapes(QPointF(x, y), sg, f);
    const QRectF extent = shapes.wings.boundingRect().united(shapes.body.boundingRect()).adjusted(-2, -2, 2, 2);
    if (!ToonCanvas::touches(p, extent)) continue;
    ToonCanvas::drawGroup(p, extent,
                          1 - smooth((tau - 1.4) / 0.6), [&](QPainter& q) {
                            q.fillPath(shapes.wings, rgb(22, 14, 44));
                            q.fillPath(shapes.body, rgb(22, 14, 44));
                          });
  }
}

// `f` is the wing beat from -1 to 1: a positive value lifts the tips, which lie 2.2 of `sg` to
// either side. The wings are one path, from the middle out to the left tip, back under the body
// and out to the right tip, and its points mirror each other about x.
VolcanoToonPainter::BatShapes VolcanoToonPainter::batShapes(QPointF at, double sg, double f) {
  const double x = at.x(), y = at.y();
  BatShapes shapes;
  QPainterPath& wings = shapes.wings;
  wings.moveTo(x, y);
  wings.quadTo(QPointF(x - sg, y - (0.9 * f + 0.2) * sg), QPointF(x - 2.2 * sg, y - 0.9 * sg * f));
  wings.quadTo(QPointF(x - 1.5 * sg, y + 0.2 * sg), QPointF(x - 0.8 * sg, y + 0.25 * sg));
  wings.quadTo(QPointF(x, y + 0.7 * sg), QPointF(x + 0.8 * sg, y + 0.25 * sg));
  wings.quadTo(QPointF(x + 1.5 * sg, y + 0.2 * sg), QPointF(x + 2.2 * sg, y - 0.9 * sg * f));
  wings.quadTo(QPointF(x + sg, y - (0.9 * f + 0.2) * sg), QPointF(x, y));
  shapes.body.addEllipse(QRectF(x - 0.35 * sg, y - 0.3 * sg, 0.7 * sg, 0.75 * sg));
  return shapes;
}

QPainterPath VolcanoToonPainter::bat(QPointF at, double sg, double f) {
  // The body overlaps the wings: one path of both would leave the overlap a
  // hole under the odd-even rule, so the two are merged.
  const BatShapes shapes = batShapes(at, sg, f);
  return shapes.wings.united(shapes.body);
}

void VolcanoToonPainter::drawFramedCard(QPainter& p, const PortalCardPlacement& pl, double angle, double tint) const {
  if (!(pl.scale > 0.02)) return;
  p.save();
  p.setOpacity(p.opacity() * pl.opacity);
  p.translate(pl.center);
  p.rotate(angle * 180 / M_PI);
  p.scale(pl.scale, pl.scale);
  // The corner is 9% of the height up to 18 points: 13.5 for a height of 150, and 18 from 200 on.
  const double w = pl.size.width(), h = pl.size.height(), c = std::min(0.09 * h, 18.0);
  const QRectF outer(-w / 2, -h / 2, w, h);
  // Border and shadow are drawn before the clip is set, as it would cut them away. The inner
  // corner is smaller by the same 4 points as the inset, which keeps the border even round the
  // corners.
  ToonCanvas::fillWithShadow(p, continuousRoundedRect(outer, c), rgb(245, 245, 247), QColor(0, 0, 0, 102), 16,
                             QPointF(0, 8));
  const QRectF inner = outer.adjusted(4, 4, -4, -4);
  const QPainterPath innerShape = continuousRoundedRect(inner, std::max(c - 4, 2.0));
  p.setClipPath(innerShape, Qt::IntersectClip);
  if (photo && !photo->isNull())
    ToonCanvas::drawAspectFill(p, *photo, inner);
  else
    p.fillPath(innerShape, QColor::fromRgbF(0.3f, 0.3f, 0.3f));
  if (tint > 0) p.fillRect(inner, rgb(255, 79, 31, tint));
  p.restore();
}

// Takes the card through its phases, the first that fits deciding. Landing is tested first, so it
// overrides whatever `s` says, and reduced motion replaces the flight and the rock by a fade-in at
// the resting place.
void VolcanoToonPainter::drawPhoto(QPainter& p, const VolcanoToonTimeline& tl, const Geometry& g) const {
  if (!tl.released || tl.leave != 0) return;
  const QSizeF S = input.screen;
  const double W = g.W, H = g.H, s = tl.s;
  const QPointF K(g.C.x() - 0.07 * W, g.C.y() - 0.2 * H);
  const QPointF E = VolcanoToonTimeline::heroCenter(S, input.aspect);
  const PortalCardPlacement PE = ToonHero::placement(S, input.aspect, E);
  if (tl.land > 0) {
    const PortalCardPlacement P = ToonHero::landing(PE, tl.land, S, tl.reduce);
    if (P.opacity > 0.01) drawFramedCard(p, P, 0, 0);
    return;
  }
  if (tl.reduce) {
    PortalCardPlacement P = PE;
    P.opacity = smooth(s / 0.35) * PE.opacity;
    if (P.opacity > 0.01) drawFramedCard(p, P, 0, 0);
    return;
  }
  if (s < VolcanoToonTimeline::swallowEnd) {
    // The flight starts where the card stood when it crossed, or at 0.92 of the way if no crossing
    // is recorded. The bounds method uses the same fallback.
    const double c0 = tl.cross > 0 ? tl.cross : 0.92;
    const QPointF A =
        PortalCardPath::placement(S, input.aspect, input.along, PortalMoment{c0, 0, 0, 0, 0, std::nullopt}, false).center;
    const double pr = smooth(s / 0.55), u = 1 - pr;
    const QPointF control((A.x() + g.C.x()) / 2 + 0.02 * W, std::min(g.C.y(), A.y()) - 0.2 * H);
    // A quadratic curve arches over to the crater while the card shrinks to 0.18, turns by 5.5
    // radians and takes on the lava's colour.
    const QPointF at = u * u * A + 2 * u * pr * control + pr * pr * QPointF(g.C.x(), g.C.y() - 4);
    const double scale = 1 - 0.82 * pr;
    if (!(scale > 0.02)) return;
    ToonCanvas::drawFlyingCard(p, at, -0.4 - 5.5 * pr, scale, 1, photo, input.aspect, 0.75 * pr);
    return;
  }
  // Between being swallowed and coming out as a rock the card is not drawn at all.
  if (s < VolcanoToonTimeline::rockOut) return;
  if (s < VolcanoToonTimeline::crack) {
    const double pr = clamp((s - 0.9) / 0.3), e = easeOut(pr);
    // At the end of this climb the rock has a radius of 0.053 H and an angle of 4, the values the
    // splitting rock starts from, so the handover does not jump.
    drawMagma(p, QPointF(g.C.x() - 0.07 * W * e, g.C.y() - 0.2 * H * e), H * (0.033 + 0.02 * pr), 4 * pr, 0);
    return;
  }
  if (s < 2.0) drawMagma(p, K, 0.053 * H, 4, easeOut((s - 1.2) / 0.8));
  // The burst draws nothing from 0.6 after its start, so it needs no test here. It comes before
  // the card and stays behind it.
  ToonDraw::capsuleBurst(p, K, s - 1.2, QSizeF(0.16 * H, 0.16 * H), {0xFFE07A, 0xFF8A2A, 0xFFFFFF});
  if (s < VolcanoToonTimeline::deliver) {
    // The card grows out of the breaking rock from a scale of 0.15 to 1 between s = 1.2 and 1.55,
    // and its turn and tint run down to nothing on the way.
    const double k = easeOut(clamp((s - 1.2) / 0.35)), u = 1 - k;
    const QPointF control((K.x() + E.x()) / 2, K.y() - 0.04 * H);
    PortalCardPlacement card = PE;
    card.center = u * u * K + 2 * u * k * control + k * k * E;
    card.scale = 0.15 + 0.85 * k;
    drawFramedCard(p, card, 0.4 * u, 0.6 * u);
  } else {
    ToonDraw::capsuleBurst(p, E, s - 1.55, PE.size, {0x5D31FB, 0xBC9FFA});
    PortalCardPlacement card = PE;
    // Half a sine wave swells the card by 5% at s = 1.7 and returns it to its size at 1.85. The
    // minimum holds it there afterwards.
    card.scale *= 1 + 0.05 * std::sin(M_PI * std::min((s - 1.55) / 0.3, 1.0));
    if (card.scale > 0.02 && card.opacity > 0.01) drawFramedCard(p, card, 0, 0);
  }
}

void VolcanoToonPainter::drawMagma(QPainter& p, QPointF c, double R, double angle, double split) const {
  const double alpha = 1 - smooth((split - 0.6) / 0.4);
  // Centres of the dark plates in radii, for the right half; the left half mirrors them through
  // `h`.
  static constexpr std::array<std::pair<double, double>, 7> spots{
      {{0, -0.55}, {0.45, -0.2}, {0.15, 0.25}, {0.55, 0.55}, {0, 0.75}, {0.75, -0.6}, {0.8, 0.1}}};
  for (int h : {-1, 1}) {
    p.save();
    p.translate(c.x() + 2.2 * R * split * h, c.y() + 1.4 * R * split);
    p.rotate((1.6 * split * h + angle) * 180 / M_PI);
    p.setOpacity(p.opacity() * alpha);
    QPainterPath half(QPointF(0, -R));
    // The rim runs from the top to the bottom in steps of 30 degrees, to the right or left
    // depending on `h`. The three points after it form the jagged break back to the top; their
    // sideways offsets are fixed points and do not grow with the rock.
    for (int i = 0; i <= 6; ++i) {
      const double phi = i * h * M_PI / 6 - M_PI / 2;
      const double radius = R * (0.88 + 0.16 * Toon::rand(i, h > 0 ? 41 : 42));
      half.lineTo(radius * std::cos(phi), radius * std::sin(phi));
    }
    half.lineTo(4 * h, 0.5 * R);
    half.lineTo(-3 * h, 0);
    half.lineTo(4 * h, -0.5 * R);
    half.closeSubpath();
    p.fillPath(half, rgb(255, 178, 63));
    // Plates and shade reach past the rim and the break, so they are cut to the half they belong
    // to.
    p.setClipPath(half, Qt::IntersectClip);
    for (int j = 0; j < 7; ++j) {
      const QPointF spot(h * spots[std::size_t(j)].first * R, spots[std::size_t(j)].second * R);
      const double rho = R * (0.3 + 0.08 * Toon::rand(j, h > 0 ? 43 : 44)), a = Toon::rand(j, 45);
      QPainterPath hex;
      for (int k = 0; k < 6; ++k) {
        const QPointF v(spot.x() + rho * std::cos(a + k * M_PI / 3), spot.y() + 0.9 * rho * std::sin(a + k * M_PI / 3));
        if (k == 0)
          hex.moveTo(v);
        else
          hex.lineTo(v);
      }
      hex.closeSubpath();
      p.fillPath(hex, color(j % 2 == 0 ? 0x8E2232 : 0x6E1A33));
    }
    p.setPen(Qt::NoPen);
    p.setBrush(rgb(74, 15, 36, 0.55));
    p.drawEllipse(QRectF(-0.9 * R, 0.35 * R, 2 * R, 1.2 * R));
    if (h < 0) capsuleAt(p, QPointF(-0.62 * R, -0.55 * R), 0.42 * R, 0.13 * R, -0.7, rgb(255, 141, 160, 0.9));
    p.restore();
  }
}

}  // namespace zazur
