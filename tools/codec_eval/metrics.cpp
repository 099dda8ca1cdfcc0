/*
 * Computes objective quality measures of a degraded signal against its reference. EstimateDelay
 * finds the lag from the FFT cross-correlation and refines it to a fraction of a sample. Shift
 * applies that delay with a phase ramp. Compare resamples both signals to one rate and aligns
 * them, then trims them to their overlap and optionally matches the level. It then scores
 * segmental SNR, both spectral distances in a single MeanOverSpectra pass, and STOI. Only frames
 * that SpeechFrames marks as speech in the reference are scored. RealFft and InverseRealFft own
 * their FFTW buffers and plan for their whole lifetime.
 */
#include "tools/codec_eval/metrics.h"

#include <fftw3.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <limits>
#include <numeric>
#include <stdexcept>

#include "export/resample.h"

namespace tavimo_eval {
namespace {

constexpr double kPi = 3.14159265358979323846;
// Added inside logarithms and to denominators, so that all-zero frames give a finite, very low
// value instead of -inf or a division by zero.
constexpr double kEps = std::numeric_limits<double>::epsilon();
using Complex = std::complex<double>;

// Smallest power of two not below n: 0 and 1 give 1, 512 gives 512, and 768 (32 ms at 24 kHz)
// gives 1024.
size_t NextPow2(size_t n) {
  size_t p = 1;
  while (p < n) p <<= 1;
  return p;
}

// A real-to-complex FFT of one size with its buffers; the plan is made
// without measuring, so results do not depend on timing.
struct RealFft {
  explicit RealFft(size_t size) : n(size) {
    in = fftw_alloc_real(n);
    // A real input of n samples has n / 2 + 1 independent complex bins; the rest are their
    // conjugates.
    out = fftw_alloc_complex(n / 2 + 1);
    plan = fftw_plan_dft_r2c_1d(static_cast<int>(n), in, out, FFTW_ESTIMATE);
  }
  ~RealFft() {
    fftw_destroy_plan(plan);
    fftw_free(in);
    fftw_free(out);
  }
  // Copying is deleted because a copy would hold the same plan and buffers and free them a second
  // time.
  RealFft(const RealFft&) = delete;
  RealFft& operator=(const RealFft&) = delete;
  void Run() { fftw_execute(plan); }
  // Bins are unnormalised: a constant input of value 1 gives n in bin 0.
  Complex Bin(size_t k) const { return {out[k][0], out[k][1]}; }
  // Squared magnitude of bin k, with the same unnormalised scale as Bin.
  double Power(size_t k) const { return out[k][0] * out[k][0] + out[k][1] * out[k][1]; }

  size_t n;
  double* in;
  fftw_complex* out;
  fftw_plan plan;
};

// The inverse: complex half spectrum to n real samples (unscaled).
struct InverseRealFft {
  explicit InverseRealFft(size_t size) : n(size) {
    in = fftw_alloc_complex(n / 2 + 1);
    out = fftw_alloc_real(n);
    // A c2r execute may overwrite `in`, so `in` has to be filled again before every Run.
    plan = fftw_plan_dft_c2r_1d(static_cast<int>(n), in, out, FFTW_ESTIMATE);
  }
  ~InverseRealFft() {
    fftw_destroy_plan(plan);
    fftw_free(in);
    fftw_free(out);
  }
  InverseRealFft(const InverseRealFft&) = delete;
  InverseRealFft& operator=(const InverseRealFft&) = delete;
  // The result is n times the true inverse, so callers divide each output sample by n.
  void Run() { fftw_execute(plan); }

