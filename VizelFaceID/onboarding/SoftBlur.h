#pragma once
// A soft blur for pictures of the face-unlock views (content coming into an
// opening panel, a step leaving): about `radius` pixels, close to a Gaussian
// at a fraction of its cost.

#include <QImage>

namespace vizel {

QImage softBlur(const QImage& image, double radius);

}  // namespace vizel
