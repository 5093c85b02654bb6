/*
 * Runs samples through a chain of second-order sections, each feeding the next, then applies the
 * gain and the clamp. Each channel has its own filter memory, while coefficients and gain are
 * shared by all channels. Single samples and stereo blocks use the same memory, so calls to either
 * can follow one another on a stream. Changing the coefficients leaves that memory alone; only a
 * reset clears it.
 */
#include "core/eq/EQProcessor.h"

#include <algorithm>
#include <cmath>

namespace zazur {

// The count is declared before both buffers and so is initialised first, which lets them be sized
// from the clamped value. The state holds two doubles per section, grouped by channel.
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
    // With five bands each channel owns ten doubles, so channel 1 starts at index 10.
    double* s = state_.get() + std::size_t(channel) * std::size_t(bandCount_) * 2;
    for (int i = 0; i < bandCount_; ++i, s += 2) {
      const BiquadCoefficients& c = coefficients_[i];
      const double y = c.b0 * x + s[0];
      // The first state value must be renewed before the second, because it needs the second one
      // from the previous sample.
      s[0] = c.b1 * x - c.a1 * y + s[1];
      s[1] = c.b2 * x - c.a2 * y;
      x = y;
    }
    out = float(x);
  }
  return std::clamp(out * gain_, -1.0f, 1.0f);
}

namespace {

// Two doubles, left and right, worked on together.
typedef double Pair __attribute__((vector_size(16)));

constexpr int blockBands = 5;

float clamped(float sample, float gain) { return std::clamp(sample * gain, -1.0f, 1.0f); }

double finiteOrZero(float sample) { return std::isfinite(sample) ? double(sample) : 0.0; }

}  // namespace

void EQProcessor::processStereo(const float* in, std::size_t inStride, float* out, std::size_t outStride,
                                std::size_t frames) {
  const float gain = gain_;
  if (isBypassed_) {
    for (std::size_t f = 0; f < frames; ++f) {
      // Widening a float to double and narrowing it again is exact, so the result matches the
      // single-sample path.
      out[f * outStride] = clamped(float(finiteOrZero(in[f * inStride])), gain);
      out[f * outStride + 1] = clamped(float(finiteOrZero(in[f * inStride + 1])), gain);
    }
    return;
  }
  // The paired loop below is written for exactly five sections; any other count goes through the
  // single-sample path.
  if (bandCount_ != blockBands) {
    for (std::size_t f = 0; f < frames; ++f) {
      out[f * outStride] = process(in[f * inStride], 0);
      out[f * outStride + 1] = process(in[f * inStride + 1], 1);
    }
    return;
  }
  // Coefficients and both channels' state in locals for the whole block.
  Pair b0[blockBands], b1[blockBands], b2[blockBands], a1[blockBands], a2[blockBands];
  Pair s0[blockBands], s1[blockBands];
  double* left = state_.get();
  double* right = state_.get() + std::size_t(bandCount_) * 2;
  for (int i = 0; i < blockBands; ++i) {
    const BiquadCoefficients& c = coefficients_[i];
    b0[i] = Pair{c.b0, c.b0};
    b1[i] = Pair{c.b1, c.b1};
    b2[i] = Pair{c.b2, c.b2};
    a1[i] = Pair{c.a1, c.a1};
    a2[i] = Pair{c.a2, c.a2};
    // Element 0 of each pair belongs to the left channel and element 1 to the right.
    s0[i] = Pair{left[2 * i], right[2 * i]};
    s1[i] = Pair{left[2 * i + 1], right[2 * i + 1]};
  }
  for (std::size_t f = 0; f < frames; ++f) {
    // Both inputs are read before either output is written, so a frame can be processed in place.
    Pair x{finiteOrZero(in[f * inStride]), finiteOrZero(in[f * inStride + 1])};
    for (int i = 0; i < blockBands; ++i) {
      const Pair y = b0[i] * x + s0[i];
      s0[i] = b1[i] * x - a1[i] * y + s1[i];
      s1[i] = b2[i] * x - a2[i] * y;
      x = y;
    }
    out[f * outStride] = clamped(float(x[0]), gain);
    out[f * outStride + 1] = clamped(float(x[1]), gain);
  }
  // The memory goes back to the shared buffer so that the next block or single sample continues
  // where this one ended.
  for (int i = 0; i < blockBands; ++i) {
    left[2 * i] = s0[i][0];
    right[2 * i] = s0[i][1];
    left[2 * i + 1] = s1[i][0];
    right[2 * i + 1] = s1[i][1];
  }
}

// Clears the filter memory only; coefficients, gain and bypass stay as they were.
void EQProcessor::reset() { std::fill_n(state_.get(), std::size_t(maxChannels) * std::size_t(bandCount_) * 2, 0.0); }

}  // namespace zazur
