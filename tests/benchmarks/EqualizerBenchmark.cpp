// The equalizer's cascade on 48 kHz stereo float audio, on one core: how many
// times faster than real time one chain renders (goal: 500× or more).

#include "Zazur/audio/ProcessEQPipeline.h"
#include "core/eq/EQProcessor.h"
#include "core/eq/Equalizer.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <numbers>

using namespace zazur;

namespace {

constexpr int kRate = 48000;

std::vector<float> stereoNoise(int frames) {
  std::vector<float> out(std::size_t(frames) * 2);
  std::uint32_t x = 12345;
  for (float& s : out) {
    x = x * 1664525u + 1013904223u;
    s = float(x >> 8) / float(1u << 24) * 0.5f - 0.25f;
  }
  return out;
}

// One render cycle of `frames` interleaved stereo frames, as the device
// calls it; the counter is the real-time factor.
void renderCycles(benchmark::State& state) {
  const int frames = int(state.range(0));
  EQIOState io;
  const AppEQ eq({6, -3, 4, -2, 5}, 0.9f);
  io.setPending({Equalizer::coefficients(eq, kRate), eq.preampGain() * eq.volume});
  std::vector<float> in = stereoNoise(frames), out(in.size());
  platform::AudioBuffer inBuffer{2, std::uint32_t(in.size() * 4), in.data()};
  platform::AudioBuffer outBuffer{2, std::uint32_t(out.size() * 4), out.data()};
  const auto start = std::chrono::steady_clock::now();
  std::int64_t rendered = 0;
  for (auto _ : state) {
    io.render(std::span<const platform::AudioBuffer>(&inBuffer, 1), std::span<platform::AudioBuffer>(&outBuffer, 1));
    benchmark::DoNotOptimize(out.data());
    rendered += frames;
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  state.counters["xRealTime"] = (double(rendered) / kRate) / seconds;
}
BENCHMARK(renderCycles)->Arg(512)->Arg(4800);

// The cascade alone, sample by sample (the per-sample path) and as one
// stereo block call, side by side on the same audio.
void cascade(benchmark::State& state, bool block) {
  const int frames = int(state.range(0));
  EQProcessor processor(int(Equalizer::bands.size()));
  const AppEQ eq({6, -3, 4, -2, 5}, 0.9f);
  processor.update(Equalizer::coefficients(eq, kRate), eq.preampGain() * eq.volume);
  std::vector<float> in = stereoNoise(frames), out(in.size());
  const auto start = std::chrono::steady_clock::now();
  std::int64_t rendered = 0;
  for (auto _ : state) {
    if (block) {
      processor.processStereo(in.data(), 2, out.data(), 2, std::size_t(frames));
    } else {
      for (std::size_t f = 0; f < std::size_t(frames); ++f) {
        out[2 * f] = processor.process(in[2 * f], 0);
        out[2 * f + 1] = processor.process(in[2 * f + 1], 1);
      }
    }
    benchmark::DoNotOptimize(out.data());
    rendered += frames;
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  state.counters["xRealTime"] = (double(rendered) / kRate) / seconds;
}
void cascadePerSample(benchmark::State& state) { cascade(state, false); }
void cascadeBlock(benchmark::State& state) { cascade(state, true); }
BENCHMARK(cascadePerSample)->Arg(512)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(cascadeBlock)->Arg(512)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace
