/*
 * Renders the rainbow lens with OpenGL into an image. create() obtains a context and builds the
 * shaders; snapshot() then uploads the desktop picture if it has changed, sets the uniforms and
 * draws a single triangle. RainbowLensView goes through its Coordinator, which keeps the last
 * picture and input so that a frame can be drawn whenever the view asks for one.
 */
#include "Zazur/portal/RainbowLensRenderer.h"

#include "core/shell/Log.h"

#include <array>

namespace zazur {
namespace {

const Logger& log() {
  static const Logger logger("portal");
  return logger;
}

// Needs no vertex buffer: vertex numbers 0, 1 and 2 give the corners (0,0), (2,0) and (0,2), a
// triangle that covers the whole target. uv.y is flipped so that 0 is at the top.
const char* const lensVertex = R"(#version 330 core
out vec2 uv;
void main() {
  vec2 corner = vec2(float((gl_VertexID * 2) & 2), float(gl_VertexID & 2));
  gl_Position = vec4(2.0 * corner - 1.0, 0.0, 1.0);
  uv = vec2(corner.x, 1.0 - corner.y);
}
)";

// k falls from 1 at the lens centre to 0 at distance R, and samples are pulled towards the centre
// by its square, which magnifies. At half of R, k * k is 0.25, so strength 1 pulls by an eighth of
// the distance. Red and blue use 1.06 and 0.94 of that offset, giving coloured fringes. Alpha
// drops to 0 outside the picture and over windows, but ring and core are still added there. The
// colour is written already multiplied by alpha.
const char* const lensFragment = R"(#version 330 core
uniform vec2 size;
uniform float centerY;
uniform float radius;
uniform float strength;
uniform float glow;
uniform float time;
uniform int windowCount;
uniform vec4 picture;
uniform vec4 windows[16];
uniform sampler2D wallpaper;
in vec2 uv;
out vec4 outColor;

vec3 hsv(float h, float s, float v) {
  vec3 k = mod(vec3(5.0, 3.0, 1.0) + 6.0 * h, 6.0);
  return v - v * s * clamp(min(k, 4.0 - k), 0.0, 1.0);
}

void main() {
  vec2 p = uv * size;
  vec2 c = vec2(size.x, centerY * size.y);
  float R = max(radius * size.y, 1.0);
  vec2 d = p - c;
  float dist = length(d);
  float k = clamp(1.0 - dist / R, 0.0, 1.0);
  vec2 offset = -d * strength * 0.5 * k * k / size;
  vec2 origin = picture.xy;
  vec2 extent = max(picture.zw, vec2(0.0001));
  vec2 bent = (uv + offset - origin) / extent;
  vec3 colour = vec3(texture(wallpaper, (uv + 1.06 * offset - origin) / extent).r,
                     texture(wallpaper, bent).g,
                     texture(wallpaper, (uv + 0.94 * offset - origin) / extent).b);
  float luminance = dot(colour, vec3(0.299, 0.587, 0.114));
  colour = mix(colour, vec3(luminance), 0.8 * k * glow);
  float hue = fract(atan(d.y, d.x) / 6.28318530718 + time + 0.3 * dist / R);
  float ringArg = (dist - 0.7 * R) / (0.22 * R);
  float ring = exp(-ringArg * ringArg) * 0.4 * glow;
  float coreArg = dist / (0.35 * R);
  float core = exp(-coreArg * coreArg) * 0.6 * glow;
  float alpha = (1.0 - smoothstep(0.6 * R, R, dist)) * glow;
  if (any(lessThan(bent, vec2(0.0))) || any(greaterThan(bent, vec2(1.0)))) alpha = 0.0;
  for (int i = 0; i < windowCount; ++i) {
    vec4 w = windows[i];
    if (uv.x >= w.x && uv.x <= w.x + w.z && uv.y >= w.y && uv.y <= w.y + w.w) alpha = 0.0;
  }
  vec3 light = hsv(hue, 0.35, 1.0) * ring + vec3(core);
  outColor = vec4(min(colour * alpha + light, vec3(1.0)), clamp(alpha + ring + core, 0.0, 1.0));
}
)";

}  // namespace

struct RainbowLensRenderer::Gl {
  // Declared before the shader program, so the program is destroyed while the context object still
  // exists.
  std::unique_ptr<OffscreenGL> gl;
  QOpenGLShaderProgram pipeline;
  // The picture last used and its texture.
  qint64 snapshotKey = 0;
  GLuint snapshotTexture = 0;

  ~Gl() {
    // The context is missing when create() gave up early, and a texture can only be released with
    // it current.
    if (gl && gl->makeCurrent()) {
      gl->release(snapshotTexture);
      gl->doneCurrent();
    }
  }
};

RainbowLensRenderer::RainbowLensRenderer(std::unique_ptr<Gl> gl) : gl_(std::move(gl)) {}
RainbowLensRenderer::~RainbowLensRenderer() = default;

