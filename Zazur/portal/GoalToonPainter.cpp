/*
 * Draws one frame of the goal cartoon from the stage input alone, so a frame depends on the clock
 * and not on the frames before it. The paint method lays the night panel, lights, grass, goal and
 * the two players back to front under one opacity and clip. Over them go either the landing
 * picture or the flight, which turns the card into the ball and the ball into the picture. The
 * scenes share no state but the clock, and their times are matched by hand, so a shifted kick has
 * to shift in the striker, keeper, net and ball together. Shapes that stand still go through
 * cached stills, cut pieces and letter outlines.
 */
#include "Zazur/portal/GoalToonPainter.h"

#include "Zazur/notch/design/Design.h"
#include "Zazur/notch/design/Shapes.h"
#include "Zazur/portal/ToonCanvas.h"
#include "Zazur/portal/ToonDraw.h"
#include "core/portal/ToonTimelines.h"

#include <QHash>
#include <QLinearGradient>
#include <QMutex>
#include <QPainterPath>
#include <QRadialGradient>

#include <cmath>
#include <limits>

namespace zazur {

using ToonCanvas::color;
using ToonCanvas::rgb;

namespace {

double smoothstep(double x) { return Toon::smooth(x); }
double clamp01(double x) { return Toon::clamp(x); }

// The ink and violet tones serve as outlines and shadows, and the shade colours pair with their
// lighter partners on the darker side of a body.
const QColor ink = rgb(26, 18, 64), nightViolet = rgb(42, 33, 96), chalk = rgb(245, 245, 247),
             lavender = rgb(207, 196, 245), purple = rgb(93, 49, 251), deepPurple = rgb(61, 27, 196),
             palePurple = rgb(188, 159, 250), gold = rgb(255, 210, 63), skin = rgb(201, 133, 96),
             skinShade = rgb(168, 106, 72);

// A side of -1 or 1 multiplies the x offsets of an arm or leg, so one set of numbers draws both
// mirrored halves of the keeper.
struct Limb {
  double side;
  QColor color;
};
// The shaded limb comes first, so the lit one covers it where the two overlap.
const Limb limbs[] = {{-1, skinShade}, {1, skin}};

QPen roundPen(const QColor& c, double width, Qt::PenJoinStyle join = Qt::RoundJoin) {
  QPen pen(c, width, Qt::SolidLine, Qt::RoundCap, join);
  pen.setMiterLimit(10);
  return pen;
}

using ToonCanvas::disc;

// Takes the colour by value, so the shared palette constants stay as they are. The clamp keeps
// computed alphas inside the range that setAlphaF accepts.
QColor withAlpha(QColor c, double alpha) {
  c.setAlphaF(float(std::clamp(alpha, 0.0, 1.0)));
  return c;
}

void capsuleRect(QPainter& p, const QRectF& r, const QColor& fill, double angle = 0) {
  ToonCanvas::capsule(p, r, angle, fill);
}

// The shades that lie on a shape (a jersey's darker side, a head's shadow,
// the ball's shading and its patches) come cut to it: cut once, at a size
// larger than any frame draws them (curves stay smooth), and scaled into
// place, so no frame sets up a clip for them.
constexpr double reference = 512;

// Outlines cut at the reference size around the origin their user translates to: the keeper's
// feet, the striker's hip, the centre of a head and the centre of the ball.
struct Pieces {
  QPainterPath keeperShade, strikerShade, headShade, ballShade, ballPatch;
};

// The static local is built by the first caller while other threads wait, as the language
// guarantees, and is read as a constant afterwards.
const Pieces& pieces() {
  static const Pieces cut = [] {
    constexpr double R = reference;
    Pieces p;
    // Takes the part of the jersey to the right of its centre line plus an offset. For the keeper
    // the centre is 0 and the offset 0.04 of 512, so the shade starts at x = 20.5 and ends at the
    // jersey's edge at 76.8. The boxes below repeat the proportions used in drawKeeper and
    // drawStriker and must change with them, or the shade slips off the jersey.
    const auto jerseyShade = [](const QRectF& J, double from) {
      QPainterPath side;
      side.addRect(QRectF(J.center().x() + from, J.top(), J.width(), J.height()));
      return continuousRoundedRect(J, 0.1 * R).intersected(side);
    };
    // In units of the figure's size (the keeper's k, the striker's q).
    p.keeperShade = jerseyShade(QRectF(-0.15 * R, -0.76 * R, 0.3 * R, 0.34 * R), 0.04 * R);
    p.strikerShade = jerseyShade(QRectF(-0.14 * R, -0.36 * R, 0.28 * R, 0.34 * R), 0.03 * R);
    QPainterPath head, shade;
    head.addEllipse(QPointF(0, 0), 0.1 * R, 0.1 * R);
    shade.addEllipse(QPointF(0.07 * R, 0.03 * R), 0.09 * R, 0.09 * R);
    // The second circle sits right of and below the head's centre, so the overlap leaves a lit
    // crescent at the upper left.
    p.headShade = head.intersected(shade);
    // In units of the ball's radius.
    QPainterPath ball, light, patch;
    ball.addEllipse(QPointF(0, 0), R, R);
    light.addEllipse(QRectF(-0.6 * R, -0.1 * R, 2.2 * R, 1.8 * R));
    // The patch reaches 0.78 + 0.26 = 1.04 radii from the centre, just past the ball, so cutting
    // it gives a patch that ends exactly on the rim.
    patch.addEllipse(QPointF(0.78 * R, 0), 0.26 * R, 0.26 * R);
    p.ballShade = ball.intersected(light);
    p.ballPatch = ball.intersected(patch);
    return p;
  }();
  return cut;
}

// A piece at `at`, for a figure of `size`, turned by `angle` (radians). The
// bands of a frame draw at once on several threads: each fills a path of its
// own, mapped from the shared piece (filling a path caches in it).
void fillPiece(QPainter& p, const QPainterPath& piece, QPointF at, double size, const QBrush& fill, double angle = 0) {
  // Qt applies the last call first: the piece is scaled, then turned about its own origin, then
  // moved into place.
  QTransform place = QTransform::fromTranslate(at.x(), at.y());
  if (angle != 0) place.rotateRadians(angle);
  place.scale(size / reference, size / reference);
  QPainterPath own = place.map(piece);
  // An identity map, as for a size of 512 at the origin without a turn, can return a path that
  // shares its data with the piece. Appending the piece to an empty path gives this thread a path
  // object of its own.
  if (place.isIdentity()) {
    own = QPainterPath();
    own.addPath(piece);
  }
  p.fillPath(own, fill);
}

// "GOL!" in a font, centred on the origin: its box and the outline of its
// letters, made once per size. A frame fills the outline, turned and scaled
// as it pops, where drawing the text would lay out and render its glyphs
// anew for every scale.
struct Title {
  QRectF box;
  QPainterPath letters;
};

// The lock covers the lookup and the building, and the result is returned by value, so a later
// clear cannot pull it away from a caller. The pixel size is the whole key: a second family or
// weight at the same size would get the first one's letters.
Title titleIn(const QFont& font) {
  static QMutex lock;
  static QHash<int, Title> titles;
  const QMutexLocker locked(&lock);
  const auto it = titles.constFind(font.pixelSize());
  if (it != titles.constEnd()) return *it;
  const QFontMetricsF metrics(font);
  const double advance = metrics.horizontalAdvance(GoalToonPainter::title());
  Title title;
  // The width gets 4 pixels of room on either side of the advance, while the height is the font's
  // line height centred on zero.
  title.box = QRectF(-advance / 2 - 4, -metrics.height() / 2, advance + 8, metrics.height());
  // addText expects the baseline, so the ascent is added to the top of the box.
  title.letters.addText(QPointF(-advance / 2, -metrics.height() / 2 + metrics.ascent()), font, GoalToonPainter::title());
  // Empties the table before the insert once it has grown past 16 sizes, so a window being resized
  // cannot fill it without limit; it holds 17 entries at most.
  if (titles.size() > 16) titles.clear();
  return *titles.insert(font.pixelSize(), title);
}

}  // namespace

// Both exits restore the painter saved here. The scenery has its own nested save, so its clip and
// opacity are gone again before the card or the flight is drawn.
void GoalToonPainter::paint(QPainter& painter) const {
  painter.save();
  if (!ToonCanvas::beginFrame(painter, size, input)) {
    painter.restore();
    return;
  }
  const ToonClock c(input.moment, input.reduceMotion);
  const double W = input.screen.width(), H = input.screen.height();
  const double G = GoalToon::base(input.screen);
  const double t = input.reduceMotion ? 0 : input.moment.time;
  const double r = c.rise(std::numeric_limits<double>::infinity(), 0.6);
  const double p = c.presence();
  // The exit runs from 2.4 to 3.0 and starts slowly because of the cube: at 2.7 it is 0.5 cubed,
  // 0.125, which lowers the figures by about 0.056 of the height. At 1 the scenery is skipped
  // altogether.
  const double e = c.released && !c.reduce ? std::pow(clamp01((c.s - 2.4) / 0.6), 3) : 0;
  if (p > 0.001 && e < 1) {
    painter.save();
    painter.setOpacity(painter.opacity() * p);
    // Cuts the scenery one pixel above the pitch's base, so figures that rise or sink vanish
    // behind that line instead of showing below it.
    painter.setClipRect(QRectF(0, 0, W, G - 1), Qt::IntersectClip);
    painter.save();
    // The panel fades where it stands while the figures slide, so it is drawn before the
    // translation and with an opacity of its own.
    painter.setOpacity(painter.opacity() * (1 - e));
    ToonDraw::nightPanel(painter, QRectF(0, 0.36 * H, W, 0.54 * H), 0x0D1A4F, 0x3A2A8F, t, 3, 34, 0x2F63FF,
                         {false, false, true});
    painter.restore();
    painter.save();
    painter.translate(0, (1 - r) * 0.1 * H + e * 0.45 * H);
    drawFloodlights(painter, c);
    drawGrass(painter);
    drawGoal(painter, c);
    drawKeeper(painter, c);
    drawStriker(painter, c);
    // With reduced motion no flight is drawn, so the ball simply lies in the net, and the word
    // below is shown without its pop.
    if (c.reduce) drawBall(painter, QPointF(0.085 * W, 0.76 * H), 0, 0, 1);
    painter.restore();
    if (c.reduce) drawGoalWord(painter, c, true);
    painter.restore();
  }
  if (c.reduce || input.moment.land > 0) {
    // Without reduced motion the card is dropped once the landing completes; with it the card
    // stays until the leave value has faded it out.
    if (c.released && (c.reduce || c.land < 1)) {
      PortalCardPlacement placement = ToonHero::placement(input.screen, input.aspect);
      if (c.land > 0) placement = ToonHero::landing(placement, c.land, input.screen, c.reduce);
      // Before landing the card fades in over the first quarter second; from the start of the
      // landing it is fully opaque, so the two phases do not blend it twice.
      const double F = c.land > 0 ? 1 : smoothstep(clamp01(4 * c.s));
      ToonCanvas::drawHeroCard(painter, placement, photo, F * (1 - c.leave));
    }
  } else if (c.released && input.moment.leave == 0) {
    drawFlight(painter, c);
    drawGoalWord(painter, c, false);
  }
  painter.restore();
}

void GoalToonPainter::drawFloodlights(QPainter& painter, const ToonClock& c) const {
  const double W = input.screen.width(), H = input.screen.height();
  // The flash jumps to 0.35 just after 1, when the burst and the word start too, and has died down
  // by 1.6. It brightens the beams and widens the lamps' glow by up to 35 percent.
  const double f = c.released && !c.reduce && c.s > 1 ? 0.35 * (1 - smoothstep(clamp01((c.s - 1) / 0.6))) : 0;
  const double L = 0.47 * H;
  const auto towers = [&](QPainter& p) {
    struct Tower {
      double x, a, b;
    };
    // The two spreads say how far a beam's foot reaches left and right of its tower. The left
    // tower at 0.45 lights 0.31 to 0.47 of the width, the right one at 0.72 lights 0.70 to 0.86.
    for (const Tower& tower : {Tower{0.45 * W, 0.14, 0.02}, Tower{0.72 * W, 0.02, 0.14}}) {
      const double x0 = tower.x;
      QPainterPath beam(QPointF(x0 - 0.03 * H, L));
      beam.lineTo(x0 + 0.03 * H, L);
      beam.lineTo(x0 + tower.b * W, 0.8 * H);
      beam.lineTo(x0 - tower.a * W, 0.8 * H);
      beam.closeSubpath();
      QLinearGradient light(QPointF(x0, L), QPointF(x0, 0.8 * H));
      light.setColorAt(0, rgb(255, 241, 184, 0.42 + f));
      light.setColorAt(1, rgb(255, 241, 184, 0.05));
      p.fillPath(beam, light);
      p.fillPath(continuousRoundedRect(QRectF(x0 - 0.007 * H, L, 0.014 * H, 0.43 * H), 0.007 * H), nightViolet);
      p.fillRect(QRectF(x0, L, 0.007 * H, 0.43 * H), ink);
      const double g = 0.05 * H * (1 + f);
      if (g > 0.5) {
        // The focal radius equals the lamp's, so the gradient spends its whole range between g and
        // 1.6 g, outside the discs that cover the middle.
        QRadialGradient glow(QPointF(x0, L), 1.6 * g, QPointF(x0, L), g);
        glow.setColorAt(0, rgb(255, 224, 122, 0.35));
        glow.setColorAt(1, rgb(255, 224, 122, 0));
        p.setPen(Qt::NoPen);
        p.setBrush(glow);
        p.drawEllipse(QPointF(x0, L), 1.6 * g, 1.6 * g);
        disc(p, QPointF(x0, L), g, rgb(255, 201, 74));
        disc(p, QPointF(x0, L), 0.78 * g, rgb(255, 241, 184));
      }
      const QRectF head(x0 - 0.045 * H, 0.44 * H, 0.09 * H, 0.055 * H);
      p.fillPath(continuousRoundedRect(head, 0.012 * H), nightViolet);
      for (double at : {0.2, 0.4, 0.6, 0.8})
        disc(p, QPointF(head.left() + at * head.width(), head.center().y()), 0.011 * H, rgb(255, 246, 216));
      capsuleRect(p, QRectF(head.left() + 0.008 * H, head.top() + 0.005 * H, head.width() / 2, 0.006 * H),
                  withAlpha(Qt::white, 0.5));
    }
  };
  // Without the flash after the kick the towers stand still: baked once.
  if (f > 0) {
    towers(painter);
    return;
  }
  const double g = 0.05 * H;
  // The still must enclose what the towers draw at rest: the outer beam feet give 0.31 and 0.86 of
  // the width, the halo or the lamp head the top, and the posts, 0.47 + 0.43, the bottom at 0.9 of
  // the height. Widening a beam means widening this box.
  const QRectF area(QPointF(0.31 * W - 2, std::min(0.44 * H, L - 1.6 * g) - 2), QPointF(0.86 * W + 2, 0.9 * H + 2));
  ToonCanvas::drawStill(painter, area, QStringLiteral("goal floodlights"), towers);
}

void GoalToonPainter::drawGrass(QPainter& painter) const {
  const double W = input.screen.width(), H = input.screen.height();
  const double G = GoalToon::base(input.screen), T = G - 0.14 * H;
  QPainterPath outline(QPointF(0, G));
  outline.lineTo(0, T);
  // Twenty-five points with a small sine lift give the grass its uneven upper edge.
  for (int i = 0; i <= 24; ++i) outline.lineTo(W * i / 24, T + 0.006 * H * std::sin(1.3 * i));
  outline.lineTo(W, G);
  outline.closeSubpath();
  // The pitch never changes: baked once, laid down as one piece.
  const QRectF bounds = outline.boundingRect().adjusted(-2, -12, 2, 2);
  ToonCanvas::drawStill(painter, bounds, QStringLiteral("goal grass"), [&](QPainter& still) {
    ToonCanvas::drawLayer(still, bounds, 0.92, [&](QPainter& p) {
      p.setClipPath(outline, Qt::IntersectClip);
      p.fillPath(outline, rgb(39, 180, 99));
      const double w = W / 14;
      // Steps of two leave the base green showing between the stripes. The last one starts at the
      // right edge itself, and its slant to the left fills the lower corner that the stripe before
      // it does not reach.
      for (int i = 0; i <= 14; i += 2) {
        QPainterPath stripe(QPointF(i * w, T - 10));
        stripe.lineTo((i + 1) * w, T - 10);
        stripe.lineTo((i + 1) * w - 0.04 * H, G);
        stripe.lineTo(i * w - 0.04 * H, G);
        stripe.closeSubpath();
        p.fillPath(stripe, rgb(31, 157, 85));
      }
      p.fillRect(QRectF(0, G - 0.025 * H, W, 0.025 * H), rgb(20, 107, 58));
      p.fillRect(QRectF(0, T + 0.035 * H, W, 0.007 * H), withAlpha(chalk, 0.8));
      p.setPen(QPen(withAlpha(chalk, 0.6), 0.006 * H));
      p.setBrush(Qt::NoBrush);
      p.drawEllipse(QRectF(0.16 * W, T + 0.035 * H, 0.16 * W, 0.09 * H));
      for (int j = 0; j <= 8; ++j)
        capsuleRect(p, QRectF((0.06 + 0.11 * j) * W, T + 0.012 * H, 0.04 * H, 0.008 * H), rgb(95, 214, 142, 0.8));
    });
  });
}

// The goal is seen from the side: F is the front post, B the foot of the back, Y the ground and C
// the bar, 0.42 of the height above it. The bulge n pushes the back of the net to the left in
// pixels.
void GoalToonPainter::drawGoal(QPainter& painter, const ToonClock& c) const {
  const double W = input.screen.width(), H = input.screen.height();
  const double F = 0.26 * W, B = 0.02 * W, Y = 0.865 * H, C = Y - 0.42 * H;
  // After release the bulge springs from 1 and is faded to nothing between 1.5 and 2. The value 12
  // is reached only with reduced motion, where it holds the net pushed out by the resting ball;
  // during an ordinary drag n stays 0.
  double n = 0;
  if (c.released && !c.reduce)
    n = Toon::spring(c.s - 1, 0.3, 0.55) * 26 * (1 - clamp01(2 * (c.s - 1.5)));
  else if (c.released || c.reduce)
    n = 12;
  if (!ToonCanvas::touches(painter, QRectF(QPointF(B - n - 12, C - 12), QPointF(F + 16, Y + 16)))) return;
  const auto net = [&](QPainter& p) {
    QPainterPath outline(QPointF(F, C));
    outline.lineTo(0.05 * W, C + 0.02 * H);
    // A quadratic curve passes halfway to its control point, so a bulge of 26 moves the middle of
    // the net by 13 pixels while both ends stay fixed.
    outline.quadTo(QPointF(B - n, C + 0.2 * H), QPointF(B, Y));
    outline.lineTo(F, Y);
    outline.closeSubpath();
    p.fillPath(outline, withAlpha(ink, 0.22));
    p.save();
    p.setClipPath(outline, Qt::IntersectClip);
    p.setPen(QPen(withAlpha(chalk, 0.75), 3));
    QLineF strings[15 + 13];
    for (int i = 0; i <= 14; ++i) {
      // The lower ends lean with the bulge, strongest at the back: for n = 26 the first string
      // shifts by 10.4 pixels, the last, at the front post, not at all. The strings overshoot the
      // outline and the clip trims them.
      const double x = (B - 20) + (F - B + 20) * i / 14;
      strings[i] = QLineF(QPointF(x, C - 10), QPointF(x - (1 - i / 14.0) * 0.4 * n, Y + 10));
    }
    for (int j = 0; j <= 12; ++j) {
      const double y = C + (Y - C) * j / 12;
      strings[15 + j] = QLineF(QPointF(B - n, y), QPointF(F, y));
    }
    p.drawLines(strings, 15 + 13);
    p.restore();
  };
  // The thin back frame goes first, then the front post and bar over an offset shadow, so the
  // front covers the joint at the top.
  const auto posts = [&](QPainter& p) {
    p.setBrush(Qt::NoBrush);
    p.setPen(roundPen(lavender, 12));
    const QPointF back[] = {QPointF(B, Y), QPointF(0.05 * W, C + 0.02 * H), QPointF(F, C)};
    p.drawPolyline(back, 3);
    const QPointF front[] = {QPointF(F, Y), QPointF(F, C), QPointF(F - 0.045 * W, C + 0.006 * H)};
    p.save();
    p.translate(3, 3);
    p.setPen(roundPen(withAlpha(ink, 0.25), 18));
    p.drawPolyline(front, 3);
    p.restore();
    p.setPen(roundPen(chalk, 18));
    p.drawPolyline(front, 3);
    p.setPen(roundPen(lavender, 6, Qt::MiterJoin));
    p.drawLine(QPointF(F + 4, Y), QPointF(F + 4, C + 6));
    capsuleRect(p, QRectF(F - 5, C + 0.04 * H, 4, 0.1 * H), Qt::white);
  };
  // The posts never change and the net rests but while it swells after the
  // goal: both are baked, the net at each of its resting shapes. Fading in
  // or out, they are drawn in place (their parts show through one another).
  const QRectF frame(QPointF(B - 12, C - 12), QPointF(F + 16, Y + 16));
  if (painter.opacity() < 1) {
    net(painter);
    posts(painter);
    return;
  }
  // These limits match the time in which the bulge moves. Were it baked then, nearly every frame
  // would make a still under a new name; so just the posts are baked and the net is drawn live.
  const bool swelling = c.released && !c.reduce && c.s > 1 && c.s < 2;
  if (swelling) {
    net(painter);
    ToonCanvas::drawStill(painter, frame, QStringLiteral("goal posts"), posts);
    return;
  }
  // The bulge is part of the name, so the slack net and the pushed one do not replace each other,
  // and the area grows to the left by the same amount.
  ToonCanvas::drawStill(painter, frame.united(QRectF(B - n - 2, C, 1, 1)), QStringLiteral("goal net %1").arg(n),
                        [&](QPainter& p) {
                          net(p);
                          posts(p);
                        });
}

void GoalToonPainter::drawKeeper(QPainter& painter, const ToonClock& c) const {
  const double W = input.screen.width(), H = input.screen.height(), k = 0.22 * H;
  const double t = input.moment.time;
  // The dive a starts at 0.6, is complete at 0.95 and is taken back between 1.45 and 1.95. The
  // sway v belongs to the drag alone, so reduced motion leaves the keeper still.
  double a = 0, v = 0;
  if (c.released && !c.reduce)
    a = (1 - smoothstep(2 * (c.s - 1.45))) * Toon::easeOut((c.s - 0.6) / 0.35);
  else if (!c.reduce)
    v = 0.03 * k * std::sin(2.2 * t);
  // The keeper reaches about a k from where he stands, however he turns: a
  // band of the frame that his circle misses skips him.
  const QPointF at(0.33 * W + v - 0.05 * W * a, 0.87 * H - 0.12 * H * a);
  if (!ToonCanvas::touches(painter, QRectF(at - QPointF(1.2 * k, 1.2 * k), QSizeF(2.4 * k, 2.4 * k)))) return;
  painter.save();
  painter.translate(at);
  // The origin is at his feet and a counts as radians, so a full dive tips him about 57 degrees to
  // the left, around the ground point.
  painter.rotate(-a * 180 / M_PI);
  for (const Limb& limb : limbs) {
    const double d = limb.side;
    const QPointF leg[] = {QPointF(0.05 * d * k, -0.4 * k), QPointF((0.16 + 0.04 * a) * d * k, -0.18 * k),
                           QPointF((0.14 + 0.1 * a) * d * k, -0.044 * k)};
    painter.setPen(roundPen(limb.color, 0.11 * k));
    painter.drawPolyline(leg, 3);
    capsuleRect(painter, QRectF(leg[2].x() - 0.088 * k, -0.0935 * k, 0.176 * k, 0.099 * k), ink);
  }
  capsuleRect(painter, QRectF(-0.14 * k, -0.46 * k, 0.28 * k, 0.16 * k), ink);
  const QRectF J(-0.15 * k, -0.76 * k, 0.3 * k, 0.34 * k);
  const QPainterPath jersey = continuousRoundedRect(J, 0.1 * k);
  painter.fillPath(jersey, rgb(255, 138, 61));
  fillPiece(painter, pieces().keeperShade, QPointF(0, 0), k, rgb(224, 102, 31));
  capsuleRect(painter, QRectF(J.left() + 0.045 * k, J.top() + 0.06 * k, 0.035 * k, 0.12 * k), rgb(255, 217, 184, 0.9));
  const double wave = c.reduce ? 1 : 1 + 0.3 * std::sin(3 * t);
  for (const Limb& limb : limbs) {
    const double d = limb.side;
    // Blends two poses: at rest the arms swing about one radian out to either side, in the full
    // dive they close to 0.35.
    const double theta = (0.35 * d) * a + d * wave * (1 - a);
    const QPointF S(0.12 * d * k, J.top() + 0.06 * k);
    // The hand's height is foreshortened to 0.3 at rest and lowered by 0.09 k, which leaves it
    // near the shoulder. In a full dive the factor is 1 and the drop is gone, so it reaches 0.3 k
    // times cos 0.35, about 0.28 k, above the shoulder.
    const QPointF P(S.x() + 0.3 * k * std::sin(theta),
                    S.y() - 0.3 * k * std::cos(theta) * (0.7 * a + 0.3) + 0.09 * k * (1 - a));
    painter.setPen(roundPen(limb.color, 0.0935 * k, Qt::MiterJoin));
    painter.drawLine(S, P);
    disc(painter, P, 0.0935 * k, rgb(34, 211, 238));
    capsuleRect(painter, QRectF(P.x() - 0.055 * k, P.y() - 0.0605 * k, 0.0495 * k, 0.033 * k), withAlpha(Qt::white, 0.8));
  }
  const double N = J.top() - 0.11 * k;
  disc(painter, QPointF(0, N), 0.1 * k, skin);
  fillPiece(painter, pieces().headShade, QPointF(0, N), k, skinShade);
  capsuleRect(painter, QRectF(-0.1 * k, N - 0.12 * k, 0.2 * k, 0.07 * k), rgb(58, 42, 26));
  painter.restore();
}

void GoalToonPainter::drawStriker(QPainter& painter, const ToonClock& c) const {
  const double W = input.screen.width(), H = input.screen.height(), q = 0.24 * H;
  // The hip is the origin of the striker; with legs 0.42 q long his feet come down at 0.873 of the
  // height.
  const QPointF H0(0.91 * W, 0.873 * H - 0.42 * q);
  // From the hair to the shoes, arms and the kicking leg spread.
  if (!ToonCanvas::touches(painter, QRectF(H0.x() - 0.7 * q, H0.y() - 0.8 * q, 1.4 * q, 1.5 * q))) return;
  // U is the wind-up and K the kick. U grows from 0.2 to 0.4, then hands over to K while both run
  // over the same 0.13, so the leg swings through without a stop. K fades from 0.75 to 1.15.
  double K = 0, U = 0;
  if (c.released && !c.reduce) {
    K = (1 - smoothstep((c.s - 0.75) / 0.4)) * smoothstep((c.s - 0.4) / 0.13);
    U = (1 - smoothstep((c.s - 0.4) / 0.13)) * smoothstep((c.s - 0.2) / 0.2);
  }
  const auto leg = [&](double phi, const QColor& col, double shoeAngle) {
    const QPointF foot = H0 + 0.42 * q * QPointF(std::sin(phi), std::cos(phi));
    painter.setPen(roundPen(col, 0.11 * q, Qt::MiterJoin));
    painter.drawLine(H0, foot);
    capsuleRect(painter, QRectF(foot.x() - 0.121 * q, foot.y() - 0.0495 * q, 0.176 * q, 0.099 * q), ink, shoeAngle);
  };
  leg(0.15, skinShade, -0.075);
  // Angles count from straight down, positive to the right. The leg rests at -0.05, draws back to
  // 0.65 at the full wind-up and swings to -1.2 towards the goal at the full kick.
  const double phi = 0.7 * U - 0.05 - 1.15 * K;
  leg(phi, skin, -0.5 * phi);
  capsuleRect(painter, QRectF(0.91 * W - 0.13 * q, H0.y() - 0.06 * q, 0.26 * q, 0.16 * q), ink);
  const QRectF J(0.91 * W - 0.14 * q, H0.y() - 0.36 * q, 0.28 * q, 0.34 * q);
  const QPainterPath jersey = continuousRoundedRect(J, 0.1 * q);
  painter.fillPath(jersey, purple);
  fillPiece(painter, pieces().strikerShade, QPointF(0.91 * W, H0.y()), q, deepPurple);
  capsuleRect(painter, QRectF(J.left() + 0.04 * q, J.top() + 0.06 * q, 0.035 * q, 0.12 * q), withAlpha(palePurple, 0.9));
  struct Arm {
    double x, angle;
    QColor col;
  };
  // The arms open to about 1.1 on both sides at the kick and draw in during the wind-up, to
  // balance the leg.
  for (const Arm& arm : {Arm{0.91 * W - 0.1 * q, -0.5 - 0.6 * K + 0.3 * U, skin},
                         Arm{0.91 * W + 0.1 * q, 0.6 + 0.5 * K - 0.2 * U, skinShade}}) {
    const QPointF S(arm.x, J.top() + 0.06 * q);
    painter.setPen(roundPen(arm.col, 0.0935 * q, Qt::MiterJoin));
    painter.drawLine(S, S + 0.26 * q * QPointF(std::sin(arm.angle), std::cos(arm.angle)));
  }
  const double N = J.top() - 0.11 * q;
  disc(painter, QPointF(0.91 * W, N), 0.1 * q, skin);
  fillPiece(painter, pieces().headShade, QPointF(0.91 * W, N), q, skinShade);
  capsuleRect(painter, QRectF(0.91 * W - 0.1 * q, N - 0.12 * q, 0.2 * q, 0.07 * q), ink);
}

void GoalToonPainter::drawBall(QPainter& painter, QPointF at, double spin, double squash, double alpha) const {
  // Written as a negation so that a NaN alpha is turned away as well as zero.
  if (!(alpha > 0)) return;
  const double r = 0.045 * input.screen.height();
  painter.save();
  painter.setOpacity(painter.opacity() * std::min(alpha, 1.0));
  painter.translate(at);
  // Widens by what it flattens: a squash of 0.12 gives 1.12 by 0.88.
  painter.scale(1 + squash, 1 - squash);
  disc(painter, QPointF(2, 3), r, withAlpha(ink, 0.25));
  disc(painter, QPointF(0, 0), r, chalk);
  // The shade takes no spin, while the five patches below it do, so the light keeps coming from
  // the same side as the ball rolls.
  fillPiece(painter, pieces().ballShade, QPointF(0, 0), r, lavender);
  for (int i = 0; i < 5; ++i)
    fillPiece(painter, pieces().ballPatch, QPointF(0, 0), r, i % 2 == 0 ? purple : deepPurple, spin + 2 * M_PI * i / 5);
  // The centre patch and the highlight lie inside the ball.
  disc(painter, QPointF(0, 0), 0.3 * r, purple);
  capsuleRect(painter, QRectF(-0.65 * r, -0.7 * r, 0.45 * r, 0.22 * r), withAlpha(Qt::white, 0.9), -0.5);
  painter.restore();
}

// Walks through card to foot, shot, rest in the net, return and delivery. The times are tested in
// rising order, so a new phase has to be put in its place in the chain.
void GoalToonPainter::drawFlight(QPainter& painter, const ToonClock& c) const {
  const QSizeF S = input.screen;
  const double W = S.width(), H = S.height(), s = c.s;
  const QPointF foot(0.88 * W, 0.84 * H);
  if (s < GoalToon::toBall) {
    const double e = std::pow(clamp01(s / 0.3), 3);
    const double cross = input.moment.cross;
    // Starts from where the card was let go. A crossing of zero or less gives no place to start
    // from, so 0.92 stands in; values past 1 are held at 1.
    const double x = cross >= 1 ? 1 : (cross > 0 ? cross : 0.92);
    const QPointF start =
        PortalCardPath::placement(S, input.aspect, input.along, PortalMoment{x, 0, 0, 0, 0, std::nullopt}, false).center;
    const QPointF M = start + (foot - start) * e;
    // The card shrinks to a fifth and fades between 0.2 and 0.3, while the ball appears between
    // 0.18 and 0.28 at the same point, so one seems to become the other.
    const double g = 1 - 0.8 * e, beta = 1 - smoothstep((s - 0.2) / 0.1);
    if (g > 0.02 && beta > 0.01) {
      ToonCanvas::drawFlyingCard(painter, M, 0, g, beta, photo, input.aspect);
    }
    if (s > 0.18) drawBall(painter, M, 0, 0, smoothstep((s - 0.18) / 0.1));
    return;
  }
  const auto B = GoalToon::ball(s, S);
  if (!B) {
    drawBall(painter, foot, 0, 0, 1);
    return;
  }
  const double lag = s < 1 ? 0.22 : 0.3;
  const bool shot = s < GoalToon::net;
  const double segStart = shot ? GoalToon::kick : GoalToon::back, segEnd = shot ? GoalToon::net : GoalToon::deliver;
  // The trail is cut to the current stretch of the flight. Without that a trail shortly after the
  // return began would still include points of the shot.
  const double from = std::max(s - lag, segStart), to = std::min(s, segEnd);
  const bool resting = s >= GoalToon::net && s < GoalToon::back;
  if (s > 0.47 && s < 2.2 && !resting && to - from > 0.02) {
    std::vector<QPointF> spine;
    spine.reserve(41);
    for (int i = 0; i <= 40; ++i)
      if (const auto point = GoalToon::ball(from + (to - from) * i / 40, S)) spine.push_back(*point);
    const double alpha = 1 - smoothstep((s - 1.8) / 0.4);
    if (spine.size() >= 2 && alpha > 0.01) ToonDraw::ribbon(painter, spine, 0.035 * H, 5 * s, alpha, 0.15);
  }
  if (s >= 1 && s < 1.6)
    ToonDraw::capsuleBurst(painter, QPointF(0.09 * W, 0.74 * H), s - 1, QSizeF(0.26 * H, 0.26 * H),
                           {0xFFD23F, 0xF5F5F7, 0xBC9FFA});
  const double spin = 9 * s;
  if (s < 1.3) {
    // One half sine from 0.45 to 0.57, flattest at 0.51, so the squash starts and ends at zero
    // without a jump.
    const double squash = s < 0.57 ? 0.12 * std::sin(M_PI * (s - 0.45) / 0.12) : 0;
    drawBall(painter, *B, spin, squash, 1);
  } else if (s < GoalToon::deliver) {
    // Ball and picture cross-fade between 1.3 and 1.5 at the same flying point.
    const double m = smoothstep((s - 1.3) / 0.2);
    if (m < 1) drawBall(painter, *B, spin, 0, 1 - m);
    if (m > 0.01) {
      // Growth stops at 0.12 + 0.88 * 0.9 = 0.912, close to the 0.9 from which the delivery spring
      // takes over.
      const double g = 0.12 + 0.88 * clamp01(0.9 * smoothstep(2 * (s - 1.3)));
      if (g > 0.02) {
        PortalCardPlacement card = ToonHero::placement(S, input.aspect);
        card.center = *B;
        card.scale = g;
        card.opacity = m;
        ToonCanvas::drawHeroCard(painter, card, photo);
      }
    }
  } else {
    PortalCardPlacement P = ToonHero::placement(S, input.aspect);
    ToonDraw::capsuleBurst(painter, P.center, s - GoalToon::deliver, P.size, {0x5D31FB, 0xBC9FFA});
    P.scale *= 0.9 + 0.1 * Toon::spring(s - GoalToon::deliver, 0.5, 0.75);
    ToonCanvas::drawHeroCard(painter, P, photo);
  }
}

void GoalToonPainter::drawGoalWord(QPainter& painter, const ToonClock& c, bool still) const {
  const double W = input.screen.width(), H = input.screen.height(), u = 0.16 * H;
  double pop = 1, alpha = 1;
  if (!still) {
    if (c.s < 1) return;
    pop = Toon::spring(c.s - 1, 0.3, 0.55);
    alpha = 1 - smoothstep((c.s - 1.8) / 0.2);
    if (!(alpha > 0.01)) return;
  }
  const double psi = input.reduceMotion ? 0 : 0.6 * input.moment.time;
  // The rays reach 1.7 u, the word and its stars less, as it pops.
  const QPointF centre(0.15 * W, 0.865 * H - 0.42 * H - 0.55 * u);
  // A spring can overshoot, so the reach grows with it; it does not shrink below the full size
  // because the stars keep their places while the word is still small.
  const double reach = 1.8 * u * std::max(pop, 1.0);
  if (!ToonCanvas::touches(painter, QRectF(centre - QPointF(reach, reach), QSizeF(2 * reach, 2 * reach)))) return;
  painter.save();
  painter.setOpacity(painter.opacity() * alpha);
  painter.translate(centre);
  // The rays of each colour as one shape (they never overlap).
  QPainterPath rays[2];
  // Twelve rays stand 0.52 radians apart and are 0.24 wide at the base, which leaves gaps between
  // them; odd and even ones go to separate paths for their two colours.
  for (int l = 0; l < 12; ++l) {
    const double gamma = 2 * M_PI * l / 12 + psi;
    const QPointF tri[] = {0.3 * u * pop * QPointF(std::cos(gamma - 0.12), std::sin(gamma - 0.12)),
                           1.7 * u * pop * QPointF(std::cos(gamma), std::sin(gamma)),
                           0.3 * u * pop * QPointF(std::cos(gamma + 0.12), std::sin(gamma + 0.12))};
    rays[l % 2].addPolygon(QPolygonF(std::begin(tri), std::end(tri)));
    rays[l % 2].closeSubpath();
  }
  painter.fillPath(rays[0], rgb(255, 210, 63, 0.55));
  painter.fillPath(rays[1], rgb(255, 138, 61, 0.55));
  for (int i = 0; i <= 6; ++i) {
    const double z = (0.08 + 0.06 * Toon::rand(i, 9)) * u * pop;
    if (z > 0.3)
      ToonCanvas::fourPointStar(painter,
                                QPointF(1.5 * u * std::cos(0.9 * i + 0.3), 0.9 * u * std::sin(0.9 * i + 0.3)), z,
                                i % 2 == 0 ? QColor(Qt::white) : gold);
  }
  QFont font = Design::font(u, Design::Weight::bold, true);
  font.setWeight(QFont::Black);
  const Title words = titleIn(font);
  const QRectF& box = words.box;
  const auto word = [&](QPainter& p, double scale) {
    // Paths of this frame's own (the letters are shared with other threads).
    const QTransform turn = QTransform().rotate(-6).scale(scale, scale);
    // The shift is applied before the turn, in the word's own axes, so the shadow tilts and grows
    // with the letters.
    p.fillPath((QTransform::fromTranslate(3, 4) * turn).map(words.letters), rgb(224, 138, 0));
    p.fillPath(turn.map(words.letters), gold);
  };
  // A still holds the word at scale 1, so it is used only once the spring has settled to within
  // 0.0003.
  if (std::abs(pop - 1) < 0.0003 && painter.opacity() >= 1) {
    // Once it has popped the word stands still (the rays turn behind it):
    // baked, turned as it stands. Fading, its shadow shows through it.
    const QRectF area = QTransform().rotate(-6).mapRect(box.adjusted(-4, -4, 8, 9));
    ToonCanvas::drawStill(painter, area, QStringLiteral("goal word"), [&](QPainter& p) { word(p, 1); });
  } else {
    word(painter, pop);
  }
  painter.restore();
}

}  // namespace zazur
