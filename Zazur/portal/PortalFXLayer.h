#pragma once
// The GPU portal effect as a layer of one scene frame: a still rendered
// offscreen (the picker's miniature) or the live view, which draws one frame
// on each update of its host.

#include "Zazur/portal/OffscreenGL.h"
#include "Zazur/portal/PortalFXRenderer.h"
#include "Zazur/portal/PortalScene.h"

#include <QPainter>

#include <optional>

namespace zazur {

class PortalFXView : public OffscreenGLView {
 public:
  // Holds the pictures and input last handed over; none until the first.
  class Coordinator {
   public:
    explicit Coordinator(PortalFXRenderer* renderer) : renderer_(renderer) {}
    void update(const std::optional<QImage>& wallpaper, const std::optional<QImage>& card, const PortalFXInput& input);
    std::optional<QImage> draw(QSize pixels);

   private:
    PortalFXRenderer* renderer_;
    std::optional<QImage> wallpaper_, card_;
    std::optional<PortalFXInput> input_;
  };

  explicit PortalFXView(PortalFXRenderer* renderer, QWidget* parent = nullptr);
  // Hands the pictures and input over and draws once.
  void update(const std::optional<QImage>& wallpaper, const std::optional<QImage>& card, const PortalFXInput& input);

 protected:
  std::optional<QImage> frame(QSize pixels) override { return coordinator_.draw(pixels); }

 private:
  Coordinator coordinator_;
};

struct PortalFXLayer {
  PortalFXRenderer* renderer = nullptr;
  PortalFXInput input;
  std::optional<QImage> wallpaper;
  std::optional<QImage> card;
  bool offscreen = false;

  // The layer of a scene frame: only for a style with a shader look and
  // where a GPU renderer exists.
  static std::optional<PortalFXLayer> of(const PortalScene& scene, PortalFXRenderer* renderer = PortalFXRenderer::shared());
  // The effect's input for a scene frame (whether or not a renderer exists).
  static PortalFXInput inputOf(const PortalScene& scene);

  // Offscreen: the still at the screen's size, stretched over it (nothing
  // when none comes back). Live: nothing here, the view draws.
  void paint(QPainter& painter) const;
  // Live: hands this frame to the view, which draws it once.
  void present(PortalFXView& view) const;
};

}  // namespace zazur