const char* RainbowLensRenderer::vertexSource() { return lensVertex; }
const char* RainbowLensRenderer::fragmentSource() { return lensFragment; }

RainbowLensRenderer* RainbowLensRenderer::shared() {
  // Lives for the rest of the process, like the portal effect's renderer.
  static RainbowLensRenderer* const renderer = [] {
    // The cast gives both returns the same type, which the lambda's deduced return type requires.
    if (qgetenv("ZAZUR_LENS_DISABLED") == "1") return static_cast<RainbowLensRenderer*>(nullptr);
    return create().release();
  }();
  return renderer;
}

std::unique_ptr<RainbowLensRenderer> RainbowLensRenderer::create() {
  auto gl = std::make_unique<Gl>();
  gl->gl = OffscreenGL::create();
  if (!gl->gl || !gl->gl->makeCurrent()) {
    log().error(QStringLiteral("Arco-íris: sem GPU Metal, a lente fica desligada"));
    return nullptr;
  }
  const bool built = OffscreenGL::build(gl->pipeline, lensVertex, lensFragment);
  // Done before the result is checked, so the context is let go on failure as well.
  gl->gl->doneCurrent();
  if (!built) {
    log().error(QStringLiteral("Arco-íris: o shader da lente não compilou: %1").arg(gl->pipeline.log().trimmed()));
    return nullptr;
  }
  // The constructor is private, so std::make_unique could not call it.
  return std::unique_ptr<RainbowLensRenderer>(new RainbowLensRenderer(std::move(gl)));
}

std::optional<QImage> RainbowLensRenderer::snapshot(const QImage& wallpaper, const RainbowLensInput& input, QSize size) {
  if (wallpaper.isNull()) return std::nullopt;
  const auto rects = OffscreenGL::windowRects(input.windows);
  // Windows beyond the maximum are ignored.
  const int count = std::min<int>(OffscreenGL::maximumWindows, int(input.windows.size()));
  size = size.expandedTo(QSize(1, 1));
  return gl_->gl->render(size, [&](QOpenGLExtraFunctions& f) {
    // A QImage's cache key changes when its pixels are modified, so an equal key means the texture
    // still fits. The check for texture 0 forces the first upload.
    if (gl_->snapshotKey != wallpaper.cacheKey() || !gl_->snapshotTexture) {
      gl_->gl->release(gl_->snapshotTexture);
      gl_->snapshotTexture = gl_->gl->upload(wallpaper);
      gl_->snapshotKey = wallpaper.cacheKey();
    }
    // The lens replaces the cleared target.
    f.glDisable(GL_BLEND);
    auto& p = gl_->pipeline;
    p.bind();
    p.setUniformValue("size", GLfloat(size.width()), GLfloat(size.height()));
    p.setUniformValue("centerY", GLfloat(input.frame.centerY));
    p.setUniformValue("radius", GLfloat(input.frame.radius));
    p.setUniformValue("strength", GLfloat(input.frame.strength));
    p.setUniformValue("glow", GLfloat(input.frame.glow));
    // The shader keeps only the fraction, so one unit is a full turn of the hues.
    p.setUniformValue("time", GLfloat(input.frame.spin * input.time));
    p.setUniformValue("windowCount", GLint(count));
    p.setUniformValue("picture", GLfloat(input.picture.x()), GLfloat(input.picture.y()), GLfloat(input.picture.width()),
                      GLfloat(input.picture.height()));
    // The full array is sent each time; windowCount limits how many entries the shader reads.
    p.setUniformValueArray("windows", rects.data(), OffscreenGL::maximumWindows, 4);
    // The sampler reads texture unit 0, the one active by default.
    p.setUniformValue("wallpaper", 0);
    f.glBindTexture(GL_TEXTURE_2D, gl_->snapshotTexture);
    f.glDrawArrays(GL_TRIANGLES, 0, 3);
  });
}

void RainbowLensView::Coordinator::update(const QImage& wallpaper, const RainbowLensInput& input) {
  // QImage shares its pixels, so this assignment copies no picture data.
  if (wallpaper.cacheKey() != image_.cacheKey()) image_ = wallpaper;
  input_ = input;
}

std::optional<QImage> RainbowLensView::Coordinator::draw(QSize pixels) {
  if (!renderer_ || image_.isNull() || !input_) return std::nullopt;
  return renderer_->snapshot(image_, *input_, pixels);
}

RainbowLensView::RainbowLensView(RainbowLensRenderer* renderer, QWidget* parent)
    : OffscreenGLView(parent), coordinator_(renderer) {}

void RainbowLensView::update(const QImage& wallpaper, const RainbowLensInput& input) {
  coordinator_.update(wallpaper, input);
  // Qualified because the two-argument update() hides the widget's own. It schedules a repaint
  // rather than drawing at once, so several calls may end in one frame.
  QWidget::update();
}

}  // namespace zazur
