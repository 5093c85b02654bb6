/*
 * Turns one scene frame into input for the GPU effect and routes it to one of two outlets.
 * PortalFXLayer::of copies the scene's values and pictures into a layer; paint then draws a still
 * when the layer is offscreen, present hands the frame to a PortalFXView when it is live, and each
 * does nothing for the other kind. The view keeps the last hand-over in its coordinator, from
 * which its frame() override renders.
 */
#include "Zazur/portal/PortalFXLayer.h"

#include "core/portal/PortalStyleAttributes.h"

#include <cmath>

namespace zazur {

void PortalFXView::Coordinator::update(const std::optional<QImage>& wallpaper, const std::optional<QImage>& card,
                                       const PortalFXInput& input) {
  wallpaper_ = wallpaper;
  card_ = card;
  input_ = input;
}

std::optional<QImage> PortalFXView::Coordinator::draw(QSize pixels) {
  // Before the first hand-over there is no input, so there is no frame; a null renderer ends the
  // same way.
  if (!renderer_ || !input_) return std::nullopt;
  return renderer_->snapshot(wallpaper_ ? &*wallpaper_ : nullptr, card_ ? &*card_ : nullptr, *input_, pixels);
}

PortalFXView::PortalFXView(PortalFXRenderer* renderer, QWidget* parent)
    : OffscreenGLView(parent), coordinator_(renderer) {}

void PortalFXView::update(const std::optional<QImage>& wallpaper, const std::optional<QImage>& card,
                          const PortalFXInput& input) {
  coordinator_.update(wallpaper, card, input);
  // Qualified because the three-argument update hides QWidget's. The state is stored first, so the
  // repaint asked for here finds the new frame.
  QWidget::update();
}

PortalFXInput PortalFXLayer::inputOf(const PortalScene& s) {
  return {s.style, s.size, s.moment, s.along, s.aspect, s.reduceMotion, s.seed, s.windows, s.picture, s.brief};
}

std::optional<PortalFXLayer> PortalFXLayer::of(const PortalScene& s, PortalFXRenderer* renderer) {
  if (!shaderIndex(s.style) || !renderer) return std::nullopt;
  PortalFXLayer layer;
  layer.renderer = renderer;
  layer.input = inputOf(s);
  layer.wallpaper = s.wallpaper;
  if (const QImage* card = s.edgePicture()) layer.card = *card;
  layer.offscreen = s.lensOffscreen;
  return layer;
}

void PortalFXLayer::paint(QPainter& painter) const {
  // A non-finite size has no meaningful pixel count, so it is turned away before toSize().
  if (!offscreen || !renderer || !std::isfinite(input.screen.width()) || !std::isfinite(input.screen.height())) return;
  const auto still = renderer->snapshot(wallpaper ? &*wallpaper : nullptr, card ? &*card : nullptr, input,
                                        input.screen.toSize());
  if (!still) return;
  painter.save();
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  // toSize() rounds, so a width of 100.4 gives a 100 pixel still that is stretched back to 100.4
  // here.
  painter.drawImage(QRectF(QPointF(0, 0), input.screen), *still);
  painter.restore();
}

void PortalFXLayer::present(PortalFXView& view) const {
  if (offscreen) return;
  view.update(wallpaper, card, input);
}

}  // namespace zazur
