#pragma once
// What every cartoon painter shares: the frame set-up (scale to the screen's
// points, clip to the safe band), palette colours, the hero card, the
// four-point star and the turned capsule, transparency layers and soft
// shadows over QPainter.

#include "Zazur/portal/PortalStageInput.h"
#include "core/portal/PortalMoment.h"

#include <QColor>
#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include <cstdint>
#include <functional>
#include <initializer_list>

namespace zazur::ToonCanvas {

// 0xRRGGBB as an sRGB colour.
QColor color(std::uint32_t rgb, double alpha = 1);
QColor rgb(int r, int g, int b, double alpha = 1);

// Scales the painter from the canvas size to the screen's points and clips
// to the band between the menu bar and the Dock. Returns false when the band
// is empty (nothing can show).
bool beginFrame(QPainter& painter, QSizeF canvasSize, const PortalStageInput& input);

// The received picture as a card: border, drop shadow, the picture aspect-
// filled in the inner shape (or a grey face). Skipped when the scale is at
// most 0.02 or the effective opacity at most 0.01.
void drawHeroCard(QPainter& painter, const PortalCardPlacement& placement, const QImage* photo, double fade = 1,
                  double angle = 0);

// The phone's card on its way into a cartoon: 150 points tall and as wide as
// the card path makes it for `aspect`, corner radius 13.5, a dark face with
// the picture aspect-filled (a grey face without one), an optional lava tint
// over the face, a faint light outline and the card shadow. Drawn at
// `center`, turned by `angle` and scaled by `scale`, at `opacity`.
void drawFlyingCard(QPainter& painter, QPointF center, double angle, double scale, double opacity, const QImage* photo,
                    double aspect, double tint = 0);

// Whether what is drawn within `rect` (the painter's coordinates) can show
// through the painter's clip. A frame drawn in bands draws every shape in
// every band; the shapes of another band are cheaper skipped than clipped
// away (each path costs several microseconds before the clip drops it).
bool touches(const QPainter& painter, const QRectF& rect);

// The smallest rectangle holding `points` (which a union of empty
// rectangles, ignored by QRectF, would not give).
QRectF boundsOf(std::initializer_list<QPointF> points);

// A filled circle without outline; nothing for a radius that is not above 0.
void disc(QPainter& painter, QPointF center, double radius, const QBrush& fill);
void fourPointStar(QPainter& painter, QPointF center, double radius, const QColor& fill);
void capsule(QPainter& painter, const QRectF& rect, double angle, const QColor& fill);

// Draws `content` into a layer of its own (an offscreen image covering
// `bounds`, in the painter's coordinates) and lays it down at `opacity`:
// blend modes and overlapping strokes inside stay inside.
void drawLayer(QPainter& painter, const QRectF& bounds, double opacity, const std::function<void(QPainter&)>& content);

// A group of drawings laid down at `opacity`: in a layer of its own when it
// fades (so overlaps inside do not show through), drawn straight when fully
// opaque, which gives the same pixels at a fraction of the cost. Content that
// changes the blend mode needs drawLayer.
void drawGroup(QPainter& painter, const QRectF& bounds, double opacity, const std::function<void(QPainter&)>& content);

// A panel whose content fades out towards some of its sides: the content is
// drawn, then erased along the left, right and top edges by linear ramps
// (from opaque at the edge to clear `left`, `right` or `top` points inside;
// 0 leaves a side alone), as if drawn in a layer of its own and erased with
// destination-out. Only the faded bands go through offscreen layers; the
// rest is drawn straight, clipped to the panel. `content` must draw within
// the panel (it is clipped to it).
struct Feather {
  double left = 0, right = 0, top = 0;
};
void drawFeathered(QPainter& painter, const QRectF& panel, Feather feather, double opacity,
                   const std::function<void(QPainter&)>& content);

// Still pictures baked once and laid down from an image on whole device
// pixels, for layers that do not change from frame to frame. Baking needs a
// painter that neither turns nor shears; where it does, callers draw as
// before. A fading painter lays the baked picture down at its opacity, as
// one piece (what overlaps inside it does not show through).
bool canBake(const QPainter& painter);
// Turns baking off everywhere (on at start): every still is then drawn in
// place, to compare the two.
void setBaking(bool on);

// The still part of a feathered panel (its gradient and whatever never moves
// on it), baked once per panel, feather, device scale and `key`, drawn as
// drawFeathered would draw it (and by drawFeathered where the painter cannot
// bake). What moves on the panel goes over it faded by featherAt.
void drawFeatheredStill(QPainter& painter, const QRectF& panel, Feather feather, const QString& key,
                        const std::function<void(QPainter&)>& content);

// How much of a small shape at `point` a feathered panel keeps (1 inside,
// falling to 0 at the soft edges): specks drawn over a baked panel with their
// alpha times this fade out as if they had been erased with the panel.
double featherAt(const QRectF& panel, Feather feather, QPointF point);

// `content` (which must lie within `area`) baked once per area, device scale
// and `key`, drawn with the painter's composition mode.
void drawStill(QPainter& painter, const QRectF& area, const QString& key, const std::function<void(QPainter&)>& content);

// Device pixels to a unit of the painter's coordinates (along x).
double pixelsPerPoint(const QPainter& painter);

// A soft picture (smooth gradients alone, such as a glow) baked once per
// key, area and `pixelsPerPoint`, and drawn into `area` with the painter's
// transform, resampled smoothly: turned, scaled or fading, it looks as if
// drawn in place, since resampling a smooth picture changes nothing one can
// see.
void drawSoft(QPainter& painter, const QRectF& area, double pixelsPerPoint, const QString& key,
              const std::function<void(QPainter&)>& content);

// Fills `path` with a soft shadow below it (a stand-in for a blurred shadow
// filter: a few widening translucent outlines).
void fillWithShadow(QPainter& painter, const QPainterPath& path, const QBrush& fill, const QColor& shadow,
                    double radius, QPointF offset);

// Draws `image` to fill `rect` keeping its aspect (the overflow is cut by the
// caller's clip).
void drawAspectFill(QPainter& painter, const QImage& image, const QRectF& rect);

}  // namespace zazur::ToonCanvas
