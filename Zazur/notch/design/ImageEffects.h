#pragma once
// Small image effects of the views, done on the CPU: a blur and a saturation
// change of opaque images.

#include <QImage>

namespace zazur::ImageEffects {

// Three box passes of `radius` pixels approximate a Gaussian; the colour
// channels only (the result is opaque).
void boxBlur(QImage& image, int radius);
// Moves every pixel away from (amount > 1) or towards its luma.
void saturate(QImage& image, double amount);

}  // namespace zazur::ImageEffects
