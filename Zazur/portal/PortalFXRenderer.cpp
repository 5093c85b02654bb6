/*
 * Renders the effect's frames on the GPU and falls back to a CPU drawing. A snapshot derives the
 * uniforms from the input, then render draws backdrop, card and particles in that order inside the
 * offscreen context, with blending that builds each pass on the one before. The context, the
 * compiled programs and the uploaded pictures live together in Gl, and GL work on them needs that
 * context current. PortalFXFrameImage::render asks the shared renderer first and uses
 * PortalFXReference when no image comes back.
 */
#include "Zazur/portal/PortalFXRenderer.h"

#include "core/shell/Log.h"

#include "Zazur/portal/OffscreenGL.h"

#include <array>
#include <cmath>

namespace zazur {
namespace {

const Logger& log() {
  static const Logger logger("portal");
  return logger;
}

}  // namespace

// The context wrapper is declared before the programs. Members are destroyed in reverse order, so
// the programs go while the wrapper still exists.
struct PortalFXRenderer::Gl {
  std::unique_ptr<OffscreenGL> gl;
  QOpenGLShaderProgram backdrop, card, particles;
  // Pictures uploaded once and kept while they are in use (at most five).
  struct Cached {
    qint64 key = 0;
    GLuint texture = 0;
  };
  std::vector<Cached> textures;

  ~Gl() {
    // Textures can only be released with their context current. The null test covers a Gl dropped
    // by create() before it got a context.
    if (gl && gl->makeCurrent()) {
      for (auto& c : textures) gl->release(c.texture);
      gl->doneCurrent();
    }
  }

