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

void fourPointStar(QPainter& painter, QPointF center, double radius, const QColor& fill);
void capsule(QPainter& painter, const QRectF& rect, double angle, const QColor& fill);

// Draws `content` into a layer of its own (an offscreen image covering
// `bounds`, in the painter's coordinates) and lays it down at `opacity`:
// blend modes and overlapping strokes inside stay inside.
void drawLayer(QPainter& painter, const QRectF& bounds, double opacity, const std::function<void(QPainter&)>& content);

// Fills `path` with a soft shadow below it (a stand-in for a blurred shadow
// filter: a few widening translucent outlines).
void fillWithShadow(QPainter& painter, const QPainterPath& path, const QBrush& fill, const QColor& shadow,
                    double radius, QPointF offset);

// Draws `image` to fill `rect` keeping its aspect (the overflow is cut by the
// caller's clip).
void drawAspectFill(QPainter& painter, const QImage& image, const QRectF& rect);

}  // namespace zazur::ToonCanvas
