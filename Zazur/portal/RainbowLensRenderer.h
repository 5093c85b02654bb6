#pragma once
// The rainbow style's GPU lens over OpenGL: one full-screen pass that
// magnifies and desaturates the desktop picture in a round lens on the
// right-hand screen edge and lays the turning rainbow ring and a bright core
// over it. Where no GL context can be made the renderer is absent (one log
// line) and the backdrop shows the glow ring instead.

#include "Zazur/portal/OffscreenGL.h"
#include "core/portal/RainbowLens.h"

#include <QImage>

#include <memory>
#include <optional>

namespace zazur {

class RainbowLensRenderer {
 public:
  ~RainbowLensRenderer();
  RainbowLensRenderer(const RainbowLensRenderer&) = delete;
  RainbowLensRenderer& operator=(const RainbowLensRenderer&) = delete;

  // The one renderer, made on first use; null when making it failed
  // ("ZAZUR_LENS_DISABLED" = "1" keeps it absent).
  static RainbowLensRenderer* shared();
  // A renderer of its own; null (and one log line) without GL.
  static std::unique_ptr<RainbowLensRenderer> create();

  // The lens shader's sources (GLSL 3.30 core).
  static const char* vertexSource();
  static const char* fragmentSource();

  // One frame at `size` pixels (each side at least 1). The picture's texture
  // is kept while the same picture comes again. None for a null picture.
  std::optional<QImage> snapshot(const QImage& wallpaper, const RainbowLensInput& input, QSize size);

 private:
  struct Gl;
  explicit RainbowLensRenderer(std::unique_ptr<Gl> gl);
  std::unique_ptr<Gl> gl_;
};

// The live lens: draws one frame each time it is updated.
class RainbowLensView : public OffscreenGLView {
 public:
  // Holds the picture and input last handed over.
  class Coordinator {
   public:
    explicit Coordinator(RainbowLensRenderer* renderer) : renderer_(renderer) {}
    void update(const QImage& wallpaper, const RainbowLensInput& input);
    // The frame at `pixels`; none without a picture or an input.
    std::optional<QImage> draw(QSize pixels);

   private:
    RainbowLensRenderer* renderer_;
    QImage image_;
    std::optional<RainbowLensInput> input_;
  };

  RainbowLensView(RainbowLensRenderer* renderer, QWidget* parent = nullptr);
  // Hands the picture and input over and draws once.
  void update(const QImage& wallpaper, const RainbowLensInput& input);

 protected:
  std::optional<QImage> frame(QSize pixels) override { return coordinator_.draw(pixels); }

 private:
  Coordinator coordinator_;
};

}  // namespace zazur
