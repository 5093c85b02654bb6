/*
 * Draws one stage frame on the GPU and returns it as an image. draw() takes the list from
 * collectFrame() and lays the world's meshes into a multisampled half-float target. It resolves
 * that to one sample a pixel with a depth, slips the sky under what is uncovered, then adds the
 * sprites and the overlays. A quarter-size bloom and a finishing pass end in the framebuffer that
 * was bound at the start. Geometry, pictures, sky, targets and compiled mesh programs are cached
 * in Gl between frames. The passes hand GL state on to one another, so their order and the state
 * each one restores matter.
 */
#include "Zazur/portal/stage/StageGLRenderer.h"

#include "Zazur/portal/OffscreenGL.h"
#include "Zazur/portal/stage/StageFrame.h"
#include "core/shell/Log.h"

#include <QOpenGLBuffer>
#include <QOpenGLFunctions_3_3_Core>
#include <QOpenGLVersionFunctionsFactory>

#include <algorithm>
#include <cmath>
#include <map>
#include <vector>

namespace zazur {

using namespace stage;
using namespace stageframe;

namespace {

// The logger is a function-local static, so it is built at the first message and not during static
// initialization.
const Logger& log() {
  static const Logger logger("portal");
  return logger;
}

// Must equal the size of the light arrays in meshFragment. draw() cuts the frame's light list to
// this length, so lights past the eighth are left out.
constexpr int maxLights = 8;
// Tied to resolveFragment, which fetches samples 0 to 3 by hand and weights them by 0.25. Another
// count here needs the same change there.
constexpr int samples = 4;

// Locations 0, 1 and 2 are the attribute indices drawMesh() sets up. Position and normal go on in
// world space because the fragment shader does its lighting and fog there, measured from the eye;
// the view matrix enters only into gl_Position.
const char* meshVertex = R"(#version 330 core
layout(location = 0) in vec3 position;
layout(location = 1) in vec3 normal;
layout(location = 2) in vec2 uv;
uniform mat4 model, view, projection;
uniform mat3 normalMatrix;
out vec3 world;
out vec3 worldNormal;
out vec2 texcoord;
void main() {
  vec4 w = model * vec4(position, 1.0);
  world = w.xyz;
  worldNormal = normalMatrix * normal;
  texcoord = uv;
  gl_Position = projection * view * w;
}
)";

// The material's switches are compiled in (a software GL runs every branch of
// a uniform `if`): LIT, DIFFUSE_IMAGE, EMISSION_COLOR or EMISSION_IMAGE, FOG,
// ADDITIVE, and BLENDED for the translucent ones, which alone may discard (a
// shader that can discard loses the early depth test). LIGHTS is the frame's
// lights in turn, each by its kind, at fixed places in the uniform arrays.
const char* meshFragment = R"(
in vec3 world;
in vec3 worldNormal;
in vec2 texcoord;
uniform vec3 eye;
uniform vec3 lightColor[8];
uniform vec3 lightPosition[8];
uniform vec3 lightDirection[8];
uniform vec2 lightRange[8];
uniform float shininess;
uniform vec3 specular;
uniform vec3 diffuseColor;
uniform sampler2D diffuseTexture;
uniform vec2 diffuseScale;
uniform vec3 emissionColor;
uniform sampler2D emissionTexture;
uniform vec2 emissionScale;
uniform float emissionIntensity;
uniform vec3 multiplyColor;
uniform float alphaBase;
uniform vec3 fogColor;
uniform vec3 fogRange;  // start, end, exponent
out vec4 colour;
void lightFrom(vec3 color, vec3 L, float k, vec3 n, vec3 toEye, inout vec3 sum, inout vec3 shine) {
  float nl = dot(n, L);
  if (nl <= 0.0 || k <= 0.0) return;
  sum += color * nl * k;
  vec3 H = normalize(L + toEye);
  shine += color * pow(max(dot(n, H), 0.0), max(shininess * 128.0, 1.0)) * k;
}
void directional(int i, vec3 n, vec3 toEye, inout vec3 sum, inout vec3 shine) {
  lightFrom(lightColor[i], -lightDirection[i], 1.0, n, toEye, sum, shine);
}
void omni(int i, vec3 n, vec3 toEye, inout vec3 sum, inout vec3 shine) {
  vec3 d = lightPosition[i] - world;
  float dist = length(d);
  vec3 L = dist > 0.0 ? d / dist : vec3(0.0, 1.0, 0.0);
  float k = 1.0;
  if (lightRange[i].y > lightRange[i].x)
    k = clamp(1.0 - (dist - lightRange[i].x) / (lightRange[i].y - lightRange[i].x), 0.0, 1.0);
  lightFrom(lightColor[i], L, k, n, toEye, sum, shine);
}
void main() {
  float da = 1.0;
  vec3 diffuse = diffuseColor;
#ifdef DIFFUSE_IMAGE
  // Premultiplied, as the software renderer takes it.
  vec4 t = texture(diffuseTexture, texcoord * diffuseScale);
  diffuse = t.rgb;
  da = t.a;
#endif
  vec3 c = diffuse;
#ifdef LIT
  vec3 n = normalize(gl_FrontFacing ? worldNormal : -worldNormal);
  vec3 toEye = normalize(eye - world);
  vec3 sum = vec3(0.0), shine = vec3(0.0);
  LIGHTS
  c = diffuse * sum + shine * specular;
#endif
#ifdef EMISSION_COLOR
  c += emissionColor * emissionIntensity;
#endif
#ifdef EMISSION_IMAGE
  c += texture(emissionTexture, texcoord * emissionScale).rgb * emissionIntensity;
#endif
  c *= multiplyColor;
#ifdef FOG
  float f = fogRange.y > fogRange.x ? clamp((length(world - eye) - fogRange.x) / (fogRange.y - fogRange.x), 0.0, 1.0) : 0.0;
  if (fogRange.z != 1.0) f = pow(f, fogRange.z);
#ifdef ADDITIVE
  c *= 1.0 - f;
#else
  c = mix(c, fogColor, f);
#endif
#endif
#ifdef ADDITIVE
  colour = vec4(c * alphaBase, 0.0);
#else
  float a = alphaBase * da;
#ifdef BLENDED
  if (a <= 0.002) discard;
#endif
  colour = vec4(c * a, a);
#endif
}
)";

// One triangle over the whole target, placed by POSITION: the passes in the
// middle of the frame; the last one, which writes its rows top first as an
// image's rows run (read back without turning it over); and the background at
// the far plane, which drawn after the resolve passes the depth test (and is
// shaded) only where the world leaves some of a pixel uncovered.
const char* fullScreenTriangle = R"(
out vec2 unit;
void main() {
  vec2 p = vec2((gl_VertexID == 1) ? 3.0 : -1.0, (gl_VertexID == 2) ? 3.0 : -1.0);
  unit = p * 0.5 + 0.5;
  gl_Position = POSITION;
}
)";
// The corners (-1, -1), (3, -1) and (-1, 3) come from gl_VertexID alone, so the pass needs a bound
// vertex array but no buffer. The part of the triangle inside the target has `unit` running from 0
// to 1 both ways.
const QByteArray fullScreenVertex = QByteArray("#version 330 core\n#define POSITION vec4(p, 0.0, 1.0)\n") + fullScreenTriangle;
// Negating y also turns the triangle's winding to clockwise, so it would be culled as a back face:
// culling has to be off when this one is drawn. `unit` still comes from the unturned p, which
// keeps the bloom lookup in step with the turned frame row.
const QByteArray finishVertex = QByteArray("#version 330 core\n#define POSITION vec4(p.x, -p.y, 0.0, 1.0)\n") + fullScreenTriangle;
// With z equal to w the depth comes out at exactly 1.0, the value the resolve writes for uncovered
// pixels. It therefore passes GL_LEQUAL there but would fail GL_LESS.
const QByteArray backgroundVertex = QByteArray("#version 330 core\n#define POSITION vec4(p, 1.0, 1.0)\n") + fullScreenTriangle;

// Builds the view ray through each pixel on the plane z = -1 and turns it by the camera's
// orientation. The ray is not normalized, since a cube map lookup uses only its direction.
const char* backgroundFragment = R"(#version 330 core
in vec2 unit;
uniform samplerCube sky;
uniform mat3 orientation;
uniform vec2 extent;  // tan of the half angles
out vec4 colour;
void main() {
  vec3 d = orientation * vec3((unit.x * 2.0 - 1.0) * extent.x, (unit.y * 2.0 - 1.0) * extent.y, -1.0);
  colour = vec4(texture(sky, d).rgb, 1.0);
}
)";

