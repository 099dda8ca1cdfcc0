// Objective speech-quality measures for comparing a decoded signal with its
// reference: delay alignment, segmental SNR, log-spectral distance,
// mel-cepstral distance and STOI.
//
// Every measure compares two signals at one sample rate (the comparison
// rate, see Compare). Frames are scored only where the reference holds
// speech: a frame counts when its reference energy is within kSpeechRangeDb
// of the loudest reference frame (the same 40 dB rule STOI uses to drop
// silent frames), so long pauses neither inflate nor deflate the scores.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace tavimo_eval {

inline constexpr double kSpeechRangeDb = 40.0;
// The spectral measures look at each frame's spectrum down to this far below
// the reference frame's strongest bin: differences buried deeper (in the
// spectral valleys of clean synthetic speech, or against digital silence)
// are inaudible but would otherwise dominate a log-spectral measure.
inline constexpr double kSpectrumRangeDb = 60.0;

struct Alignment {
  double delay = 0;        // samples by which the degraded signal lags the reference
  double correlation = 0;  // normalised cross-correlation at that delay
};

// Finds the delay of `deg` against `ref` within +-maxLag samples: the peak
// of the cross-correlation (computed by FFT), refined to a hundredth of a
// sample by evaluating the band-limited correlation between samples.
Alignment EstimateDelay(const std::vector<float>& ref, const std::vector<float>& deg, size_t maxLag);

// y[n] = x[n + delay] for a real delay: a band-limited (FFT phase-ramp)
// shift of the zero-padded signal; samples shifted in from outside are 0.
std::vector<float> Shift(const std::vector<float>& x, double delay);

// Segmental SNR in dB: 20 ms rectangular frames, each frame's SNR clamped to
// [-10, 35] dB, averaged over speech frames. Identical signals give 35.
double SegmentalSnr(const std::vector<float>& ref, const std::vector<float>& deg, int rateHz);

// Log-spectral distance in dB: 32 ms Hann frames, 50 % overlap, both power
// spectra floored kSpectrumRangeDb below the reference frame's strongest
// bin; per frame the RMS difference of the log spectra over all bins from 0
// to rate/2, averaged over speech frames.
double LogSpectralDistance(const std::vector<float>& ref, const std::vector<float>& deg, int rateHz);

// Mel-cepstral distance in dB: the same frames and floored spectra; 26
// triangular mel bands
// from 0 to rate/2, natural log, orthonormal DCT-II, coefficients 1 to 13
// (c0, the level, is left out); per frame (10 / ln 10) sqrt(2 sum dc^2),
// averaged over speech frames.
double MelCepstralDistance(const std::vector<float>& ref, const std::vector<float>& deg, int rateHz);

// Short-time objective intelligibility (Taal, Hendriks, Heusdens and Jensen,
// 2011), from its published definition: both signals resampled to 10 kHz;
// 256-sample Hann frames with 50 % overlap; frames more than 40 dB below the
// loudest reference frame removed from both; 512-point FFT; 15 one-third
// octave bands from 150 Hz; segments of 30 frames (384 ms); per band and
// segment the degraded envelope is normalised to the reference's energy and
// clipped at -15 dB signal-to-distortion, then correlated with the
// reference; the result is the mean correlation. Returns NaN when fewer than
// 30 speech frames remain.
double Stoi(const std::vector<float>& ref, const std::vector<float>& deg, int rateHz);

struct Scores {
  int rateHz = 0;          // comparison rate
  double delayMs = 0;      // of the degraded signal
  double correlation = 0;  // at the delay
  double levelDb = 0;      // degraded energy over reference energy after alignment
  double seconds = 0;      // length compared
  double segSnr = 0;
  double lsd = 0;
  double mcd = 0;
  double stoi = 0;
};

struct CompareOptions {
  int rateHz = 16000;         // comparison rate (both signals are resampled to it)
  double maxDelayMs = 500.0;  // delay search range, both directions
  bool matchLevel = false;    // scale the degraded signal to the reference energy first
};

// Resamples both signals to the comparison rate (which band-limits them
// alike), aligns the degraded one, trims both to their overlap, checks the
// level and computes every measure. Throws std::runtime_error when the
// signals are too short or do not overlap.
Scores Compare(const std::vector<float>& ref, int refRateHz, const std::vector<float>& deg, int degRateHz,
               const CompareOptions& options);

}  // namespace tavimo_eval
