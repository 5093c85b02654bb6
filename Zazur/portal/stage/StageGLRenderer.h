#pragma once
// Draws a stage through OpenGL 3.3 in an offscreen context, with what the
// stages' cameras ask and the software renderer leaves out: per-pixel Blinn
// lighting, textures filtered with mipmaps, 4× multisampling, particles
// stretched along their motion, a floating-point frame with bloom, exposure
// and tone mapping, saturation and contrast, and vignetting with its power.
// Meshes, textures and the cube background are uploaded once and kept while
// the stage holds them, as are the frame's targets (remade when the size
// changes). The renderer belongs to the thread that made it, or the one it
// was handed to.
// Without a GL context it is absent and StageRenderer (software) draws.

#include "Zazur/portal/OffscreenGL.h"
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
  // Draws this frame and returns the one before (a null image the first time
  // and after a change of size): the readback of a frame overlaps the next.
  std::optional<QImage> renderAhead(const stage::PortalStage& stage, QSize size);

  // Hands the renderer to `thread`, which from then on alone draws with it
  // (call it on the thread that holds it, between frames). It is destroyed on
  // the GUI thread, where its offscreen surface was made: handed back first.
  void moveToThread(QThread* thread);

 private:
  std::optional<QImage> draw(const stage::PortalStage& stage, QSize size, OffscreenGL::Readback readback);
  struct Gl;
  explicit StageGLRenderer(std::unique_ptr<Gl> gl);
  std::unique_ptr<Gl> gl_;
};

}  // namespace zazur
