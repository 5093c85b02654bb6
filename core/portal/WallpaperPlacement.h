#pragma once
// Where a desktop picture lies on a screen for each of the system's fitting
// modes, as a rectangle in unit coordinates of the screen.

#include <QRectF>
#include <QSizeF>

#include <optional>

namespace zazur::WallpaperPlacement {

enum class Fit { fill, fit, fitDown, stretch, center };

// The fitting mode from the screen's desktop-picture options: the image
// scaling value and the allow-clipping flag, each absent when not given.
Fit fit(std::optional<int> scaling, std::optional<bool> allowClipping);

// The picture's rectangle in unit coordinates of the screen (it may reach
// beyond 0…1 when the picture overflows). Degenerate sizes give the whole
// screen. Both sizes must be in one unit for center and fitDown.
QRectF rect(QSizeF imageSize, QSizeF screenSize, Fit fit);

}  // namespace zazur::WallpaperPlacement
