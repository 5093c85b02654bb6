/*
 * Wraps a hidden OpenGL context so that a caller's draw function yields a QImage. A frame goes
 * through render, which makes the context current, fits the target, runs the callback, reads
 * pixels back and lets the context go again. Late readback alternates between two pixel buffers
 * and so runs one frame behind. The texture and target helpers issue GL calls without making the
 * context current, so it must already be current when they run. The widget at the end asks for one
 * frame per paint event and stretches it over its area.
 */
#include "Zazur/portal/OffscreenGL.h"

#include <QPainter>
#include <QThread>

#include <cstring>

namespace zazur {

// GL names can only be deleted with the context current, so a failed makeCurrent skips the
// deletions. The vertex array is reset by hand because its own destructor would otherwise run
// after doneCurrent.
OffscreenGL::~OffscreenGL() {
  if (context_.makeCurrent(&surface_)) {
    releaseTarget();
    if (blank_) context_.extraFunctions()->glDeleteTextures(1, &blank_);
    vao_.reset();
    context_.doneCurrent();
  }
}

std::unique_ptr<OffscreenGL> OffscreenGL::create() {
  std::unique_ptr<OffscreenGL> gl(new OffscreenGL);
  QSurfaceFormat format;
  format.setVersion(3, 3);
  format.setProfile(QSurfaceFormat::CoreProfile);
  format.setRenderableType(QSurfaceFormat::OpenGL);
  gl->context_.setFormat(format);
  gl->surface_.setFormat(format);
  gl->surface_.create();
  // A driver may grant less than was asked for, so the version obtained is compared too: a 3.2
  // context is refused. The checks run in order, each needing the one before it.
  if (!gl->context_.create() || !gl->surface_.isValid() || !gl->context_.makeCurrent(&gl->surface_) ||
      gl->context_.format().version() < qMakePair(3, 3))
    return nullptr;
  // A core profile rejects draws with no vertex array bound, even when the shader reads no
  // attributes.
  gl->vao_ = std::make_unique<QOpenGLVertexArrayObject>();
  if (!gl->vao_->create()) {
    gl->context_.doneCurrent();
    return nullptr;
  }
  QImage clear(1, 1, QImage::Format_RGBA8888_Premultiplied);
  clear.fill(Qt::transparent);
  gl->blank_ = gl->upload(clear);
  gl->context_.doneCurrent();
  return gl;
}

void OffscreenGL::moveToThread(QThread* thread) { context_.moveToThread(thread); }

bool OffscreenGL::makeCurrent() { return context_.makeCurrent(&surface_); }
void OffscreenGL::doneCurrent() { context_.doneCurrent(); }
QOpenGLExtraFunctions* OffscreenGL::functions() { return context_.extraFunctions(); }

bool OffscreenGL::build(QOpenGLShaderProgram& program, const char* vertex, const char* fragment) {
  return program.addShaderFromSourceCode(QOpenGLShader::Vertex, vertex) &&
         program.addShaderFromSourceCode(QOpenGLShader::Fragment, fragment) && program.link();
}

// Rectangle i fills floats 4i to 4i + 3, so the third starts at 8. Rectangles past the limit are
// dropped.
std::array<GLfloat, OffscreenGL::maximumWindows * 4> OffscreenGL::windowRects(const QList<QRectF>& windows) {
  std::array<GLfloat, maximumWindows * 4> rects{};
  for (int i = 0; i < std::min<int>(maximumWindows, int(windows.size())); ++i) {
    const QRectF& r = windows[i];
    rects[i * 4 + 0] = GLfloat(r.x());
    rects[i * 4 + 1] = GLfloat(r.y());
    rects[i * 4 + 2] = GLfloat(r.width());
    rects[i * 4 + 3] = GLfloat(r.height());
  }
  return rects;
}

GLuint OffscreenGL::upload(const QImage& image) {
  auto* f = functions();
  // This format stores its bytes in R, G, B, A order on every machine, which is what GL_RGBA with
  // GL_UNSIGNED_BYTE reads.
  const QImage rgba = image.convertToFormat(QImage::Format_RGBA8888_Premultiplied);
  GLuint id = 0;
  f->glGenTextures(1, &id);
  f->glBindTexture(GL_TEXTURE_2D, id);
  // The default minifying filter expects mipmaps; with none uploaded, the texture would be
  // incomplete and sample as black.
  f->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  f->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  f->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  f->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  f->glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
  // Row length counts pixels, not bytes, hence the division by 4. It is put back to 0 below
  // because the setting outlives this upload.
  f->glPixelStorei(GL_UNPACK_ROW_LENGTH, int(rgba.bytesPerLine() / 4));
  f->glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, rgba.width(), rgba.height(), 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba.constBits());
  f->glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  return id;
}

