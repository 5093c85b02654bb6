#pragma once
// An offscreen OpenGL 3.3 core context for the portal's GPU effects: the
// context and its surface, one vertex array for attribute-less draws, a
// transparent 1 × 1 texture, picture upload, and one frame drawn into a
// framebuffer and read back as a top-down premultiplied image. The
// framebuffer and the readback buffers stay from frame to frame (remade when
// the size changes). The context belongs to one thread at a time: the one
// that made it, or the one it was moved to.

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

  // Hands the context to `thread` (call it with the context not current, on
  // the thread that holds it); from then on only `thread` draws with it.
  void moveToThread(QThread* thread);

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

  // How a frame comes back: read at once, or left in a readback buffer while
  // the next is drawn (the image of the frame before comes back: a null image
  // the first time and after a change of size), so the GPU need not be waited on.
  enum class Readback { now, late };
  // The rows `draw` leaves: GL's own order (bottom first), or already turned
  // over (top first) by its last pass.
  enum class Rows { bottomUp, topDown };
  // Whether `draw` leaves some pixels as they were (the framebuffer is
  // cleared first) or writes every one (it is not).
  enum class Coverage { partial, whole };

  // Makes the context current, binds a cleared (transparent) framebuffer of
  // `size` pixels (each side at least 1) and the vertex array, runs `draw`,
  // reads the pixels back. None when the framebuffer cannot be made.
  std::optional<QImage> render(QSize size, const std::function<void(QOpenGLExtraFunctions&)>& draw) {
    return render(size, Readback::now, draw, Rows::bottomUp);
  }
  std::optional<QImage> render(QSize size, Readback readback, const std::function<void(QOpenGLExtraFunctions&)>& draw,
                               Rows rows, Coverage coverage = Coverage::partial);

 private:
  OffscreenGL() = default;
  bool target(QSize size);
  void releaseTarget();
  QImage read(QSize size, Rows rows);
  QOpenGLContext context_;
  QOffscreenSurface surface_;
  std::unique_ptr<QOpenGLVertexArrayObject> vao_;
  GLuint blank_ = 0;
  // The output framebuffer and two readback buffers, one being filled while
  // the other is read.
  QSize size_;
  GLuint fbo_ = 0, colour_ = 0;
  GLuint pbo_[2] = {0, 0};
  int nextPbo_ = 0;
  bool pending_[2] = {false, false};
  Rows pendingRows_[2] = {Rows::bottomUp, Rows::bottomUp};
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