  size_t n;
  fftw_complex* in;
  double* out;
  fftw_plan plan;
};

// Accumulates in double so long float signals do not lose precision.
double Energy(const float* x, size_t n) {
  double e = 0;
  for (size_t i = 0; i < n; ++i) e += static_cast<double>(x[i]) * x[i];
  return e;
}

// Frames of `len` samples every `hop` samples that fit wholly in n samples.
size_t FrameCount(size_t n, size_t len, size_t hop) { return n < len ? 0 : (n - len) / hop + 1; }

// Which frames of the reference hold speech: energy (optionally windowed)
// within kSpeechRangeDb of the loudest frame.
std::vector<bool> SpeechFrames(const std::vector<float>& ref, size_t len, size_t hop,
                               const std::vector<double>* window) {
  // For example, 16000 samples with len 512 and hop 256 give (16000 - 512) / 256 + 1 = 61 frames;
  // a signal shorter than len gives none.
  const size_t count = FrameCount(ref.size(), len, hop);
  std::vector<double> db(count);
  double loudest = -std::numeric_limits<double>::infinity();
  for (size_t m = 0; m < count; ++m) {
    double e = 0;
    for (size_t i = 0; i < len; ++i) {
      const double v = ref[m * hop + i] * (window ? (*window)[i] : 1.0);
      e += v * v;
    }
    // Power sum in dB. A silent frame gives about -156 dB because of kEps, rather than -inf.
    db[m] = 10 * std::log10(e + kEps);
    loudest = std::max(loudest, db[m]);
  }
  std::vector<bool> speech(count);
  // The comparison is strict, so a frame exactly kSpeechRangeDb down is dropped. The loudest frame
  // always counts, and if every frame is silent they are all equal to it, so all count.
  for (size_t m = 0; m < count; ++m) speech[m] = db[m] > loudest - kSpeechRangeDb;
  return speech;
}

std::vector<double> PeriodicHann(size_t n) {
  std::vector<double> w(n);
  // Periodic form: dividing by n rather than n - 1 gives w[0] = 0 and w[n/2] = 1, with no zero at
  // the last sample.
  for (size_t i = 0; i < n; ++i) w[i] = 0.5 - 0.5 * std::cos(2 * kPi * static_cast<double>(i) / n);
  return w;
}

void CheckSameLength(const std::vector<float>& ref, const std::vector<float>& deg) {
  // Raises invalid_argument, unlike the runtime_error used for signals that cannot be scored.
  if (ref.size() != deg.size()) throw std::invalid_argument("signals of different lengths");
}

// Runs each `score(refPower, degPower)` on the power spectra of every
// speech frame (32 ms Hann frames, 50 % overlap, FFT of the next power of
// two) and returns the mean of each, in the order given.
template <typename... Score>
std::array<double, sizeof...(Score)> MeanOverSpectra(const std::vector<float>& ref, const std::vector<float>& deg,
                                                     int rateHz, const Score&... score) {
  CheckSameLength(ref, deg);
  // At 16 kHz this gives 512 samples, a hop of 256 and a 512-point FFT. At 24 kHz it gives 768
  // samples, zero-padded to 1024.
  const size_t len = static_cast<size_t>(std::lround(0.032 * rateHz));
  const size_t hop = len / 2;
  const std::vector<double> window = PeriodicHann(len);
  // For the periodic Hann window this sum is len / 2.
  const double windowSum = std::accumulate(window.begin(), window.end(), 0.0);
  const std::vector<bool> speech = SpeechFrames(ref, len, hop, &window);
  RealFft fft(NextPow2(len));
  const size_t bins = fft.n / 2 + 1;
  std::vector<double> pr(bins), pd(bins);
  // Power of each bin relative to the peak bin of a full-scale sine.
  const double norm = 4.0 / (windowSum * windowSum);
  std::array<double, sizeof...(Score)> sum{};
  size_t frames = 0;
  for (size_t m = 0; m < speech.size(); ++m) {
    if (!speech[m]) continue;
    // Pass 0 fills pr from ref and pass 1 fills pd from deg, both using the same transform object.
    for (int pass = 0; pass < 2; ++pass) {
      const std::vector<float>& x = pass == 0 ? ref : deg;
      // The samples past len must be zero so that the FFT sees a zero-padded frame.
      std::fill(fft.in, fft.in + fft.n, 0.0);
      for (size_t i = 0; i < len; ++i) fft.in[i] = x[m * hop + i] * window[i];
      fft.Run();
      std::vector<double>& p = pass == 0 ? pr : pd;
      for (size_t k = 0; k < bins; ++k) p[k] = fft.Power(k) * norm;
    }
    // Both spectra are floored kSpectrumRangeDb below the reference
    // frame's strongest bin (and at -120 dB full scale).
    const double floor =
        std::max(*std::max_element(pr.begin(), pr.end()) * std::pow(10.0, -kSpectrumRangeDb / 10), 1e-12);
    // For example, a reference peak of 1.0 gives a floor of 1e-6. Both spectra share that floor,
    // so every bin is positive and each log ratio is bounded.
    for (size_t k = 0; k < bins; ++k) {
      pr[k] = std::max(pr[k], floor);
      pd[k] = std::max(pd[k], floor);
    }
    // The comma fold runs the scores left to right, and i steps through sum so that each result
    // lands in the slot matching its argument position.
    size_t i = 0;
    ((sum[i++] += score(pr, pd)), ...);
    ++frames;
  }
  // Whenever there is at least one frame the loudest one is speech, so this throws only when the
  // signal is shorter than one 32 ms frame.
  if (frames == 0) throw std::runtime_error("no speech frame to score");
  for (double& v : sum) v /= static_cast<double>(frames);
  return sum;
}

// Triangular mel filters over `bins` FFT bins (0 .. rate/2).
std::vector<std::vector<double>> MelFilters(size_t bins, int rateHz, int bands) {
  // HTK-style mel scale: 1000 Hz maps to about 1000 mel.
  const auto mel = [](double f) { return 2595.0 * std::log10(1.0 + f / 700.0); };
  const auto hz = [](double m) { return 700.0 * (std::pow(10.0, m / 2595.0) - 1.0); };
  const double top = mel(rateHz / 2.0);
  std::vector<double> edges(bands + 2);
  // The bands + 2 edges are evenly spaced in mel; edges[0] is 0 Hz and the last edge is rate / 2.
  for (int i = 0; i < bands + 2; ++i) edges[i] = hz(top * i / (bands + 1));
  std::vector<std::vector<double>> filters(bands, std::vector<double>(bins, 0.0));
  for (int b = 0; b < bands; ++b) {
    for (size_t k = 0; k < bins; ++k) {
      // Bin bins - 1 maps to rate / 2; with 257 bins at 16 kHz, bins are 31.25 Hz apart.
      const double f = static_cast<double>(k) * rateHz / (2.0 * (bins - 1));
      // The bounds are strict, so each triangle is zero at its outer edges and reaches 1 at
      // edges[b + 1].
      if (f > edges[b] && f < edges[b + 2]) {
        filters[b][k] = f <= edges[b + 1] ? (f - edges[b]) / (edges[b + 1] - edges[b])
                                          : (edges[b + 2] - f) / (edges[b + 2] - edges[b + 1]);
      }
    }
  }
  return filters;
}

}  // namespace

Alignment EstimateDelay(const std::vector<float>& ref, const std::vector<float>& deg, size_t maxLag) {
  if (ref.empty() || deg.empty()) throw std::runtime_error("cannot align an empty signal");
  // Padding to at least the sum of both lengths keeps the circular correlation from wrapping onto
  // real lags; two 16000-sample signals use n = 32768.
  const size_t n = NextPow2(ref.size() + deg.size());
  RealFft a(n), b(n);
  std::fill(a.in, a.in + n, 0.0);
  std::fill(b.in, b.in + n, 0.0);
  std::copy(ref.begin(), ref.end(), a.in);
  std::copy(deg.begin(), deg.end(), b.in);
  a.Run();
  b.Run();
  const size_t bins = n / 2 + 1;
  std::vector<Complex> cross(bins);
  // Conjugating the reference spectrum gives corr[l] = sum ref[i] deg[i + l], so a positive lag
  // means deg is late.
  for (size_t k = 0; k < bins; ++k) cross[k] = std::conj(a.Bin(k)) * b.Bin(k);
  InverseRealFft inv(n);
  for (size_t k = 0; k < bins; ++k) {
    inv.in[k][0] = cross[k].real();
    inv.in[k][1] = cross[k].imag();
  }
  inv.Run();
  // corr[l] = sum ref[i] deg[i + l]; negative lags wrap to the end.
  const long lo = -static_cast<long>(std::min(maxLag, ref.size() - 1));
  const long hi = static_cast<long>(std::min(maxLag, deg.size() - 1));
  // Comparing with a strict > keeps the most negative lag among equal peaks.
  long best = 0;
  double bestValue = -std::numeric_limits<double>::infinity();
  for (long l = lo; l <= hi; ++l) {
    // Lag -l sits at index n - l, and dividing by n undoes the unscaled inverse.
    const double v = inv.out[l >= 0 ? static_cast<size_t>(l) : n - static_cast<size_t>(-l)] / static_cast<double>(n);
    if (v > bestValue) {
      bestValue = v;
      best = l;
    }
  }
  // The band-limited correlation between samples: (1/n) sum over the full
  // spectrum of cross[k] e^{j 2 pi k tau / n}.
  const auto corrAt = [&](double tau) {
    // `w` holds step^k, built by repeated multiplication instead of a fresh polar call for each
    // bin.
    const Complex step = std::polar(1.0, 2 * kPi * tau / static_cast<double>(n));
    Complex w = step;
    // Bin 0 is counted once and bins 1 .. n/2 - 1 twice, once for each conjugate pair. The Nyquist
    // bin takes only its real part. At an integer tau this equals inv.out.
    double sum = cross[0].real();
    for (size_t k = 1; k + 1 < bins; ++k) {
      sum += 2 * (cross[k] * w).real();
      w *= step;
    }
    sum += (cross[bins - 1] * std::polar(1.0, kPi * tau)).real();
    return sum / static_cast<double>(n);
  };
  // Coarse to fine: steps of 0.1 sample within half a sample of the peak,
  // then steps of 0.01 around the best of those (the correlation is smooth
  // near its peak).
  double bestTau = static_cast<double>(best);
  double bestCorr = bestValue;
  // The first pass tries centre ± 0.1 .. 0.5. The second tries ± 0.01 .. 0.05 around the winner.
  // Each pass evaluates ten points and moves only on a strict improvement.
  for (const double step : {0.1, 0.01}) {
    const double centre = bestTau;
    for (int i = -5; i <= 5; ++i) {
      if (i == 0) continue;
      const double tau = centre + i * step;
      const double v = corrAt(tau);
      if (v > bestCorr) {
        bestCorr = v;
        bestTau = tau;
      }
    }
  }
  // Dividing by the root of both energies makes identical signals at zero delay give 1. If either
  // signal is silent the correlation is reported as 0.
  const double norm = std::sqrt(Energy(ref.data(), ref.size()) * Energy(deg.data(), deg.size()));
  return {bestTau, norm > 0 ? bestCorr / norm : 0.0};
}

std::vector<float> Shift(const std::vector<float>& x, double delay) {
  if (x.empty()) return {};
  // Leaves room so that content wrapped by the circular shift falls into zeros. For example, 16000
  // samples with delay 3.4 need 16000 + 8 + 64 = 16072, which rounds up to 16384.
  const size_t n = NextPow2(x.size() + 2 * static_cast<size_t>(std::ceil(std::abs(delay))) + 64);
  RealFft fft(n);
  std::fill(fft.in, fft.in + n, 0.0);
  std::copy(x.begin(), x.end(), fft.in);
  fft.Run();
  InverseRealFft inv(n);
  const size_t bins = n / 2 + 1;
  for (size_t k = 0; k < bins; ++k) {
    // Multiplying bin k by e^{j 2 pi k delay / n} advances the signal by delay samples, giving
    // y[i] = x[i + delay].
    Complex v = fft.Bin(k) * std::polar(1.0, 2 * kPi * static_cast<double>(k) * delay / static_cast<double>(n));
    // A real output requires a real Nyquist bin, so its imaginary part is dropped.
    if (k == bins - 1) v = Complex(v.real(), 0.0);
    inv.in[k][0] = v.real();
    inv.in[k][1] = v.imag();
  }
  inv.Run();
  std::vector<float> y(x.size());
  // Scales by 1 / n for the unscaled inverse and keeps only the first x.size() samples.
  for (size_t i = 0; i < y.size(); ++i) y[i] = static_cast<float>(inv.out[i] / static_cast<double>(n));
  return y;
}

double SegmentalSnr(const std::vector<float>& ref, const std::vector<float>& deg, int rateHz) {
  CheckSameLength(ref, deg);
  // At 16 kHz frames are 320 samples long. They do not overlap (hop equals len) and are not
  // windowed.
  const size_t len = static_cast<size_t>(std::lround(0.020 * rateHz));
  const std::vector<bool> speech = SpeechFrames(ref, len, len, nullptr);
  double sum = 0;
  size_t frames = 0;
  for (size_t m = 0; m < speech.size(); ++m) {
    if (!speech[m]) continue;
    double signal = 0;
    double noise = 0;
    for (size_t i = m * len; i < (m + 1) * len; ++i) {
      signal += static_cast<double>(ref[i]) * ref[i];
      const double e = static_cast<double>(ref[i]) - deg[i];
      noise += e * e;
    }
    // A frame with zero error scores 35. A silent reference frame with any error gives log10(0) =
    // -inf, which the clamp turns into -10.
    const double snr = noise > 0 ? 10 * std::log10(signal / noise) : 35.0;
    sum += std::clamp(snr, -10.0, 35.0);
    ++frames;
  }
  if (frames == 0) throw std::runtime_error("no speech frame to score");
  return sum / static_cast<double>(frames);
}

namespace {

// Log-spectral distance of one frame's power spectra, in dB.
double FrameLsd(const std::vector<double>& pr, const std::vector<double>& pd) {
  // Both spectra are floored above zero by MeanOverSpectra, so every ratio has a finite log. The
  // RMS includes the DC and Nyquist bins.
  double s = 0;
  for (size_t k = 0; k < pr.size(); ++k) {
    const double d = 10 * std::log10(pr[k] / pd[k]);
    s += d * d;
  }
  return std::sqrt(s / static_cast<double>(pr.size()));
}

// Mel-cepstral distance of one frame's power spectra (13 coefficients of 26
// mel bands, c0 left out), in dB.
class FrameMcd {
 public:
  // The filter bin count has to equal the FFT bins of MeanOverSpectra, so it repeats that
  // derivation: 512 / 2 + 1 = 257 at 16 kHz.
  explicit FrameMcd(int rateHz)
      : m_filters(MelFilters(NextPow2(static_cast<size_t>(std::lround(0.032 * rateHz))) / 2 + 1, rateHz, kBands)),
        m_dct(kCoefficients + 1, std::vector<double>(kBands)) {
    // Orthonormal DCT-II rows 1..13.
    for (int c = 1; c <= kCoefficients; ++c) {
      for (int b = 0; b < kBands; ++b) {
        // The sqrt(2 / N) scaling makes rows 1 and above orthonormal. Row 0 is left zero, so a
        // row's index equals its coefficient number.
        m_dct[c][b] = std::sqrt(2.0 / kBands) * std::cos(kPi * c * (b + 0.5) / kBands);
      }
    }
  }

