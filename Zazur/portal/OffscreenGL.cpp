#include "Zazur/portal/OffscreenGL.h"

#include <QOpenGLFramebufferObject>
#include <QPainter>

namespace zazur {

OffscreenGL::~OffscreenGL() {
  if (context_.makeCurrent(&surface_)) {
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
  if (!gl->context_.create() || !gl->surface_.isValid() || !gl->context_.makeCurrent(&gl->surface_) ||
      gl->context_.format().version() < qMakePair(3, 3))
    return nullptr;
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

bool OffscreenGL::makeCurrent() { return context_.makeCurrent(&surface_); }
void OffscreenGL::doneCurrent() { context_.doneCurrent(); }
QOpenGLExtraFunctions* OffscreenGL::functions() { return context_.extraFunctions(); }

bool OffscreenGL::build(QOpenGLShaderProgram& program, const char* vertex, const char* fragment) {
  return program.addShaderFromSourceCode(QOpenGLShader::Vertex, vertex) &&
         program.addShaderFromSourceCode(QOpenGLShader::Fragment, fragment) && program.link();
}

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
  const QImage rgba = image.convertToFormat(QImage::Format_RGBA8888_Premultiplied);
  GLuint id = 0;
  f->glGenTextures(1, &id);
  f->glBindTexture(GL_TEXTURE_2D, id);
  f->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  f->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  f->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  f->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  f->glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
  f->glPixelStorei(GL_UNPACK_ROW_LENGTH, int(rgba.bytesPerLine() / 4));
  f->glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, rgba.width(), rgba.height(), 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba.constBits());
  f->glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  return id;
}

void OffscreenGL::release(GLuint texture) {
  if (texture) functions()->glDeleteTextures(1, &texture);
}

std::optional<QImage> OffscreenGL::render(QSize size, const std::function<void(QOpenGLExtraFunctions&)>& draw) {
  size = size.expandedTo(QSize(1, 1));
  if (!makeCurrent()) return std::nullopt;
  auto* f = functions();
  QOpenGLFramebufferObject target(size, QOpenGLFramebufferObject::NoAttachment, GL_TEXTURE_2D, GL_RGBA8);
  if (!target.isValid() || !target.bind()) {
    doneCurrent();
    return std::nullopt;
  }
  f->glViewport(0, 0, size.width(), size.height());
  f->glClearColor(0, 0, 0, 0);
  f->glClear(GL_COLOR_BUFFER_BIT);
  {
    QOpenGLVertexArrayObject::Binder vao(vao_.get());
    f->glActiveTexture(GL_TEXTURE0);
    draw(*f);
  }
  QImage image(size, QImage::Format_RGBA8888_Premultiplied);
  f->glPixelStorei(GL_PACK_ALIGNMENT, 4);
  f->glReadPixels(0, 0, size.width(), size.height(), GL_RGBA, GL_UNSIGNED_BYTE, image.bits());
  target.release();
  doneCurrent();
  // GL's rows run bottom to top.
  return image.mirrored(false, true).convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

OffscreenGLView::OffscreenGLView(QWidget* parent) : QWidget(parent) {
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setAttribute(Qt::WA_NoSystemBackground);
  setAutoFillBackground(false);
}

void OffscreenGLView::paintEvent(QPaintEvent*) {
  const qreal dpr = devicePixelRatioF();
  const QSize pixels(qMax(1, qRound(width() * dpr)), qMax(1, qRound(height() * dpr)));
  const std::optional<QImage> image = frame(pixels);
  if (!image) return;
  ++frames_;
  QPainter p(this);
  p.setRenderHint(QPainter::SmoothPixmapTransform);
  p.drawImage(QRectF(rect()), *image);
}

}  // namespace zazur
