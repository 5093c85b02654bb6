#pragma once
// The normalised coefficients of one second-order filter section (a0 = 1).

#include "core/eq/Equalizer.h"

namespace zazur {

struct BiquadCoefficients {
  double b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0;

  static constexpr BiquadCoefficients identity() { return {}; }

  // The section of one band at a gain (cookbook shelf and peak formulas, Q
  // form). A gain of exactly 0 or a sample rate not above 0 gives identity;
  // a band above 45 % of the sample rate is pulled down to it.
  static BiquadCoefficients forBand(const Equalizer::Band& band, double gainDB, double sampleRate);

  // The section's response at `frequency`, in dB.
  double magnitudeDB(double frequency, double sampleRate) const;

  bool operator==(const BiquadCoefficients&) const = default;
};

}  // namespace zazur
