/*
 * Aligns the decoded signal with the reference at the delay of highest normalised correlation,
 * then measures the aligned sample pairs. A plain SNR covers all of them. Over whole 20 ms frames
 * it also takes a per-frame SNR and a log-spectral distance from Hann-windowed FFTs. Only frames
 * above 1e-4 of the loudest frame's energy enter those two means.
 */
#include "tools/streamwriter/speech_metrics.h"

#include <algorithm>
#include <cmath>
#include <complex>

namespace {

constexpr double kPi = 3.14159265358979323846;

// In-place radix-2 transform: a bit-reversal permutation, then butterflies of doubling length. The
// size must be a power of two, and CompareSpeech zero-pads each frame to one.
void Fft(std::vector<std::complex<double>>& a) {
  const size_t n = a.size();
  for (size_t i = 1, j = 0; i < n; ++i) {
    size_t bit = n >> 1;
    for (; j & bit; bit >>= 1) j ^= bit;
    j ^= bit;
    if (i < j) std::swap(a[i], a[j]);
  }
  for (size_t len = 2; len <= n; len <<= 1) {
    const std::complex<double> w(std::cos(-2 * kPi / len), std::sin(-2 * kPi / len));
    for (size_t i = 0; i < n; i += len) {
      std::complex<double> wn(1.0);
      for (size_t k = 0; k < len / 2; ++k) {
        const std::complex<double> u = a[i + k], v = a[i + k + len / 2] * wn;
        a[i + k] = u + v;
        a[i + k + len / 2] = u - v;
        wn *= w;
      }
    }
  }
}

}  // namespace

SpeechComparison CompareSpeech(const std::vector<int16_t>& ref, const std::vector<int16_t>& dec,
                               int32_t rateHz, int32_t maxDelay) {
  SpeechComparison c{};
  const int64_t n = static_cast<int64_t>(std::min(ref.size(), dec.size()));
  // With either signal empty, every field stays zero.
  if (n == 0) return c;
  // Delay: the best normalised correlation.
  double best = -2.0;
  for (int32_t d = -maxDelay; d <= maxDelay; ++d) {
    double xy = 0, xx = 0, yy = 0;
    for (int64_t i = 0; i < n; ++i) {
      const int64_t j = i + d;
      if (j < 0 || j >= static_cast<int64_t>(dec.size())) continue;
      xy += static_cast<double>(ref[i]) * dec[j];
      xx += static_cast<double>(ref[i]) * ref[i];
      yy += static_cast<double>(dec[j]) * dec[j];
    }
    // The 1e-9 keeps a silent overlap from dividing by zero. Since best starts at -2, the first
    // delay always sets c.delay. Ties keep the earlier, more negative delay.
    const double r = xy / std::sqrt(xx * yy + 1e-9);
    if (r > best) {
      best = r;
      c.delay = d;
    }
  }
  c.correlation = best;

  // Aligned pairs.
  std::vector<double> x, y;
  for (int64_t i = 0; i < n; ++i) {
    const int64_t j = i + c.delay;
    if (j < 0 || j >= static_cast<int64_t>(dec.size())) continue;
    x.push_back(ref[i]);
    y.push_back(dec[j]);
  }
  double sig = 0, err = 0;
  for (size_t i = 0; i < x.size(); ++i) {
    sig += x[i] * x[i];
    err += (x[i] - y[i]) * (x[i] - y[i]);
  }
  c.snrDb = 10 * std::log10((sig + 1e-9) / (err + 1e-9));

  // At 24000 Hz a frame is 480 samples and fftSize becomes 512, the tail zero-padded. Aligned
  // samples past the last whole frame count only toward snrDb.
  const size_t frame = static_cast<size_t>(rateHz / 50);
  const size_t frames = x.size() / frame;
  std::vector<double> energy(frames);
  double loudest = 0;
  for (size_t f = 0; f < frames; ++f) {
    double e = 0;
    for (size_t i = 0; i < frame; ++i) e += x[f * frame + i] * x[f * frame + i];
    energy[f] = e;
    loudest = std::max(loudest, e);
  }
  size_t fftSize = 1;
  while (fftSize < frame) fftSize <<= 1;
  double snrSum = 0, lsdSum = 0;
  size_t counted = 0;
  for (size_t f = 0; f < frames; ++f) {
    // The 1e-4 energy ratio is the 40 dB window. If no frame qualifies, counted stays 0 and
    // segSnrDb and lsdDb stay zero.
    if (energy[f] <= loudest * 1e-4 || energy[f] <= 0) continue;
    double e = 0;
    for (size_t i = 0; i < frame; ++i) {
      const double d = x[f * frame + i] - y[f * frame + i];
      e += d * d;
    }
    snrSum += std::clamp(10 * std::log10(energy[f] / (e + 1e-9)), -10.0, 35.0);
    std::vector<std::complex<double>> X(fftSize), Y(fftSize);
    for (size_t i = 0; i < frame; ++i) {
      const double w = 0.5 - 0.5 * std::cos(2 * kPi * (i + 0.5) / frame);
      X[i] = x[f * frame + i] * w;
      Y[i] = y[f * frame + i] * w;
    }
    Fft(X);
    Fft(Y);
    double d2 = 0;
    for (size_t k = 1; k <= fftSize / 2; ++k) {
      // Adding 1 to each bin's power keeps the log finite for empty bins. The DC bin is left out
      // and bins 1..fftSize/2 are used.
      const double px = std::norm(X[k]) + 1.0, py = std::norm(Y[k]) + 1.0;
      const double l = 10 * std::log10(px / py);
      d2 += l * l;
    }
    lsdSum += std::sqrt(d2 / (fftSize / 2));
    ++counted;
  }
  if (counted > 0) {
    c.segSnrDb = snrSum / counted;
    c.lsdDb = lsdSum / counted;
  }
  return c;
}