// The four corners come from the two low bits of gl_VertexID, as a triangle strip. The angle turns
// the texture coordinates and not the square, so the stretch can follow the motion independently
// of the picture's rotation. With a stretch of 0.5 and a view-plane speed of 2, the length is 1 +
// 0.5 × 2 = 2: twice as long along the motion, unchanged across it. The strip winds clockwise on
// screen, so culling must be off.
const char* spriteVertex = R"(#version 330 core
layout(location = 0) in vec3 centre;
layout(location = 1) in vec3 velocity;
layout(location = 2) in vec4 shape;  // size, angle, stretch, alpha
layout(location = 3) in vec4 tint;  // colour, and how far out the picture shows (1: its whole square)
uniform mat4 projection;
out vec2 texcoord;
out vec3 spriteColour;
out float spriteAlpha;
void main() {
  // The square cut down to where its picture shows, whatever the rotation.
  vec2 corner = vec2((gl_VertexID & 1) == 1 ? 1.0 : -1.0, (gl_VertexID & 2) == 2 ? 1.0 : -1.0) * tint.w;  // screen, y down
  float r = shape.x * 0.5;
  float ca = cos(shape.y), sa = sin(shape.y);
  texcoord = vec2((ca * corner.x - sa * corner.y) * 0.5 + 0.5, (sa * corner.x + ca * corner.y) * 0.5 + 0.5);
  vec2 along = vec2(1.0, 0.0), across = vec2(0.0, 1.0);
  float length = 1.0;
  vec2 v = velocity.xy;
  if (shape.z > 0.0 && dot(v, v) > 1e-6) {
    along = normalize(v);
    across = vec2(-along.y, along.x);
    length = 1.0 + shape.z * sqrt(dot(v, v));
  }
  // The square's own axes, y up in view space, stretched along the motion.
  vec2 offset = corner.x * r * vec2(1.0, 0.0) - corner.y * r * vec2(0.0, 1.0);
  vec2 stretched = along * dot(offset, along) * length + across * dot(offset, across);
  spriteColour = tint.rgb;
  spriteAlpha = shape.w;
  gl_Position = projection * vec4(centre + vec3(stretched, 0.0), 1.0);
}
)";

// The `inside` test is needed because textures are set to repeat: without it the picture would
// tile into the corners of a rotated square. The 0.001 limit is the one reachOf() measures with,
// so a change here must be made there too. Additive sprites write alpha 0 and so leave the
// target's alpha as it was.
const char* spriteFragment = R"(#version 330 core
in vec2 texcoord;
in vec3 spriteColour;
in float spriteAlpha;
uniform sampler2D image;
uniform bool additive;
out vec4 colour;
void main() {
  // No discard, so the depth test runs before the shader: the rotated
  // square's corners and the clear texels are weighted to nothing instead.
  bool inside = texcoord.x >= 0.0 && texcoord.x < 1.0 && texcoord.y >= 0.0 && texcoord.y < 1.0;
  vec4 t = texture(image, texcoord);
  float a = t.a * spriteAlpha;
  float keep = inside && a > 0.001 ? spriteAlpha : 0.0;
  vec3 c = t.rgb * spriteColour * keep;
  colour = additive ? vec4(c, 0.0) : vec4(c, t.a * keep);
}
)";

// The multisampled world into one sample a pixel: the mean of the colours
// (premultiplied, over nothing: alpha is how much of the pixel is covered),
// and a depth for what comes after it, in one pass.
const char* resolveFragment = R"(#version 330 core
uniform sampler2DMS colourSamples;
uniform sampler2DMS depthSamples;
out vec4 colour;
void main() {
  ivec2 p = ivec2(gl_FragCoord.xy);
  colour = (texelFetch(colourSamples, p, 0) + texelFetch(colourSamples, p, 1) + texelFetch(colourSamples, p, 2) +
            texelFetch(colourSamples, p, 3)) * 0.25;
  // A pixel the world does not cover whole lies at the far plane: the
  // background goes under it there.
  gl_FragDepth = colour.a >= 0.999 ? texelFetch(depthSamples, p, 0).r : 1.0;
}
)";

// Keeps the hue and scales the colour by how far its strongest channel passes the threshold. With
// a threshold of 1, a peak of 0.5 gives nothing, a peak of 1 gives 0.25 × 0.5² = 0.0625, and a
// peak of 1.5 gives 0.5 + 0.25 = 0.75, so the colour is halved. The 1e-4 floor keeps a black pixel
// from dividing by zero.
const char* brightFragment = R"(#version 330 core
in vec2 unit;
uniform sampler2D frame;
uniform float threshold;
uniform vec2 texel;  // one pixel of the frame, in texture units
out vec4 colour;
vec3 over(vec3 c) {
  float peak = max(c.r, max(c.g, c.b));
  // A soft knee half a unit wide below the threshold.
  float knee = clamp((peak - threshold + 0.5) / 1.0, 0.0, 1.0);
  float over = max(peak - threshold, 0.0) + 0.25 * knee * knee;
  return c * (over / max(peak, 1e-4));
}
void main() {
  // A quarter-size pixel covers 4 × 4 of the frame's: four linear taps, each
  // the mean of a 2 × 2 block, so no bright pixel is skipped.
  vec3 sum = over(texture(frame, unit + texel * vec2(-1.0, -1.0)).rgb) + over(texture(frame, unit + texel * vec2(1.0, -1.0)).rgb) +
             over(texture(frame, unit + texel * vec2(-1.0, 1.0)).rgb) + over(texture(frame, unit + texel * vec2(1.0, 1.0)).rgb);
  colour = vec4(sum * 0.25, 1.0);
}
)";

// One direction of a separable blur; draw() runs it along x and then along y. The centre weight
// plus twice the other four adds up to 1, so the blur spreads light without brightening or dimming
// the whole.
const char* blurFragment = R"(#version 330 core
in vec2 unit;
uniform sampler2D frame;
uniform vec2 step;  // one sample's offset, in texture units
out vec4 colour;
void main() {
  // Nine linear taps: a gaussian of about four steps.
  const float w[5] = float[](0.2270270, 0.1945946, 0.1216216, 0.0540541, 0.0162162);
  vec3 sum = texture(frame, unit).rgb * w[0];
  for (int i = 1; i < 5; ++i) {
    sum += texture(frame, unit + step * float(i)).rgb * w[i];
    sum += texture(frame, unit - step * float(i)).rgb * w[i];
  }
  colour = vec4(sum, 1.0);
}
)";

// The order counts: bloom is added while values may still exceed 1, the shoulder then brings them
// under 1, and only after that come saturation, contrast around 0.5 and the vignette. The shoulder
// leaves 0.8 with slope 1, so there is no visible seam; an input of 1 becomes 0.8 + 0.2 × (1 -
// 1/e), about 0.926. In the vignette, dot(d, d) × 0.5 reaches 1 at the corners, where an intensity
// of 1 halves the colour.
const char* finishFragment = R"(#version 330 core
in vec2 unit;
uniform sampler2D frame;
uniform sampler2D bloom;
uniform float bloomIntensity;
uniform bool hdr;
uniform float exposure;
uniform float saturation;
uniform float contrast;
uniform float vignette;
uniform float vignettePower;
out vec4 colour;
vec3 shoulder(vec3 x) {
  // Linear to 0.8, then rolling off towards white: values above 1 keep their detail.
  vec3 over = max(x - 0.8, 0.0);
  return min(x, 0.8) + 0.2 * (1.0 - exp(-over / 0.2));
}
void main() {
  // Its rows run top first: the frame's row is the output's turned over.
  ivec2 p = ivec2(gl_FragCoord.x, float(textureSize(frame, 0).y) - gl_FragCoord.y);
  vec3 c = texelFetch(frame, p, 0).rgb + texture(bloom, unit).rgb * bloomIntensity;
  if (hdr) c = shoulder(c * exposure);
  float luma = dot(c, vec3(0.2126, 0.7152, 0.0722));
  c = mix(vec3(luma), c, saturation);
  c = (c - 0.5) * (1.0 + contrast) + 0.5;
  vec2 d = unit * 2.0 - 1.0;
  c *= 1.0 - vignette * 0.5 * pow(clamp(dot(d, d) * 0.5, 0.0, 1.0), max(vignettePower, 0.01));
  colour = vec4(clamp(c, 0.0, 1.0), 1.0);
}
)";

