#pragma once
// Draws a stage through OpenGL 3.3 in an offscreen context, with what the
// stages' cameras ask and the software renderer leaves out: per-pixel Blinn
// lighting, textures filtered with mipmaps, 4× multisampling, particles
// stretched along their motion, a floating-point frame with bloom, exposure
// and tone mapping, saturation and contrast, and vignetting with its power.
// Meshes, textures and the cube background are uploaded once and kept while
// the stage holds them. The renderer belongs to the thread that made it.
// Without a GL context it is absent and StageRenderer (software) draws.

#include "core/portal/stage/PortalStage.h"

#include <QImage>
#include <QSize>

#include <memory>
#include <optional>

namespace zazur {

class StageGLRenderer {
 public:
  ~StageGLRenderer();
  StageGLRenderer(const StageGLRenderer&) = delete;
  StageGLRenderer& operator=(const StageGLRenderer&) = delete;

  // Null (and one log line) where no OpenGL 3.3 context can be made.
  static std::unique_ptr<StageGLRenderer> create();

  // One frame at `size` pixels; none when the frame could not be drawn.
  std::optional<QImage> render(const stage::PortalStage& stage, QSize size);

 private:
  struct Gl;
  explicit StageGLRenderer(std::unique_ptr<Gl> gl);
  std::unique_ptr<Gl> gl_;
};

}  // namespace zazur
