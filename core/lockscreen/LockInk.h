#pragma once

#include <cstdint>
#include <optional>
#include <span>

namespace zazur {

// The colour of text drawn over the wallpaper: light text for a dark
// background, dark text for a bright one.
enum class LockInk { light, dark };

// Mean Rec. 709 luma (0…1) of RGBA pixels; alpha and trailing bytes are
// ignored; none for fewer than one pixel.
std::optional<double> lockMeanLuminance(std::span<const std::uint8_t> rgba);

// Light whenever the luminance is unknown or the animated backdrop is behind
// the text; otherwise dark when the wallpaper, dimmed by the glass card's tint,
// is brighter than 0.62.
LockInk resolveLockInk(std::optional<double> wallpaperLuminance, bool showsAurora, bool cardEnabled,
                       double glassTransparency);

}  // namespace zazur