// Writes the matrix column after column. QMatrix4x4's constructor reads its sixteen floats row by
// row, so callers must transpose the result to get the same matrix back.
std::array<float, 16> glMatrix(const Mat4& m) {
  std::array<float, 16> out{};
  for (int i = 0; i < 4; ++i) {
    out[std::size_t(i * 4 + 0)] = m.c[std::size_t(i)].x;
    out[std::size_t(i * 4 + 1)] = m.c[std::size_t(i)].y;
    out[std::size_t(i * 4 + 2)] = m.c[std::size_t(i)].z;
    out[std::size_t(i * 4 + 3)] = m.c[std::size_t(i)].w;
  }
  return out;
}

}  // namespace

// Holds everything that lives in the GL context. Methods that reach f() need that context current.
// `gl` is declared first and is therefore destroyed last, after the programs that belong to its
// context.
struct StageGLRenderer::Gl {
  std::unique_ptr<OffscreenGL> gl;
  QOpenGLShaderProgram background, sprite, resolve, bright, blur, finish;
  // The mesh programs by their switches, built when first drawn with; each
  // takes the frame's camera and lights once per frame it is used in.
  struct MeshProgram {
    QOpenGLShaderProgram program;
    // The number of the frame whose camera, lights and fog this program last received. Frames
    // count from 1, so -1 makes a new program load them at its first use.
    int frame = -1;
  };
  // Keyed by the MeshSwitch bits and the kinds of the lights. Unlit programs have an empty second
  // part, so they are shared between frames with different lights.
  std::map<std::pair<int, QByteArray>, std::unique_ptr<MeshProgram>> meshPrograms;
  // The mesh program now bound, which lets meshProgram() skip a repeated bind. It must be set to
  // null whenever another program is bound; otherwise the next mesh would set its uniforms on, and
  // draw with, that other program.
  QOpenGLShaderProgram* mesh = nullptr;
  // Raised once for every frame drawn, before its first mesh; MeshProgram::frame is compared with
  // it.
  int frameNumber = 0;
  std::function<void(QOpenGLShaderProgram&)> frameUniforms;
  // One vertex array serves meshes, sprites and full-screen passes alike, so attribute state left
  // enabled by one carries over to the next.
  GLuint vao = 0, instanceBuffer = 0;
  // In bytes. It only grows, so the buffer's storage keeps the size of the largest frame met so
  // far.
  GLsizeiptr instanceCapacity = 0;
  std::vector<float> spriteData;  // the particles' instance data, kept from frame to frame
  // Points into the vector given to drawSprites(), so it is meaningful only during that call.
  std::vector<const Sprite*> shown;  // the sprites of that data

  // A geometry's GPU copy: interleaved vertices, and indices regrouped by material element. It
  // does not delete its buffers itself; that takes drop() with the context current.
  struct Mesh {
    std::weak_ptr<StageGeometry> source;
    GLuint vertices = 0, indices = 0;
    std::vector<std::pair<std::size_t, std::size_t>> elements;  // first index and count per material element
  };
  // Keyed by address, which a new geometry may take over once the old one is freed. An entry thus
  // counts only while its weak `source` has not expired.
  std::map<const StageGeometry*, Mesh> meshes;
  // How far from a picture's centre its texels still show, as a fraction of
  // its half side (a circle's radius: the same at every rotation), for each
  // sprite opacity band: reach[k] holds for an opacity of at most 2^-k.
  static constexpr int reachBands = 11;
  using Reach = std::array<float, reachBands>;
  struct Texture {
    std::weak_ptr<const StageImage> source;
    GLuint id = 0;
    bool opaque = false;  // every texel fully covered
    Reach reach{};
  };

  // A sprite's texel counts where its alpha times the sprite's opacity is
  // over 0.001 (what the sprite shader keeps); a texel reaches half a texel
  // further through the linear filter.
  static Reach reachOf(const StageImage& image) {
    // Finds, for each opacity band, the farthest texel that still shows. In a 64 × 64 picture
    // whose only covered texel is (47, 32), dx is (15.5 + 1) / 32 = 0.516 and dy is 1.5 / 32 =
    // 0.047, a reach of about 0.52, so the sprite's square shrinks to about half its side. A
    // wholly clear picture keeps 0 in every band.
    Reach reach{};
    const float w = float(image.width), h = float(image.height);
    for (int y = 0; y < image.height; ++y)
      for (int x = 0; x < image.width; ++x) {
        const std::uint8_t a = image.rgba[(std::size_t(y) * image.width + x) * 4 + 3];
        if (!a) continue;
        // The texel's far corner from the centre, one texel out.
        const float dx = (std::abs(float(x) + 0.5f - w / 2) + 1) / (w / 2);
        const float dy = (std::abs(float(y) + 0.5f - h / 2) + 1) / (h / 2);
        const float r = std::sqrt(dx * dx + dy * dy);
        // Band k asks whether the texel shows at opacity 2^-k. In band 10 even a full texel fails,
        // as 1 > 1.024 is false, so that band stays 0 and drawSprites() drops sprites that faint.
        for (int k = 0; k < reachBands; ++k)
          if (float(a) / 255 > 0.001f * float(1 << k)) reach[std::size_t(k)] = std::max(reach[std::size_t(k)], r);
      }
    for (float& r : reach) r = std::min(r, 1.f);  // the square itself cuts the rest
    return reach;
  }
  // The reach of a sprite of opacity `alpha` (0 when nothing of it shows).
  static float reachAt(const Reach& reach, float alpha) {
    // Written as a negation so that a NaN opacity also gives 0.
    if (!(alpha > 0)) return 0;
    // Rounds towards the more opaque band, so the reach may be too wide but does not cut off
    // visible texels. An opacity of 0.3 gives log2(3.33) = 1.74, hence band 1, which holds for
    // opacities up to 0.5. Opacities over 1 count as 1.
    const int k = std::clamp(int(std::floor(std::log2(1 / std::min(alpha, 1.f)))), 0, reachBands - 1);
    return reach[std::size_t(k)];
  }
  std::map<const StageImage*, Texture> textures;
  // The six faces as last uploaded, held weakly so that the cache does not keep a discarded sky's
  // pictures alive.
  std::vector<std::weak_ptr<const StageImage>> skySource;
  GLuint sky = 0;

  // The frame's targets, remade when the size changes.
  QSize size;
  // The multisampled world. A nonzero msFbo is also the sign, in targets(), that the whole set
  // exists.
  GLuint msFbo = 0, msColour = 0, msDepth = 0;
  // The resolved frame at one sample a pixel, with its own depth; sky, sprites and overlays are
  // drawn straight into it.
  GLuint hdrFbo = 0, hdrTexture = 0, hdrDepth = 0;
  // Two of a size, because the blur has to read one while it writes the other. The finished bloom
  // ends in the first.
  GLuint bloomFbo[2] = {0, 0}, bloomTexture[2] = {0, 0};

  QOpenGLExtraFunctions* f() { return gl->functions(); }

