// Encoding throughput: ten seconds of a speech-like signal at each internal
// rate and complexity, 24 kbit/s, one frame per packet. x_realtime is seconds
// of audio per second of encoding (CPU time, one thread).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include "encoder/silk_encoder.h"

namespace {

constexpr int32_t kSeconds = 10;

// Vowel-like stretches (a gliding pulse train through three resonators)
// alternating with noise bursts and short pauses; deterministic.
std::vector<int16_t> SpeechLike(int32_t rateHz) {
  const size_t n = static_cast<size_t>(rateHz) * kSeconds;
  std::vector<double> sig(n);
  std::mt19937 rng(11);
  std::normal_distribution<double> noise(0.0, 1.0);
  const double formants[3] = {600.0, 1400.0, 2600.0};
  double y1[3] = {}, y2[3] = {};
  double phase = 0.0;
  for (size_t i = 0; i < n; ++i) {
    const double t = static_cast<double>(i) / rateHz;
    const int segment = static_cast<int>(t / 0.25) % 4;  // voiced, voiced, noise, pause
    const double f0 = 110.0 + 40.0 * std::sin(2 * M_PI * 0.7 * t);
    double src = 0.0;
    if (segment < 2) {
      phase += f0 / rateHz;
      if (phase >= 1.0) {
        phase -= 1.0;
        src = 1.0;
      }
    } else if (segment == 2) {
      src = 0.05 * noise(rng);
    }
    double v = src;
    for (int k = 0; k < 3; ++k) {
      const double f = formants[k] * (1.0 + 0.1 * std::sin(2 * M_PI * (0.3 + 0.2 * k) * t));
      const double r = std::exp(-M_PI * 80.0 / rateHz);
      const double c = 2 * r * std::cos(2 * M_PI * f / rateHz);
      const double y = v + c * y1[k] - r * r * y2[k];
      y2[k] = y1[k];
      y1[k] = y;
      v = y * (1 - r);
    }
    sig[i] = v;
  }
  // Peaks at about -4 dBFS.
  double peak = 1e-9;
  for (double v : sig) peak = std::max(peak, std::fabs(v));
  std::vector<int16_t> out(n);
  for (size_t i = 0; i < n; ++i) out[i] = static_cast<int16_t>(std::lround(20000.0 * sig[i] / peak));
  return out;
}

void BM_Encode(benchmark::State& state) {
  const auto rateKhz = static_cast<int32_t>(state.range(0));
  SilkEncoderSettings s;
  s.rateKhz = rateKhz;
  s.bitRate = 24000;
  s.complexity = static_cast<int32_t>(state.range(1));
  const std::vector<int16_t> pcm = SpeechLike(1000 * rateKhz);
  auto st = std::make_unique<SilkEncoderState>();
  const int32_t N = 20 * rateKhz;
  uint8_t packet[kSilkEncMaxPacketBytes];
  int64_t bytes = 0;
  for (auto _ : state) {
    SilkEncoderReset(st.get(), &s);
    bytes = 0;
    for (size_t done = 0; done + static_cast<size_t>(N) <= pcm.size(); done += static_cast<size_t>(N)) {
      bytes += SilkEncodePacket(st.get(), pcm.data() + done, N, packet, sizeof packet);
    }
    benchmark::DoNotOptimize(packet);
  }
  state.counters["x_realtime"] =
      benchmark::Counter(kSeconds * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["kbit_s"] = static_cast<double>(bytes) * 8.0 / kSeconds / 1000.0;
}

}  // namespace

BENCHMARK(BM_Encode)
    ->ArgNames({"kHz", "complexity"})
    ->ArgsProduct({{8, 12, 16, 24}, {0, 1, 2}})
    ->Unit(benchmark::kMillisecond);
