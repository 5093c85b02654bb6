/*
 * Derives the lens, rings and dust from the arguments alone, so equal arguments give an equal
 * frame. landingRings builds on rings, and reduced motion swaps movement for fixed sizes or, for
 * the dust, for an empty list.
 */
#include "core/portal/RainbowLens.h"

#include <algorithm>
#include <cmath>

namespace zazur::RainbowLens {
namespace {

// std::clamp would pass a NaN through, hence the test.
double unitOrZero(double v) { return std::isnan(v) ? 0.0 : std::clamp(v, 0.0, 1.0); }

struct SplitMix64 {
  std::uint64_t state;
  double next() {
    state += 0x9E3779B97F4A7C15ull;
    std::uint64_t z = state;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    z ^= z >> 31;
    return double(z >> 11) / double(1ull << 53);
  }
};

}  // namespace

RainbowLensFrame frame(double intensity, double edgeY, bool reduceMotion) {
  const double i = unitOrZero(intensity);
  RainbowLensFrame f;
  f.centerY = unitOrZero(edgeY);
  f.radius = reduceMotion ? 0.34 : 0.18 + 0.32 * i;
  f.strength = reduceMotion ? 0 : i;
  f.veil = maxVeil * i;
  f.glow = i;
  f.spin = reduceMotion ? 0 : 0.15;
  f.paintsWallpaper = !reduceMotion;
  return f;
}

std::vector<double> rings(double land) {
  std::vector<double> out;
  for (int k = 0; k < ringCount; ++k) {
    // Ring k starts at land 0.12k and spreads over 0.6, so the third runs from 0.24 to 0.84.
    const double r = unitOrZero((land - 0.12 * k) / 0.6);
    // Rounding turns an almost finished ring into exactly 1, which landingRings then gives opacity
    // 0.
    out.push_back(std::round(r * 1e9) / 1e9);
  }
  return out;
}

std::vector<LandingRing> landingRings(double land, bool reduceMotion) {
  std::vector<LandingRing> out;
  const auto progress = rings(land);
  for (int k = 0; k < ringCount; ++k) {
    const double r = progress[std::size_t(k)];
    out.push_back({reduceMotion ? 0.12 + 0.1 * k : r, r > 0 && r < 1 ? 1 - r : 0});
  }
  return out;
}

std::vector<DustMote> dust(std::uint64_t seed, double time, double intensity, bool reduceMotion) {
  if (reduceMotion) return {};
  const double i = unitOrZero(intensity);
  SplitMix64 random{seed};
  std::vector<DustMote> motes;
  motes.reserve(dustCount);
  for (int k = 0; k < dustCount; ++k) {
    // The order of the draws fixes each mote's start, height and size for a seed; only phase moves
    // with time. With a = 0.5, 2 s give 1.2, so phase 0.2 and x 0.82.
    const double a = random.next(), b = random.next(), c = random.next();
    double phase = std::fmod(a + 0.35 * time, 1.0);
    if (phase < 0) phase += 1;
    if (!std::isfinite(phase)) phase = 0;
    motes.push_back({1 - 0.9 * phase, 0.05 + 0.9 * b, 1.5 + 2.5 * c, (1 - phase) * i});
  }
  return motes;
}

}  // namespace zazur::RainbowLens