  GLuint texture(const StageImageRef& image) { return textureOf(image).id; }
  // Uploads a picture at its first use and returns the cached entry afterwards. The reference
  // survives later uploads, since inserting into a std::map does not move its nodes; drawMesh()
  // relies on that when it fetches a second picture. An upload changes the 2D binding of the
  // active texture unit, so callers bind what they draw with afterwards.
  const Texture& textureOf(const StageImageRef& image) {
    auto it = textures.find(image.get());
    if (it != textures.end() && !it->second.source.expired()) return it->second;
    // The address belongs to a new picture now. The old texture is deleted here because the
    // assignment at the end overwrites its id.
    if (it != textures.end()) f()->glDeleteTextures(1, &it->second.id);
    GLuint id = 0;
    f()->glGenTextures(1, &id);
    f()->glBindTexture(GL_TEXTURE_2D, id);
    f()->glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    f()->glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, image->width, image->height, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                      image->rgba.data());
    // A cut-out picture (thin lines over clear, as the goal's net) would fade
    // away in its smaller mipmaps: it is filtered at full size only.
    std::size_t clear = 0, covered = 0;
    // Starts at byte 3 and steps by 4, so it visits the alpha of each RGBA texel.
    for (std::size_t i = 3; i < image->rgba.size(); i += 4) {
      clear += image->rgba[i] == 0;
      covered += image->rgba[i] == 255;
    }
    // Of 100 texels (400 bytes), 51 clear ones give 204 > 200 and count as a cut-out, while 50
    // give 200 and do not.
    const bool cutOut = clear * 4 > image->rgba.size() / 4 * 2;  // over half the texels clear
    if (!cutOut) f()->glGenerateMipmap(GL_TEXTURE_2D);
    // A cut-out has no mipmaps, so a mipmapped filter would leave its texture incomplete; it must
    // take plain GL_LINEAR.
    f()->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, cutOut ? GL_LINEAR : GL_LINEAR_MIPMAP_LINEAR);
    f()->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    // Materials multiply their texture coordinates by a scale, which may carry them past 1; the
    // picture then tiles.
    f()->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
    f()->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
    return textures[image.get()] = {image, id, covered * 4 == image->rgba.size(), reachOf(*image)};
  }

  // Uploads a geometry at its first use, eight floats to a vertex: position, normal, uv.
  // drawMesh() sets its attribute offsets by this layout. The vertex array must already be bound,
  // as it records the index buffer binding made here.
  const Mesh& meshOf(const StageGeometryRef& g) {
    auto it = meshes.find(g.get());
    if (it != meshes.end() && !it->second.source.expired()) return it->second;
    if (it != meshes.end()) drop(it->second);
    Mesh m;
    m.source = g;
    std::vector<float> data;
    data.reserve(g->positions.size() * 8);
    for (std::size_t i = 0; i < g->positions.size(); ++i) {
      const Vec3 p = g->positions[i];
      // Vertices without a normal get one pointing up, and those without a uv get zero, so every
      // vertex fills its eight floats.
      const Vec3 n = i < g->normals.size() ? g->normals[i] : Vec3{0, 1, 0};
      const Vec2 uv = i < g->uvs.size() ? g->uvs[i] : Vec2{};
      data.insert(data.end(), {p.x, p.y, p.z, n.x, n.y, n.z, uv.x, uv.y});
    }
    // Triangles grouped by material element, in their order within each.
    std::vector<std::uint32_t> indices;
    indices.reserve(g->indices.size());
    // Whole triangles only: one or two indices left over at the end are dropped.
    const std::size_t tris = g->indices.size() / 3;
    int elementCount = 1;
    for (std::uint8_t e : g->elements) elementCount = std::max(elementCount, int(e) + 1);
    // One pass per element. With elements {1, 0, 1} the triangles come out in the order 1, 0, 2,
    // and the ranges are {0, 3} and {3, 6}. An element without triangles still gets an empty
    // range, so that a range's position remains its material index.
    for (int e = 0; e < elementCount; ++e) {
      const std::size_t first = indices.size();
      for (std::size_t k = 0; k < tris; ++k) {
        // Without an element list all triangles belong to element 0. A list that is not empty must
        // have an entry for each triangle.
        const int element = g->elements.empty() ? 0 : int(g->elements[k]);
        if (element != e) continue;
        indices.insert(indices.end(), {g->indices[3 * k], g->indices[3 * k + 1], g->indices[3 * k + 2]});
      }
      m.elements.push_back({first, indices.size() - first});
    }
    f()->glGenBuffers(1, &m.vertices);
    f()->glBindBuffer(GL_ARRAY_BUFFER, m.vertices);
    f()->glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(data.size() * sizeof(float)), data.data(), GL_STATIC_DRAW);
    f()->glGenBuffers(1, &m.indices);
    f()->glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, m.indices);
    f()->glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(indices.size() * sizeof(std::uint32_t)), indices.data(),
                      GL_STATIC_DRAW);
    return meshes[g.get()] = std::move(m);
  }

  // Deletes the buffers but leaves the ids in place, so the caller must erase or overwrite the
  // entry right after.
  void drop(Mesh& m) {
    f()->glDeleteBuffers(1, &m.vertices);
    f()->glDeleteBuffers(1, &m.indices);
  }

  // What the stage no longer holds goes from the GPU too.
  void collectGarbage() {
    for (auto it = meshes.begin(); it != meshes.end();)
      if (it->second.source.expired()) {
        drop(it->second);
        it = meshes.erase(it);
      } else {
        ++it;
      }
    for (auto it = textures.begin(); it != textures.end();)
      if (it->second.source.expired()) {
        f()->glDeleteTextures(1, &it->second.id);
        it = textures.erase(it);
      } else {
        ++it;
      }
  }

  // Returns whether there is a sky to draw, uploading it if it has changed. Any number of faces
  // other than six means none. One changed face uploads all six again, into the same texture.
  bool skyOf(const std::vector<StageImageRef>& faces) {
    if (faces.size() != 6) return false;
    bool same = sky && skySource.size() == 6;
    // Comparing through lock() and not by address means that a face whose picture has died never
    // matches a new live one that took its place in memory.
    for (std::size_t i = 0; same && i < 6; ++i) same = skySource[i].lock() == faces[i];
    if (same) return true;
    if (!sky) f()->glGenTextures(1, &sky);
    f()->glBindTexture(GL_TEXTURE_CUBE_MAP, sky);
    f()->glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    skySource.clear();
    for (std::size_t i = 0; i < 6; ++i) {
      // The cube's face targets are consecutive values, so the list must run +X, -X, +Y, -Y, +Z,
      // -Z. GL requires the faces to be square and of one size.
      f()->glTexImage2D(GLenum(GL_TEXTURE_CUBE_MAP_POSITIVE_X + i), 0, GL_RGBA8, faces[i]->width, faces[i]->height, 0,
                        GL_RGBA, GL_UNSIGNED_BYTE, faces[i]->rgba.data());
      skySource.push_back(faces[i]);
    }
    // Only level 0 is uploaded; with GL's default mipmapped filter the cube would be incomplete.
    f()->glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    f()->glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    f()->glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    f()->glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    f()->glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_WRAP_R, GL_CLAMP_TO_EDGE);
    return true;
  }

  // Half floats let light above 1 survive until the finishing pass. Linear filtering is what makes
  // the bloom's taps average several texels, and clamping keeps taps beyond the border from
  // fetching the opposite edge.
  GLuint floatTexture(QSize s) {
    GLuint id = 0;
    f()->glGenTextures(1, &id);
    f()->glBindTexture(GL_TEXTURE_2D, id);
    f()->glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA16F, s.width(), s.height(), 0, GL_RGBA, GL_HALF_FLOAT, nullptr);
    f()->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    f()->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    f()->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    f()->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    return id;
  }

  // GL ignores the id 0 in its delete calls, so this works on a full set, a half-made one or none.
  // Zeroing the ids afterwards makes targets() build anew.
  void releaseTargets() {
    GLuint fbos[] = {msFbo, hdrFbo, bloomFbo[0], bloomFbo[1]};
    f()->glDeleteFramebuffers(4, fbos);
    f()->glDeleteRenderbuffers(1, &hdrDepth);
    GLuint texs[] = {msColour, msDepth, hdrTexture, bloomTexture[0], bloomTexture[1]};
    f()->glDeleteTextures(5, texs);
    msFbo = hdrFbo = bloomFbo[0] = bloomFbo[1] = msColour = msDepth = hdrDepth = hdrTexture = bloomTexture[0] = bloomTexture[1] = 0;
  }

  // The bloom is soft: it is found and blurred at a quarter of the size.
  static QSize bloomSize(QSize s) { return QSize((s.width() + 3) / 4, (s.height() + 3) / 4); }

  // Ensures that all targets exist at size `s`, and returns false, with none left, when a
  // framebuffer is incomplete. Making them changes the framebuffer binding, so the caller has to
  // note the output's beforehand and bind its own target afterwards.
  bool targets(QSize s) {
    if (s == size && msFbo) return true;
    releaseTargets();
    // Set before success is known, which is harmless to the early return above: after a failure
    // msFbo is 0 and the next call tries again.
    size = s;
    auto* g = f();
    // Textures, not renderbuffers: the resolve reads their samples itself.
    auto* core = QOpenGLVersionFunctionsFactory::get<QOpenGLFunctions_3_3_Core>(QOpenGLContext::currentContext());
    if (!core) return false;
    const auto multisampled = [&](GLuint& tex, GLenum format) {
      g->glGenTextures(1, &tex);
      g->glBindTexture(GL_TEXTURE_2D_MULTISAMPLE, tex);
      // GL_TRUE asks for fixed sample locations. Colour and depth must agree on this and on the
      // sample count for the framebuffer to be complete.
      core->glTexImage2DMultisample(GL_TEXTURE_2D_MULTISAMPLE, samples, format, s.width(), s.height(), GL_TRUE);
    };
    multisampled(msColour, GL_RGBA16F);
    multisampled(msDepth, GL_DEPTH_COMPONENT24);
    g->glBindTexture(GL_TEXTURE_2D_MULTISAMPLE, 0);
    g->glGenFramebuffers(1, &msFbo);
    g->glBindFramebuffer(GL_FRAMEBUFFER, msFbo);
    g->glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D_MULTISAMPLE, msColour, 0);
    g->glFramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_TEXTURE_2D_MULTISAMPLE, msDepth, 0);
    bool ok = g->glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    const auto colourTarget = [&](GLuint& fbo, GLuint& tex, QSize at) {
      tex = floatTexture(at);
      g->glGenFramebuffers(1, &fbo);
      g->glBindFramebuffer(GL_FRAMEBUFFER, fbo);
      g->glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, tex, 0);
      // Results are gathered with `ok &&`, so a later complete framebuffer cannot hide an earlier
      // incomplete one.
      ok = ok && g->glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    };
    colourTarget(hdrFbo, hdrTexture, s);
    // The resolved frame keeps a depth of its own: the particles are tested against it.
    g->glGenRenderbuffers(1, &hdrDepth);
    g->glBindRenderbuffer(GL_RENDERBUFFER, hdrDepth);
    g->glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT24, s.width(), s.height());
    g->glBindFramebuffer(GL_FRAMEBUFFER, hdrFbo);
    g->glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, hdrDepth);
    // Checked a second time because the depth attachment was added after colourTarget() had
    // checked the colour alone.
    ok = ok && g->glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    colourTarget(bloomFbo[0], bloomTexture[0], bloomSize(s));
    colourTarget(bloomFbo[1], bloomTexture[1], bloomSize(s));
    if (!ok) releaseTargets();
    return ok;
  }

  // What every mesh program of a frame shares.
  QMatrix4x4 viewMatrix, projectionMatrix;
  QVector3D eyePosition;
  // Points into draw()'s local frame, so it holds only while that frame is being drawn; frameScene
  // likewise depends on the stage passed in.
  const std::vector<LightIn>* frameLights = nullptr;
  const StageScene* frameScene = nullptr;

  // One bit for each #define of meshFragment, to be or-ed into a key. drawMesh() sets at most one
  // of `additive` and `blended`; neither means an opaque element.
  enum MeshSwitch { lit = 1, diffuseImage = 2, emissionColor = 4, emissionImage = 8, fog = 16, additive = 32, blended = 64 };

  // The kinds of the frame's lights, one letter each: the lit programs' other key.
  QByteArray lightKinds;

  // Finds or compiles the program for a set of switches, binds it and gives it the frame's
  // uniforms if it lacks them. Null means that it did not compile; the caller then skips the
  // element. viewMatrix, frameLights, lightKinds and the rest must have been set for the frame
  // first.
  QOpenGLShaderProgram* meshProgram(int switches) {
    const auto key = std::pair(switches, switches & lit ? lightKinds : QByteArray());
    auto& slot = meshPrograms[key];
    if (!slot) {
      slot = std::make_unique<MeshProgram>();
      QByteArray defines = "#version 330 core\n";
      const std::pair<int, const char*> names[] = {{lit, "LIT"},       {diffuseImage, "DIFFUSE_IMAGE"},
                                                   {emissionColor, "EMISSION_COLOR"}, {emissionImage, "EMISSION_IMAGE"},
                                                   {fog, "FOG"},       {additive, "ADDITIVE"},
                                                   {blended, "BLENDED"}};
      for (const auto& [bit, name] : names)
        if (switches & bit) defines += QByteArray("#define ") + name + "\n";
      // The macro is always defined, and all on one line as a #define needs. For the kinds "ado"
      // it becomes a plain sum of lightColor[0], then directional(1, ...), then omni(2, ...).
      // Fixed indices spare the shader a loop and a test of each light's kind.
      defines += "#define LIGHTS";
      for (int i = 0; i < key.second.size(); ++i) {
        const QByteArray at = QByteArray::number(i);
        // Ambient light is added as it is: it has no direction, so it gives no highlight.
        if (key.second[i] == 'a') defines += " sum += lightColor[" + at + "];";
        else defines += QByteArray(key.second[i] == 'd' ? " directional(" : " omni(") + at + ", n, toEye, sum, shine);";
      }
      defines += "\n";
      if (!OffscreenGL::build(slot->program, meshVertex, (defines + meshFragment).constData())) {
        log().error(QStringLiteral("Palcos 3D: um shader não compilou: %1").arg(slot->program.log().trimmed()));
        // Removes the failed entry, so the next draw with these switches compiles again. `slot`
        // refers into that entry and must not be used after the erase.
        slot.reset();
        meshPrograms.erase(key);
        return nullptr;
      }
    }
    QOpenGLShaderProgram& p = slot->program;
    // Has to come before any setUniformValue(), which writes to the program in use.
    if (mesh != &p) p.bind();
    mesh = &p;
    // Uniform values stay with their program, so later elements in the same frame can skip this
    // block.
    if (slot->frame != frameNumber) {
      slot->frame = frameNumber;
      p.setUniformValue("view", viewMatrix);
      p.setUniformValue("projection", projectionMatrix);
      p.setUniformValue("eye", eyePosition);
      p.setUniformValue("diffuseTexture", 0);
      p.setUniformValue("emissionTexture", 1);
      // Runs over the letters of the key and not over the frame's lights. That keeps the index
      // within the shader's arrays, and an unlit program gets no lights at all.
      for (int i = 0; i < key.second.size(); ++i) {
        const LightIn& l = (*frameLights)[std::size_t(i)];
        const QByteArray index = QByteArray::number(i);
        p.setUniformValue(("lightColor[" + index + "]").constData(), QVector3D(l.color.x, l.color.y, l.color.z));
        p.setUniformValue(("lightPosition[" + index + "]").constData(), QVector3D(l.position.x, l.position.y, l.position.z));
        p.setUniformValue(("lightDirection[" + index + "]").constData(),
                          QVector3D(l.direction.x, l.direction.y, l.direction.z));
        p.setUniformValue(("lightRange[" + index + "]").constData(), QVector2D(l.start, l.end));
      }
      if (const auto& f = frameScene->fog) {
        p.setUniformValue("fogColor", QVector3D(f->color.x, f->color.y, f->color.z));
        p.setUniformValue("fogRange", QVector3D(f->start, f->end, f->exponent));
      }
    }
    return &p;
  }

  // Draws a node one material element at a time, setting program, textures, blending, depth and
  // culling anew for each. The node needs a geometry and at least one material. draw() must have
  // bound the vertex array and filled in the frame's shared values.
  void drawMesh(const Drawable& d) {
    auto* g = f();
    const StageNode& node = *d.node;
    const Mesh& m = meshOf(node.geometry);
    g->glBindBuffer(GL_ARRAY_BUFFER, m.vertices);
    g->glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, m.indices);
    g->glEnableVertexAttribArray(0);
    g->glEnableVertexAttribArray(1);
    g->glEnableVertexAttribArray(2);
    g->glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 8 * sizeof(float), nullptr);
    g->glVertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, 8 * sizeof(float), reinterpret_cast<void*>(3 * sizeof(float)));
    g->glVertexAttribPointer(2, 2, GL_FLOAT, GL_FALSE, 8 * sizeof(float), reinterpret_cast<void*>(6 * sizeof(float)));
    const auto model = glMatrix(d.world);
    const QMatrix4x4 modelMatrix = QMatrix4x4(model.data()).transposed();
    // Normals: the rotation of the world matrix with its scale undone per axis.
    Vec3 wp, ws;
    Quat wq;
    decompose(d.world, wp, wq, ws);
    // Dividing by the scale keeps normals perpendicular on unevenly scaled meshes. Under a scale
    // of (2, 1, 1) the slope (1, -1, 0) becomes (2, -1, 0) and its normal (1, 1, 0) becomes (0.5,
    // 1, 0), whose dot product is still 0. The 1e-6 floor guards an axis flattened to nothing, and
    // the shader restores unit length.
    const Mat4 r = compose({}, wq, {1 / std::max(ws.x, 1e-6f), 1 / std::max(ws.y, 1e-6f), 1 / std::max(ws.z, 1e-6f)});
    QMatrix3x3 normal;
    for (int c = 0; c < 3; ++c) {
      normal(0, c) = r.c[std::size_t(c)].x;
      normal(1, c) = r.c[std::size_t(c)].y;
      normal(2, c) = r.c[std::size_t(c)].z;
    }
    for (std::size_t e = 0; e < m.elements.size(); ++e) {
      const auto [first, count] = m.elements[e];
      if (!count) continue;
      // Elements beyond the material list use its last entry: with two materials, element 2 takes
      // min(2, 1) = 1.
      const StageMaterialData& mat = *node.materials[std::min(e, node.materials.size() - 1)];
      const bool add = mat.blend == StageMaterialData::Blend::add;
      const float alphaBase = d.opacity * mat.transparency;
      const Texture* diffuse = mat.diffuse.image ? &textureOf(mat.diffuse.image) : nullptr;
      // Fully covered and fully opaque: drawn over what lies behind without blending.
      const bool opaque = !add && alphaBase >= 0.999f && (!diffuse || diffuse->opaque);
      int key = 0;
      if (mat.lighting == StageMaterialData::Lighting::blinn) key |= lit;
      if (diffuse) key |= diffuseImage;
      // An emission picture takes precedence over an emission colour; the two switches are not set
      // together.
      if (mat.emission.image) key |= emissionImage;
      else if (mat.emission.color) key |= emissionColor;
      if (frameScene->fog) key |= fog;
      if (add) key |= additive;
      else if (!opaque) key |= blended;
      QOpenGLShaderProgram* p = meshProgram(key);
      if (!p) continue;
      p->setUniformValue("model", modelMatrix);
      p->setUniformValue("normalMatrix", normal);
      p->setUniformValue("shininess", mat.shininess);
      p->setUniformValue("specular", QVector3D(mat.specular.x, mat.specular.y, mat.specular.z));
      // A missing colour counts as black. It does not matter when there is a diffuse picture,
      // since the shader then replaces the colour by the texel.
      const Vec3 dc = mat.diffuse.color.value_or(Vec3{0, 0, 0});
      p->setUniformValue("diffuseColor", QVector3D(dc.x, dc.y, dc.z));
      p->setUniformValue("diffuseScale", QVector2D(mat.diffuse.scale.x, mat.diffuse.scale.y));
      g->glActiveTexture(GL_TEXTURE0);
      g->glBindTexture(GL_TEXTURE_2D, diffuse ? diffuse->id : gl->blank());
      const Vec3 ec = mat.emission.color.value_or(Vec3{0, 0, 0});
      p->setUniformValue("emissionColor", QVector3D(ec.x, ec.y, ec.z));
      p->setUniformValue("emissionScale", QVector2D(mat.emission.scale.x, mat.emission.scale.y));
      p->setUniformValue("emissionIntensity", mat.emissionIntensity);
      g->glActiveTexture(GL_TEXTURE1);
      // texture() may upload, which binds the new picture on the active unit. Unit 1 is therefore
      // selected first, so that the diffuse picture bound on unit 0 is not disturbed.
      g->glBindTexture(GL_TEXTURE_2D, mat.emission.image ? texture(mat.emission.image) : gl->blank());
      p->setUniformValue("multiplyColor", QVector3D(mat.multiply.x, mat.multiply.y, mat.multiply.z));
      p->setUniformValue("alphaBase", alphaBase);
      if (opaque) {
        g->glDisable(GL_BLEND);
      } else {
        g->glEnable(GL_BLEND);
        // The shader's colours are already multiplied by alpha, hence GL_ONE for the source.
        // Additive elements write alpha 0 and leave the coverage as it was, so the sky still shows
        // behind a glow.
        g->glBlendFunc(GL_ONE, add ? GL_ONE : GL_ONE_MINUS_SRC_ALPHA);
      }
      if (mat.readsDepth) g->glEnable(GL_DEPTH_TEST);
      else g->glDisable(GL_DEPTH_TEST);
      // A faded element writes no depth, so what is drawn later behind it is not hidden by it.
      g->glDepthMask(mat.writesDepth && alphaBase >= 0.999f ? GL_TRUE : GL_FALSE);
      if (mat.doubleSided) g->glDisable(GL_CULL_FACE);
      else g->glEnable(GL_CULL_FACE);
      // The last argument is an offset in bytes into the bound index buffer, hence the factor of
      // four for each index.
      g->glDrawElements(GL_TRIANGLES, GLsizei(count), GL_UNSIGNED_INT, reinterpret_cast<void*>(first * sizeof(std::uint32_t)));
    }
    g->glEnable(GL_BLEND);
    // The sprites use the same attribute indices in the same vertex array, and the full-screen
    // passes use none, so these are turned off again.
    g->glDisableVertexAttribArray(0);
    g->glDisableVertexAttribArray(1);
    g->glDisableVertexAttribArray(2);
  }

  // Packs the visible sprites into one buffer and draws them in runs. The order of the list is
  // kept, because the blending depends on it. Sprites are tested against the world's depth but
  // write none, so they do not cut holes in each other. Blending must already be enabled: only its
  // function is set here.
  void drawSprites(const std::vector<Sprite>& sprites, const QMatrix4x4& projection) {
    if (sprites.empty()) return;
    auto* g = f();
    sprite.bind();
    sprite.setUniformValue("projection", projection);
    sprite.setUniformValue("image", 0);
    g->glEnable(GL_DEPTH_TEST);
    g->glDepthMask(GL_FALSE);
    g->glDisable(GL_CULL_FACE);
    std::vector<float>& data = spriteData;
    data.clear();
    shown.clear();
    for (const Sprite& s : sprites) {
      // A sprite too faint to change an 8-bit output, or of no size, is not drawn.
      if (!(s.alpha * std::max({s.color.x, s.color.y, s.color.z, s.add ? 0.f : 1.f}) >= 1.f / 1024) || !(s.size > 0))
        continue;
      // This may upload the picture and so disturb the texture binding, which is why each run
      // binds its own further down.
      const float reach = reachAt(textureOf(*s.source).reach, s.alpha);
      if (!(reach > 0)) continue;
      shown.push_back(&s);
      // Fourteen floats for each sprite, in the order the attributes below read them: centre 3,
      // velocity 3, shape 4, tint 4. The count, the offsets and spriteVertex have to change
      // together.
      data.insert(data.end(), {s.view.x, s.view.y, s.view.z, s.velocity.x, s.velocity.y, s.velocity.z, s.size, s.angle,
                               s.stretch, s.alpha, s.color.x, s.color.y, s.color.z, reach});
    }
    if (shown.empty()) return;
    if (!instanceBuffer) g->glGenBuffers(1, &instanceBuffer);
    // Must be bound before the attributes are set, as glVertexAttribPointer records the buffer
    // bound at that moment.
    g->glBindBuffer(GL_ARRAY_BUFFER, instanceBuffer);
    // The buffer grows to the largest frame; each frame orphans the last one's
    // storage (the GPU may still read it) and fills a fresh one of that size.
    const auto bytes = GLsizeiptr(data.size() * sizeof(float));
    instanceCapacity = std::max(bytes, instanceCapacity);
    g->glBufferData(GL_ARRAY_BUFFER, instanceCapacity, nullptr, GL_STREAM_DRAW);
    g->glBufferSubData(GL_ARRAY_BUFFER, 0, bytes, data.data());
    constexpr int floats = 14;
    const GLsizei stride = floats * sizeof(float);
    const auto attribute = [&](GLuint index, int size, int offset) {
      g->glEnableVertexAttribArray(index);
      g->glVertexAttribPointer(index, size, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<void*>(offset * sizeof(float)));
      // A divisor of 1 advances the attribute once per sprite, so the four corners share the same
      // values.
      g->glVertexAttribDivisor(index, 1);
    };
    // Runs of one picture and one blend, in the order the sprites are laid down.
    for (std::size_t i = 0; i < shown.size();) {
      // Only neighbours are joined: pictures A A B A make runs of two, one and one, since drawing
      // the last A with the first two would change what covers what.
      std::size_t j = i + 1;
      while (j < shown.size() && shown[j]->image == shown[i]->image && shown[j]->add == shown[i]->add) ++j;
      // GL 3.3 cannot start an instanced draw at a later instance, so the attributes are pointed
      // at the run's first sprite instead. A run from sprite 2 begins at float 28, which is byte
      // 112.
      attribute(0, 3, int(i) * floats + 0);
      attribute(1, 3, int(i) * floats + 3);
      attribute(2, 4, int(i) * floats + 6);
      attribute(3, 4, int(i) * floats + 10);
      sprite.setUniformValue("additive", shown[i]->add);
      g->glBlendFunc(GL_ONE, shown[i]->add ? GL_ONE : GL_ONE_MINUS_SRC_ALPHA);
      g->glActiveTexture(GL_TEXTURE0);
      g->glBindTexture(GL_TEXTURE_2D, texture(*shown[i]->source));
      g->glDrawArraysInstanced(GL_TRIANGLE_STRIP, 0, 4, GLsizei(j - i));
      i = j;
    }
    for (GLuint a = 0; a < 4; ++a) {
      // The divisor stays with the vertex array. Left at 1, it would make the next mesh read the
      // same vertex for a whole triangle.
      g->glVertexAttribDivisor(a, 0);
      g->glDisableVertexAttribArray(a);
    }
  }

  void fullScreen(QOpenGLShaderProgram& program) {
    program.bind();
    f()->glDrawArrays(GL_TRIANGLES, 0, 3);
  }
};

