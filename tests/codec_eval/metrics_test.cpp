// The quality measures behave as measures: identical signals score best,
// more noise scores monotonically worse on every measure, delays (also
// fractional ones and ones at another sample rate) are found and removed,
// and the level check and the comparison rate do what they say.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <vector>

#include "export/resample.h"
#include "tools/codec_eval/metrics.h"

namespace {

using tavimo_eval::Compare;
using tavimo_eval::CompareOptions;
using tavimo_eval::Scores;

constexpr double kPi = 3.14159265358979323846;

// A fixed pseudo-random sequence (uniform in [-1, 1)).
struct Lcg {
  uint32_t state;
  double Next() {
    state = state * 1664525u + 1013904223u;
    return static_cast<double>(state >> 8) / (1 << 23) - 1.0;
  }
};

// Speech-like test signal at `rate`: voiced "syllables" (harmonics of a
// gliding 100-220 Hz pitch with a formant-like spectral tilt), noisy
// "fricatives" and short pauses, 3 s long.
std::vector<float> SpeechLike(int rate) {
  const size_t n = static_cast<size_t>(3 * rate);
  std::vector<float> x(n);
  Lcg noise{12345};
  double phase = 0;
  for (size_t i = 0; i < n; ++i) {
    const double t = static_cast<double>(i) / rate;
    const double syllable = std::fmod(t, 0.3) / 0.3;  // 300 ms units
    const int unit = static_cast<int>(t / 0.3);
    const double f0 = 160 + 60 * std::sin(2 * kPi * 0.7 * t);
    phase += 2 * kPi * f0 / rate;
    double v = 0;
    if (unit % 4 == 3) {
      v = syllable < 0.5 ? 0.05 * noise.Next() : 0.0;  // fricative, then a pause
    } else {
      const double env = std::sin(kPi * syllable);
      for (int h = 1; h * f0 < rate / 2.0 && h <= 40; ++h) {
        const double formant = 1.0 / (1.0 + std::pow((h * f0 - 500.0 - 200.0 * (unit % 3)) / 400.0, 2)) + 0.05;
        v += env * 0.08 * formant * std::sin(h * phase) / std::sqrt(h);
      }
    }
    x[i] = static_cast<float>(v);
  }
  return x;
}

std::vector<float> WithNoise(const std::vector<float>& x, double snrDb, uint32_t seed) {
  double e = 0;
  for (float v : x) e += static_cast<double>(v) * v;
  const double noiseRms = std::sqrt(e / x.size() / std::pow(10.0, snrDb / 10.0));
  Lcg noise{seed};
  std::vector<float> y(x.size());
  // Uniform noise in [-1, 1) has an RMS of 1/sqrt(3).
  for (size_t i = 0; i < x.size(); ++i) y[i] = static_cast<float>(x[i] + noiseRms * std::sqrt(3.0) * noise.Next());
  return y;
}

Scores Score(const std::vector<float>& ref, const std::vector<float>& deg, int rate = 16000, int compareRate = 16000) {
  CompareOptions options;
  options.rateHz = compareRate;
  return Compare(ref, rate, deg, rate, options);
}

TEST(CodecEval, IdenticalSignalsScoreBest) {
  const std::vector<float> x = SpeechLike(16000);
  const Scores s = Score(x, x);
  EXPECT_EQ(s.delayMs, 0.0);
  EXPECT_NEAR(s.correlation, 1.0, 1e-9);
  EXPECT_NEAR(s.levelDb, 0.0, 1e-9);
  EXPECT_NEAR(s.seconds, 3.0, 1e-9);
  EXPECT_EQ(s.segSnr, 35.0);
  EXPECT_NEAR(s.lsd, 0.0, 1e-9);
  EXPECT_NEAR(s.mcd, 0.0, 1e-9);
  EXPECT_NEAR(s.stoi, 1.0, 1e-6);
}

TEST(CodecEval, MoreNoiseScoresWorseOnEveryMeasure) {
  const std::vector<float> x = SpeechLike(16000);
  const Scores clean = Score(x, x);
  Scores previous = clean;
  for (const double snr : {30.0, 20.0, 10.0, 0.0, -10.0}) {
    SCOPED_TRACE(snr);
    const Scores s = Score(x, WithNoise(x, snr, 99));
    EXPECT_NEAR(s.delayMs, 0.0, 0.02 / 16);
    EXPECT_LT(s.segSnr, previous.segSnr);
    EXPECT_GT(s.lsd, previous.lsd);
    EXPECT_GT(s.mcd, previous.mcd);
    EXPECT_LT(s.stoi, previous.stoi);
    previous = s;
  }
  // The ends of the scale: white noise at -10 dB SNR leaves little.
  EXPECT_LT(previous.stoi, 0.7);
  EXPECT_LT(previous.segSnr, -5.0);
}

TEST(CodecEval, DelaysAreFoundAndRemoved) {
  const std::vector<float> x = SpeechLike(16000);
  // Delays at 16 kHz; positive: the copy lags.
  for (const double d : {123.0, -57.0, 40.37, 0.5}) {
    SCOPED_TRACE(d);
    // The delayed copy keeps its full length: it loses samples at one end.
    const Scores s = Score(x, tavimo_eval::Shift(x, -d));
    EXPECT_NEAR(s.delayMs, d / 16.0, 0.01 / 16.0);
    EXPECT_GT(s.segSnr, 30.0);
    EXPECT_LT(s.lsd, 0.5);
    EXPECT_GT(s.stoi, 0.999);
  }
}

TEST(CodecEval, ADelayedCopyAtAnotherRateAligns) {
  // What a codec does: output at 24 kHz with a delay of 7 samples there
  // (4.67 samples at the 16 kHz comparison rate).
  const std::vector<float> x = SpeechLike(16000);
  const std::vector<float> up = ResampleMono(x.data(), x.size(), 16000, 24000);
  std::vector<float> delayed(7, 0.0f);
  delayed.insert(delayed.end(), up.begin(), up.end());
  const Scores s = Compare(x, 16000, delayed, 24000, CompareOptions{});
  EXPECT_NEAR(s.delayMs, 7.0 / 24.0, 0.01 / 16.0);
  EXPECT_NEAR(s.levelDb, 0.0, 0.05);
  EXPECT_GT(s.segSnr, 30.0);
  EXPECT_GT(s.stoi, 0.999);
}

TEST(CodecEval, LevelIsReportedAndCanBeMatched) {
  const std::vector<float> x = SpeechLike(16000);
  std::vector<float> half(x);
  for (float& v : half) v *= 0.5f;
  const Scores s = Score(x, half);
  EXPECT_NEAR(s.levelDb, -6.02, 0.01);
  EXPECT_LT(s.segSnr, 10.0);  // a level error is an error for the SNR
  EXPECT_NEAR(s.stoi, 1.0, 1e-6);  // but not for intelligibility
  CompareOptions matched;
  matched.matchLevel = true;
  const Scores m = Compare(x, 16000, half, 16000, matched);
  EXPECT_EQ(m.segSnr, 35.0);
  EXPECT_NEAR(m.lsd, 0.0, 1e-6);
}

TEST(CodecEval, TheComparisonRateBandLimitsBothSignals) {
  // A narrowband copy: flawless within 4 kHz, missing everything above.
  const std::vector<float> x = SpeechLike(16000);
  const std::vector<float> nb8 = ResampleMono(x.data(), x.size(), 16000, 8000);
  const std::vector<float> nb = ResampleMono(nb8.data(), nb8.size(), 8000, 16000);
  const Scores wide = Score(x, nb, 16000, 16000);
  const Scores narrow = Score(x, nb, 16000, 8000);
  EXPECT_EQ(narrow.rateHz, 8000);
  EXPECT_GT(narrow.segSnr, 30.0);
  // Only the resampler's transition band near 4 kHz differs.
  EXPECT_LT(narrow.lsd, 2.5);
  EXPECT_LT(wide.segSnr, narrow.segSnr);
  EXPECT_GT(wide.lsd, narrow.lsd + 5.0);  // the empty upper band counts at 16 kHz
  EXPECT_GT(wide.mcd, narrow.mcd);
}

TEST(CodecEval, TooShortOrSilentInputsAreRefused) {
  const std::vector<float> x = SpeechLike(16000);
  const std::vector<float> shortX(x.begin(), x.begin() + 4000);  // 250 ms
  EXPECT_THROW(Score(shortX, shortX), std::runtime_error);
  // STOI needs 30 frames (384 ms) of speech.
  const std::vector<float> x300ms(x.begin(), x.begin() + 4800);
  EXPECT_TRUE(std::isnan(tavimo_eval::Stoi(x300ms, x300ms, 16000)));
  const std::vector<float> silence(x.size(), 0.0f);
  EXPECT_THROW(Score(silence, x), std::runtime_error);
}

}  // namespace
