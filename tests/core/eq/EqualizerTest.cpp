// Equalizer setting, presets, section coefficients and the filter cascade.

#include "core/eq/AppEQ.h"
#include "core/eq/BiquadCoefficients.h"
#include "core/eq/EQProcessor.h"
#include "core/eq/Equalizer.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <numbers>

namespace zazur {
namespace {

// Parentheses keep five gains together as one macro argument; the preprocessor would split a bare
// brace list at its commas.
std::array<float, 5> g5(float a, float b, float c, float d, float e) { return {a, b, c, d, e}; }

// Gains are held to -12…12 dB and the volume to 0…1. Short gain lists are filled up with zeros,
// and gains past the fifth are dropped.
TEST(AppEQ, NormalisesGainsAndVolume) {
  const AppEQ clamped({20, -30}, 2);
  EXPECT_EQ(clamped.gains, g5(12, -12, 0, 0, 0));
  EXPECT_EQ(clamped.volume, 1);
  EXPECT_EQ(AppEQ({1, 2, 3, 4, 5, 6, 7}, 0.5f).gains, g5(1, 2, 3, 4, 5));
  EXPECT_EQ(AppEQ({}, -1).volume, 0);

  const AppEQ bass = AppEQ::flat().withPreset(EQPreset::bassBoost).withVolume(0.3f);
  // The gain comes first and the band index second. An index outside 0…4 leaves the setting as it
  // was; a gain of 40 on band 0 is clamped to 12 and the other bands keep theirs.
  EXPECT_EQ(bass.withGain(4, 5), bass);
  EXPECT_EQ(bass.withGain(4, -1), bass);
  EXPECT_EQ(bass.withGain(40, 0).gains, g5(12, 3, 0, 0, 0));
  EXPECT_EQ(bass.withGain(40, 0).volume, 0.3f);
  EXPECT_EQ(bass.withVolume(7).volume, 1);
  EXPECT_EQ(bass.withPreset(EQPreset::treble).volume, 0.3f);  // a preset keeps the volume
}

// Missing fields take their flat values: no gains means zeros, no volume means 1.
TEST(AppEQ, DecodingFillsMissingFields) {
  auto decode = [](const char* json) { return *AppEQ::fromJson(QJsonDocument::fromJson(json).object()); };
  EXPECT_EQ(decode("{}"), AppEQ::flat());
  EXPECT_EQ(decode(R"({"gains":[3]})"), AppEQ({3}, 1));
  EXPECT_EQ(decode(R"({"gains":[6,3,0,0,0],"volume":1})"), AppEQ::flat().withPreset(EQPreset::bassBoost));
}

// A preset is recognised by its gains alone, so a volume of 0.2 does not matter, but half a
// decibel on one band makes the setting custom.
TEST(AppEQ, PresetLookupAndPreamp) {
  EXPECT_EQ(AppEQ::flat().preset(), EQPreset::flat);
  EXPECT_EQ(AppEQ({6, 3, 0, 0, 0}, 0.2f).preset(), EQPreset::bassBoost);
  EXPECT_EQ(AppEQ({6, 3, 0, 0, 0.5f}, 1).preset(), std::nullopt);
  // This round trip also requires that no two presets share the same gains, or one of them would
  // be reported as the other.
  for (EQPreset p : allCases<EQPreset>()) EXPECT_EQ(AppEQ::flat().withPreset(p).preset(), p) << rawValue(p).toStdString();
  EXPECT_EQ(rawValue(EQPreset::bassBoost), "bassBoost");

  // The preamp makes room for boosts by half of the highest one in dB. Bass boost peaks at 6 dB,
  // giving 10^(-3/20) = 0.7079, and a gain of 12 gives 10^(-6/20) = 0.5012. Settings that merely
  // cut need no room and stay at 1.
  const struct {
    AppEQ setting;
    float preamp;
  } cases[] = {
      {AppEQ::flat(), 1},
      {AppEQ({-3, -6, -1, -12, -2}, 1), 1},
      {AppEQ::flat().withPreset(EQPreset::bassBoost), 0.7079f},
      {AppEQ::flat().withPreset(EQPreset::treble), 0.7079f},
      {AppEQ::flat().withPreset(EQPreset::vocal), 0.7943f},
      {AppEQ::flat().withPreset(EQPreset::loudness), 0.7499f},
      {AppEQ({12}, 1), 0.5012f},
  };
  for (const auto& c : cases) EXPECT_NEAR(c.setting.preampGain(), c.preamp, 1e-4);
}

// The numbers follow the usual peaking filter divided by a0. With A = 10^(6/40) = 1.4125 and alpha
// = sin(2π·1000/48000) / 2 = 0.06526, a0 is 1 + alpha/A = 1.0462 and b0 is (1 + alpha·A) / a0 =
// 1.04395. In a peak b1 equals a1, and the gain at the centre is exactly the one asked for.
TEST(BiquadCoefficients, PeakAtSixDecibels) {
  const auto c = BiquadCoefficients::forBand(Equalizer::bands[2], 6, 48000);
  EXPECT_NEAR(c.b0, 1.043953, 1e-6);
  EXPECT_NEAR(c.b1, -1.895321, 1e-6);
  EXPECT_NEAR(c.b2, 0.867722, 1e-6);
  EXPECT_NEAR(c.a1, -1.895321, 1e-6);
  EXPECT_NEAR(c.a2, 0.911675, 1e-6);
  EXPECT_NEAR(c.magnitudeDB(1000, 48000), 6.0, 1e-6);
}

// Zero gain and a sample rate of 0 both give the identity section, so an unknown rate leaves the
// sound unfiltered.
TEST(BiquadCoefficients, IdentityAndNyquistPullDown) {
  for (const auto& band : Equalizer::bands) {
    EXPECT_EQ(BiquadCoefficients::forBand(band, 0, 48000), BiquadCoefficients::identity());
    EXPECT_EQ(BiquadCoefficients::forBand(band, 6, 0), BiquadCoefficients::identity());
  }
  EXPECT_EQ(Equalizer::coefficients(AppEQ({3, 3, 3, 3, 3}, 1), 0),
            std::vector<BiquadCoefficients>(5, BiquadCoefficients::identity()));
  // At 16000 Hz the Nyquist limit is 8000 Hz, and the last band is pulled down to 0.9 of it, 7200
  // Hz. A band placed there directly must give equal coefficients.
  const Equalizer::Band pulled{7200, Equalizer::Shape::highShelf, 0.707};
  EXPECT_EQ(BiquadCoefficients::forBand(Equalizer::bands[4], 6, 16000), BiquadCoefficients::forBand(pulled, 6, 16000));
  // Shelves: full gain far past the corner, none far before it.
  const auto low = BiquadCoefficients::forBand(Equalizer::bands[0], 9, 48000);
  EXPECT_NEAR(low.magnitudeDB(5, 48000), 9, 0.05);
  EXPECT_NEAR(low.magnitudeDB(10000, 48000), 0, 0.05);
  const auto high = BiquadCoefficients::forBand(Equalizer::bands[4], -9, 48000);
  EXPECT_NEAR(high.magnitudeDB(23000, 48000), -9, 0.3);
  EXPECT_NEAR(high.magnitudeDB(100, 48000), 0, 0.05);
}

// A new processor is bypassed, yet gain and clamping still apply. Channels 0…7 exist; an index
// outside them returns silence instead of reaching past the state.
TEST(EQProcessor, BypassGainAndClamp) {
  EQProcessor p(5);
  EXPECT_TRUE(p.isBypassed());
  EXPECT_EQ(p.gain(), 1);
  EXPECT_EQ(p.process(-3, 0), -1);
  EXPECT_EQ(p.process(0.25f, 7), 0.25f);
  EXPECT_EQ(p.process(0.25f, 8), 0);
  EXPECT_EQ(p.process(0.25f, -1), 0);

  // One section that is not the identity ends the bypass, and a flat setting restores it. Bypassed
  // samples are still scaled, 0.3 × 2 = 0.6, and 1.0 × 2 is clamped to 1.
  p.update(Equalizer::coefficients(AppEQ({6}, 1), 48000), 1);
  EXPECT_FALSE(p.isBypassed());
  p.update(Equalizer::coefficients(AppEQ::flat(), 48000), 2);
  EXPECT_TRUE(p.isBypassed());
  EXPECT_EQ(p.process(0.3f, 1), 0.6f);
  EXPECT_EQ(p.process(1.0f, 1), 1.0f);

  // The sections are filled first so that the empty update has something to clear. Sections
  // missing from an update become the identity and do not keep old coefficients.
  p.update(Equalizer::coefficients(AppEQ({6, 6, 6, 6, 6}, 1), 48000), 1);
  p.update({}, 0.5f);
  EXPECT_TRUE(p.isBypassed());
  EXPECT_EQ(p.gain(), 0.5f);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(p.coefficients(i), BiquadCoefficients::identity());
}

// Steady-state amplitude of a sine through the cascade, in dB.
double sineGainDB(EQProcessor& p, double frequency, double rate, int channel) {
  // What is left of an earlier tone would otherwise leak into this measurement.
  p.reset();
  // Low enough to stay clear of the clamp, which would flatten the peaks and falsify the gain: +6
  // dB roughly doubles 0.1 to 0.2.
  const double amplitude = 0.1;
  // The first 0.2 s let the filter's onset die away unmeasured. At 48000 Hz each part is 9600
  // samples, which is a whole number of cycles for the frequencies used here, such as 12 at 60 Hz.
  const int settle = int(rate * 0.2), measure = int(rate * 0.2);
  double inPower = 0, outPower = 0;
  for (int n = 0; n < settle + measure; ++n) {
    const float x = float(amplitude * std::sin(2 * std::numbers::pi * frequency * n / rate));
    const float y = p.process(x, channel);
    if (n >= settle) {
      inPower += double(x) * x;
      outPower += double(y) * y;
    }
  }
  // These are sums of squares, so the factor is 10; for amplitudes it would be 20.
  return 10 * std::log10(outPower / inPower);
}

TEST(EQProcessor, SineSweepFollowsTheSetting) {
  const double rate = 48000;
  const AppEQ setting({-6, 4, 6, -4, 0}, 1);
  const auto sections = Equalizer::coefficients(setting, rate);
  EQProcessor p(5);
  p.update(sections, 1);
  for (double f : {60.0, 250.0, 1000.0, 4000.0, 12000.0, 100.0, 2500.0, 8000.0}) {
    double expected = 0;
    // Sections run in series, so their gains multiply and their decibels add up.
    for (const auto& c : sections) expected += c.magnitudeDB(f, rate);
    EXPECT_NEAR(sineGainDB(p, f, rate, 3), expected, 0.1) << f;
  }
  // At the peak centres the neighbours barely spill over.
  EXPECT_NEAR(sineGainDB(p, 1000, rate, 0), 6, 1.0);
  EXPECT_NEAR(sineGainDB(p, 4000, rate, 0), -4, 1.0);

  // Channels keep their own state: a loud channel 0 does not touch channel 1.
  EQProcessor two(5);
  two.update(sections, 1);
  for (int n = 0; n < 100; ++n) two.process(0.9f, 0);
  EXPECT_EQ(two.process(0, 1), 0);
}

// Filter output feeds back into the state, so one NaN let in would spoil the samples after it. A
// bad sample gives 0, and the tone that follows must come through finite and audible.
TEST(EQProcessor, NonFiniteSamplesNeverEnterTheState) {
  EQProcessor p(5);
  p.update(Equalizer::coefficients(AppEQ({6, 3, 0, -3, 6}, 1), 48000), 1);
  for (float bad : {std::nanf(""), INFINITY, -INFINITY}) {
    p.reset();
    EXPECT_EQ(p.process(bad, 0), 0) << bad;
    // The stream carries on: what follows still comes through.
    float y = 0;
    for (int n = 0; n < 64; ++n) y = p.process(0.25f, 0);
    EXPECT_TRUE(std::isfinite(y) && y > 0.1f) << bad;
  }
  EQProcessor bypassed(5);
  EXPECT_EQ(bypassed.process(std::nanf(""), 0), 0);
}

// The block call gives what the per-sample path gives, bit for bit: over
// several blocks (the state carries on), any input stride, bypassed, loud
// enough to clamp, and with non-finite samples in the stream.
TEST(EQProcessor, StereoBlockMatchesThePerSamplePathBitForBit) {
  struct Case {
    const char* name;
    AppEQ setting;
    float gain;
    // Floats from one input frame to the next. A stride of 3 has a third channel, which the stereo
    // call must skip.
    std::size_t inStride;
    float amplitude;
  };
  const Case cases[] = {
      {"boost and cut", AppEQ({6, -3, 4, -2, 5}, 1), 0.8f, 2, 0.4f},
      {"wider input", AppEQ({-12, 12, -12, 12, -12}, 1), 1.0f, 3, 0.5f},
      {"clamping", AppEQ({12, 12, 12, 12, 12}, 1), 1.5f, 2, 0.9f},
      {"bypassed", AppEQ::flat(), 0.5f, 2, 1.2f},
  };
  constexpr std::size_t frames = 1500;
  for (const auto& c : cases) {
    std::vector<float> in(frames * c.inStride);
    std::uint32_t x = 99;
    for (float& v : in) {
      // A fixed seed and unsigned wraparound give the same noise on each run. Dropping 8 bits
      // leaves 24, which a float holds exactly, so the samples span -1 up to just under 1 before
      // the amplitude is applied.
      x = x * 1664525u + 1013904223u;
      v = (float(x >> 8) / float(1u << 24) * 2 - 1) * c.amplitude;
    }
    // The NaN goes to the left channel of frame 7 and the infinity to the right of frame 300, both
    // inside the second block.
    in[7 * c.inStride] = std::nanf("");
    in[300 * c.inStride + 1] = INFINITY;
    EQProcessor perSample(5), block(5);
    const auto sections = Equalizer::coefficients(c.setting, 48000);
    perSample.update(sections, c.gain);
    block.update(sections, c.gain);
    // Clamped output cannot be -7, so a sample the block call failed to write shows up in the
    // comparison.
    std::vector<float> expected(frames * 2), got(frames * 2, -7.0f);
    for (std::size_t f = 0; f < frames; ++f) {
      expected[2 * f] = perSample.process(in[f * c.inStride], 0);
      expected[2 * f + 1] = perSample.process(in[f * c.inStride + 1], 1);
    }
    for (std::size_t at : {std::size_t(0), std::size_t(1), std::size_t(512), std::size_t(1024)}) {
      // Cuts the frames into runs of 1, 511, 512 and 476, so state has to pass across uneven block
      // borders.
      const std::size_t end = at == 0 ? 1 : at == 1 ? 512 : at == 512 ? 1024 : frames;
      block.processStereo(in.data() + at * c.inStride, c.inStride, got.data() + 2 * at, 2, end - at);
    }
    // Comparing bytes is stricter than comparing floats: 0 and -0 would differ here.
    EXPECT_EQ(std::memcmp(expected.data(), got.data(), expected.size() * sizeof(float)), 0) << c.name;
    // Both paths leave the same state: the next sample agrees too.
    EXPECT_EQ(perSample.process(0.1f, 1), block.process(0.1f, 1)) << c.name;
  }
}

}  // namespace
}  // namespace zazur