void OffscreenGL::release(GLuint texture) {
  if (texture) functions()->glDeleteTextures(1, &texture);
}

// Clearing the pending flags along with the buffers keeps a frame of the old size from being read
// at the new one. The two readback buffers are made together, so the first stands for both.
void OffscreenGL::releaseTarget() {
  auto* f = functions();
  if (fbo_) f->glDeleteFramebuffers(1, &fbo_);
  if (colour_) f->glDeleteRenderbuffers(1, &colour_);
  if (pbo_[0]) f->glDeleteBuffers(2, pbo_);
  fbo_ = colour_ = pbo_[0] = pbo_[1] = 0;
  pending_[0] = pending_[1] = false;
  size_ = {};
}

// A nonzero fbo_ means a complete framebuffer of size_. Failure leaves everything zeroed, so the
// next call tries afresh.
bool OffscreenGL::target(QSize size) {
  if (fbo_ && size == size_) return true;
  releaseTarget();
  auto* f = functions();
  f->glGenRenderbuffers(1, &colour_);
  f->glBindRenderbuffer(GL_RENDERBUFFER, colour_);
  f->glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, size.width(), size.height());
  f->glGenFramebuffers(1, &fbo_);
  f->glBindFramebuffer(GL_FRAMEBUFFER, fbo_);
  f->glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, colour_);
  if (f->glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
    f->glBindFramebuffer(GL_FRAMEBUFFER, 0);
    releaseTarget();
    return false;
  }
  size_ = size;
  return true;
}

// Packed as 0xAARRGGBB words, the premultiplied image's own layout on any
// byte order: the rows are copied as they stand.
constexpr GLenum packedFormat = GL_BGRA, packedType = GL_UNSIGNED_INT_8_8_8_8_REV;

// Reads whichever buffer is bound to GL_PIXEL_PACK_BUFFER, so the caller binds it first. Mapping
// may wait until the GPU has finished writing.
QImage OffscreenGL::read(QSize size, Rows rows) {
  auto* f = functions();
  QImage image(size, QImage::Format_ARGB32_Premultiplied);
  const auto* mapped = static_cast<const uchar*>(
      f->glMapBufferRange(GL_PIXEL_PACK_BUFFER, 0, GLsizeiptr(size.width()) * size.height() * 4, GL_MAP_READ_BIT));
  if (!mapped) return {};
  const qsizetype row = qsizetype(size.width()) * 4;
  for (int y = 0; y < size.height(); ++y) {
    // GL's rows run bottom to top unless the drawing turned them over.
    const int from = rows == Rows::topDown ? y : size.height() - 1 - y;
    // With four rows stored bottom first, image row 0 comes from buffer row 3.
    std::memcpy(image.scanLine(y), mapped + from * row, std::size_t(row));
  }
  f->glUnmapBuffer(GL_PIXEL_PACK_BUFFER);
  return image;
}

