/*
 * Reduces a list of pixels to a fixed number of colours. colors() has the pixels gathered into
 * coarse RGB buckets, ranks the buckets by score, then walks down the ranking and keeps a bucket's
 * mean only if it lies far enough from those already kept. No state survives a call, so the result
 * depends on the pixel list alone.
 */
#include "core/lyrics/CoverPalette.h"

#include <algorithm>
#include <cmath>

namespace zazur::CoverPalette {

namespace {

constexpr int levels = 6;
constexpr double saturationWeight = 2;
constexpr double baseWeight = 0.15;
constexpr double darkThreshold = 0.15;
constexpr double darkFactor = 0.1;
constexpr double minimumDistance = 0.3;

// Keeps sums, and mean() divides by the count, so it needs at least one pixel; groups() ensures
// that by leaving out empty buckets.
struct Group {
  int count = 0;
  double red = 0, green = 0, blue = 0;
  PaletteColor mean() const { return {red / count, green / count, blue / count}; }
};

// Rounds to the nearest of the steps 0 to 5, so 0.25 gives 1.25 and thus 1. The clamp keeps the
// bucket index in groups() inside its array.
int level(double component) {
  const double c = component > 0 ? std::min(component, 1.0) : 0.0;  // NaN reads as 0
  return int(std::round((levels - 1) * c));
}

// Non-empty buckets in ascending key order.
std::vector<Group> groups(const std::vector<PaletteColor>& pixels) {
  std::array<Group, levels * levels * levels> buckets{};
  for (const auto& p : pixels) {
    auto& g = buckets[std::size_t(level(p.red) * levels * levels + level(p.green) * levels + level(p.blue))];
    ++g.count;
    g.red += p.red;
    g.green += p.green;
    g.blue += p.blue;
  }
  std::vector<Group> out;
  for (const auto& g : buckets)
    if (g.count > 0) out.push_back(g);
  return out;
}

// A fully saturated bucket earns 2.15 per pixel and a grey one 0.15, so grey needs over 14 times
// the pixels to rank higher. Pure black is given saturation 0 to avoid dividing zero by zero.
double score(const Group& g) {
  const PaletteColor m = g.mean();
  const double hi = std::max({m.red, m.green, m.blue});
  const double lo = std::min({m.red, m.green, m.blue});
  const double saturation = hi == 0 ? 0 : (hi - lo) / hi;
  const double value = g.count * (saturationWeight * saturation + baseWeight);
  return hi < darkThreshold ? value * darkFactor : value;
}

double distance(const PaletteColor& a, const PaletteColor& b) {
  return std::sqrt((a.red - b.red) * (a.red - b.red) + (a.green - b.green) * (a.green - b.green) +
                   (a.blue - b.blue) * (a.blue - b.blue));
}

}  // namespace

std::array<PaletteColor, colorCount> colors(const std::vector<PaletteColor>& pixels) {
  std::vector<std::pair<double, Group>> scored;
  for (const auto& g : groups(pixels)) scored.emplace_back(score(g), g);
  std::stable_sort(scored.begin(), scored.end(), [](const auto& a, const auto& b) { return a.first > b.first; });

  std::vector<PaletteColor> accepted;
  for (const auto& [_, group] : scored) {
    const PaletteColor candidate = group.mean();
    const bool farEnough = std::all_of(accepted.begin(), accepted.end(), [&](const PaletteColor& c) {
      return distance(candidate, c) >= minimumDistance;
    });
    if (!farEnough) continue;
    accepted.push_back(candidate);
    if (int(accepted.size()) == colorCount) break;
  }
  if (accepted.empty()) accepted.push_back(fallback);
  std::array<PaletteColor, colorCount> out;
  // Cycles through the accepted colours, so two of them, A and B, come out as A, B, A.
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = accepted[i % accepted.size()];
  return out;
}

}  // namespace zazur::CoverPalette
