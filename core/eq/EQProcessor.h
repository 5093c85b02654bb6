#pragma once
// The real-time filter cascade: one transposed direct form II section per
// band and channel, an output gain and a hard clamp to -1…1. Not
// synchronised: update, process and reset come from one thread at a time
// (the chain's render procedure). process() allocates, locks and logs
// nothing; both buffers are allocated once, at creation.

#include "core/eq/BiquadCoefficients.h"

#include <cstddef>
#include <memory>
#include <span>

namespace zazur {

class EQProcessor {
 public:
  static constexpr int maxChannels = 8;

  // Every section identity, state zero, gain 1, bypassed.
  explicit EQProcessor(int bands);
  EQProcessor(const EQProcessor&) = delete;
  EQProcessor& operator=(const EQProcessor&) = delete;

  // Section i takes the i-th set, or identity when fewer are given (extra
  // sets are ignored). Bypassed exactly when every given set is identity (an
  // empty list counts as all identity). The filter state is kept, so a
  // change does not click.
  void update(std::span<const BiquadCoefficients> coefficients, float gain);
  // One sample of one channel (0…7; any other channel yields 0 and touches
  // nothing) through the cascade, then times the gain, clamped to -1…1.
  float process(float sample, int channel);
  // A block of frames of channels 0 and 1: frame f's left and right samples
  // at in[f * inStride] and in[f * inStride + 1], written to out the same way
  // (outStride apart). The same output, bit for bit, as process() sample by
  // sample, left before right; the two channels run side by side.
  void processStereo(const float* in, std::size_t inStride, float* out, std::size_t outStride, std::size_t frames);
  void reset();

  int bandCount() const { return bandCount_; }
  float gain() const { return gain_; }
  bool isBypassed() const { return isBypassed_; }
  const BiquadCoefficients& coefficients(int band) const { return coefficients_[band]; }

 private:
  int bandCount_;
  std::unique_ptr<BiquadCoefficients[]> coefficients_;
  std::unique_ptr<double[]> state_;
  float gain_ = 1.0f;
  bool isBypassed_ = true;
};

}  // namespace zazur