StageGLRenderer::StageGLRenderer(std::unique_ptr<Gl> gl) : gl_(std::move(gl)) {}

// GL objects can be deleted only with their context current; if it cannot be made so, the
// deletions are skipped.
StageGLRenderer::~StageGLRenderer() {
  if (gl_ && gl_->gl->makeCurrent()) {
    gl_->releaseTargets();
    for (auto& [key, m] : gl_->meshes) gl_->drop(m);
    for (auto& [key, t] : gl_->textures) gl_->f()->glDeleteTextures(1, &t.id);
    if (gl_->sky) gl_->f()->glDeleteTextures(1, &gl_->sky);
    if (gl_->instanceBuffer) gl_->f()->glDeleteBuffers(1, &gl_->instanceBuffer);
    if (gl_->vao) gl_->f()->glDeleteVertexArrays(1, &gl_->vao);
    gl_->meshPrograms.clear();
    gl_->background.removeAllShaders();
    gl_->sprite.removeAllShaders();
    gl_->resolve.removeAllShaders();
    gl_->bright.removeAllShaders();
    gl_->blur.removeAllShaders();
    gl_->finish.removeAllShaders();
    gl_->gl->doneCurrent();
  }
}

// Returns null when there is no context, when it cannot be made current, or when one of the six
// fixed shaders fails. Mesh programs are not built here but at their first draw. The context is
// released on the way out, so that a later render can make it current.
std::unique_ptr<StageGLRenderer> StageGLRenderer::create() {
  auto gl = std::make_unique<Gl>();
  gl->gl = OffscreenGL::create();
  if (!gl->gl) {
    log().notice(QStringLiteral("Palcos 3D: sem OpenGL 3.3, o desenho em software fica"));
    return nullptr;
  }
  if (!gl->gl->makeCurrent()) return nullptr;
  const std::pair<QOpenGLShaderProgram*, std::pair<const char*, const char*>> programs[] = {
      {&gl->background, {backgroundVertex.constData(), backgroundFragment}},
      {&gl->sprite, {spriteVertex, spriteFragment}},
      {&gl->resolve, {fullScreenVertex.constData(), resolveFragment}},
      {&gl->bright, {fullScreenVertex.constData(), brightFragment}},
      {&gl->blur, {fullScreenVertex.constData(), blurFragment}},
      {&gl->finish, {finishVertex.constData(), finishFragment}}};
  for (const auto& [program, sources] : programs)
    if (!OffscreenGL::build(*program, sources.first, sources.second)) {
      log().error(QStringLiteral("Palcos 3D: um shader não compilou: %1").arg(program->log().trimmed()));
      gl->gl->doneCurrent();
      return nullptr;
    }
  gl->gl->doneCurrent();
  return std::unique_ptr<StageGLRenderer>(new StageGLRenderer(std::move(gl)));
}

