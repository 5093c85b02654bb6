#pragma once
// The five fixed equalizer bands, the gain range and the mapping from a
// player's setting to the filter sections of its cascade.

#include <array>
#include <vector>

namespace zazur {

struct AppEQ;
struct BiquadCoefficients;

namespace Equalizer {

enum class Shape { lowShelf, peak, highShelf };

struct Band {
  double frequency;  // centre or corner frequency, Hz
  Shape shape;
  double q;
  bool operator==(const Band&) const = default;
};

// In band order: the index of a band is the index of its gain in AppEQ::gains.
inline constexpr std::array<Band, 5> bands{{
    {60, Shape::lowShelf, 0.707},
    {250, Shape::peak, 1.0},
    {1000, Shape::peak, 1.0},
    {4000, Shape::peak, 1.0},
    {12000, Shape::highShelf, 0.707},
}};

// Gains in dB, closed range.
inline constexpr float minGain = -12.0f;
inline constexpr float maxGain = 12.0f;

// One section per band that has a gain, in band order (always five for a
// normalised setting).
std::vector<BiquadCoefficients> coefficients(const AppEQ& setting, double sampleRate);

}  // namespace Equalizer
}  // namespace zazur
