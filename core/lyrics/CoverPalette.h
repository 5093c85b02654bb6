#pragma once
// Three glow colours from a cover's pixels: saturated colours that cover much
// of the picture first, near-black areas played down, no two colours too
// close together; fewer distinct colours are repeated.

#include <array>
#include <vector>

namespace zazur {

struct PaletteColor {
  double red = 0;    // sRGB, 0…1
  double green = 0;
  double blue = 0;
  bool operator==(const PaletteColor&) const = default;
};

namespace CoverPalette {
inline constexpr int colorCount = 3;
inline constexpr PaletteColor fallback{0.32, 0.36, 0.55};
// The most important colour first. Buckets of equal score keep ascending
// bucket order.
std::array<PaletteColor, colorCount> colors(const std::vector<PaletteColor>& pixels);
}  // namespace CoverPalette

}  // namespace zazur