  double operator()(const std::vector<double>& pr, const std::vector<double>& pd) const {
    const std::vector<double> cr = Cepstrum(pr);
    const std::vector<double> cd = Cepstrum(pd);
    double s = 0;
    for (int i = 1; i <= kCoefficients; ++i) s += (cr[i] - cd[i]) * (cr[i] - cd[i]);
    // 10 / ln 10 ≈ 4.343 turns natural-log units into dB. A single coefficient differing by 0.1
    // gives 4.343 × sqrt(0.02) ≈ 0.61 dB.
    return 10.0 / std::log(10.0) * std::sqrt(2 * s);
  }

 private:
  static constexpr int kBands = 26;
  static constexpr int kCoefficients = 13;

  std::vector<double> Cepstrum(const std::vector<double>& p) const {
    std::vector<double> logMel(kBands);
    for (int b = 0; b < kBands; ++b) {
      double e = 0;
      for (size_t k = 0; k < p.size(); ++k) e += m_filters[b][k] * p[k];
      logMel[b] = std::log(e);
    }
    // Slot 0 stays zero and is never compared, which keeps c0 (the level) out of the distance.
    std::vector<double> c(kCoefficients + 1, 0.0);
    for (int i = 1; i <= kCoefficients; ++i) {
      for (int b = 0; b < kBands; ++b) c[i] += m_dct[i][b] * logMel[b];
    }
    return c;
  }

