/*
 * Draws the portal's shape-based effects with QPainter and stacks them around the card. The free
 * paint function at the end builds short-lived layer values from one scene and paints them in
 * order: ring or rainbow backdrop, card, then landing rings or ripples. The ring layers share
 * strokeBorder, which handles both crisp and softened outlines. The layers keep nothing between
 * frames, so motion comes from the time and progress passed in.
 */
#include "Zazur/portal/PortalClassicLayers.h"

#include "Zazur/portal/ToonCanvas.h"
#include "core/portal/PortalFX.h"
#include "core/portal/PortalStyleAttributes.h"

#include <QConicalGradient>
#include <QRadialGradient>

#include <algorithm>
#include <cmath>

namespace zazur {
namespace {

// Seven hues from a phase, the first again at the end so the wheel closes.
QConicalGradient hueWheel(QPointF center, double phase, double saturation, double startDegrees = 0) {
  // Qt turns counter-clockwise; the wheel runs clockwise from the start.
  QConicalGradient g(center, -startDegrees);
  // Stops are set from 1 down to 0 because gradient positions grow counter-clockwise. At k = 7 the
  // remainder is 0, so position 0 repeats the hue at position 1 and no seam shows.
  for (int k = 0; k <= 7; ++k) {
    const double q = phase + (k % 7) / 7.0;
    const PortalColor c = PortalColor::hsb(q - std::trunc(q), saturation, 1);
    g.setColorAt(1 - k / 7.0, QColor::fromRgbF(float(c.red), float(c.green), float(c.blue)));
  }
  return g;
}

// A stroke inside the circle's outline, softened where a blur is asked for:
// the stroke's band seen through a gaussian of that radius, as one smooth
// radial ramp of the brush (no steps at the edges of wider passes).
void strokeBorder(QPainter& p, QRectF box, double width, const QBrush& brush, double blur) {
  if (!(blur > 0)) {
    p.save();
    p.setPen(QPen(brush, width, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin));
    p.setBrush(Qt::NoBrush);
    // The pen straddles its path, so the ellipse is inset by half the width to keep the outer edge
    // on the box: a width of 10 insets by 5 and covers the outermost 10.
    p.drawEllipse(box.adjusted(width / 2, width / 2, -width / 2, -width / 2));
    p.restore();
    return;
  }
  const QPointF c = box.center();
  const double outer = box.width() / 2, inner = std::max(outer - width, 0.0), sigma = blur / 2;
  // Three sigmas past the edge the blurred band has all but vanished, so the ramp ends without a
  // visible rim. A circle 380 across with width 10 and blur 12 gives inner 180, outer 190, sigma 6
  // and reach 208.
  const double reach = outer + 3 * sigma;
  // The band [inner, outer] blurred, at the opacity the stroke and its halo had together.
  const auto level = [&](double r) {
    const auto edge = [&](double at) { return 0.5 * (1 + std::erf((r - at) / (sigma * std::sqrt(2.0)))); };
    // The difference of two smoothed steps is the blurred band. In the example above, radius 185
    // gives about 0.8 × (0.80 - 0.20) = 0.48, so a narrow band under a wide blur never reaches
    // 0.8.
    return 0.8 * (edge(inner) - edge(outer));
  };
  QRadialGradient profile(c, reach);
  constexpr int stops = 64;
  for (int i = 0; i <= stops; ++i) {
    const double r = reach * i / stops;
    profile.setColorAt(double(i) / stops, QColor::fromRgbF(0, 0, 0, float(std::clamp(level(r), 0.0, 1.0))));
  }
  const QRectF area(c.x() - reach, c.y() - reach, 2 * reach, 2 * reach);
  ToonCanvas::drawLayer(p, area, 1, [&](QPainter& layer) {
    layer.setPen(Qt::NoPen);
    layer.setBrush(brush);
    layer.drawEllipse(area);
    // DestinationIn keeps the brush's colours and multiplies their alpha by the profile's, so any
    // brush, such as a hue wheel, gets the same soft edges.
    layer.setCompositionMode(QPainter::CompositionMode_DestinationIn);
    layer.setBrush(profile);
    layer.drawEllipse(area);
  });
}

double finiteOrZero(double v) { return std::isfinite(v) ? v : 0; }

}  // namespace

void GlowRing::paint(QPainter& p) const {
  const double R = frame.radius * size.height();
  // Written as negated comparisons so that NaN also leaves here.
  if (!(frame.glow > 0) || !(R > 0)) return;
  const QPointF c(size.width(), frame.centerY * size.height());
  p.save();
  p.setOpacity(p.opacity() * std::min(frame.glow, 1.0));
  QRadialGradient core(c, 0.45 * R);
  core.setColorAt(0, QColor::fromRgbF(1, 1, 1, 0.6f));
  core.setColorAt(1, QColor::fromRgbF(1, 1, 1, 0));
  // The centre lies on the right screen edge, so only the left half shows. With R = 500 the white
  // core fades out by 225, inside the colour band that runs from 250 to 400 before blurring.
  const QRectF box(c.x() - 0.8 * R, c.y() - 0.8 * R, 1.6 * R, 1.6 * R);
  p.setPen(Qt::NoPen);
  p.setBrush(core);
  p.drawEllipse(box);
  strokeBorder(p, box, 0.3 * R, hueWheel(c, frame.spin * time, 0.35), 0.12 * R);
  p.restore();
}

QSizeF PortalRing::ovalSize() const {
  const double D = 300 * finiteOrZero(intensity) + 80;
  return {0.42 * D, D};
}

// Full opacity is reached at an intensity of about 0.71. A non-finite intensity counts as 0, which
// makes paint return early.
double PortalRing::opacity() const { return std::clamp(1.4 * finiteOrZero(intensity), 0.0, 1.0); }

void PortalRing::paint(QPainter& p) const {
  const QSizeF oval = ovalSize();
  const double D = oval.height();
  if (opacity() <= 0) return;
  QRectF box(QPointF(0, 0), oval);
  box.moveCenter(QPointF(size.width(), centerY));
  p.save();
  p.setOpacity(p.opacity() * opacity());
  // The frame squeezes the stack's circles into the oval.
  p.translate(box.center());
  // Everything below is drawn as a circle of diameter D and narrowed to 0.42 of its width, strokes
  // included: the 10-wide stroke is 4.2 wide at the sides.
  p.scale(oval.width() / D, 1);
  const QRectF circle(-D / 2, -D / 2, D, D);
  QRadialGradient inner(QPointF(0, 0), 0.5 * D);
  inner.setColorAt(0, QColor::fromRgbF(0.1f, 0.05f, 0.3f, 0.85f));
  inner.setColorAt(1, QColor::fromRgbF(0.1f, 0.05f, 0.3f, 0));
  p.setPen(Qt::NoPen);
  p.setBrush(inner);
  p.drawEllipse(circle);
  // The negative angle turns the swirl clockwise, one full turn for every 3 units of time. White
  // sits at both 0 and 1 to close the wheel.
  QConicalGradient swirl(QPointF(0, 0), -time * 120);
  swirl.setColorAt(0, Qt::white);
  swirl.setColorAt(1 - 1 / 3.0, Qt::cyan);
  swirl.setColorAt(1 - 2 / 3.0, QColor::fromRgbF(0.55f, 0.4f, 1));
  swirl.setColorAt(1, Qt::white);
  // The soft wide stroke goes down first, then a crisp 3-wide line over it along the same outer
  // edge.
  strokeBorder(p, circle, 10, swirl, 12);
  strokeBorder(p, circle, 3, swirl, 0);
  p.restore();
}

void LandingRings::paint(QPainter& p) const {
  for (const auto& ring : rings) {
    if (!(ring.opacity > 0)) continue;
    const double d = 780 * ring.spread + 120;
    const QRectF box(center.x() - d / 2, center.y() - d / 2, d, d);
    p.save();
    p.setOpacity(p.opacity() * std::min(ring.opacity, 1.0));
    strokeBorder(p, box, 10, hueWheel(center, time * 0.2, 0.45), 4);
    p.restore();
  }
}

double Ripples::growth(double progress, int i) {
  // Ripples start 0.12 apart and each grows over 0.6 of the progress. At progress 0.3 the three
  // stand at 0.5, 0.3 and 0.1; the last is full at 0.84.
  const double t = (finiteOrZero(progress) - 0.12 * i) / 0.6;
  return t >= 0 ? std::min(t, 1.0) : 0.0;
}

void Ripples::paint(QPainter& p) const {
  for (int i = 0; i < 3; ++i) {
    const double t = growth(progress, i);
    if (!(t > 0)) continue;
    const double d = 360 * t + 120;
    QColor cyan(Qt::cyan);
    // Fades as it spreads: growth 0.3 gives diameter 228 and alpha 0.56, and full growth gives
    // alpha 0, which is skipped below.
    cyan.setAlphaF(float((1 - t) * 0.8));
    if (cyan.alpha() == 0) continue;
    strokeBorder(p, QRectF(center.x() - d / 2, center.y() - d / 2, d, d), 3, cyan, 0);
  }
}

RainbowBackdrop::Lens RainbowBackdrop::lens(const RainbowLensRenderer* renderer) const {
  if (!(input.frame.glow > 0.001)) return Lens::none;
  // The gpu answer implies a non-null wallpaper and renderer; paint and present dereference them
  // on the strength of it.
  if (input.frame.paintsWallpaper && wallpaper && !wallpaper->isNull() && renderer) return Lens::gpu;
  return Lens::glowRing;
}

void RainbowBackdrop::paint(QPainter& p, RainbowLensRenderer* renderer) const {
  const QRectF all(QPointF(0, 0), size);
  p.fillRect(all, QColor::fromRgbF(0, 0, 0, float(std::clamp(input.frame.veil, 0.0, 1.0))));
  switch (lens(renderer)) {
    case Lens::none:
      break;
    case Lens::glowRing:
      GlowRing{size, input.frame, input.time}.paint(p);
      break;
    case Lens::gpu:
      // Non-finite sizes are kept away from toSize. If snapshot returns nothing, only the veil and
      // the dust are drawn.
      if (std::isfinite(size.width()) && std::isfinite(size.height()))
        if (auto still = renderer->snapshot(*wallpaper, input, size.toSize())) {
          p.save();
          p.setRenderHint(QPainter::SmoothPixmapTransform);
          p.drawImage(all, *still);
          p.restore();
        }
      break;
  }
  p.save();
  p.setPen(Qt::NoPen);
  p.setBrush(Qt::white);
  for (const auto& m : dust) {
    if (!(m.opacity > 0.01)) continue;
    p.setOpacity(m.opacity * 0.8);
    p.drawEllipse(QPointF(m.x * size.width(), m.y * size.height()), m.size / 2, m.size / 2);
  }
  p.restore();
}

void RainbowBackdrop::present(RainbowLensView& view, const RainbowLensRenderer* renderer) const {
  if (!offscreen && lens(renderer) == Lens::gpu) view.update(*wallpaper, input);
}

namespace PortalClassic {

void paint(QPainter& p, const PortalScene& s) {
  const PortalCardPlacement placement = s.placement();
  // A non-finite position counts as the start. The effect's centre then travels from a quarter to
  // three quarters of the height as t goes from 0 to 1.
  const double t = std::isfinite(s.along) ? std::clamp(s.along, 0.0, 1.0) : 0.0;
  const double i = PortalFX::frame(s.moment, false).intensity;
  const double H = s.size.height();
  const bool rainbow = s.style == PortalStyle::rainbow;
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  if (s.showsEffect) {
    if (rainbow) {
      // The rainbow frame takes the centre as a fraction of the height, while PortalRing takes
      // points: for H = 900 and t = 0.5 these are 0.5 and 450. The max avoids dividing by a zero
      // height.
      const RainbowLensInput input{RainbowLens::frame(i, (0.25 + 0.5 * t) * H / std::max(H, 1.0), s.reduceMotion),
                                   s.moment.time, s.windows, s.picture};
      RainbowBackdrop{s.size, input, s.wallpaper, s.lensOffscreen,
                      RainbowLens::dust(s.seed, s.moment.time, i, s.reduceMotion)}
          .paint(p);
    } else {
      PortalRing{s.size, (0.25 + 0.5 * t) * H, i, s.moment.time}.paint(p);
    }
  }
  PortalScene::paintCard(p, placement, s.image, placement.opacity);
  if (s.showsEffect) {
    if (rainbow)
      LandingRings{placement.center, RainbowLens::landingRings(s.moment.land, s.reduceMotion),
                   s.reduceMotion ? 0 : s.moment.time}
          .paint(p);
    else
      Ripples{placement.center, s.moment.land}.paint(p);
  }
  p.restore();
}

}  // namespace PortalClassic
}  // namespace zazur
