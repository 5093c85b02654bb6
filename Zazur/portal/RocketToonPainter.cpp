/*
 * Paints one frame of a cartoon in which a portal opens at the right screen edge, a rocket takes
 * in the released card and flies off with it, and the framed picture springs up at the end.
 * paint() derives the frame from the input's moment, sorts it into before release, flight, landing
 * or gone, and calls the draw methods from back to front. They work in screen points, which
 * paint() scales to the canvas. drawTrail(), drawSwallow() and drawArrival() read sinceRelease
 * unchecked, so they may run only once it is set.
 */
#include "Zazur/portal/RocketToonPainter.h"

#include "Zazur/notch/design/Shapes.h"
#include "Zazur/portal/ToonCanvas.h"
#include "Zazur/portal/ToonDraw.h"
#include "core/portal/Toon.h"

#include <QPainterPath>

#include <array>
#include <cmath>

namespace zazur {

using ToonCanvas::color;
using ToonCanvas::rgb;

namespace {

struct Pair {
  std::uint32_t light, dark;
};
// From the outermost ring inwards: light fills the ring, dark its lower part. drawPortal() indexes
// four entries.
constexpr std::array<Pair, 4> rings{{{0xFF8A3D, 0xE0661F}, {0xF0449B, 0xC92C7C}, {0x9B4DF0, 0x7633C9}, {0x4A23B8, 0x35188C}}};

using ToonCanvas::disc;

QPainterPath ellipse(QRectF r) {
  QPainterPath path;
  path.addEllipse(r);
  return path;
}

}  // namespace

RocketToonPath::Variant RocketToonPainter::processVariant() {
  // Read once per process; any value other than "eight", or none, gives the tour.
  static const RocketToonPath::Variant variant =
      qEnvironmentVariable("ZAZUR_FOGUETE") == QLatin1String("eight") ? RocketToonPath::Variant::eight
                                                                        : RocketToonPath::Variant::tour;
  return variant;
}

QPointF RocketToonPainter::releasePoint() const {
  const double cross = input.moment.cross;
  // Values between 0 and 1 are kept and larger ones become 1, while 0 or less falls back to 0.92:
  // 0.4 stays 0.4, 1.3 gives 1 and 0 gives 0.92.
  const double c = cross >= 1 ? 1 : (cross > 0 ? cross : 0.92);
  return PortalCardPath::placement(input.screen, input.aspect, input.along, PortalMoment{c, 0, 0, 0, 0, std::nullopt},
                                   false)
      .center;
}

QPointF RocketToonPainter::dock() const {
  const double W = input.screen.width(), H = input.screen.height(), L = RocketToonPath::size * H;
  // Half a rocket length in from the right edge, at the height of the release point but within
  // limits: on a screen 1000 high, y stays between 250 and 720. The portal and the flight path
  // both use this height.
  return {W - 0.5 * L, std::clamp(releasePoint().y(), 0.25 * H, 0.72 * H)};
}

void RocketToonPainter::paint(QPainter& painter) const {
  const PortalMoment& m = input.moment;
  if (m.leave >= 1) return;
  const double W = input.screen.width(), H = input.screen.height();
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  // From here on, coordinates are screen points: a canvas 320 wide for a screen of 1440 scales by
  // about 0.22. The lower limit of 1 avoids dividing by zero.
  painter.scale(size.width() / std::max(W, 1.0), size.height() / std::max(H, 1.0));
  const double top = ToonSafeArea::top(input.screen, input.topInset);
  const double bottom = ToonSafeArea::bottom(input.screen, input.bottomInset);
  // The insets can leave no room to draw in. The painter was already saved, so it must be restored
  // before returning.
  if (!(bottom - top - 1 > 0)) {
    painter.restore();
    return;
  }
  // Three screens wide, from -W to 2W, so that the band cuts at the top and bottom while shapes
  // may run past the sides.
  const QRectF band(-W, top, 3 * W, bottom - top - 1);
  // The fade is given once for the whole group: leave 0.25 draws it at 0.75, and a negative leave
  // counts as 0.
  ToonCanvas::drawGroup(painter, band, 1 - std::max(m.leave, 0.0), [&](QPainter& p) {
    p.setClipRect(band, Qt::IntersectClip);
    const double open = RocketToonPath::portal(m.sinceRelease, std::clamp(m.cross, 0.0, 1.0), input.reduceMotion);
    // The returns in here leave only the lambda, so the restore after the group still runs.
    if (!m.sinceRelease) {
      drawPortal(p, open);
      return;
    }
    const double t = *m.sinceRelease;
    const PortalCardPlacement R0 = ToonHero::placement(input.screen, input.aspect);
    // Reduced motion and landing show just the framed picture, without portal or rocket. Before
    // landing it fades in with t / 0.4; once land is above 0 the fade is fixed at 1, leaving the
    // opacity to the landing placement.
    if (input.reduceMotion || (m.land > 0 && m.land < 1)) {
      const double land = std::clamp(m.land, 0.0, 1.0);
      const double fade = land > 0 ? 1 : Toon::smooth(t / 0.4);
      const PortalCardPlacement P = land > 0 ? ToonHero::landing(R0, land, input.screen, input.reduceMotion) : R0;
      if (P.scale > 0.02 && fade * P.opacity > 0.01) drawFramedPicture(p, P.center, P.size, P.scale, fade * P.opacity);
      return;
    }
    // Reached only without reduced motion, which keeps its picture at the landed place instead.
    if (m.land >= 1) return;
    const RocketToonPath path(input.screen, dock(), R0.center, variant);
    // The order sets what covers what: the trail lies under the rocket, and the card being
    // swallowed lies over it.
    drawPortal(p, open);
    drawTrail(p, path);
    if (t < RocketToonPath::exitEnd) {
      const auto pose = path.rocket(t);
      // The porthole shows the picture from 0.154 on, which is 0.7 of the 0.22 that drawSwallow()
      // divides t by, and loses it on arrival.
      drawRocket(p, pose.point, pose.angle, t > 0.154 && t < RocketToonPath::arrive);
    }
    drawSwallow(p, path);
    drawArrival(p);
  });
  painter.restore();
}

void RocketToonPainter::drawTrail(QPainter& painter, const RocketToonPath& path) const {
  const double t = *input.moment.sinceRelease, L = RocketToonPath::size * input.screen.height();
  // The trail covers the last 0.4 of the flight. After exitEnd its front stands still while its
  // tail catches up, so it shortens until less than 0.03 is left and it is no longer drawn.
  const double from = std::max(t - 0.4, RocketToonPath::launch), to = std::min(t, RocketToonPath::exitEnd);
  if (!(to - from > 0.03)) return;
  const double a = RocketToonPath::trailAlpha(t);
  if (!(a > 0.01)) return;
  std::vector<QPointF> spine;
  spine.reserve(65);
  for (int i = 0; i <= 64; ++i) {
    const auto pose = path.rocket(from + (to - from) * i / 64);
    // Each of the 65 points is moved back against the heading by 0.46 L, from the rocket's middle
    // to near its tail.
    spine.push_back(pose.point - 0.46 * L * QPointF(std::cos(pose.angle), std::sin(pose.angle)));
  }
  ToonDraw::ribbon(painter, spine, 0.26 * L, 5 * t, 0.95 * a, 0.12);
}

void RocketToonPainter::drawSwallow(QPainter& painter, const RocketToonPath& path) const {
  const double t = *input.moment.sinceRelease;
  if (!(t < RocketToonPath::swallowEnd)) return;
  // As e goes from 0 to 1 the card shrinks from full size to 0.3; halfway it is at 0.65. The
  // fade-out's argument reaches 0 only at e = 0.75 and 1 at e = 1, so the card moves and shrinks
  // before it disappears.
  const double e = Toon::smooth(t / 0.22), scale = 1 - 0.7 * e, fade = 1 - Toon::smooth((e - 0.75) * 4);
  if (!(scale > 0.02) || !(fade > 0.01)) return;
  const QPointF from = releasePoint(), to = path.rocket(t).point;
  // Only the size is taken from this placement; the position comes from releasePoint().
  const QSizeF full =
      PortalCardPath::placement(input.screen, input.aspect, input.along, PortalMoment{1, 0, 0, 0, 0, std::nullopt}, false)
          .size;
  const double w = full.width(), h = full.height(), r = std::min(0.09 * h, 18.0);
  const QRectF rect(-w / 2, -h / 2, w, h);
  const QPainterPath outline = continuousRoundedRect(rect, r);
  painter.save();
  painter.setOpacity(painter.opacity() * fade);
  // The target is the rocket's place at this same t, so the card follows the rocket even while it
  // moves.
  painter.translate(from + (to - from) * e);
  painter.scale(scale, scale);
  ToonCanvas::fillWithShadow(painter, outline, QColor::fromRgbF(0.16f, 0.16f, 0.16f), QColor(0, 0, 0, 102), 16,
                             QPointF(0, 8));
  // The clip applies to the picture alone and is undone before the outline is stroked.
  painter.save();
  painter.setClipPath(continuousRoundedRect(rect, std::max(r, 2.0)), Qt::IntersectClip);
  if (photo && !photo->isNull())
    ToonCanvas::drawAspectFill(painter, *photo, rect);
  else
    painter.fillRect(rect, QColor::fromRgbF(0.3f, 0.3f, 0.3f));
  painter.restore();
  painter.setPen(QPen(QColor::fromRgbF(1, 1, 1, 0.35f), 1.5));
  painter.setBrush(Qt::NoBrush);
  painter.drawPath(outline);
  painter.restore();
}

void RocketToonPainter::drawArrival(QPainter& painter) const {
  const double a = *input.moment.sinceRelease - RocketToonPath::arrive;
  if (!(a >= 0)) return;
  const PortalCardPlacement R0 = ToonHero::placement(input.screen, input.aspect);
  // Drawn before the picture, so the burst lies behind it.
  ToonDraw::capsuleBurst(painter, R0.center, a, R0.size, {0x5D31FB, 0xBC9FFA});
  // Goes from a quarter of the final scale where the spring gives 0 to the full scale where it
  // gives 1.
  const double s = (0.25 + 0.75 * Toon::spring(a, 0.3, 0.68)) * R0.scale;
  if (s > 0.02 && R0.opacity > 0.01) drawFramedPicture(painter, R0.center, R0.size, s, R0.opacity);
}

void RocketToonPainter::drawFramedPicture(QPainter& painter, QPointF c, QSizeF sz, double s, double o) const {
  ToonCanvas::drawHeroCard(painter, PortalCardPlacement{c, sz, s, o}, photo);
}

// Draws the rocket around its middle with the nose towards +x. All its lengths are fractions of L
// or Rr, so it grows with the screen's height.
void RocketToonPainter::drawRocket(QPainter& painter, QPointF at, double angle, bool carrying) const {
  const double L = RocketToonPath::size * input.screen.height(), Rr = 0.2 * L, wr = 0.78 * Rr;
  const double T = input.moment.time;
  const bool mirrored = std::cos(angle) < 0;
  painter.save();
  painter.translate(at);
  painter.rotate(angle * 180 / M_PI);
  // Rotation alone would turn a rocket heading left upside down. Flipping y first keeps its
  // highlights on top and its shaded side below.
  if (mirrored) painter.scale(1, -1);
  // Two sines of different speed make the flames flicker: F stays between about 0.21 and 0.37, so
  // the longest flame ends between roughly 0.68 L and 0.86 L behind the middle.
  const double F = 0.34 * (0.85 + 0.15 * std::sin(38 * T) + 0.08 * std::sin(23 * T));
  // Largest first, since each smaller flame is painted over the one before.
  const std::pair<double, QColor> flames[] = {
      {1.15, rgb(232, 52, 31)}, {0.9, rgb(255, 138, 61)}, {0.5, rgb(255, 229, 138)}};
  for (const auto& [s, col] : flames) {
    QPainterPath flame(QPointF(-0.44 * L, -0.62 * s * Rr));
    flame.quadTo(QPointF(-(0.44 + 0.2 * s) * L, -0.78 * s * Rr), QPointF(-(0.44 + F * s) * L, 0));
    flame.quadTo(QPointF(-(0.44 + 0.2 * s) * L, 0.78 * s * Rr), QPointF(-0.44 * L, 0.62 * s * Rr));
    flame.closeSubpath();
    painter.fillPath(flame, col);
  }
  QPainterPath hull(QPointF(-0.42 * L, -Rr));
  hull.lineTo(0.18 * L, -Rr);
  hull.cubicTo(QPointF(0.36 * L, -Rr), QPointF(0.5 * L, -0.5 * Rr), QPointF(0.5 * L, 0));
  hull.cubicTo(QPointF(0.5 * L, 0.5 * Rr), QPointF(0.36 * L, Rr), QPointF(0.18 * L, Rr));
  hull.lineTo(-0.42 * L, Rr);
  hull.quadTo(QPointF(-0.5 * L, 0), QPointF(-0.42 * L, -Rr));
  hull.closeSubpath();
  // Sign 1 gives the upper fin, as negative y points up, and -1 its mirror image below.
  const auto fin = [&](double sign) {
    QPainterPath path(QPointF(-0.05 * L, sign * -0.85 * Rr));
    path.cubicTo(QPointF(-0.2 * L, sign * -Rr), QPointF(-0.38 * L, sign * -1.7 * Rr), QPointF(-0.5 * L, sign * -1.75 * Rr));
    path.quadTo(QPointF(-0.46 * L, sign * -Rr), QPointF(-0.36 * L, sign * -0.7 * Rr));
    path.closeSubpath();
    return path;
  };
  const QPainterPath upper = fin(1), lower = fin(-1);
  painter.save();
  // A faint dark copy of hull and fins, shifted down and painted before the bodies so that only
  // its lower rim shows. The flip above keeps the shift downwards for a rocket heading left.
  painter.translate(0, 0.025 * L);
  painter.setOpacity(painter.opacity() * 0.25);
  for (const QPainterPath* path : std::initializer_list<const QPainterPath*>{&hull, &upper, &lower}) painter.fillPath(*path, rgb(26, 18, 64));
  painter.restore();
  painter.fillPath(upper, rgb(93, 49, 251));
  painter.fillPath(lower, rgb(46, 24, 133));
  painter.save();
  // The rectangles below are larger than the rocket and get their shape from this clip. Later ones
  // cover earlier ones: body, shaded underside, nose, then the band near the tail.
  painter.setClipPath(hull, Qt::IntersectClip);
  painter.fillPath(hull, rgb(245, 245, 247));
  painter.fillRect(QRectF(-L, 0.2 * Rr, 2 * L, Rr), rgb(207, 196, 245));
  painter.fillRect(QRectF(0.3 * L, -2 * Rr, L, 4 * Rr), rgb(93, 49, 251));
  painter.fillRect(QRectF(0.3 * L, 0.2 * Rr, L, Rr), rgb(46, 24, 133));
  painter.fillRect(QRectF(-0.36 * L, -2 * Rr, 0.06 * L, 4 * Rr), rgb(188, 159, 250));
  painter.fillRect(QRectF(-0.36 * L, 0.2 * Rr, 0.06 * L, Rr), rgb(156, 130, 232));
  painter.fillPath(continuousRoundedRect(QRectF(-0.28 * L, -0.74 * Rr, 0.2 * L, 0.18 * Rr), 0.09 * Rr),
                   QColor(255, 255, 255, 242));
  painter.fillPath(continuousRoundedRect(QRectF(0.34 * L, -0.62 * Rr, 0.07 * L, 0.16 * Rr), 0.08 * Rr),
                   rgb(188, 159, 250, 0.95));
  painter.setPen(Qt::NoPen);
  painter.setBrush(rgb(168, 152, 216));
  painter.drawEllipse(QRectF(-0.2 * L - 0.06 * Rr, 0.45 * Rr, 0.12 * Rr, 0.12 * Rr));
  painter.drawEllipse(QRectF(0.22 * L - 0.06 * Rr, 0.45 * Rr, 0.12 * Rr, 0.12 * Rr));
  painter.restore();
  const QPointF porthole(0.02 * L, 0);
  disc(painter, porthole, 1.14 * wr, rgb(93, 49, 251));
  if (carrying && photo && !photo->isNull()) {
    painter.save();
    painter.setClipPath(ellipse(QRectF(porthole.x() - wr, -wr, 2 * wr, 2 * wr)), Qt::IntersectClip);
    painter.translate(porthole);
    // Undoes the flip and then the rotation, the reverse of the order they were applied in, so the
    // photo stays upright on screen whatever the heading.
    if (mirrored) painter.scale(1, -1);
    painter.rotate(-angle * 180 / M_PI);
    // Scales the photo to cover the porthole: its shorter side becomes 2.1 wr, a little over the
    // diameter of 2 wr. A photo of 1600 × 800 has q = 2 and is drawn 4.2 wr by 2.1 wr.
    const double q = double(photo->width()) / std::max(photo->height(), 1), k = 2.1 * wr;
    const QSizeF fit = q >= 1 ? QSizeF(k * q, k) : QSizeF(k, k / q);
    painter.drawImage(QRectF(QPointF(-fit.width() / 2, -fit.height() / 2), fit), *photo);
    painter.restore();
  } else {
    disc(painter, porthole, wr, rgb(191, 227, 255));
  }
  painter.setPen(Qt::NoPen);
  painter.setBrush(QColor(255, 255, 255, 153));
  painter.drawEllipse(QRectF(0.02 * L - 0.65 * wr, -0.78 * wr, 0.6 * wr, 0.3 * wr));
  painter.restore();
}

void RocketToonPainter::drawPortal(QPainter& painter, double open) const {
  if (!(open > 0.01)) return;
  // Sizes and distances below are multiples of R, so the whole portal grows from nothing as open
  // rises.
  const double W = input.screen.width(), L = RocketToonPath::size * input.screen.height(), R = L * open;
  // The centre sits just inside the right edge, so much of the right half lies beyond the screen.
  const double cx = W - 0.072 * R, cy = dock().y();
  // A phase of 0 freezes the twinkling, swaying and circling under reduced motion.
  const double ph = input.reduceMotion ? 0 : 2.4 * input.moment.time;
  for (int i = 0; i <= 6; ++i) {
    const double k = 0.75 + 0.25 * std::sin(2.1 * i + 1.7 * ph);
    const double r = (0.075 + 0.05 * Toon::rand(i, 42)) * R * k;
    if (!(r > 0.5)) continue;
    // Seven stars spread from 0.62 π to 1.38 π, an arc on the portal's left, each swaying
    // slightly. The random arguments depend only on i, not on the time.
    const double a = (0.62 + 0.76 * i / 6.0) * M_PI + 0.12 * std::sin(0.4 * ph + i);
    const double d = (1.22 + 0.32 * Toon::rand(i, 41)) * R;
    const QPointF c(cx + 0.95 * d * std::cos(a), cy + d * std::sin(a));
    QPainterPath star;
    for (int j = 0; j < 8; ++j) {
      // Corners 45 degrees apart alternate between r and 0.32 r, which makes a four-pointed star
      // with its first tip pointing up.
      const double theta = (-90 + 45 * j) * M_PI / 180, rr = j % 2 == 0 ? r : 0.32 * r;
      const QPointF v = c + rr * QPointF(std::cos(theta), std::sin(theta));
      if (j == 0)
        star.moveTo(v);
      else
        star.lineTo(v);
    }
    star.closeSubpath();
    painter.fillPath(star, i % 3 == 0 ? rgb(255, 246, 200) : rgb(255, 210, 63));
    disc(painter, c, 0.18 * r, Qt::white);
  }
  const double w = 0.05 * std::sin(0.5 * ph);
  struct Planet {
    double radius, distance, angle;
    QColor body, shade;
  };
  for (const Planet& planet : {Planet{0.1 * R, 1.5 * R, 0.8 * M_PI, rgb(34, 211, 238), rgb(14, 159, 184)},
                               Planet{0.075 * R, 1.6 * R, 1.25 * M_PI, rgb(255, 95, 162), rgb(209, 58, 126)}}) {
    const double p = planet.radius;
    const QPointF c(cx + planet.distance * std::cos(planet.angle + w), cy + planet.distance * std::sin(planet.angle));
    disc(painter, c, p, planet.body);
    painter.save();
    // Clipped to the planet, the shade ellipse shifted to the lower right leaves a lit rim on the
    // upper left.
    painter.setClipPath(ellipse(QRectF(c.x() - p, c.y() - p, 2 * p, 2 * p)), Qt::IntersectClip);
    painter.setBrush(planet.shade);
    painter.drawEllipse(QRectF(c.x() - 0.4 * p, c.y() - 0.1 * p, 2 * p, 1.8 * p));
    painter.setBrush(QColor(255, 255, 255, 204));
    painter.drawEllipse(QRectF(c.x() - 0.6 * p, c.y() - 0.6 * p, 0.55 * p, 0.45 * p));
    painter.restore();
  }
  for (int j = 0; j < 4; ++j) {
    // The factors are 1, 0.83, 0.66 and 0.49. Each smaller ellipse covers the middle of the one
    // before, leaving a visible band of each colour.
    const double m = 1 - 0.17 * j;
    const QPainterPath ring = ellipse(QRectF(cx - 0.6 * R * m, cy - R * m, 1.2 * R * m, 2 * R * m));
    painter.fillPath(ring, color(rings[std::size_t(j)].light));
    painter.save();
    painter.setClipPath(ring, Qt::IntersectClip);
    // The shade's upper edge slants from 0.12 R below the centre on the left to 0.12 R above it on
    // the right. The shape is wider than the ring, and the clip trims it.
    QPainterPath dark(QPointF(cx - 0.72 * R, cy + 0.12 * R));
    dark.lineTo(cx + 0.72 * R, cy - 0.12 * R);
    dark.lineTo(cx + 0.72 * R, cy + 1.2 * R);
    dark.lineTo(cx - 0.72 * R, cy + 1.2 * R);
    dark.closeSubpath();
    painter.fillPath(dark, color(rings[std::size_t(j)].dark));
    painter.restore();
  }
  painter.fillPath(ellipse(QRectF(cx - 0.18 * R, cy - 0.3 * R, 0.36 * R, 0.6 * R)), rgb(23, 11, 61));
  // Two streaks circle one way near the rim, and a third runs the other way further in at 1.3
  // times their speed.
  for (const auto& [a, f] : {std::pair{ph, 0.92}, std::pair{ph + 2.4, 0.92}, std::pair{4.8 - 1.3 * ph, 0.58}}) {
    painter.save();
    painter.translate(cx + f * 0.6 * R * std::cos(a), cy + f * R * std::sin(a));
    // The streak's long side is vertical before turning, so a quarter turn on top of a lays it
    // along the direction a.
    painter.rotate((a + M_PI / 2) * 180 / M_PI);
    painter.fillPath(continuousRoundedRect(QRectF(-0.025 * R, -0.08 * R, 0.05 * R, 0.16 * R), 0.025 * R),
                     QColor(255, 255, 255, 191));
    painter.restore();
  }
}

}  // namespace zazur
