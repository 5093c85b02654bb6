#include "core/eq/EQProcessor.h"

#include <algorithm>
#include <cmath>

namespace zazur {

EQProcessor::EQProcessor(int bands)
    : bandCount_(std::max(bands, 0)),
      coefficients_(std::make_unique<BiquadCoefficients[]>(std::size_t(bandCount_))),
      state_(std::make_unique<double[]>(std::size_t(maxChannels) * std::size_t(bandCount_) * 2)) {}

void EQProcessor::update(std::span<const BiquadCoefficients> coefficients, float gain) {
  bool allIdentity = true;
  for (const auto& c : coefficients)
    if (c != BiquadCoefficients::identity()) allIdentity = false;
  for (int i = 0; i < bandCount_; ++i)
    coefficients_[i] = std::size_t(i) < coefficients.size() ? coefficients[i] : BiquadCoefficients::identity();
  gain_ = gain;
  isBypassed_ = allIdentity;
}

float EQProcessor::process(float sample, int channel) {
  if (channel < 0 || channel >= maxChannels) return 0.0f;
  // A non-finite sample would poison the sections' state for good.
  if (!std::isfinite(sample)) sample = 0.0f;
  float out = sample;
  if (!isBypassed_) {
    double x = sample;
    double* s = state_.get() + std::size_t(channel) * std::size_t(bandCount_) * 2;
    for (int i = 0; i < bandCount_; ++i, s += 2) {
      const BiquadCoefficients& c = coefficients_[i];
      const double y = c.b0 * x + s[0];
      s[0] = c.b1 * x - c.a1 * y + s[1];
      s[1] = c.b2 * x - c.a2 * y;
      x = y;
    }
    out = float(x);
  }
  return std::clamp(out * gain_, -1.0f, 1.0f);
}

void EQProcessor::reset() { std::fill_n(state_.get(), std::size_t(maxChannels) * std::size_t(bandCount_) * 2, 0.0); }

}  // namespace zazur
