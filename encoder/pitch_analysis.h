// Pitch analysis: a coarse search of the normalised correlation on a 4 kHz
// version of the whitened signal, a refinement at the internal rate around
// the best coarse lags, the choice of the lag index and the contour (one lag
// offset per subframe) that the decoder's tables can express, and the
// voicing decision.
#pragma once

#include <cstdint>

struct PitchResult {
  int32_t voiced;        // 1 when the frame is taken as voiced
  int32_t lagIndex;      // lag = 2 * kHz + lagIndex before the contour offsets
  int32_t contourIndex;
  int32_t lags[4];       // per subframe, as the decoder rebuilds them
  float correlation;     // normalised correlation at the chosen lags (0..1)
};

struct PitchSearchParams {
  int32_t rateKhz;
  int32_t frameLength;       // 20 * rateKhz
  int32_t lpcOrder;          // bounds the longest lag the decoder can re-whiten
  int32_t coarseCandidates;  // lags kept from the coarse search (1..8)
  float voicingThreshold;    // correlation needed for a voiced frame
  int32_t previousLag;       // lag of the last voiced frame, 0 if none
};

// x: whitened signal, x[-(maxLag + 4) .. frameLength) must be readable (the
// caller passes a pointer to the frame's first sample).
void SilkPitchAnalysis(const float* x, const PitchSearchParams& params, PitchResult* result);