std::optional<QImage> OffscreenGL::render(QSize size, Readback readback,
                                          const std::function<void(QOpenGLExtraFunctions&)>& draw, Rows rows,
                                          Coverage coverage) {
  size = size.expandedTo(QSize(1, 1));
  if (!makeCurrent()) return std::nullopt;
  auto* f = functions();
  if (!target(size)) {
    doneCurrent();
    return std::nullopt;
  }
  f->glBindFramebuffer(GL_FRAMEBUFFER, fbo_);
  f->glViewport(0, 0, size.width(), size.height());
  if (coverage == Coverage::partial) {
    f->glClearColor(0, 0, 0, 0);
    f->glClear(GL_COLOR_BUFFER_BIT);
  }
  {
    QOpenGLVertexArrayObject::Binder vao(vao_.get());
    f->glActiveTexture(GL_TEXTURE0);
    draw(*f);
  }
  // The callback may have bound framebuffers of its own, so the output is bound again before
  // reading.
  f->glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo_);
  f->glPixelStorei(GL_PACK_ALIGNMENT, 4);
  f->glPixelStorei(GL_PACK_ROW_LENGTH, 0);
  // Starts as a present but null image: that tells "no earlier frame yet" apart from nullopt,
  // which means failure.
  std::optional<QImage> image = QImage();
  if (readback == Readback::now) {
    QImage now(size, QImage::Format_ARGB32_Premultiplied);
    // With a pack buffer bound, glReadPixels would take the pointer as an offset into it.
    f->glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
    f->glReadPixels(0, 0, size.width(), size.height(), packedFormat, packedType, now.bits());
    image = rows == Rows::topDown ? std::move(now) : std::move(now).mirrored(false, true);
    // A late frame still waiting is older than this one now.
    pending_[0] = pending_[1] = false;
  } else {
    if (!pbo_[0]) {
      f->glGenBuffers(2, pbo_);
      for (GLuint pbo : pbo_) {
        f->glBindBuffer(GL_PIXEL_PACK_BUFFER, pbo);
        f->glBufferData(GL_PIXEL_PACK_BUFFER, GLsizeiptr(size.width()) * size.height() * 4, nullptr, GL_STREAM_READ);
      }
    }
    // With nextPbo_ at 0, this frame fills buffer 0 and looks in buffer 1; the next fills 1 and
    // collects 0.
    const int fill = nextPbo_, take = 1 - nextPbo_;
    f->glBindBuffer(GL_PIXEL_PACK_BUFFER, pbo_[fill]);
    f->glReadPixels(0, 0, size.width(), size.height(), packedFormat, packedType, nullptr);
    pending_[fill] = true;
    pendingRows_[fill] = rows;
    // Submits the queued commands now, so the transfer can progress before the next frame asks for
    // it.
    f->glFlush();
    if (pending_[take]) {
      f->glBindBuffer(GL_PIXEL_PACK_BUFFER, pbo_[take]);
      // Uses the row order noted when that buffer was filled, as this frame's may differ.
      image = read(size, pendingRows_[take]);
      if (image->isNull()) image.reset();  // the buffer could not be mapped
      pending_[take] = false;
    }
    f->glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
    nextPbo_ = take;
  }
  f->glBindFramebuffer(GL_FRAMEBUFFER, 0);
  doneCurrent();
  return image;
}

OffscreenGLView::OffscreenGLView(QWidget* parent) : QWidget(parent) {
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setAttribute(Qt::WA_NoSystemBackground);
  setAutoFillBackground(false);
}

void OffscreenGLView::paintEvent(QPaintEvent*) {
  const qreal dpr = devicePixelRatioF();
  // Device pixels, not widget units: a width of 101 at a ratio of 1.5 gives 152. An empty widget
  // still asks for one pixel.
  const QSize pixels(qMax(1, qRound(width() * dpr)), qMax(1, qRound(height() * dpr)));
  const std::optional<QImage> image = frame(pixels);
  // A null image passes this test: it counts as a frame but paints nothing.
  if (!image) return;
  ++frames_;
  QPainter p(this);
  p.setRenderHint(QPainter::SmoothPixmapTransform);
  p.drawImage(QRectF(rect()), *image);
}

}  // namespace zazur
