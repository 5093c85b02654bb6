/*
 * Works out what one frame of the portal consists of and paints it with QPainter, holding nothing
 * between frames. layers() picks one of three cases from showsEffect and style, and both paint()
 * and bounds() switch on it, so a change to what a case draws has to be mirrored in bounds() for
 * the reported area to stay right. Cartoons get the clock and geometry through cartoonInput(),
 * while the scene's own card takes its place from placement().
 */
#include "Zazur/portal/PortalScene.h"

#include "Zazur/notch/design/Shapes.h"
#include "Zazur/notch/design/Symbols.h"
#include "Zazur/portal/EdgeToonPainter.h"
#include "Zazur/portal/PortalPictures.h"
#include "Zazur/portal/PortalToonView.h"
#include "Zazur/portal/ToonCanvas.h"
#include "Zazur/portal/VolcanoToonPainter.h"
#include "core/portal/PortalStyleAttributes.h"

namespace zazur {

PortalScene::Layers PortalScene::layers() const {
  if (!showsEffect) return Layers::cardOnly;
  if (PortalStagePlan::isStage(style)) return Layers::stage;
  return Layers::edgeCartoon;
}

// Filled by position, so the order must follow the struct's fields; swapping neighbours of the
// same type, such as the two insets, would still compile.
PortalStageInput PortalScene::cartoonInput() const {
  return PortalStageInput{moment, along, aspect, size, reduceMotion, topInset, bottomInset};
}

PortalCardPlacement PortalScene::placement() const {
  return PortalCardPath::placement(size, aspect, along, moment, reduceMotion);
}

// The result points into this scene or at the shared document picture, so it must not be kept
// longer than the scene.
const QImage* PortalScene::edgePicture() const {
  if (cardImage) return &*cardImage;
  if (!image) return &PortalCardArt::document();
  return nullptr;
}

double PortalScene::stageCardOpacity() const {
  const PortalCardPlacement p = placement();
  // A style without a cartoon leaves the whole flight to the card.
  if (includesStage && !PortalToonView::hasCartoon(style)) return p.opacity;
  // Before release the scene draws the card itself. Afterwards it gives 0, except that without the
  // stage the card returns once land passes 0: at land 0.3 the result is p.opacity without the
  // stage and 0 with it.
  if (!moment.sinceRelease || (moment.land > 0 && !includesStage)) return p.opacity;
  return 0;
}

void PortalScene::paintCard(QPainter& painter, const PortalCardPlacement& p, const std::optional<QImage>& image,
                            double opacity) {
  if (!(opacity > 0) || !(p.scale > 0)) return;
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  painter.setOpacity(painter.opacity() * opacity);
  painter.translate(p.center);
  painter.scale(p.scale, p.scale);
  // The origin now lies at the card's centre, and the radius, shadow and border below are in
  // unscaled card units, so they shrink with the card.
  const QRectF rect(-p.size.width() / 2, -p.size.height() / 2, p.size.width(), p.size.height());
  const QPainterPath shape = continuousRoundedRect(rect, 18);
  ToonCanvas::fillWithShadow(painter, shape, QColor::fromRgbF(0.16f, 0.16f, 0.16f), QColor(0, 0, 0, 115), 18,
                             QPointF(0, 8));
  // This inner save ends the clip before the border is stroked.
  painter.save();
  painter.setClipPath(shape, Qt::IntersectClip);
  if (image && !image->isNull()) {
    ToonCanvas::drawAspectFill(painter, *image, rect);
  } else {
    Symbols::Style style;
    style.color = QColor::fromRgbF(1, 1, 1, 0.8f);
    style.pointSize = 44;
    const double side = Symbols::side(44);
    Symbols::paint(painter, QRectF(-side / 2, -side / 2, side, side), QStringLiteral("doc.fill"), style);
  }
  painter.restore();
  QPen border(QColor::fromRgbF(1, 1, 1, 0.35f), 1.5);
  border.setMiterLimit(10);
  painter.setPen(border);
  painter.setBrush(Qt::NoBrush);
  // Half the 1.5 pen falls on either side of the path, so an inset of 0.75 puts the stroke's outer
  // edge on the card's edge.
  painter.drawPath(continuousRoundedRect(rect.adjusted(0.75, 0.75, -0.75, -0.75), 18 - 0.75));
  painter.restore();
}

namespace {
// The plain card at `p` and its shadow (blurred over 27 points, dropped 8),
// when it shows at `opacity`.
QRectF plainCardBounds(const PortalCardPlacement& p, double opacity) {
  if (!(opacity > 0) || !(p.scale > 0)) return {};
  const QSizeF size = p.size * p.scale;
  const double k = p.scale;
  // The shadow reaches 27 to the sides and 27 + 8 = 35 below, plus 2 points of slack. At scale 0.5
  // that is 15.5 and 19.5.
  return QRectF(p.center - QPointF(size.width() / 2, size.height() / 2), size)
      .adjusted(-27 * k - 2, -27 * k - 2, 27 * k + 2, 35 * k + 2);
}
}  // namespace

QRectF PortalScene::bounds() const {
  switch (layers()) {
    case Layers::cardOnly: {
      const PortalCardPlacement p = placement();
      return plainCardBounds(p, p.opacity);
    }
    case Layers::edgeCartoon:
      return EdgeToonPainter{style, cartoonInput(), edgePicture(), size}.bounds();
    case Layers::stage:
      if (style == PortalStyle::volcano && includesStage) {
        // The volcano covers the right of the screen; the scene's own card
        // shows while it is dragged in.
        return VolcanoToonPainter{cartoonInput(), cardImage ? &*cardImage : nullptr, size}.bounds() |
               plainCardBounds(placement(), stageCardOpacity());
      }
      break;
  }
  return QRectF(QPointF(0, 0), size);
}

void PortalScene::paint(QPainter& painter) const {
  switch (layers()) {
    case Layers::cardOnly: {
      const PortalCardPlacement p = placement();
      paintCard(painter, p, image, p.opacity);
      return;
    }
    case Layers::edgeCartoon:
      PortalToonView{style, cartoonInput(), edgePicture()}.paint(painter, size);
      return;
    case Layers::stage: {
      if (includesStage) {
        const QImage* photo = cardImage ? &*cardImage : nullptr;
        PortalToonView{style, cartoonInput(), photo}.paint(painter, size);
      }
      // Painted after the cartoon, so the dragged card lies on top of it.
      paintCard(painter, placement(), image, stageCardOpacity());
      return;
    }
  }
}

}  // namespace zazur
