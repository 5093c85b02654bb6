/*
 * Paints single frames of two animations, each a function of the style and the time `t`, with no
 * state kept between calls. The miniature screen stacks desktop, cartoon, scene and notch, and
 * lets a caller supply the desktop beforehand because it doesn't depend on `t`. The phone is drawn
 * in a fixed design space that one transform fits into the target, in layers a caller can request
 * separately. In both, the order of painting decides what covers what.
 */
#include "Zazur/portal/PortalPreviewPainters.h"

#include "Zazur/portal/PortalPictures.h"
#include "Zazur/portal/PortalPreviewWallpaper.h"
#include "Zazur/portal/PortalScene.h"
#include "Zazur/portal/PortalStageStills.h"
#include "Zazur/portal/PortalToonView.h"
#include "core/portal/PortalDemoScript.h"
#include "core/portal/PortalPreviewModel.h"
#include "core/portal/PortalStyleAttributes.h"

#include <QLinearGradient>
#include <QPainterPath>
#include <QRadialGradient>

#include <algorithm>

namespace zazur {
namespace {

QColor color(const PortalColor& c) { return QColor::fromRgbF(float(c.red), float(c.green), float(c.blue), float(c.alpha)); }
QColor white(double level, double alpha = 1) { return QColor::fromRgbF(float(level), float(level), float(level), float(alpha)); }

// The styles split in two: a stage style gets its cartoon from the miniature frame itself, an edge
// style from the scene.
bool isStage(PortalStyle style) { return !isEdgeToon(style); }

// Draws the image to fill `frame` with its proportions kept (overflow cut).
void drawFilled(QPainter& p, const QImage& image, QRectF frame) {
  if (image.isNull()) return;
  const double a = double(image.width()) / std::max(image.height(), 1);
  QRectF target = frame;
  // Only the side that must overflow grows. An image of 16:10 in a 640 × 480 frame becomes 768
  // wide, and centring it cuts 64 from the left and right.
  if (a > frame.width() / frame.height()) target.setWidth(frame.height() * a);
  else target.setHeight(frame.width() / a);
  target.moveCenter(frame.center());
  p.save();
  p.setClipRect(frame, Qt::IntersectClip);
  p.drawImage(target, image);
  p.restore();
}


}  // namespace

QPainterPath previewRoundedRect(QRectF rect, double radius) {
  QPainterPath path;
  path.addRoundedRect(rect, radius, radius);
  return path;
}

void PortalMiniScreenFrame::paintDesktop(QPainter& p) const {
  // On the imagined screen.
  p.save();
  // Everything below is measured in virtualScreen units; this scale brings it down to the display.
  p.scale(PortalMiniScreen::scale(virtualScreen, display), PortalMiniScreen::scale(virtualScreen, display));
  const QRectF screen(QPointF(0, 0), virtualScreen);
  if (usesWallpaper(style)) {
    drawFilled(p, backdrop ? backdrop->image() : PortalPreviewWallpaper::fallback(), screen);
  } else {
    QLinearGradient g(screen.topLeft(), screen.bottomRight());
    g.setColorAt(0, QColor::fromRgbF(0.22f, 0.30f, 0.48f));
    g.setColorAt(1, QColor::fromRgbF(0.50f, 0.34f, 0.42f));
    p.fillRect(screen, g);
  }
  p.restore();
}

QImage PortalMiniScreenFrame::desktopLayer(double dpr) const {
  // At least one pixel a side, so an empty display still gives the painter a valid image. A
  // display of 320 × 240 at ratio 2 makes 640 × 480 pixels, and the ratio set next lets the
  // drawing below stay in points.
  QImage layer((display * dpr).toSize().expandedTo(QSize(1, 1)), QImage::Format_ARGB32_Premultiplied);
  layer.setDevicePixelRatio(dpr);
  layer.fill(Qt::transparent);
  QPainter p(&layer);
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::SmoothPixmapTransform);
  p.setClipRect(QRectF(QPointF(0, 0), display));
  paintDesktop(p);
  return layer;
}