void StageGLRenderer::moveToThread(QThread* thread) { gl_->gl->moveToThread(thread); }

std::optional<QImage> StageGLRenderer::render(const PortalStage& stage, QSize size) {
  return draw(stage, size, OffscreenGL::Readback::now);
}

// Differs from render() only in the readback mode handed to OffscreenGL.
std::optional<QImage> StageGLRenderer::renderAhead(const PortalStage& stage, QSize size) {
  return draw(stage, size, OffscreenGL::Readback::late);
}

// Draws the frame through OffscreenGL. The result is empty when that gives no image or when the
// targets could not be made, in which case `drawn` stays false.
std::optional<QImage> StageGLRenderer::draw(const PortalStage& stage, QSize size, OffscreenGL::Readback readback) {
  // An empty size becomes 1 × 1, so the divisions by width and height below do not meet a zero.
  size = size.expandedTo(QSize(1, 1));
  Gl& g = *gl_;
  // Must live until the render call returns: g.frameLights and the sprite list point into it.
  const Frame frame = collectFrame(stage, size);
  const StageCamera& camera = stage.camera();
  bool drawn = false;
  auto image = g.gl->render(size, readback, [&](QOpenGLExtraFunctions& f) {
    GLint output = 0;
    // Read before targets() and the passes bind framebuffers of their own; the finishing pass goes
    // back to it.
    f.glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &output);
    if (!g.targets(size)) return;
    g.collectGarbage();
    // The world, multisampled, in floating point.
    f.glBindFramebuffer(GL_FRAMEBUFFER, g.msFbo);
    f.glViewport(0, 0, size.width(), size.height());
    // The world is laid over nothing (clear, premultiplied); the background
    // goes under it once a pixel, after the resolve.
    const bool sky = g.skyOf(stage.scene.background);
    // Alpha 0 stands for an uncovered pixel. The resolve averages it over the samples, and the sky
    // is later weighted by what is missing.
    f.glClearColor(0, 0, 0, 0);
    f.glClearDepthf(1);
    // glClear obeys the depth mask, and drawMesh() may have left it off, so it is opened before
    // the clear.
    f.glDepthMask(GL_TRUE);
    f.glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    f.glDisable(GL_BLEND);
    f.glDisable(GL_DEPTH_TEST);
    f.glDisable(GL_CULL_FACE);
    const Camera& cam = frame.cam;
    QMatrix4x4 projection;
    projection.perspective(camera.fieldOfView, cam.aspect, cam.zNear, cam.zFar);
    const auto view = glMatrix(cam.view);
    f.glEnable(GL_BLEND);
    f.glBlendEquation(GL_FUNC_ADD);
    f.glDepthFunc(GL_LESS);
    f.glCullFace(GL_BACK);
    f.glFrontFace(GL_CCW);
    // Makes each mesh program take the new camera, lights and fog at its first use in this frame.
    ++g.frameNumber;
    g.mesh = nullptr;
    g.viewMatrix = QMatrix4x4(view.data()).transposed();
    g.projectionMatrix = projection;
    g.eyePosition = QVector3D(cam.eye.x, cam.eye.y, cam.eye.z);
    g.frameLights = &frame.lights;
    g.lightKinds.clear();
    // The order of the lights is part of the key: "ad" and "da" are two programs. A kind that is
    // neither ambient nor directional is treated as an omni light.
    for (std::size_t i = 0; i < std::min<std::size_t>(maxLights, frame.lights.size()); ++i) {
      const auto kind = frame.lights[i].kind;
      g.lightKinds += kind == StageLight::Kind::ambient ? 'a' : kind == StageLight::Kind::directional ? 'd' : 'o';
    }
    g.frameScene = &stage.scene;
    // Made once and kept. A core profile does not draw without a bound vertex array, even when the
    // shader reads no attributes.
    if (!g.vao) f.glGenVertexArrays(1, &g.vao);
    f.glBindVertexArray(g.vao);
    for (std::size_t i = 0; i < frame.overlays; ++i) g.drawMesh(frame.drawables[i]);
    // Multisampling is for the meshes' edges: the soft particles and the
    // overlays go on the resolved frame, tested against its depth.
    f.glBindFramebuffer(GL_FRAMEBUFFER, g.hdrFbo);
    f.glDisable(GL_BLEND);
    f.glDisable(GL_CULL_FACE);
    f.glEnable(GL_DEPTH_TEST);
    // GL writes depth only while the depth test is enabled, so the test is on but lets everything
    // through. Together with blending off, this overwrites every pixel's colour and depth, which
    // is why the resolved target needs no clear.
    f.glDepthFunc(GL_ALWAYS);
    f.glDepthMask(GL_TRUE);
    g.resolve.bind();
    g.resolve.setUniformValue("colourSamples", 0);
    g.resolve.setUniformValue("depthSamples", 1);
    f.glActiveTexture(GL_TEXTURE0);
    f.glBindTexture(GL_TEXTURE_2D_MULTISAMPLE, g.msColour);
    f.glActiveTexture(GL_TEXTURE1);
    f.glBindTexture(GL_TEXTURE_2D_MULTISAMPLE, g.msDepth);
    f.glDrawArrays(GL_TRIANGLES, 0, 3);
    f.glBindTexture(GL_TEXTURE_2D_MULTISAMPLE, 0);
    f.glActiveTexture(GL_TEXTURE0);
    f.glBindTexture(GL_TEXTURE_2D_MULTISAMPLE, 0);
    f.glDepthFunc(GL_LESS);
    // drawSprites() counts on this, as it does not enable blending itself.
    f.glEnable(GL_BLEND);
    g.mesh = nullptr;
    if (sky) {
      // Only where the world left some of a pixel uncovered (there the
      // resolve wrote the far plane), under what it covers.
      f.glEnable(GL_BLEND);
      // Adds the sky in proportion to what is uncovered. With three of four samples covered by
      // opaque meshes, alpha is 0.75 and a quarter of the sky's colour is added, bringing alpha to
      // 1.
      f.glBlendFunc(GL_ONE_MINUS_DST_ALPHA, GL_ONE);
      f.glDisable(GL_CULL_FACE);
      f.glEnable(GL_DEPTH_TEST);
      // The sky lies exactly at the depth 1.0 that the resolve wrote, so GL_LESS would reject all
      // of it.
      f.glDepthFunc(GL_LEQUAL);
      f.glDepthMask(GL_FALSE);
      g.background.bind();
      g.mesh = nullptr;
      QMatrix3x3 rotation;
      const Mat4 r = compose({}, cam.orientation, {1, 1, 1});
      for (int c = 0; c < 3; ++c) {
        rotation(0, c) = r.c[std::size_t(c)].x;
        rotation(1, c) = r.c[std::size_t(c)].y;
        rotation(2, c) = r.c[std::size_t(c)].z;
      }
      g.background.setUniformValue("orientation", rotation);
      // cam.f is 1 / tan(fov / 2), so its inverse is the vertical half extent and the aspect
      // widens it. A field of view of 90° at 16:9 gives (1.78, 1).
      g.background.setUniformValue("extent", QVector2D(cam.aspect / cam.f, 1 / cam.f));
      g.background.setUniformValue("sky", 0);
      f.glActiveTexture(GL_TEXTURE0);
      f.glBindTexture(GL_TEXTURE_CUBE_MAP, g.sky);
      f.glDrawArrays(GL_TRIANGLES, 0, 3);
      f.glDepthFunc(GL_LESS);
      f.glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    }
    g.drawSprites(frame.sprites, projection);
    // The sprite program is bound now, so the first overlay must bind its own again.
    g.mesh = nullptr;
    for (std::size_t i = frame.overlays; i < frame.drawables.size(); ++i) g.drawMesh(frame.drawables[i]);
    f.glDisable(GL_BLEND);
    f.glDisable(GL_DEPTH_TEST);
    // An overlay may have left culling on, and the finishing triangle, wound clockwise, would then
    // vanish.
    f.glDisable(GL_CULL_FACE);
    f.glDepthMask(GL_TRUE);

    // Bloom at a quarter of the size, and the camera's finish into the output.
    const QSize small = Gl::bloomSize(size);
    f.glViewport(0, 0, small.width(), small.height());
    f.glBindFramebuffer(GL_FRAMEBUFFER, g.bloomFbo[0]);
    f.glActiveTexture(GL_TEXTURE0);
    f.glBindTexture(GL_TEXTURE_2D, g.hdrTexture);
    g.bright.bind();
    g.bright.setUniformValue("frame", 0);
    g.bright.setUniformValue("threshold", camera.bloomThreshold);
    // One pixel of the full frame, not of the small target, because the shader steps across the
    // picture it reads.
    g.bright.setUniformValue("texel", QVector2D(1.f / float(size.width()), 1.f / float(size.height())));
    f.glDrawArrays(GL_TRIANGLES, 0, 3);
    // The blur's reach follows the radius, at the frame's scale (the radius is
    // for a 1080-row frame), in texture units whatever the bloom's own size.
    const float reach = camera.bloomBlurRadius * float(size.height()) / 1080.f / 4.f;
    // A radius of 8 on a 1080-row frame gives a reach of 2 pixels, and on 2160 rows 4, the same
    // share of the picture. Below one pixel the step is held at one. Dividing by width and height
    // separately keeps the blur equally wide both ways.
    QVector2D step(std::max(reach, 1.f) / float(size.width()), std::max(reach, 1.f) / float(size.height()));
    // Blurred twice; or, where the taps a √2 wider step apart still fall within
    // a texel of the bloom's, once with that step: the same spread (the
    // variances add) for half the work.
    int passes = 2;
    // At 1920 × 1080 the bloom is 480 wide, so the test comes to reach × √2 / 4 ≤ 1, a reach up to
    // about 2.83. A reach of 2 gives 0.71 and one pass; 3 gives 1.06 and two.
    if (step.x() * std::sqrt(2.f) * float(small.width()) <= 1 && step.y() * std::sqrt(2.f) * float(small.height()) <= 1) {
      step *= std::sqrt(2.f);
      passes = 1;
    }
    g.blur.bind();
    g.blur.setUniformValue("frame", 0);
    // Each pass blurs along x from the first texture into the second, then along y back into the
    // first. The result is thus in bloomTexture[0] whatever the number of passes, and no texture
    // is read while it is being written.
    for (int pass = 0; pass < passes; ++pass) {
      f.glBindFramebuffer(GL_FRAMEBUFFER, g.bloomFbo[1]);
      f.glBindTexture(GL_TEXTURE_2D, g.bloomTexture[0]);
      g.blur.setUniformValue("step", QVector2D(step.x(), 0));
      f.glDrawArrays(GL_TRIANGLES, 0, 3);
      f.glBindFramebuffer(GL_FRAMEBUFFER, g.bloomFbo[0]);
      f.glBindTexture(GL_TEXTURE_2D, g.bloomTexture[1]);
      g.blur.setUniformValue("step", QVector2D(0, step.y()));
      f.glDrawArrays(GL_TRIANGLES, 0, 3);
    }
    // Back to the framebuffer noted at the start and, after the small bloom targets, to the full
    // viewport.
    f.glBindFramebuffer(GL_FRAMEBUFFER, GLuint(output));
    f.glViewport(0, 0, size.width(), size.height());
    g.finish.bind();
    f.glActiveTexture(GL_TEXTURE0);
    f.glBindTexture(GL_TEXTURE_2D, g.hdrTexture);
    f.glActiveTexture(GL_TEXTURE1);
    f.glBindTexture(GL_TEXTURE_2D, g.bloomTexture[0]);
    g.finish.setUniformValue("frame", 0);
    g.finish.setUniformValue("bloom", 1);
    g.finish.setUniformValue("bloomIntensity", camera.bloomIntensity);
    g.finish.setUniformValue("hdr", camera.wantsHDR);
    g.finish.setUniformValue("exposure", 1.0f);
    g.finish.setUniformValue("saturation", camera.saturation);
    g.finish.setUniformValue("contrast", camera.contrast);
    g.finish.setUniformValue("vignette", camera.vignettingIntensity);
    g.finish.setUniformValue("vignettePower", camera.vignettingPower);
    f.glDrawArrays(GL_TRIANGLES, 0, 3);
    f.glActiveTexture(GL_TEXTURE0);
    // Reached only when the targets existed and the whole frame went through; it tells a drawn
    // image from one left untouched.
    drawn = true;
  }, OffscreenGL::Rows::topDown, OffscreenGL::Coverage::whole);
  if (!image || !drawn) return std::nullopt;
  return image;
}

}  // namespace zazur
