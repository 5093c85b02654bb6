#pragma once
// An offscreen OpenGL 3.3 core context for the portal's GPU effects: the
// context and its surface, one vertex array for attribute-less draws, a
// transparent 1 × 1 texture, picture upload, and one frame drawn into a
// framebuffer and read back as a top-down premultiplied image.

#include <QImage>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLExtraFunctions>
#include <QOpenGLShaderProgram>
#include <QOpenGLVertexArrayObject>
#include <QWidget>

#include <QList>
#include <QRectF>

#include <array>
#include <functional>
#include <memory>
#include <optional>

namespace zazur {

class OffscreenGL {
 public:
  ~OffscreenGL();
  OffscreenGL(const OffscreenGL&) = delete;
  OffscreenGL& operator=(const OffscreenGL&) = delete;

  // Null when no 3.3 core context can be made here (the caller logs).
  static std::unique_ptr<OffscreenGL> create();

  bool makeCurrent();
  void doneCurrent();
  QOpenGLExtraFunctions* functions();

  // Compiles and links; false with the program's log left in `program`.
  static bool build(QOpenGLShaderProgram& program, const char* vertex, const char* fragment);

  // The first sixteen unit rectangles as vec4s (x, y, width, height), zeros
  // after them: the window list the effects keep clear.
  static constexpr int maximumWindows = 16;
  static std::array<GLfloat, maximumWindows * 4> windowRects(const QList<QRectF>& windows);

  // A linear, clamp-to-edge texture of the picture (the context current).
  GLuint upload(const QImage& image);
  void release(GLuint texture);
  GLuint blank() const { return blank_; }

  // Makes the context current, binds a cleared (transparent) framebuffer of
  // `size` pixels (each side at least 1) and the vertex array, runs `draw`,
  // reads the pixels back. None when the framebuffer cannot be made.
  std::optional<QImage> render(QSize size, const std::function<void(QOpenGLExtraFunctions&)>& draw);

 private:
  OffscreenGL() = default;
  QOpenGLContext context_;
  QOffscreenSurface surface_;
  std::unique_ptr<QOpenGLVertexArrayObject> vao_;
  GLuint blank_ = 0;
};

// A live view of an offscreen GPU effect: each update draws one frame at the
// view's pixel size and shows it (the host's timeline sets the pace). Not
// opaque: what lies under it shows through the effect's transparent parts.
class OffscreenGLView : public QWidget {
 public:
  explicit OffscreenGLView(QWidget* parent = nullptr);
  int framesDrawn() const { return frames_; }

 protected:
  // The frame at `pixels`; none draws nothing.
  virtual std::optional<QImage> frame(QSize pixels) = 0;
  void paintEvent(QPaintEvent*) override;

 private:
  int frames_ = 0;
};

}  // namespace zazur
