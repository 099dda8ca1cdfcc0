// Objective comparisons of a decoded signal with the original, for encoder
// tests and experiments: the delay that aligns them best, their correlation
// there, segmental SNR and log-spectral distance.
#pragma once

#include <cstdint>
#include <vector>

struct SpeechComparison {
  int32_t delay;        // samples the decoded signal lags the original
  double correlation;   // normalised correlation after alignment
  double segSnrDb;      // mean of per-frame SNRs (clamped to -10..35 dB) over active frames
  double lsdDb;         // mean log-spectral distance over active frames
  double snrDb;         // plain SNR over the aligned signals
};

// Compares decoded with reference (both at rateHz); delays up to maxDelay
// samples either way are searched. Frames of 20 ms count as active when
// their energy is within 40 dB of the loudest frame.
SpeechComparison CompareSpeech(const std::vector<int16_t>& reference,
                               const std::vector<int16_t>& decoded, int32_t rateHz,
                               int32_t maxDelay);
