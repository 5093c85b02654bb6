#include "Zazur/portal/PortalFXRenderer.h"

#include "core/shell/Log.h"

#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLExtraFunctions>
#include <QOpenGLFramebufferObject>
#include <QOpenGLShaderProgram>
#include <QOpenGLVertexArrayObject>

#include <array>
#include <cmath>

namespace zazur {
namespace {

const Logger& log() {
  static const Logger logger("portal");
  return logger;
}

}  // namespace

struct PortalFXRenderer::Gl {
  QOpenGLContext context;
  QOffscreenSurface surface;
  QOpenGLShaderProgram backdrop, card, particles;
  std::unique_ptr<QOpenGLVertexArrayObject> vao;
  GLuint blank = 0;
  // Pictures uploaded once and kept while they are in use (at most five).
  struct Cached {
    qint64 key = 0;
    GLuint texture = 0;
  };
  std::vector<Cached> textures;

  ~Gl() {
    if (context.makeCurrent(&surface)) {
      auto* f = context.extraFunctions();
      for (auto& c : textures) f->glDeleteTextures(1, &c.texture);
      if (blank) f->glDeleteTextures(1, &blank);
      vao.reset();
      context.doneCurrent();
    }
  }

  GLuint upload(const QImage& image) {
    auto* f = context.extraFunctions();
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

  GLuint texture(const QImage* image) {
    if (!image || image->isNull()) return 0;
    const qint64 key = image->cacheKey();
    for (const auto& c : textures)
      if (c.key == key) return c.texture;
    if (textures.size() >= 5) {
      auto* f = context.extraFunctions();
      for (auto& c : textures) f->glDeleteTextures(1, &c.texture);
      textures.clear();
    }
    textures.push_back({key, upload(*image)});
    return textures.back().texture;
  }
};

PortalFXRenderer::PortalFXRenderer(std::unique_ptr<Gl> gl) : gl_(std::move(gl)) {}
PortalFXRenderer::~PortalFXRenderer() = default;

PortalFXRenderer* PortalFXRenderer::shared() {
  // Lives for the rest of the process: its GL objects must not outlive the
  // application at exit.
  static PortalFXRenderer* const renderer = [] {
    if (qgetenv("ZAZUR_LENS_DISABLED") == "1") return static_cast<PortalFXRenderer*>(nullptr);
    return create().release();
  }();
  return renderer;
}

std::unique_ptr<PortalFXRenderer> PortalFXRenderer::create() {
  auto gl = std::make_unique<Gl>();
  QSurfaceFormat format;
  format.setVersion(3, 3);
  format.setProfile(QSurfaceFormat::CoreProfile);
  format.setRenderableType(QSurfaceFormat::OpenGL);
  gl->context.setFormat(format);
  gl->surface.setFormat(format);
  gl->surface.create();
  if (!gl->context.create() || !gl->surface.isValid() || !gl->context.makeCurrent(&gl->surface) ||
      gl->context.format().version() < qMakePair(3, 3)) {
    log().error(QStringLiteral("Portal: sem GPU Metal, os efeitos novos ficam no desenho simples"));
    return nullptr;
  }
  auto build = [](QOpenGLShaderProgram& program, const char* vertex, const char* fragment) {
    return program.addShaderFromSourceCode(QOpenGLShader::Vertex, vertex) &&
           program.addShaderFromSourceCode(QOpenGLShader::Fragment, fragment) && program.link();
  };
  QOpenGLShaderProgram* failed = nullptr;
  if (!build(gl->backdrop, PortalFXShader::screenVertex(), PortalFXShader::backdropFragment())) failed = &gl->backdrop;
  else if (!build(gl->card, PortalFXShader::cardVertex(), PortalFXShader::cardFragment())) failed = &gl->card;
  else if (!build(gl->particles, PortalFXShader::particleVertex(), PortalFXShader::particleFragment())) failed = &gl->particles;
  if (failed) {
    log().error(QStringLiteral("Portal: o shader dos efeitos não compilou: %1").arg(failed->log().trimmed()));
    gl->context.doneCurrent();
    return nullptr;
  }
  gl->vao = std::make_unique<QOpenGLVertexArrayObject>();
  if (!gl->vao->create()) {
    gl->context.doneCurrent();
    return nullptr;
  }
  const QImage clear = [] {
    QImage i(1, 1, QImage::Format_RGBA8888_Premultiplied);
    i.fill(Qt::transparent);
    return i;
  }();
  gl->blank = gl->upload(clear);
  gl->context.doneCurrent();
  return std::unique_ptr<PortalFXRenderer>(new PortalFXRenderer(std::move(gl)));
}

std::optional<QImage> PortalFXRenderer::snapshot(const QImage* wallpaper, const QImage* card, const PortalFXInput& input,
                                                 QSize size, unsigned passes) {
  size = size.expandedTo(QSize(1, 1));
  return render(PortalFXFrameImage::uniforms(input, size, wallpaper, card), input.windows, wallpaper, card, size, passes);
}

std::optional<QImage> PortalFXRenderer::render(const PortalFXUniforms& u, const QList<QRectF>& windows,
                                               const QImage* wallpaper, const QImage* card, QSize size, unsigned passes) {
  size = size.expandedTo(QSize(1, 1));
  if (!gl_->context.makeCurrent(&gl_->surface)) return std::nullopt;
  auto* f = gl_->context.extraFunctions();
  QOpenGLFramebufferObject target(size, QOpenGLFramebufferObject::NoAttachment, GL_TEXTURE_2D, GL_RGBA8);
  if (!target.isValid() || !target.bind()) {
    gl_->context.doneCurrent();
    return std::nullopt;
  }
  f->glViewport(0, 0, size.width(), size.height());
  f->glClearColor(0, 0, 0, 0);
  f->glClear(GL_COLOR_BUFFER_BIT);
  f->glEnable(GL_BLEND);
  f->glBlendEquation(GL_FUNC_ADD);
  QOpenGLVertexArrayObject::Binder vao(gl_->vao.get());

  std::array<GLfloat, 16 * 4> rects{};
  for (int i = 0; i < std::min<int>(PortalFX::maximumWindows, int(windows.size())); ++i) {
    const QRectF& r = windows[i];
    rects[i * 4 + 0] = GLfloat(r.x());
    rects[i * 4 + 1] = GLfloat(r.y());
    rects[i * 4 + 2] = GLfloat(r.width());
    rects[i * 4 + 3] = GLfloat(r.height());
  }
  const GLuint wall = u.misc[1] > 0.5f ? gl_->texture(wallpaper) : 0;
  const GLuint face = u.cardTex[1] > 0.5f ? gl_->texture(card) : 0;

  f->glActiveTexture(GL_TEXTURE0);
  if (passes & backdropPass) {
    f->glBlendFuncSeparate(GL_ONE, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    gl_->backdrop.bind();
    gl_->backdrop.setUniformValueArray("fx", u.data(), PortalFXUniforms::vectorCount, 4);
    gl_->backdrop.setUniformValueArray("windows", rects.data(), 16, 4);
    gl_->backdrop.setUniformValue("picture", 0);
    f->glBindTexture(GL_TEXTURE_2D, wall ? wall : gl_->blank);
    f->glDrawArrays(GL_TRIANGLES, 0, 3);
  }
  if ((passes & cardPass) && u.cardFx[0] > 0.001f) {
    f->glBlendFuncSeparate(GL_ONE, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    gl_->card.bind();
    gl_->card.setUniformValueArray("fx", u.data(), PortalFXUniforms::vectorCount, 4);
    gl_->card.setUniformValue("picture", 0);
    f->glBindTexture(GL_TEXTURE_2D, face ? face : gl_->blank);
    f->glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
  }
  if ((passes & particlePass) && u.env2[3] > 0.001f) {
    f->glBlendFuncSeparate(GL_ONE, GL_ONE, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    gl_->particles.bind();
    gl_->particles.setUniformValueArray("fx", u.data(), PortalFXUniforms::vectorCount, 4);
    f->glDrawArraysInstanced(GL_TRIANGLE_STRIP, 0, 4, PortalFX::particleCount);
  }

  QImage image(size, QImage::Format_RGBA8888_Premultiplied);
  f->glPixelStorei(GL_PACK_ALIGNMENT, 4);
  f->glReadPixels(0, 0, size.width(), size.height(), GL_RGBA, GL_UNSIGNED_BYTE, image.bits());
  target.release();
  gl_->context.doneCurrent();
  // GL's rows run bottom to top.
  return image.mirrored(false, true).convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

namespace PortalFXFrameImage {

PortalFXUniforms uniforms(const PortalFXInput& input, QSize size, const QImage* wallpaper, const QImage* card) {
  const bool hasWallpaper = wallpaper && !wallpaper->isNull();
  const bool hasCard = card && !card->isNull();
  const double aspect = hasCard ? double(card->width()) / std::max(1, card->height()) : 0.75;
  return PortalFX::uniforms(input, QSizeF(size), hasWallpaper, hasCard, aspect);
}

QImage render(const PortalFXInput& input, QSize size, const QImage* wallpaper, const QImage* card) {
  size = size.expandedTo(QSize(1, 1));
  if (auto* renderer = PortalFXRenderer::shared())
    if (auto image = renderer->snapshot(wallpaper, card, input, size)) return *image;
  QImage image(size, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  PortalFXReference::render(image, uniforms(input, size, wallpaper, card), input.windows, wallpaper, card);
  return image;
}

}  // namespace PortalFXFrameImage
}  // namespace zazur