void PortalMiniScreenFrame::paint(QPainter& p) const {
  const double s = PortalMiniScreen::scale(virtualScreen, display);
  const PortalMoment m = PortalDemoScript::moment(t, style);
  p.save();
  p.setClipRect(QRectF(QPointF(0, 0), display), Qt::IntersectClip);
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::SmoothPixmapTransform);

  // The cheapest source wins: nothing if the target already holds the desktop, else the supplied
  // layer, else a fresh drawing.
  if (!desktopUnder) {
    if (desktop)
      p.drawImage(QRectF(QPointF(0, 0), display), *desktop);
    else
      paintDesktop(p);
  }

  // Cartoon layer of the stage styles, at the display's own resolution.
  if (isStage(style)) {
    // `live` computes the cartoon for this moment and takes precedence over the stills. A style
    // without a still, or a frame with neither source, simply gets no cartoon.
    if (live) {
      const PortalStageInput input{m, PortalMiniScreen::along, PortalMiniScreen::aspect, virtualScreen, false, 0, 0};
      PortalToonView{style, input, &PortalSamplePhoto::cgImage()}.paint(p, display);
    } else if (stills) {
      auto it = stills->images().constFind(style);
      if (it != stills->images().constEnd()) p.drawImage(QRectF(QPointF(0, 0), display), *it);
    }
  }

  // The scene (for the edge styles it carries the edge cartoon) and the notch.
  p.save();
  // The cartoon above was painted in display units; the scene and the notch are laid out on the
  // virtual screen, so the scale begins only here.
  p.scale(s, s);
  PortalScene scene;
  scene.size = virtualScreen;
  scene.style = style;
  scene.showsEffect = true;
  scene.image = PortalSamplePhoto::nsImage();
  scene.aspect = PortalMiniScreen::aspect;
  scene.along = PortalMiniScreen::along;
  scene.moment = m;
  scene.seed = PortalMiniScreen::seed;
  // Without a backdrop the scene keeps its default wallpaper, and the line below falls back to the
  // unit rectangle.
  if (isEdgeToon(style) && usesWallpaper(style) && backdrop) scene.wallpaper = backdrop->image();
  scene.picture = backdrop ? backdrop->placement(virtualScreen) : QRectF(0, 0, 1, 1);
  scene.lensOffscreen = true;
  scene.cardImage = PortalSamplePhoto::cgImage();
  // The stage cartoon is already on the painter; including it here would draw it twice.
  scene.includesStage = false;
  scene.paint(p);
  // Filled last so that it covers whatever the scene drew there. The top corners stay square and
  // the bottom ones are rounded over 10 virtual units.
  const QRectF notch = PortalMiniScreen::notch(virtualScreen);
  QPainterPath notchPath;
  notchPath.moveTo(notch.topLeft());
  notchPath.lineTo(notch.topRight());
  notchPath.lineTo(notch.right(), notch.bottom() - 10);
  notchPath.quadTo(notch.right(), notch.bottom(), notch.right() - 10, notch.bottom());
  notchPath.lineTo(notch.left() + 10, notch.bottom());
  notchPath.quadTo(notch.left(), notch.bottom(), notch.left(), notch.bottom() - 10);
  notchPath.closeSubpath();
  p.fillPath(notchPath, Qt::black);
  p.restore();
  p.restore();
}

// Fits the design inside the target, the opposite of drawFilled: the side that would overflow
// shrinks. If the design were half as wide as tall, a 300 × 400 target would give a 200 × 400
// frame starting 50 from the left.
QTransform PortalPhoneGestureFrame::transform(QRectF target) {
  namespace G = PortalPhoneGesture;
  const double aspect = G::design.width() / G::design.height();
  QRectF frame = target;
  if (target.width() / target.height() > aspect) frame.setWidth(target.height() * aspect);
  else frame.setHeight(target.width() / aspect);
  frame.moveCenter(target.center());
  const double k = frame.width() / G::design.width();
  return QTransform(k, 0, 0, k, frame.left(), frame.top());
}

QRectF PortalPhoneGestureFrame::screenRect() {
  namespace G = PortalPhoneGesture;
  return {G::screenInset, G::screenInset, G::design.width() - 2 * G::screenInset,
          G::design.height() - 2 * G::screenInset};
}