  // Returns the texture of a picture, uploading it on first sight; 0 stands for no picture. The
  // key is QImage::cacheKey, which copies sharing the same pixels have in common and which changes
  // when the pixels are modified. An upload needs the context current, as it is inside the render
  // callback.
  GLuint texture(const QImage* image) {
    if (!image || image->isNull()) return 0;
    const qint64 key = image->cacheKey();
    for (const auto& c : textures)
      if (c.key == key) return c.texture;
    if (textures.size() >= 5) {
      for (auto& c : textures) gl->release(c.texture);
      textures.clear();
    }
    textures.push_back({key, gl->upload(*image)});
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
    // A null result is stored as well, so a failed creation is not tried again by later calls.
    return create().release();
  }();
  return renderer;
}

std::unique_ptr<PortalFXRenderer> PortalFXRenderer::create() {
  auto gl = std::make_unique<Gl>();
  gl->gl = OffscreenGL::create();
  if (!gl->gl || !gl->gl->makeCurrent()) {
    log().error(QStringLiteral("Portal: sem GPU Metal, os efeitos novos ficam no desenho simples"));
    return nullptr;
  }
  // The chain stops at the first program that does not build and remembers it for the log. The
  // context is given back before either outcome returns.
  QOpenGLShaderProgram* failed = nullptr;
  if (!OffscreenGL::build(gl->backdrop, PortalFXShader::screenVertex(), PortalFXShader::backdropFragment()))
    failed = &gl->backdrop;
  else if (!OffscreenGL::build(gl->card, PortalFXShader::cardVertex(), PortalFXShader::cardFragment()))
    failed = &gl->card;
  else if (!OffscreenGL::build(gl->particles, PortalFXShader::particleVertex(), PortalFXShader::particleFragment()))
    failed = &gl->particles;
  gl->gl->doneCurrent();
  if (failed) {
    log().error(QStringLiteral("Portal: o shader dos efeitos não compilou: %1").arg(failed->log().trimmed()));
    return nullptr;
  }
  return std::unique_ptr<PortalFXRenderer>(new PortalFXRenderer(std::move(gl)));
}

std::optional<QImage> PortalFXRenderer::snapshot(const QImage* wallpaper, const QImage* card, const PortalFXInput& input,
                                                 QSize size, unsigned passes) {
  // Clamped before the uniforms are made, because they are computed for the same size the
  // framebuffer gets.
  size = size.expandedTo(QSize(1, 1));
  return render(PortalFXFrameImage::uniforms(input, size, wallpaper, card), input.windows, wallpaper, card, size, passes);
}

// Draws the chosen passes with ready-made uniforms. The uniforms' picture flags decide whether a
// picture is looked up at all, so they must agree with the pointers passed in.
std::optional<QImage> PortalFXRenderer::render(const PortalFXUniforms& u, const QList<QRectF>& windows,
                                               const QImage* wallpaper, const QImage* card, QSize size, unsigned passes) {
  const auto rects = OffscreenGL::windowRects(windows);
  return gl_->gl->render(size, [&](QOpenGLExtraFunctions& f) {
    // Bound wherever a picture is absent, so the sampler still has a texture to read.
    const GLuint blank = gl_->gl->blank();
    const GLuint wall = u.misc[1] > 0.5f ? gl_->texture(wallpaper) : 0;
    const GLuint face = u.cardTex[1] > 0.5f ? gl_->texture(card) : 0;
    f.glEnable(GL_BLEND);
    f.glBlendEquation(GL_FUNC_ADD);
    if (passes & backdropPass) {
      // Source-over for premultiplied colour: the shader output is added whole and what lies
      // beneath is scaled by one minus its alpha.
      f.glBlendFuncSeparate(GL_ONE, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
      gl_->backdrop.bind();
      gl_->backdrop.setUniformValueArray("fx", u.data(), PortalFXUniforms::vectorCount, 4);
      // This reads maximumWindows vectors whatever the number of windows, so rects must hold that
      // many; the shader takes the real count from fx[8].x.
      gl_->backdrop.setUniformValueArray("windows", rects.data(), OffscreenGL::maximumWindows, 4);
      gl_->backdrop.setUniformValue("picture", 0);
      f.glBindTexture(GL_TEXTURE_2D, wall ? wall : blank);
      // No vertex data is bound: the vertex shader builds the covering triangle from gl_VertexID.
      f.glDrawArrays(GL_TRIANGLES, 0, 3);
    }
    // A card at practically zero opacity would leave no mark, so its pass is skipped.
    if ((passes & cardPass) && u.cardFx[0] > 0.001f) {
      f.glBlendFuncSeparate(GL_ONE, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
      gl_->card.bind();
      gl_->card.setUniformValueArray("fx", u.data(), PortalFXUniforms::vectorCount, 4);
      gl_->card.setUniformValue("picture", 0);
      f.glBindTexture(GL_TEXTURE_2D, face ? face : blank);
      f.glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    }
    if ((passes & particlePass) && u.env2[3] > 0.001f) {
      // Colour is purely additive here, so overlapping particles brighten each other, while alpha
      // still composes source-over.
      f.glBlendFuncSeparate(GL_ONE, GL_ONE, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
      gl_->particles.bind();
      gl_->particles.setUniformValueArray("fx", u.data(), PortalFXUniforms::vectorCount, 4);
      // One four-vertex strip per particle; gl_InstanceID tells the shader which particle it is
      // placing.
      f.glDrawArraysInstanced(GL_TRIANGLE_STRIP, 0, 4, PortalFX::particleCount);
    }
  });
}

namespace PortalFXFrameImage {

PortalFXUniforms uniforms(const PortalFXInput& input, QSize size, const QImage* wallpaper, const QImage* card) {
  const bool hasWallpaper = wallpaper && !wallpaper->isNull();
  const bool hasCard = card && !card->isNull();
  // Width over height, so a 300 by 400 card gives 0.75, the same value used when there is no card.
  const double aspect = hasCard ? double(card->width()) / std::max(1, card->height()) : 0.75;
  return PortalFX::uniforms(input, QSizeF(size), hasWallpaper, hasCard, aspect);
}

QImage render(const PortalFXInput& input, QSize size, const QImage* wallpaper, const QImage* card) {
  size = size.expandedTo(QSize(1, 1));
  if (auto* renderer = PortalFXRenderer::shared())
    if (auto image = renderer->snapshot(wallpaper, card, input, size)) return *image;
  // The reference blends onto what the target already holds, so it has to start fully transparent.
  QImage image(size, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  PortalFXReference::render(image, uniforms(input, size, wallpaper, card), input.windows, wallpaper, card);
  return image;
}

}  // namespace PortalFXFrameImage
}  // namespace zazur