  std::vector<std::vector<double>> m_filters;
  std::vector<std::vector<double>> m_dct;
};

}  // namespace

double LogSpectralDistance(const std::vector<float>& ref, const std::vector<float>& deg, int rateHz) {
  // FrameLsd is the only score, so its mean is element 0.
  return MeanOverSpectra(ref, deg, rateHz, FrameLsd)[0];
}

double MelCepstralDistance(const std::vector<float>& ref, const std::vector<float>& deg, int rateHz) {
  // The filters and DCT are built once per call and then reused for every frame.
  return MeanOverSpectra(ref, deg, rateHz, FrameMcd(rateHz))[0];
}

double Stoi(const std::vector<float>& refIn, const std::vector<float>& degIn, int rateHz) {
  CheckSameLength(refIn, degIn);
  constexpr int kRate = 10000;
  constexpr size_t kFrame = 256;
  constexpr size_t kHop = kFrame / 2;
  constexpr size_t kFft = 512;
  constexpr int kBands = 15;
  constexpr double kLowestCentreHz = 150.0;
  constexpr size_t kSegment = 30;
  constexpr double kLowerSdrDb = -15.0;
  constexpr double kDynamicRangeDb = 40.0;

  // Every constant below assumes this 10 kHz rate, whatever rateHz is.
  const std::vector<float> ref = ResampleMono(refIn.data(), refIn.size(), rateHz, kRate);
  const std::vector<float> deg = ResampleMono(degIn.data(), degIn.size(), rateHz, kRate);

  // Symmetric Hann window without zero end points.
  std::vector<double> w(kFrame);
  // Dividing by kFrame + 1 and offsetting by one keeps both end samples nonzero.
  for (size_t i = 0; i < kFrame; ++i) w[i] = 0.5 - 0.5 * std::cos(2 * kPi * (i + 1.0) / (kFrame + 1.0));

  // Frames start every hop while a whole frame and one more sample fit.
  const auto frameStarts = [&](size_t n) {
    std::vector<size_t> starts;
    // Testing n > kFrame first keeps the unsigned n - kFrame from wrapping. For example, n = 1000
    // gives starts 0, 128, ..., 640, which is six frames.
    for (size_t s = 0; n > kFrame && s < n - kFrame; s += kHop) starts.push_back(s);
    return starts;
  };

  // Silent frames (40 dB below the loudest reference frame) leave both
  // signals, which are rebuilt by overlap-adding the windowed frames kept.
  const std::vector<size_t> starts = frameStarts(ref.size());
  std::vector<double> energyDb(starts.size());
  double loudest = -std::numeric_limits<double>::infinity();
  for (size_t j = 0; j < starts.size(); ++j) {
    double e = 0;
    for (size_t i = 0; i < kFrame; ++i) e += (ref[starts[j] + i] * w[i]) * (ref[starts[j] + i] * w[i]);
    // 20 log10 of the root energy, the same as 10 log10 of the energy.
    energyDb[j] = 20 * std::log10(std::sqrt(e) + kEps);
    loudest = std::max(loudest, energyDb[j]);
  }
  std::vector<double> x, y;
  size_t kept = 0;
  for (size_t j = 0; j < starts.size(); ++j) {
    // Keeps only frames strictly less than kDynamicRangeDb below the loudest.
    if (energyDb[j] - loudest + kDynamicRangeDb <= 0) continue;
    // Kept frames are placed kHop apart, so the windowed halves of neighbouring frames add
    // together in x and y.
    const size_t at = kept * kHop;
    x.resize(at + kFrame, 0.0);
    y.resize(at + kFrame, 0.0);
    for (size_t i = 0; i < kFrame; ++i) {
      x[at + i] += ref[starts[j] + i] * w[i];
      y[at + i] += deg[starts[j] + i] * w[i];
    }
    ++kept;
  }

  // One-third octave bands: edges at the FFT bins nearest to
  // 150 * 2^((2k -+ 1) / 6) Hz.
  const size_t bins = kFft / 2 + 1;
  std::vector<std::pair<size_t, size_t>> bands(kBands);
  for (int k = 0; k < kBands; ++k) {
    // Band 0 spans about 133.6 to 168.4 Hz, which rounds to bins 7 and 9. Band 14, centred near
    // 3.8 kHz, ends near 4.28 kHz at bin 219.
    const double lo = kLowestCentreHz * std::pow(2.0, (2.0 * k - 1) / 6.0);
    const double hi = kLowestCentreHz * std::pow(2.0, (2.0 * k + 1) / 6.0);
    const auto nearest = [&](double f) {
      // Frequencies are converted to bins at 10000 / 512 ≈ 19.5 Hz per bin and clamped into the
      // spectrum.
      return static_cast<size_t>(std::lround(std::clamp(f * kFft / kRate, 0.0, static_cast<double>(bins - 1))));
    };
    bands[k] = {nearest(lo), nearest(hi)};
  }

  // Band envelopes of every frame of the rebuilt signals.
  const std::vector<size_t> frames = frameStarts(x.size());
  // Too few frames remain for one 30-frame segment.
  if (frames.size() < kSegment) return std::numeric_limits<double>::quiet_NaN();
  RealFft fft(kFft);
  const auto envelopes = [&](const std::vector<double>& s) {
    std::vector<std::vector<double>> env(kBands, std::vector<double>(frames.size()));
    for (size_t m = 0; m < frames.size(); ++m) {
      std::fill(fft.in, fft.in + kFft, 0.0);
      for (size_t i = 0; i < kFrame; ++i) fft.in[i] = s[frames[m] + i] * w[i];
      fft.Run();
      for (int k = 0; k < kBands; ++k) {
        double e = 0;
        // The range is half-open, so the upper edge bin belongs to the next band; band 0 sums bins
        // 7 and 8.
        for (size_t b = bands[k].first; b < bands[k].second; ++b) e += fft.Power(b);
        env[k][m] = std::sqrt(e);
      }
    }
    return env;
  };
  const auto X = envelopes(x);
  const auto Y = envelopes(y);

  // 1 + 10^(15/20) ≈ 6.62: a normalised degraded value may exceed the reference by at most this
  // factor.
  const double clip = 1.0 + std::pow(10.0, -kLowerSdrDb / 20.0);
  double sum = 0;
  size_t count = 0;
  std::vector<double> yn(kSegment);
  // The segments slide one frame at a time, so F frames give F - 29 segments, each scored in all
  // 15 bands.
  for (size_t end = kSegment; end <= frames.size(); ++end) {
    for (int k = 0; k < kBands; ++k) {
      const double* xs = X[k].data() + end - kSegment;
      const double* ys = Y[k].data() + end - kSegment;
      double ex = 0, ey = 0;
      for (size_t i = 0; i < kSegment; ++i) {
        ex += xs[i] * xs[i];
        ey += ys[i] * ys[i];
      }
      // Scales the degraded segment so that its energy matches the reference segment's.
      const double alpha = std::sqrt(ex) / (std::sqrt(ey) + kEps);
      for (size_t i = 0; i < kSegment; ++i) yn[i] = std::min(alpha * ys[i], clip * xs[i]);
      double mx = 0, my = 0;
      for (size_t i = 0; i < kSegment; ++i) {
        mx += xs[i];
        my += yn[i];
      }
      mx /= kSegment;
      my /= kSegment;
      double sxy = 0, sxx = 0, syy = 0;
      for (size_t i = 0; i < kSegment; ++i) {
        sxy += (xs[i] - mx) * (yn[i] - my);
        sxx += (xs[i] - mx) * (xs[i] - mx);
        syy += (yn[i] - my) * (yn[i] - my);
      }
      // Pearson correlation of the two envelopes. kEps keeps constant segments from dividing by
      // zero and makes them score about 0.
      sum += sxy / (std::sqrt(sxx) * std::sqrt(syy) + kEps);
      ++count;
    }
  }
  // count is positive because at least one segment exists.
  return sum / static_cast<double>(count);
}

Scores Compare(const std::vector<float>& refIn, int refRateHz, const std::vector<float>& degIn, int degRateHz,
               const CompareOptions& options) {
  const int rate = options.rateHz;
  const std::vector<float> ref = ResampleMono(refIn.data(), refIn.size(), refRateHz, rate);
  const std::vector<float> deg = ResampleMono(degIn.data(), degIn.size(), degRateHz, rate);
  if (ref.empty() || deg.empty()) throw std::runtime_error("empty signal");
  // Truncates toward zero: 500 ms at 16 kHz gives 8000 samples.
  const auto maxLag = static_cast<size_t>(options.maxDelayMs * rate / 1000.0);
  const Alignment a = EstimateDelay(ref, deg, maxLag);
  const std::vector<float> shifted = Shift(deg, a.delay);
  // ref[i] pairs with shifted[i], which holds real samples while i + delay
  // lies within the degraded signal.
  const double firstD = std::max(0.0, std::ceil(-a.delay));
  // For delay 3.5 with two 16000-sample signals, the kept span is samples 0 to 15996. For delay
  // -2.3 it is samples 3 to 16000.
  const double lastD = std::min(static_cast<double>(ref.size()),
                                std::floor(static_cast<double>(deg.size()) - a.delay));
  // The span may even be negative when the delay pushes the signals apart; at 16 kHz at least 8000
  // samples are required.
  if (lastD - firstD < 0.5 * rate) throw std::runtime_error("the aligned signals overlap for less than 0.5 s");
  const auto first = static_cast<size_t>(firstD);
  const auto last = static_cast<size_t>(lastD);
  std::vector<float> r(ref.begin() + static_cast<long>(first), ref.begin() + static_cast<long>(last));
  std::vector<float> d(shifted.begin() + static_cast<long>(first), shifted.begin() + static_cast<long>(last));

  Scores s;
  s.rateHz = rate;
  // Converts the delay from samples to milliseconds.
  s.delayMs = a.delay * 1000.0 / rate;
  s.correlation = a.correlation;
  s.seconds = static_cast<double>(r.size()) / rate;
  const double er = Energy(r.data(), r.size());
  const double ed = Energy(d.data(), d.size());
  // The negated test also rejects a NaN energy.
  if (!(er > 0)) throw std::runtime_error("the reference is silent");
  // Measured before any level matching; kEps keeps a silent degraded signal finite.
  s.levelDb = 10 * std::log10((ed + kEps) / er);
  if (options.matchLevel && ed > 0) {
    // A gain of sqrt(er / ed) gives d the same energy as r. A silent d is left unscaled.
    const auto g = static_cast<float>(std::sqrt(er / ed));
    for (float& v : d) v *= g;
  }
  s.segSnr = SegmentalSnr(r, d, rate);
  // Both spectral distances from one pass over the spectra.
  const auto spectral = MeanOverSpectra(r, d, rate, FrameLsd, FrameMcd(rate));
  s.lsd = spectral[0];
  s.mcd = spectral[1];
  // Stoi resamples r and d from the comparison rate to its own 10 kHz.
  s.stoi = Stoi(r, d, rate);
  return s;
}

}  // namespace tavimo_eval
