#pragma once
// The GPU portal effect over OpenGL: the three passes compiled once into an
// offscreen context, frames rendered into a framebuffer and read back. Where
// no GL context can be made the renderer is absent (one log line) and the
// C++ reference of the passes draws instead.

#include "Zazur/portal/PortalFXShader.h"
#include "core/portal/PortalFX.h"

#include <QImage>

#include <memory>
#include <optional>

namespace zazur {

class PortalFXRenderer {
 public:
  ~PortalFXRenderer();
  PortalFXRenderer(const PortalFXRenderer&) = delete;
  PortalFXRenderer& operator=(const PortalFXRenderer&) = delete;

  // The one renderer, made on first use; null when making it failed
  // ("ZAZUR_LENS_DISABLED" = "1" keeps it absent).
  static PortalFXRenderer* shared();
  // A renderer of its own; null (and one log line) without GL.
  static std::unique_ptr<PortalFXRenderer> create();

  // One frame at `size` pixels (each side at least 1).
  std::optional<QImage> snapshot(const QImage* wallpaper, const QImage* card, const PortalFXInput& input, QSize size,
                                 unsigned passes = allPasses);
  std::optional<QImage> render(const PortalFXUniforms& uniforms, const QList<QRectF>& windows, const QImage* wallpaper,
                               const QImage* card, QSize size, unsigned passes = allPasses);

 private:
  struct Gl;
  explicit PortalFXRenderer(std::unique_ptr<Gl> gl);
  std::unique_ptr<Gl> gl_;
};

namespace PortalFXFrameImage {
// The uniforms of one frame for the pictures given.
PortalFXUniforms uniforms(const PortalFXInput& input, QSize size, const QImage* wallpaper, const QImage* card);
// One frame of the effect: on the GPU when there is one, else by the C++
// reference (the same passes).
QImage render(const PortalFXInput& input, QSize size, const QImage* wallpaper, const QImage* card);
}  // namespace PortalFXFrameImage

}  // namespace zazur
