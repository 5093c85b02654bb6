#pragma once
// The portal effect's three passes, once as GLSL for the GPU and once as the
// same maths in C++ (the reference that draws the effect where no GL
// context exists, and that the GPU output is checked against).

#include "core/portal/PortalFX.h"

#include <QImage>
#include <QList>
#include <QRectF>

namespace zazur {

enum PortalFXPass : unsigned { backdropPass = 1, cardPass = 2, particlePass = 4, allPasses = 7 };

namespace PortalFXShader {
// GLSL 3.30 core sources of the passes.
const char* screenVertex();
const char* backdropFragment();
const char* cardVertex();
const char* cardFragment();
const char* particleVertex();
const char* particleFragment();
}  // namespace PortalFXShader

namespace PortalFXReference {
// One frame into `target` (premultiplied ARGB, cleared to transparent by
// the caller), pixel for pixel as the GPU passes draw it. `wallpaper` and
// `card` are the pictures (null: none).
void render(QImage& target, const PortalFXUniforms& u, const QList<QRectF>& windows, const QImage* wallpaper,
            const QImage* card, unsigned passes = allPasses);
}  // namespace PortalFXReference

}  // namespace zazur