void PortalPhoneGestureFrame::paint(QPainter& p, QRectF target, Layers layers) const {
  namespace G = PortalPhoneGesture;
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::SmoothPixmapTransform);
  // `true` combines with the caller's transform instead of replacing it; from here on the units
  // are those of the design.
  p.setTransform(transform(target), true);
  if (layers & body) {
    const QRectF device(QPointF(0, 0), G::design);
    p.fillPath(previewRoundedRect(device, 34), Qt::black);
    p.setPen(QPen(white(0.35), 2));
    p.drawPath(previewRoundedRect(device.adjusted(1, 1, -1, -1), 33));
  }

  // The screen, in its own coordinates.
  p.save();
  const QRectF screen(QPointF(0, 0), screenRect().size());
  p.translate(G::screenInset, G::screenInset);
  // Without the body, the screen's layers are left unclipped: the caller rounds them.
  if (layers & body) p.setClipPath(previewRoundedRect(screen, 28), Qt::IntersectClip);
  if (layers & screenStill) {
    p.fillRect(screen, white(0.07));
    QFont title = p.font();
    title.setPixelSize(15);
    title.setBold(true);
    p.setFont(title);
    p.setPen(Qt::white);
    p.drawText(QPointF(12, 40 + 15), QStringLiteral("Fotos"));
    for (int i = 0; i < G::tileCount; ++i) {
      QRectF tile(0, 0, 58, 58);
      tile.moveCenter(G::tileCenter(i));
      // The lifted photo leaves a flat grey gap in the grid; the card itself belongs to
      // screenMotion.
      if (i == G::liftedTile) {
        p.fillRect(tile, white(0.16));
        continue;
      }
      const auto [top, bottom] = G::tileColors(i);
      QLinearGradient g(tile.topLeft(), tile.bottomLeft());
      g.setColorAt(0, color(top));
      g.setColorAt(1, color(bottom));
      p.fillRect(tile, g);
    }
  }

  if (layers & screenMotion) {
    // The glow at the top edge: the style's colours sliding to the left.
    {
      const double f = G::glowPhase(t);
      const double h = G::glowHeight(t);
      const auto colours = glowColors(style);
      // The gradient is 392 long and starts at -f * 196, so a phase going from 0 to 1 moves the
      // colours left by 196.
      QLinearGradient g(QPointF(-f * 196, 0), QPointF((2 - f) * 196, 0));
      // The size test avoids dividing by zero when a style has a single colour.
      for (std::size_t i = 0; i < colours.size(); ++i)
        g.setColorAt(colours.size() > 1 ? double(i) / double(colours.size() - 1) : 0, color(colours[i]));
      p.save();
      p.setOpacity(G::glowOpacity(t));
      // A soft band: the blur is approximated by a few widening passes.
      for (int pass = 0; pass < 4; ++pass) {
        const double grow = 14.0 * pass / 3;
        // setOpacity replaces the previous value, so the glow's own opacity is multiplied in again
        // for each pass. With opaque colours at full glow, the four passes add up to 1 - 0.45 *
        // 0.85³, about 0.72, where they all overlap.
        p.setOpacity(G::glowOpacity(t) * (pass == 0 ? 0.55 : 0.15));
        p.fillPath(previewRoundedRect(QRectF(-grow, -12 - grow, 196 + 2 * grow, h + 2 * grow), 8 + grow), g);
      }
      p.restore();
    }

    // The lifted card.
    const QPointF c = G::cardCenter(t);
    const double w = G::lift(t), o = G::fade(t);
    if (o > 0) {
      p.save();
      p.setOpacity(o);
      p.translate(c);
      p.scale(1 + 0.1 * w, 1 + 0.1 * w);
      // Centred on the origin, which now lies at the card's centre, so the scale grows it evenly.
      // The 3:4 shape matches the 600 × 800 photo and keeps it undistorted.
      const QRectF card(-55.1 / 2, -55.1 * 4 / 3 / 2, 55.1, 55.1 * 4 / 3);
      if (w > 0) {
        // The shadow is three stacked rectangles, widest first. At w = 1 they reach 8, 5.3 and 2.7
        // beyond the card, and the alphas of 0.125 build up to about 0.33 under it.
        for (int i = 3; i >= 1; --i) {
          const double grow = 8 * w * i / 3;
          p.fillPath(previewRoundedRect(card.translated(0, 5 * w).adjusted(-grow, -grow, grow, grow), 8 + grow),
                     QColor::fromRgbF(0, 0, 0, float(0.5 / 4)));
        }
      }
      p.save();
      p.setClipPath(previewRoundedRect(card, 8), Qt::IntersectClip);
      p.drawImage(card, PortalSamplePhoto::cgImage());
      p.restore();
      p.setPen(QPen(white(1, 0.5), 1));
      p.drawPath(previewRoundedRect(card.adjusted(0.5, 0.5, -0.5, -0.5), 7.5));
      p.restore();
    }

    // The finger holding the card's lower right.
    if (G::fingerOpacity(t) > 0) {
      const QPointF at = c + QPointF(10, 22);
      p.setPen(Qt::NoPen);
      p.setBrush(white(1, 0.28));
      p.drawEllipse(at, 15, 15);
      p.setBrush(Qt::NoBrush);
      p.setPen(QPen(white(1, 0.6), 1.5));
      // Half the pen's width comes off the radius, so the rim's outer edge meets the filled disc
      // at 15; the ripple below does the same with its pen of 2.
      p.drawEllipse(at, 15 - 0.75, 15 - 0.75);
      if (G::rippleOpacity(t) > 0) {
        const double r = G::rippleDiameter(t) / 2;
        p.setPen(QPen(white(1, G::rippleOpacity(t)), 2));
        p.drawEllipse(at, r - 1, r - 1);
      }
    }
  }
  p.restore();

  // Outside the screen's clip and offset, in device coordinates, and above the glow. The radius of
  // 8.5 is half the height, which makes a capsule centred on (98, 20).
  if (layers & island) {
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::black);
    p.drawRoundedRect(QRectF(98 - 29, 20 - 8.5, 58, 17), 8.5, 8.5);
  }
  p.restore();
}

}  // namespace zazur
