/*
 * Computes filter sections from gains and measures their response. A whole setting is turned into
 * sections by pairing each fixed band with the gain at the same index, and each pair becomes one
 * normalised section. The results hold for one sample rate only, so a new rate needs new sections.
 */
#include "core/eq/BiquadCoefficients.h"

#include "core/eq/AppEQ.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>

namespace zazur {

BiquadCoefficients BiquadCoefficients::forBand(const Equalizer::Band& band, double gainDB, double sampleRate) {
  if (gainDB == 0 || !(sampleRate > 0)) return identity();
  // A is the square root of the linear gain, hence 40 and not 20: for 12 dB it is about 2, and the
  // peak's response at its centre is A squared, about 4.
  const double A = std::pow(10.0, gainDB / 40.0);
  // At 16000 Hz the 12000 Hz band moves to 7200 Hz. Staying below half the rate keeps w0 under pi,
  // so the sine and alpha stay positive.
  const double f0 = std::min(0.45 * sampleRate, band.frequency);
  const double w0 = 2 * std::numbers::pi * f0 / sampleRate;
  const double c = std::cos(w0);
  const double s = std::sin(w0);
  const double alpha = s / (2 * band.q);
  const double k = 2 * std::sqrt(A) * alpha;
  double b0 = 1, b1 = 0, b2 = 0, a0 = 1, a1 = 0, a2 = 0;
  switch (band.shape) {
    case Equalizer::Shape::lowShelf:
      b0 = A * ((A + 1) - (A - 1) * c + k);
      b1 = 2 * A * ((A - 1) - (A + 1) * c);
      b2 = A * ((A + 1) - (A - 1) * c - k);
      a0 = (A + 1) + (A - 1) * c + k;
      a1 = -2 * ((A - 1) + (A + 1) * c);
      a2 = (A + 1) + (A - 1) * c - k;
      break;
    case Equalizer::Shape::peak:
      b0 = 1 + alpha * A;
      b1 = -2 * c;
      b2 = 1 - alpha * A;
      a0 = 1 + alpha / A;
      a1 = -2 * c;
      a2 = 1 - alpha / A;
      break;
    case Equalizer::Shape::highShelf:
      b0 = A * ((A + 1) + (A - 1) * c + k);
      b1 = -2 * A * ((A - 1) + (A + 1) * c);
      b2 = A * ((A + 1) + (A - 1) * c - k);
      a0 = (A + 1) - (A - 1) * c + k;
      a1 = 2 * ((A - 1) - (A + 1) * c);
      a2 = (A + 1) - (A - 1) * c - k;
      break;
  }
  // Dividing by a0 makes the leading denominator coefficient 1, which the filter loop and the
  // response formula both take for granted.
  return {b0 / a0, b1 / a0, b2 / a0, a1 / a0, a2 / a0};
}

double BiquadCoefficients::magnitudeDB(double frequency, double sampleRate) const {
  const double w = 2 * std::numbers::pi * frequency / sampleRate;
  // The response is the transfer function evaluated on the unit circle, where a delay of one
  // sample is a turn by -w and two samples a turn by -2w.
  const std::complex<double> z1 = std::polar(1.0, -w);
  const std::complex<double> z2 = std::polar(1.0, -2 * w);
  const double num = std::abs(b0 + b1 * z1 + b2 * z2);
  const double den = std::abs(1.0 + a1 * z1 + a2 * z2);
  return 20 * std::log10(num / den);
}

std::vector<BiquadCoefficients> Equalizer::coefficients(const AppEQ& setting, double sampleRate) {
  std::vector<BiquadCoefficients> out;
  const std::size_t n = std::min(bands.size(), setting.gains.size());
  out.reserve(n);
  for (std::size_t i = 0; i < n; ++i) out.push_back(BiquadCoefficients::forBand(bands[i], setting.gains[i], sampleRate));
  return out;
}

}  // namespace zazur
